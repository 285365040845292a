#pragma once
// Links of the application's own URL schemes: the one it was started with, and those handed
// over by later starts.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/facility.h"
#include "platform/util/url.h"

namespace platform {

class DeepLink final : public Facility {
  public:
    DeepLink() = default;
    // With the schemes given here instead of read from the configuration at init.
    explicit DeepLink(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}
    std::string_view name() const override { return "deep-link"; }
    // Reads the schemes from the facility's section and takes up a link among the arguments.
    Result<void> init(App& app) override;
    bool handle(Invoke& call, std::string_view command) override;

    // The link the program was started with, or the last one handed over.
    std::vector<Url> current() const;
    // Arguments of a later start (program path first): a link among them becomes the current
    // link and is delivered to the subscribers, and to pages as the event "deep-link://new-url".
    void handle_arguments(const std::vector<std::string>& args);
    // Called with the opened-link event's payload: a JSON array holding one URL text, on the
    // thread that handles the arguments.
    void on_open_url(std::function<void(const std::string& payload_json)> handler);

    const std::vector<std::string>& schemes() const { return schemes_; }

    // Makes the program the desktop's handler of each scheme, in order: writes or mends the
    // handler entry in the data folder's "applications", then has the desktop's tools take it
    // up. Stops at the first error. Blocks while the tools run: call it off the GUI thread.
    Result<void> register_schemes() const;

  private:
    App* app_ = nullptr;
    std::string app_name_;
    std::vector<std::string> schemes_;
    mutable std::mutex mu_;
    std::optional<Url> current_;
    std::vector<std::function<void(const std::string&)>> handlers_;
};

// The link among a start's arguments: exactly one argument after the program path, a URL of
// one of the schemes (compared without regard to case).
std::optional<Url> link_argument(const std::vector<std::string>& args,
                                 const std::vector<std::string>& schemes);

std::string_view deep_link_page_script();

}  // namespace platform
