#pragma once
// Self-update: checks the configured feed, downloads and verifies packages, installs them on
// the application image. Its settings are the configuration's "updater" section.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/facility.h"
#include "platform/facilities/updater_feed.h"

namespace platform {

class Updater final : public Facility {
  public:
    std::string_view name() const override { return "updater"; }
    // Refuses a feed address that is not https: the application then does not start.
    Result<void> init(App& app) override;
    bool handle(Invoke& call, std::string_view command) override;

    // One check with the running version and the program's own file (program_file()) as the
    // one to replace; an error when the configuration names no endpoint or the feed fails.
    Result<std::optional<Update>> check() const;
    // The package's bytes once the signature holds.
    Result<std::string> download(const Update& update) const;
    // Verifies the bytes again, then replaces the image that the check named.
    Result<void> install(const Update& update, std::string_view bytes) const;

  private:
    App* app_ = nullptr;
    FeedOptions options_;
};

std::string_view updater_page_script();

}  // namespace platform
