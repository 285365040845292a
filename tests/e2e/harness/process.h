#pragma once
// Child processes of a test. Each one leads a process group of its own, so that ending it also
// ends whatever it started (WebKit's child processes outlive the app by about two seconds).
// A child is killed when the thread that started it ends: start them from the test's thread.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit status when exited
    int signal = 0;       // the signal otherwise
    bool success() const { return exited && code == 0; }
    std::string describe() const;  // "exit status 0", "signal 6 (Aborted)"
};

class Process {
  public:
    struct Options {
        std::filesystem::path program;                   // a bare name is looked up in PATH
        std::vector<std::string> args;                   // after the program's name
        std::map<std::string, std::string> env;          // the whole environment
        std::filesystem::path stdout_file, stderr_file;  // none: /dev/null
        std::filesystem::path cwd;                       // none: the test's own
        int fd3 = -1;                                    // passed to the child as its descriptor 3
    };
    // Starts it; throws std::runtime_error when it cannot.
    explicit Process(Options options);
    // Ends the process group (see kill) unless it was ended already.
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&&) = delete;

    pid_t pid() const { return pid_; }
    const Options& options() const { return options_; }
    // Whether the process itself (not its group) still runs.
    bool running();
    // The process's status once it ends; none when it still runs after `timeout`.
    std::optional<ExitStatus> wait_exit(milliseconds timeout);
    // Sends `signal` to the process only.
    void signal(int sig);
    // SIGTERM to the whole group, SIGKILL to what is left after `grace`; waits (bounded) until
    // the group is gone. The process's status (SIGKILL when it did not end in time).
    ExitStatus kill(milliseconds grace = 5s);

    std::string read_stdout() const;
    std::string read_stderr() const;
    // Waits until the text appears in the process's stdout (or stderr); false on timeout.
    bool wait_output(std::string_view text, milliseconds timeout, bool in_stderr = false) const;

  private:
    Options options_;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    bool group_ended_ = false;
};

// The most memory the process has held resident so far (VmHWM), in bytes; 0 once it is gone.
size_t peak_resident_bytes(pid_t pid);

// The parent's environment, as a map.
std::map<std::string, std::string> current_environment();

}  // namespace e2e
