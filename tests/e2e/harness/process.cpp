/*
 * Starts a program in its own process group with a given environment and output files, and follows
 * it to its end. The exit status is collected once and kept in status_, which running(), signal()
 * and kill() rely on. kill() ends the whole group, not just the program, and the destructor calls
 * it if nobody has. Output is read back from the files, so it stays available after the exit.
 */
#include "harness/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path find_program(const std::filesystem::path& program,
                                   const std::map<std::string, std::string>& env) {
    // A name with a directory part is used as it is; a bare name is looked up in the PATH meant
    // for the child, not in our own.
    if (program.has_parent_path()) return program;
    auto it = env.find("PATH");
    std::string path = it != env.end() ? it->second : "/usr/local/bin:/usr/bin:/bin";
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        auto candidate = std::filesystem::path(dir) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error("program not found in PATH: " + program.string());
}

int open_output(const std::filesystem::path& file) {
    // Output nobody asked for is discarded; read_all() gives an empty string for it.
    const char* name = file.empty() ? "/dev/null" : file.c_str();
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + std::string(name) + ": " + strerror(errno));
    return fd;
}

std::string read_all(const std::filesystem::path& file) {
    if (file.empty()) return {};
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ExitStatus from_wait_status(int status) {
    ExitStatus s;
    s.exited = WIFEXITED(status);
    s.code = s.exited ? WEXITSTATUS(status) : 0;
    s.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return s;
}

}  // namespace

std::string ExitStatus::describe() const {
    if (exited) return "exit status " + std::to_string(code);
    return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

std::map<std::string, std::string> current_environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        auto eq = entry.find('=');
        // Splits at the first '=', so "A=b=c" gives A the value "b=c".
        if (eq != std::string_view::npos)
            env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

Process::Process(Options options) : options_(std::move(options)) {
    auto program = find_program(options_.program, options_.env);
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> arg_text{options_.program.string()};
    arg_text.insert(arg_text.end(), options_.args.begin(), options_.args.end());
    std::vector<std::string> env_text;
    for (auto& [k, v] : options_.env) env_text.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    // Pointers are taken only once the string vectors are complete, as growing them could move the
    // text.
    for (auto& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open_output(options_.stdout_file);
    int err = open_output(options_.stderr_file);
    const char* cwd = options_.cwd.empty() ? nullptr : options_.cwd.c_str();
    int fd3 = options_.fd3;

    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Ends with the test program however that ends (a timeout's SIGTERM runs no
        // destructor); WebKit's processes follow their app.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl took effect, no death signal will come; a changed
        // parent pid shows that.
        if (getppid() != parent) _exit(127);
        // A group of its own lets kill() reach the program's children too.
        setpgid(0, 0);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // dup2 of a descriptor onto itself changes nothing, so here close-on-exec must be cleared
        // by hand; a real dup2 gives a copy without it.
        if (fd3 == 3)
            fcntl(3, F_SETFD, 0);
        else if (fd3 >= 0)
            dup2(fd3, 3);
        // Closes whatever else was inherited, from 4 up when descriptor 3 is in use.
        close_range(fd3 >= 0 ? 4 : 3, ~0U, 0);
        if (cwd && chdir(cwd) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // Saved first, since the close calls may change errno.
    int fork_errno = errno;
    close(in);
    close(out);
    close(err);
    if (pid_ < 0) throw std::runtime_error(std::string("fork failed: ") + strerror(fork_errno));
    setpgid(pid_, pid_);  // also here, so a kill right after the start reaches the group
}

Process::Process(Process&& other) noexcept
    : options_(std::move(other.options_)),
      pid_(other.pid_),
      status_(other.status_),
      group_ended_(other.group_ended_) {
    // The moved-from object no longer owns the process, so its destructor ends nothing.
    other.pid_ = -1;
}

Process::~Process() {
    // Runs even if the program has exited, because its children may still be in the group.
    if (pid_ > 0 && !group_ended_) kill();
}

bool Process::running() {
    return !wait_exit(0ms);
}

std::optional<ExitStatus> Process::wait_exit(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // A pid can be reaped only once, so a known status is returned without asking again. A timeout
    // of 0 checks once.
    while (!status_ && pid_ > 0) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = from_wait_status(status);
            break;
        }
        if (r < 0 && errno != EINTR) {  // not our child any more: nothing to learn
            status_ = ExitStatus{};
            break;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

void Process::signal(int sig) {
    // After the process has been reaped its pid may belong to another one, so nothing is sent.
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

ExitStatus Process::kill(milliseconds grace) {
    if (pid_ <= 0) return status_.value_or(ExitStatus{});
    if (!group_ended_) {
        ::kill(-pid_, SIGTERM);
        // The program gets the grace period to end by itself before SIGKILL.
        if (!wait_exit(grace)) {
            ::kill(-pid_, SIGKILL);
            wait_exit(5s);
        }
        // What it left behind in its group. Orphans come to the test process when it is the
        // subreaper (see Desktop), so they are reaped here too; otherwise init reaps them.
        ::kill(-pid_, SIGKILL);
        auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            // Ended children still count as group members until they are reaped, so the test below
            // would not see an empty group without this.
            while (waitpid(-pid_, nullptr, WNOHANG) > 0) {
            }
            // Signal 0 only asks whether the group has members; ESRCH says it has none.
            if (::kill(-pid_, 0) != 0 && errno == ESRCH) break;
            std::this_thread::sleep_for(10ms);
        }
        group_ended_ = true;
    }
    // No status was collected while waiting, so SIGKILL, the last signal sent, is reported.
    if (!status_) {
        ExitStatus killed;
        killed.signal = SIGKILL;
        status_ = killed;
    }
    return *status_;
}

std::string Process::read_stdout() const {
    return read_all(options_.stdout_file);
}
std::string Process::read_stderr() const {
    return read_all(options_.stderr_file);
}

bool Process::wait_output(std::string_view text, milliseconds timeout, bool in_stderr) const {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Reads the whole file again each time, so text that arrives in two writes is found too.
        std::string output = in_stderr ? read_stderr() : read_stdout();
        if (output.find(text) != std::string::npos) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

size_t peak_resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return size_t(std::stoull(line.substr(6))) * 1024;
    // No such process, or no such line in its status.
    return 0;
}

}  // namespace e2e
