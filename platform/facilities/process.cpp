#include "platform/facilities/process.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/util/app_image.h"
#include "platform/util/glib_error.h"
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

// Why `program` cannot be started, found before this process lets go of anything: none when it
// is a regular file that this process may run and that holds an executable or a script.
std::optional<std::string> why_not_startable(const std::string& program) {
    if (program.empty()) return "the program's path is unknown";
    int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat st;
    char head[4] = {};
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = pread(fd, head, sizeof head, 0);
    close(fd);
    if (n < 0) return "not a regular file";
    if (faccessat(AT_FDCWD, program.c_str(), X_OK, AT_EACCESS) != 0) return std::strerror(errno);
    const bool elf =
        n == 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    if (!elf && !script) return std::strerror(ENOEXEC);
    return std::nullopt;
}

Result<void> start(const std::string& program, const std::vector<std::string>& args) {
    std::string path = program;
    std::vector<char*> argv;
    argv.push_back(path.data());
    std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    for (auto& a : rest) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
        return err(take_error(error));
    }
    return {};
}

Result<void> restart_here(App& app) {
    const std::string program = program_file().string();
    if (auto why = why_not_startable(program)) return err("cannot start " + program + ": " + *why);
    app.run_exit_work();
    if (auto started = start(program, app.args()); !started) {
        return err("cannot start " + program + " after the exit work: " + started.error());
    }
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

Result<void> Process::init(App&) {
    (void)program_file();
    return {};
}

Result<void> Process::restart(App& app) {
    return app.call([&app] { return restart_here(app); });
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
        if (auto restarted = restart(*call.app); !restarted) {
            std::fprintf(stderr, "process: restart failed: %s\n", restarted.error().c_str());
        }
        return true;
    }
    return false;
}

}  // namespace platform
