/*
 * Ends or restarts the process on command from a page or from other code. An exit status is read
 * from the call's body and handed to the application. A restart is always carried out on the GUI
 * thread, in a fixed order: exit work, new process, then the end of this one.
 */
#include "platform/facilities/process.h"

#include <glib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/facilities/updater.h"
#include "platform/webview/command_args.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

// An integer that fails its range test is reported as an invalid value, any other kind as an
// invalid type: 2147483648 held as UInt gives the first, a string the second.
Result<int> read_status(const json::Value& v) {
    using Kind = json::Value::Kind;
    if (v.kind == Kind::Int && v.i >= std::numeric_limits<int32_t>::min()) {
        return static_cast<int>(v.i);
    }
    if (v.kind == Kind::UInt && v.u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return static_cast<int>(v.u);
    }
    if (v.kind == Kind::Int || v.kind == Kind::UInt) return err(json::invalid_value(v, "i32"));
    return err(json::invalid_type(v, "i32"));
}

// A failure to start is not reported: the process ends all the same.
void start_again(const std::vector<std::string>& args) {
    std::string program = update_target().string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    // The first argument is the old program path, which `program` replaces. The size test avoids
    // stepping past the end of an empty list. `rest` must not change once argv points into its
    // strings.
    std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    for (auto& a : rest) argv.push_back(a.data());
    argv.push_back(nullptr);
    (void)g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                        nullptr);
}

[[noreturn]] void restart_here(App& app) {
    app.run_exit_work();
    start_again(app.args());
    // _exit runs neither exit handlers nor stdio's own flush, so buffered output would be lost
    // without this.
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

void Process::restart(App& app) {
    if (app.on_gui_thread()) restart_here(app);
    app.post([&app] { restart_here(app); });
    // pause returns after a handled signal, so only a loop keeps this thread from coming back to
    // its caller.
    for (;;) pause();
}

bool Process::handle(Invoke& call, std::string_view cmd) {
    if (cmd == "exit") {
        auto code = arg<int>(call.body, call.command, "code", read_status);
        if (!code) {
            call.reject(code.error());
            return true;
        }
        // The answer goes out first: the page may still be there to read it.
        call.resolve("null");
        call.app->exit(*code);
        return true;
    }
    if (cmd == "restart") {
        call.resolve("null");
        restart(*call.app);
    }
    return false;
}

}  // namespace platform
