#pragma once
// A platform facility: set up while the application is built, in the order of registration.
//
// Threads: every callback below runs on the main thread, which is the GUI thread once the
// toolkit has started (init_early runs on it before that). A callback may therefore touch
// windows and toolkit objects directly, and must never block on work that needs the GUI
// thread. Work that waits (the network, the session bus, a dialog's answer) goes to the
// runtime's workers (Runtime::spawn, for tasks that end) or to a thread of the facility's
// own (Runtime::spawn_loop, or a thread it starts, for loops that live as long as the
// program), and comes back with App::post. Handlers that a facility is given by the
// application say in the facility's header on which thread they run.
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
    // After the toolkit has started; an error makes building the application fail.
    virtual Result<void> init(App& app) { return {}; }
    // A window was made (its web view exists; its first page is not loaded yet).
    virtual void on_window_created(Window& window) {}
    // The set-up hook is done and the event loop is about to run.
    virtual void on_ready(App& app) {}
    // The event loop is ending with an exit request, or the program restarts: runs once,
    // in the reverse order of registration (the single instance, registered first, gives
    // its name up last, after every file of the others is written).
    virtual void on_exit(App& app) {}
    // A page command of this facility that passed the permission check, named without the
    // "plugin:{name}|" prefix; false: unknown. The call may be answered later, from any
    // thread (Invoke's responder answers once).
    virtual bool handle(Invoke& call, std::string_view command) { return false; }
};

}  // namespace platform
