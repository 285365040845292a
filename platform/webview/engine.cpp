/*
 * Builds the shared web engine state on first use, stores it in the App and hands out that one
 * instance afterwards.
 */
#include "platform/webview/engine.h"

#include <webkit2/webkit2.h>

#include "platform/core/app.h"

namespace platform {

WebEngine& web_engine(App& app) {
    // Looked up before the thread check, so other threads can get an engine that already exists;
    // building one is left to the GUI thread.
    if (WebEngine* engine = app.try_state<WebEngine>()) return *engine;
    PLATFORM_GUI_THREAD_ONLY();
    auto engine = std::make_shared<WebEngine>();
    engine->context = webkit_web_context_get_default();
    register_local_scheme(app, engine->context);
    const TrustedCertificate& trusted = app.trusted_certificate();
    if (trusted.certificate)
        for (auto& host : trusted.hosts)
            webkit_web_context_allow_tls_certificate_for_host(engine->context, trusted.certificate,
                                                              host.c_str());
    app.manage(engine);
    return *engine;
}

WebEngine* find_web_engine(const App& app) {
    return app.try_state<WebEngine>();
}

}  // namespace platform
