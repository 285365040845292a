#include "commands.h"

#include <string_view>

#include "desktop_commands.h"
#include "platform/core/app.h"
#include "ptt.h"
#include "toast/toast_commands.h"

namespace plenvak {

namespace {

enum class Runs {
    Gui,   // to its end inside the dispatcher, on the GUI thread
    Task,  // on the async runtime; the dispatcher returns at once and never waits for it
};

struct Command {
    std::string_view name;
    void (*run)(platform::Invoke&);
    Runs runs;
};

// Names are compared exactly and case-sensitively.
constexpr Command commands[] = {
    {"notify", notify, Runs::Gui},
    {"desktop_info", desktop_info, Runs::Gui},
    {"desktop_set", desktop_set, Runs::Gui},
    {"set_keys", set_keys, Runs::Gui},
    {"set_fullscreen", set_fullscreen, Runs::Gui},
    {"trim_memory", trim_memory, Runs::Gui},
    {"set_in_call", set_in_call, Runs::Gui},
    {"capture_sources", capture_sources, Runs::Task},
    {"capture_thumbs", capture_thumbs, Runs::Task},
    {"capture_start", capture_start, Runs::Task},
    {"capture_stop", capture_stop, Runs::Task},
    {"capture_key", capture_key, Runs::Gui},
    {"set_ptt", set_ptt, Runs::Gui},
    {"toast_push", toast_push, Runs::Gui},
    {"toast_list", toast_list, Runs::Gui},
    {"toast_click", toast_click, Runs::Gui},
    {"toast_close", toast_close, Runs::Gui},
    {"toast_hover", toast_hover, Runs::Gui},
};

}  // namespace

bool dispatch_command(platform::Invoke& call) {
    for (const Command& command : commands) {
        if (command.name != call.command) continue;
        if (command.runs == Runs::Gui) {
            command.run(call);
        } else {
            call.app->runtime().spawn([run = command.run, call]() mutable { run(call); });
        }
        return true;
    }
    return false;
}

}  // namespace plenvak
