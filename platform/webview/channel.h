#pragma once
// A data channel that a page opened and named in a command's arguments.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/util/result.h"
#include "platform/webview/invoke.h"

namespace platform {

class Channel {
  public:
    Channel(std::shared_ptr<Window> window, uint64_t id) : window_(std::move(window)), id_(id) {}
    uint64_t id() const { return id_; }
    // Queues a JSON value for the page and tells it to fetch.
    void send(std::string json_text);

  private:
    std::shared_ptr<Window> window_;
    uint64_t id_;
};

// Reads the channel argument `key` of a call.
Result<Channel> read_channel(const Invoke& call, std::string_view key);

}  // namespace platform
