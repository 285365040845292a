#include "platform/facilities/deep_link.h"

#include <algorithm>
#include <cctype>

#include "platform/core/app.h"
#include "platform/util/json.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

std::string ascii_lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// desktop.schemes of the facility's section; no section, or one without schemes, gives none.
Result<std::vector<std::string>> configured_schemes(const json::Value* section) {
    if (!section || section->is_null()) return std::vector<std::string>{};
    if (!section->is_object()) return err(json::invalid_type(*section, "a map"));
    const json::Value* desktop = section->find("desktop");
    if (!desktop || desktop->is_null()) return std::vector<std::string>{};
    if (!desktop->is_object()) return err(json::invalid_type(*desktop, "a map"));
    const json::Value* schemes = desktop->find("schemes");
    if (!schemes || schemes->is_null()) return std::vector<std::string>{};
    return json::as_string_list(*schemes);
}

constexpr std::string_view open_url_event = "deep-link://new-url";

std::string payload_of(const Url& url) {
    return "[" + json::quote(url.href()) + "]";
}

}  // namespace

std::optional<Url> link_argument(const std::vector<std::string>& args,
                                 const std::vector<std::string>& schemes) {
    if (args.size() != 2) return std::nullopt;
    auto url = parse_url(args[1]);
    if (!url) return std::nullopt;
    bool known = std::any_of(schemes.begin(), schemes.end(),
                             [&](const std::string& s) { return ascii_lower(s) == url->scheme; });
    if (!known) return std::nullopt;
    return url;
}

Result<void> DeepLink::init(App& app) {
    auto schemes = configured_schemes(app.context().config.plugin("deep-link"));
    if (!schemes) return err("invalid schemes in the configuration: " + schemes.error());
    schemes_ = std::move(*schemes);
    app_ = &app;
    auto link = link_argument(app.args(), schemes_);
    std::lock_guard lock(mu_);
    current_ = std::move(link);
    return {};
}

std::vector<Url> DeepLink::current() const {
    std::lock_guard lock(mu_);
    if (!current_) return {};
    return {*current_};
}

void DeepLink::handle_arguments(const std::vector<std::string>& args) {
    auto link = link_argument(args, schemes_);
    if (!link) return;
    std::vector<std::function<void(const std::string&)>> handlers;
    {
        std::lock_guard lock(mu_);
        current_ = *link;
        handlers = handlers_;
    }
    // Called without the lock, so that a handler may read the current link.
    std::string payload = payload_of(*link);
    for (auto& h : handlers) h(payload);
    if (app_) app_->emit(open_url_event, payload);
}

void DeepLink::on_open_url(std::function<void(const std::string& payload_json)> handler) {
    std::lock_guard lock(mu_);
    handlers_.push_back(std::move(handler));
}

bool DeepLink::handle(Invoke& call, std::string_view cmd) {
    if (cmd == "get_current") {
        auto links = current();
        if (links.empty()) {
            call.resolve("null");
            return true;
        }
        std::string out = "[";
        for (size_t i = 0; i < links.size(); ++i) {
            if (i) out += ",";
            out += json::quote(links[i].href());
        }
        call.resolve(out + "]");
        return true;
    }
    return false;
}

}  // namespace platform
