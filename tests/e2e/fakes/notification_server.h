#pragma once
// A stand-in for the desktop's notification service on a test bus: it owns
// org.freedesktop.Notifications, records every Notify call with its eight arguments and
// answers each with a new id, as a real server does. It also answers GetCapabilities,
// GetServerInformation and CloseNotification.
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// One Notify call as the server received it.
struct NotifyCall {
    std::string app_name;
    uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // key -> the value as GVariant text
    int32_t expire_timeout = 0;
    uint32_t id = 0;     // the id the server answered
    std::string sender;  // the caller's unique bus name
};

class NotificationServer {
  public:
    // Connects to the bus at this address and owns the name before it returns; throws
    // std::runtime_error when either fails (for example when another process owns the name).
    explicit NotificationServer(const std::string& bus_address);
    // Gives up the name and the connection.
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // Every Notify call so far, in the order received.
    std::vector<NotifyCall> calls() const;
    // The first call that matches, waiting at most `timeout` for one.
    std::optional<NotifyCall> wait_call(const std::function<bool(const NotifyCall&)>& match,
                                        std::chrono::milliseconds timeout);
    // The first `count` calls, waiting at most `timeout`; fewer when they do not come in time.
    std::vector<NotifyCall> wait_calls(size_t count, std::chrono::milliseconds timeout);
    void clear();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// A call whose summary is this text.
std::function<bool(const NotifyCall&)> notify_summary(std::string summary);

// Whether the call is the plain desktop notification the shell sends: from its executable
// "plenvak" (app name and icon), replacing none, with this summary and body, no actions, no
// hints and the server's default expiry. The failure names every field that differs.
::testing::AssertionResult is_plain_notification(const NotifyCall& call,
                                                 std::string_view summary,
                                                 std::string_view body);

}  // namespace e2e
