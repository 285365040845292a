#include "platform/facilities/updater.h"

#include "platform/core/app.h"
#include "platform/facilities/updater_install.h"
#include "platform/util/app_image.h"
#include "platform/util/minisign.h"
#include "platform/util/url.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

// Operating system, processor and installer kind: this build is shipped as an application
// image, and a plain Linux package serves as well.
const std::vector<std::string> platform_keys = {"linux-x86_64-appimage", "linux-x86_64"};

}  // namespace

Result<void> Updater::init(App& app) {
    app_ = &app;
    (void)program_file();  // settled before an install can rename it
    options_.platform_keys = platform_keys;
    const TrustedCertificate& trust = app.trusted_certificate();
    options_.trusted_certificate = trust.certificate;
    options_.trusted_hosts = trust.hosts;
    const json::Value* section = app.context().config.plugin("updater");
    if (!section || !section->is_object()) return {};
    if (const auto* key = section->find("pubkey"); key && key->is_string()) {
        options_.pubkey = key->s;
    }
    if (const auto* endpoints = section->find("endpoints")) {
        auto list = json::as_string_list(*endpoints);
        if (!list) return err("invalid `endpoints`: " + list.error());
        for (const auto& endpoint : *list) {
            auto url = parse_url(endpoint);
            if (!url || url->scheme != "https") {
                return err("the update endpoint must be an https address: " + endpoint);
            }
        }
        options_.endpoints = std::move(*list);
    }
    return {};
}

Result<std::optional<Update>> Updater::check() const {
    if (options_.endpoints.empty()) return err("Updater does not have any endpoints set.");
    return check_feed(options_, app_->context().package.version, program_file());
}

Result<std::string> Updater::download(const Update& update) const {
    return download_package(options_, update);
}

Result<void> Updater::install(const Update& update, std::string_view bytes) const {
    // The bytes come from the caller, so they are verified here whatever download did, before the
    // installer sees them.
    if (auto ok =
            minisign::verify_package(options_.pubkey, update.signature, bytes, update.version);
        !ok) {
        return ok;
    }
    return install_image(bytes, update.target, backup_folders(update.target));
}

bool Updater::handle(Invoke& call, std::string_view command) {
    // Pages never drive the updater: the application's own code does.
    if (command == "check" || command == "download" || command == "install" ||
        command == "download_and_install") {
        call.reject("the updater is not driven from pages");
        return true;
    }
    return false;
}

}  // namespace platform
