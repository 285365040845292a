#pragma once
// A platform facility: set up while the application is built, in the order of registration.
#include <string_view>

#include "platform/util/result.h"

namespace platform {

class App;
class Window;
struct Invoke;

// What a facility's first step decides about this start of the program.
enum class Startup {
    proceed,   // the start goes on
    finished,  // this start has done all it had to: the process exits with status 0 at once
};

class Facility {
  public:
    virtual ~Facility() = default;
    // The facility's key: its page commands are "plugin:{name}|{command}".
    virtual std::string_view name() const = 0;
    // Runs before the GUI toolkit starts and before any facility's init, in the order of
    // registration; what runs here must stay cheap, since a start may end at it. An error
    // makes building the application fail.
    virtual Result<Startup> init_early(App& app) { return Startup::proceed; }
    // An error makes building the application fail.
    virtual Result<void> init(App& app) { return {}; }
    virtual void on_window_created(Window& window) {}
    // The set-up hook is done and the event loop is about to run.
    virtual void on_ready(App& app) {}
    // The event loop is ending with an exit request.
    virtual void on_exit(App& app) {}
    // A page command of this facility that passed the permission check, named without the
    // "plugin:{name}|" prefix; false: unknown.
    virtual bool handle(Invoke& call, std::string_view command) { return false; }
};

}  // namespace platform
