#pragma once
// A platform facility: set up while the application is built, in the order of registration.
#include <string_view>

#include "platform/util/result.h"

namespace platform {

class App;
class Window;
struct Invoke;

class Facility {
  public:
    virtual ~Facility() = default;
    // The facility's key: its page commands are "plugin:{name}|{command}".
    virtual std::string_view name() const = 0;
    // An error makes building the application fail.
    virtual Result<void> init(App& app) { return {}; }
    virtual void on_window_created(Window& window) {}
    // The event loop is ending with an exit request.
    virtual void on_exit(App& app) {}
    // A page command of this facility that passed the permission check, named without the
    // "plugin:{name}|" prefix; false: unknown.
    virtual bool handle(Invoke& call, std::string_view command) { return false; }
};

}  // namespace platform
