#include "harness/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "harness/config.h"

// Last: Xlib defines macros with common names.
#include <X11/Xlib.h>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// A line from a pipe, without its newline; throws when none comes in time.
std::string read_line(int fd, milliseconds timeout, const std::string& what) {
    // Fixed once for the whole line, so bytes that trickle in cannot extend the wait.
    auto deadline = Clock::now() + timeout;
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0ms || poll(&p, 1, int(left.count())) <= 0)
            throw std::runtime_error(what + " did not answer in time");
        char c;
        ssize_t n = read(fd, &c, 1);
        // End of file comes once the last write end is closed, so a child that dies early is
        // reported at once and not after the timeout.
        if (n <= 0) throw std::runtime_error(what + " ended before it answered");
        if (c == '\n') return line;
        line += c;
    }
}

// The pipe's write end goes to the child as descriptor 3; returns the read end.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps both ends out of other children; a stray write end there would hide
        // the end of file from read_line.
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    void close_write() {
        close(write);
        write = -1;
    }
};

std::string failure(const std::string& what, Process& p) {
    std::string text = what;
    if (auto status = p.wait_exit(0ms)) text += " (" + status->describe() + ")";
    std::string err = p.read_stderr();
    if (!err.empty()) text += ":\n" + err.substr(0, 2000);
    return text;
}

// Whether a window manager owns the screen's selection and announces itself.
bool window_manager_ready(::Display* x) {
    Atom selection = XInternAtom(x, "WM_S0", False);
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    if (XGetSelectionOwner(x, selection) == None) return false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The call also returns Success for a property that does not exist, with a count of 0, so the
    // count decides.
    bool ok = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType,
                                 &type, &format, &count, &after, &data) == Success &&
              count == 1;
    if (data) XFree(data);
    return ok;
}

std::unique_ptr<Desktop>& desktop_slot() {
    static std::unique_ptr<Desktop> slot;
    return slot;
}

std::unique_ptr<Service>& service_slot() {
    static std::unique_ptr<Service> slot;
    return slot;
}

// The service's ports are fixed, and a page driver polls whichever stand-in holds them: test
// programs run one at a time on a machine, also across separate test runs. Each of the three
// ports has its lock, so that runs whose port ranges overlap wait for each other too.
std::vector<int> port_locks;

void take_port_lock() {
    // A second call must stop here: flock treats a newly opened descriptor as a rival even within
    // one process, so it would wait for its own lock until the deadline.
    if (!port_locks.empty()) return;
    auto deadline = Clock::now() + 100s;
    std::vector<int> taken;
    // Taken in ascending order, so overlapping runs cannot block each other for good: with ports
    // 5000 to 5002 and 5001 to 5003, whichever gets 5001 first also goes on to 5002 first. The one
    // deadline covers all three.
    for (int p : {port, other_port, http_port}) {
        auto file =
            std::filesystem::temp_directory_path() / ("plenvak-e2e-" + std::to_string(p) + ".lock");
        // The file itself stays behind; the lock lives with the open descriptor and ends with it,
        // even in a crash. Close-on-exec keeps launched programs from holding it on.
        int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) throw std::runtime_error("cannot open " + file.string());
        taken.push_back(fd);
        bool said = false;
        while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (Clock::now() >= deadline) {
                for (int t : taken) close(t);
                throw std::runtime_error("another test program kept " + file.string() +
                                         " too long");
            }
            if (!said)
                std::fprintf(stderr, "e2e: waiting for another test program on port %d\n", p);
            said = true;
            std::this_thread::sleep_for(100ms);
        }
    }
    // Stored only once all three are held, so after a throw a later call starts afresh.
    port_locks = std::move(taken);
}

