#pragma once
// Desktop notifications through the desktop's notification service on the session bus, and
// the page commands behind the pages' web Notification API.
#include <atomic>
#include <string>
#include <string_view>

#include "platform/core/facility.h"

namespace platform {

class Notifications final : public Facility {
  public:
    std::string_view name() const override { return "notification"; }
    Result<void> init(App& app) override;
    bool handle(Invoke& call, std::string_view command) override;

    // Hands a notification over and returns at once; the bus call runs later on a worker and
    // its outcome is dropped. An error only when the notification is refused at hand-over.
    Result<void> show(std::string title, std::string body);

  private:
    App* app_ = nullptr;
    // The running executable's file name: the notification's application name and icon.
    std::string app_name_;
    std::atomic<uint64_t> next_listener_{1};
};

// The file name of the running executable, fallback when it cannot be read.
std::string executable_name(std::string_view fallback);

// Replaces the page's Notification constructor, requestPermission and permission with calls
// of the facility's page commands; adds the facility's member to `__SHELL__`.
std::string_view notification_page_script();

}  // namespace platform
