#pragma once
// The application: the GTK main loop on the main thread, managed state, windows by label,
// facilities, and the ways other threads reach the GUI thread.
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/core/context.h"
#include "platform/core/facility.h"
#include "platform/core/runtime.h"
#include "platform/core/thread_checks.h"
#include "platform/util/result.h"

typedef struct _GTlsCertificate GTlsCertificate;

namespace platform {

class Window;
struct WindowAttributes;
struct Invoke;

// The application's own commands: true when it knew the command (it then answers).
using InvokeHandler = std::function<bool(Invoke&)>;
using SetupHook = std::function<Result<void>(class App&)>;

enum class RunEvent { Ready, Exit };

// A certificate that the web views accept for these hosts (local test services); none when
// the certificate is null.
struct TrustedCertificate {
    GTlsCertificate* certificate = nullptr;
    std::vector<std::string> hosts;
};

std::string demangle(const char* mangled);

// A managed state or facility that must exist does not: says which, and aborts.
[[noreturn]] void missing_state(const std::type_info& type);

class App;
// Runs the set-up hook, then the event loop until an exit is requested; exits the process
// with the requested status. A failing set-up hook aborts the process.
[[noreturn]] void run(std::unique_ptr<App> app, std::function<void(App&, RunEvent)> on_event);

class App {
  public:
    App(Context context, std::vector<std::string> args);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Context& context() const { return context_; }
    // The process arguments, the program's name first.
    const std::vector<std::string>& args() const { return args_; }
    Runtime& runtime() { return runtime_; }
    // The application's configuration directory, none without a home directory.
    std::optional<std::filesystem::path> config_dir() const;

    // Managed state, looked up by type. A missing one is a programming error.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(state_mu_);
        state_.emplace(std::type_index(typeid(T)), std::move(value));
    }
    template <class T>
    T* try_state() const {
        std::lock_guard lock(state_mu_);
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    T& state() const {
        if (T* v = try_state<T>()) return *v;
        missing_state(typeid(T));
    }

    // Facilities by type, in the order of registration.
    template <class F>
    F* facility() const {
        for (auto& f : facilities_)
            if (auto* p = dynamic_cast<F*>(f.get())) return p;
        return nullptr;
    }
    // A facility that must be there: a missing one is a programming error.
    template <class F>
    F& require_facility() const {
        if (F* f = facility<F>()) return *f;
        missing_state(typeid(F));
    }
    const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }

    // Windows. Creating one runs on the GUI thread (from another thread the caller waits).
    // These and the events below are defined by the web-view layer, which owns the windows.
    Result<std::shared_ptr<Window>> create_window(WindowAttributes attributes);
    std::shared_ptr<Window> window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;

    // The GUI thread: post returns at once (on the GUI thread it runs fn at once); call waits
    // for fn's result (on the GUI thread it runs at once too).
    bool on_gui_thread() const { return std::this_thread::get_id() == gui_thread_; }
    void post(std::function<void()> fn);
    template <class F>
    auto call(F&& fn) -> decltype(fn()) {
        if (on_gui_thread()) return fn();
        PLATFORM_GUI_WAIT_ALLOWED();
        using R = decltype(fn());
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    // Ends the event loop with this status: facilities see the exit, then the process exits.
    void exit(int status);
    // The facilities' exit work, run once whichever way the process ends (an exit, a
    // restart); on the GUI thread.
    void run_exit_work();


    // Events to pages that listen through the page API.
    void emit(std::string_view event, const std::string& payload_json);
    void emit_to(std::string_view label, std::string_view event, const std::string& payload_json);

    // What the builder was given for the web views and the calls they carry.
    const InvokeHandler& invoke_handler() const;
    const TrustedCertificate& trusted_certificate() const;

  private:
    struct Internals;
    Internals& internals() { return *internals_; }
    friend class Builder;
    friend void run(std::unique_ptr<App>, std::function<void(App&, RunEvent)>);
    friend class Window;
    Context context_;
    std::vector<std::string> args_;
    Runtime runtime_;
    std::thread::id gui_thread_;
    std::vector<std::unique_ptr<Facility>> facilities_;
    mutable std::mutex state_mu_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
    mutable std::mutex windows_mu_;
    std::vector<std::shared_ptr<Window>> windows_;
    std::unique_ptr<Internals> internals_;
    bool exit_work_done_ = false;
};

class Builder {
  public:
    Builder& facility(std::unique_ptr<Facility> f);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);
    // Lets the web views accept this PEM certificate for these hosts (local test services).
    Builder& trust_certificate(std::string pem_file, std::vector<std::string> hosts);
    // Creates the App and runs the facilities' early steps in order (a start that one of them
    // finishes exits here with status 0), then starts GTK and initializes the facilities.
    Result<std::unique_ptr<App>> build(Context context, int argc, char** argv);

  private:
    std::vector<std::unique_ptr<Facility>> facilities_;
    InvokeHandler invoke_;
    SetupHook setup_;
    std::string cert_file_;
    std::vector<std::string> cert_hosts_;
};

}  // namespace platform
