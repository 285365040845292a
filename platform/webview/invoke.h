#pragma once
// One command call from a page, and the way to answer it.
#include <memory>
#include <string>

#include "platform/util/json.h"
#include "platform/util/result.h"

namespace platform {

class App;
class Window;

// The call's payload: a JSON value (normally an object of arguments) or raw bytes.
struct InvokeBody {
    bool raw = false;
    json::Value json;
    std::string bytes;
};

// Answers a call exactly once, from any thread; later answers are dropped, as is an answer to
// a page that has gone away.
class Responder {
  public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json_text) = 0;
    virtual void reject(std::string error) = 0;
};

struct Invoke {
    App* app = nullptr;
    std::shared_ptr<Window> window;
    std::string command;
    InvokeBody body;
    std::string page_url;
    std::shared_ptr<Responder> responder;

    void resolve(std::string json_text) const { responder->resolve(std::move(json_text)); }
    void reject(std::string error) const { responder->reject(std::move(error)); }
    // null on success, else the error's text.
    void answer(const Result<void>& r) const {
        if (r)
            resolve("null");
        else
            reject(r.error());
    }
};

}  // namespace platform