void drop_port_lock() {
    for (int fd : port_locks) close(fd);
    port_locks.clear();
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    auto [out, err] = wm_home_.log_files("xvfb");
    Pipe ready;
    Process::Options xvfb;
    xvfb.program = "Xvfb";
    // With -displayfd Xvfb picks a free display number and writes it to descriptor 3 when it is
    // ready: "99" becomes the name ":99".
    xvfb.args = {"-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    xvfb.env = current_environment();
    xvfb.stdout_file = out;
    xvfb.stderr_file = err;
    xvfb.fd3 = ready.write;
    xvfb_ = std::make_unique<Process>(xvfb);
    // The parent's copy must go before the read, or the pipe would stay open after Xvfb died.
    ready.close_write();
    try {
        name_ = ":" + read_line(ready.read, 15s, "Xvfb");
    } catch (const std::exception& e) {
        throw std::runtime_error(failure(e.what(), *xvfb_));
    }

    auto [wm_out, wm_err] = wm_home_.log_files("openbox");
    Process::Options wm;
    wm.program = "openbox";
    wm.args = {"--sm-disable"};
    wm.env = current_environment();
    wm.env.erase("DBUS_SESSION_BUS_ADDRESS");
    // The order counts: these replace the caller's variables, and DISPLAY comes last so that it
    // holds in any case.
    for (auto& [k, v] : wm_home_.env()) wm.env[k] = v;
    wm.env["DISPLAY"] = name_;
    wm.stdout_file = wm_out;
    wm.stderr_file = wm_err;
    wm_ = std::make_unique<Process>(wm);

    ::Display* x = XOpenDisplay(name_.c_str());
    if (!x) throw std::runtime_error("cannot open the display " + name_);
    auto deadline = Clock::now() + 15s;
    bool up = false;
    while (!(up = window_manager_ready(x)) && Clock::now() < deadline && wm_->running())
        std::this_thread::sleep_for(20ms);
    // Closed before the check, as the throw would leave the connection open.
    XCloseDisplay(x);
    if (!up) throw std::runtime_error(failure("openbox did not take the display", *wm_));
}

VirtualDisplay::~VirtualDisplay() {
    if (wm_) wm_->kill();
    if (xvfb_) xvfb_->kill();
}

SessionBus::SessionBus() {
    Pipe ready;
    Process::Options o;
    o.program = "dbus-daemon";
    // --nofork keeps the daemon in the process started here, the one that the destructor kills.
    o.args = {"--config-file=" + (source_dir() / "tests" / "e2e" / "session.conf").string(),
              "--nofork", "--print-address=3"};
    o.env = current_environment();
    o.fd3 = ready.write;
    daemon_ = std::make_unique<Process>(o);
    ready.close_write();
    address_ = read_line(ready.read, 15s, "dbus-daemon");
    if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
}

SessionBus::~SessionBus() {
    if (daemon_) daemon_->kill();
}

Desktop& desktop() {
    auto& slot = desktop_slot();
    if (!slot) {
        take_port_lock();
        // WebKit's child processes outlive the app briefly: as the subreaper, the test
        // process can end and reap them (Process::kill).
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        slot = std::make_unique<Desktop>();
    }
    return *slot;
}

Service& service() {
    auto& slot = service_slot();
    if (!slot) {
        take_port_lock();
        slot = std::make_unique<Service>();
        slot->start();
    }
    return *slot;
}

void end_desktop() {
    // The service goes before the locks, since a test program waiting for them may want the same
    // ports at once.
    service_slot().reset();
    desktop_slot().reset();
    drop_port_lock();
}

Process launch(Profile& profile, const std::filesystem::path& program,
               std::vector<std::string> args, std::map<std::string, std::string> env,
               std::filesystem::path cwd) {
    Desktop& d = desktop();
    auto parent = current_environment();
    Process::Options o;
    o.program = program;
    o.args = std::move(args);
    // Starts from the profile's variables, not the caller's: just the four named below are carried
    // over, so other settings of the caller do not reach the program.
    o.env = profile.env();
    for (const char* keep : {"PATH", "LANG", "LC_ALL", "TMPDIR"})
        if (auto it = parent.find(keep); it != parent.end()) o.env[keep] = it->second;
    if (!o.env.contains("LANG")) o.env["LANG"] = "C.UTF-8";
    o.env["DISPLAY"] = d.display.name();
    o.env["DBUS_SESSION_BUS_ADDRESS"] = d.bus.address();
    o.env["NO_AT_BRIDGE"] = "1";
    o.env["GDK_BACKEND"] = "x11";
    o.env["E2E_DRIVER_TOKEN"] = service().driver_token();
    // Applied last, so a test can replace any value set above, DISPLAY included.
    for (auto& [k, v] : env) o.env[k] = v;
    o.cwd = std::move(cwd);
    std::tie(o.stdout_file, o.stderr_file) = profile.log_files(program.filename().string());
    return Process(std::move(o));
}

Process launch_test_host(Profile& profile,
                         const std::vector<std::pair<std::string, std::string>>& windows,
                         std::vector<std::string> extra_args) {
    std::vector<std::string> args;
    // Each pair becomes two arguments: label main with address U gives --window main=U.
    for (auto& [label, url] : windows) {
        args.push_back("--window");
        args.push_back(label + "=" + url);
    }
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return launch(profile, test_host_binary(), std::move(args));
}

Client wait_client(Process& app, const ClientPredicate& match, milliseconds timeout,
                   uint64_t newer_than) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Short slices let the loop notice a program that ends early. The page is looked for
        // before the exit status, so a match wins over an exit, and even a timeout of 0 gets one
        // look.
        if (auto c = service().find_client(match, 200ms, newer_than)) return *c;
        if (auto status = app.wait_exit(0ms))
            throw std::runtime_error(app.options().program.filename().string() + " ended (" +
                                     status->describe() + ") before the page was there");
        if (Clock::now() >= deadline) return service().wait_client(match, 0ms, newer_than);
    }
}

}  // namespace e2e
