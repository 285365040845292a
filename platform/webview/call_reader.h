#pragma once
// Reads the calls of one window's pages in the order they came and hands each, read, to the
// GUI thread in that order. A small call is read at once; a large one on a thread of its own,
// so that the GUI thread serves its events while it is read (reading the largest call takes
// a good part of a second), and every call after it waits its turn, read or not.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/util/result.h"
#include "platform/webview/call_text.h"
#include "platform/webview/invoke.h"

namespace platform {

class App;

// A call's text as the engine handed it over: `text` stays valid while `owner` lives, on any
// thread.
struct RelayedText {
    std::shared_ptr<const void> owner;
    std::string_view text;
};

class CallReader {
  public:
    // `deliver` runs on the GUI thread with each call and what reading it gave, in order.
    using Deliver = std::function<void(Invoke&, Result<CallText>)>;
    CallReader(App& app, Deliver deliver);
    // Calls still waiting are dropped, each answered as not answered by its responder.
    ~CallReader();
    CallReader(const CallReader&) = delete;
    CallReader& operator=(const CallReader&) = delete;

    // A call that passed the permission check, with what the relay read of it. GUI thread.
    void read(Invoke call, uint64_t id, uint64_t size, RelayedText text);

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
