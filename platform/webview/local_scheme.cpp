// The local scheme: every request under it is answered from the asset store.
#include <webkit2/webkit2.h>

#include "platform/core/acl.h"
#include "platform/core/app.h"
#include "platform/webview/engine.h"

namespace platform {

namespace {

// Answers a request from the App's asset store. Without a store, or when it has nothing for the
// address, the request ends with a not-found error, not a page.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
    PLATFORM_GUI_THREAD_ONLY();
    auto* app = static_cast<App*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const AssetStore* store = app->context().assets.get();
    auto found = store ? serve_asset(*store, uri ? uri : "") : std::nullopt;
    if (!found) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new copies the body, which is needed because found dies when this function returns
    // while the engine may still be reading the stream.
    GBytes* bytes = g_bytes_new(found->body.data(), found->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, gint64(found->body.size()));
    // The stream holds its own reference to the bytes, so this one can go.
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, found->mime.c_str());
    // Pages read the type from the headers too, as they would over http.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", found->mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

void register_local_scheme(App& app, WebKitWebContext* context) {
    PLATFORM_GUI_THREAD_ONLY();
    const std::string scheme(acl::local_scheme);
    // The App is passed as a bare pointer with no destroy function, so it must outlive every
    // request made under the scheme.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Lets local pages count as a secure context, which some web features demand; the next call
    // lets CORS requests reach the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace platform
