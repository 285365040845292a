#pragma once
// The desktop the apps under test run in: an Xvfb display with the openbox window manager and
// a private session bus that starts no services on demand. One per test program.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/process.h"
#include "harness/profile.h"
#include "harness/service.h"

namespace e2e {

// Xvfb on a free display number, then openbox on it; both ended by their pid.
class VirtualDisplay {
  public:
    VirtualDisplay();  // throws std::runtime_error when either does not come up in time
    ~VirtualDisplay();
    const std::string& name() const { return name_; }  // ":N"

  private:
    Profile wm_home_;
    std::string name_;
    std::unique_ptr<Process> xvfb_, wm_;
};

// dbus-daemon with tests/e2e/session.conf, which names no service folder.
class SessionBus {
  public:
    SessionBus();  // throws std::runtime_error
    ~SessionBus();
    const std::string& address() const { return address_; }

  private:
    std::string address_;
    std::unique_ptr<Process> daemon_;
};

struct Desktop {
    VirtualDisplay display;
    SessionBus bus;
};

// The test program's desktop and stand-in service, started on first use (and by the test
// environment of e2e_main) and ended by end_desktop() or at exit. The first use waits (bounded)
// for machine-wide locks on the service's ports, so that test programs of separate test runs
// do not drive each other's pages. Starting the desktop also makes the test process the
// subreaper of what its children leave behind.
Desktop& desktop();
Service& service();
void end_desktop();

// Starts an app program in the desktop with the profile's folders, DISPLAY,
// DBUS_SESSION_BUS_ADDRESS, NO_AT_BRIDGE=1 and the given arguments; `env` adds or replaces
// variables; `cwd`, when given, is its working directory. Its stdout and stderr go to the
// profile's logs.
Process launch(Profile& profile, const std::filesystem::path& program,
               std::vector<std::string> args = {}, std::map<std::string, std::string> env = {},
               std::filesystem::path cwd = {});

// The test host (plenvak-test-host) showing these windows: label -> address.
Process launch_test_host(Profile& profile,
                         const std::vector<std::pair<std::string, std::string>>& windows,
                         std::vector<std::string> extra_args = {});

// service().wait_client, but giving up at once, saying so, when `app` ends first.
Client wait_client(Process& app, const ClientPredicate& match, milliseconds timeout = 15s,
                   uint64_t newer_than = 0);

}  // namespace e2e
