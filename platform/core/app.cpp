/*
 * Builds the application, runs its event loop and ends the process. Builder collects facilities,
 * hooks and a certificate; build moves them into a new App, with GTK started between the
 * facilities' early steps and their init. run then calls the set-up hook, on_ready and the main
 * loop, and leaves through _exit. Other threads reach the GUI thread through post, which exit uses
 * too. The exit request and its status sit in Internals, where exit writes them and run reads
 * them.
 */
#include "platform/core/app.h"

#include <cxxabi.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "platform/core/internals.h"
#include "platform/util/glib_error.h"
#include "platform/util/paths.h"

namespace platform {

// __cxa_demangle allocates its result with malloc, hence free, which also accepts the null of a
// failed call. "i" becomes "int"; a name that cannot be decoded comes back as it was.
std::string demangle(const char* mangled) {
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    return name;
}

void missing_state(const std::type_info& type) {
    std::fprintf(stderr, "state() called before manage() for %s\n", demangle(type.name()).c_str());
    std::abort();
}

// Must run on the thread that will run the main loop: its id is kept here as the GUI thread's, for
// post, call and the thread checks.
App::App(Context context, std::vector<std::string> args)
    : context_(std::move(context)),
      args_(std::move(args)),
      gui_thread_(std::this_thread::get_id()),
      internals_(std::make_unique<Internals>()) {
    note_gui_thread(gui_thread_);
}

// Drops the reference that build obtained. run releases its App for good, so this is reached when
// build fails or the App never gets to run.
App::~App() {
    if (internals_->certificate.certificate) g_object_unref(internals_->certificate.certificate);
}

const InvokeHandler& App::invoke_handler() const {
    return internals_->invoke;
}

const TrustedCertificate& App::trusted_certificate() const {
    return internals_->certificate;
}

std::optional<std::filesystem::path> App::config_dir() const {
    return app_config_dir(context_.config.identifier);
}

namespace {
gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    // One call per post: the source is removed, and GLib then frees the function through
    // drop_posted.
    return G_SOURCE_REMOVE;
}
void drop_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}
}  // namespace

void App::post(std::function<void()> fn) {
    // Work posted from the GUI thread runs inside this call, ahead of anything other threads have
    // already queued.
    if (on_gui_thread()) {
        fn();
        return;
    }
    // GLib carries only a pointer, so the function moves to the heap. The null context is the
    // default one, which the loop in run serves too.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted,
                               new std::function<void()>(std::move(fn)), drop_posted);
}

void App::exit(int status) {
    post([this, status] {
        auto& in = *internals_;
        // The first request wins: exit(3) followed by exit(0) ends the process with 3.
        if (in.exit_requested) return;
        in.exit_requested = true;
        in.exit_status = status;
        run_exit_work();
        // There is no loop yet when the set-up hook or an on_ready asks for the exit; run then
        // finds exit_requested set and never starts one.
        if (in.loop) g_main_loop_quit(in.loop);
    });
}

void App::run_exit_work() {
    PLATFORM_GUI_THREAD_ONLY();
    if (exit_work_done_) return;
    // Set before the walk, so that an on_exit that leads back here does not start it again.
    exit_work_done_ = true;
    // In the reverse order of registration, as a teardown: what was set up first goes last. The
    // single instance, registered first, gives its name up only once the others have saved what
    // a new start reads.
    for (auto f = facilities_.rbegin(); f != facilities_.rend(); ++f) (*f)->on_exit(*this);
}

// The order of these calls is the order of init_early, init and on_ready, and the reverse of
// on_exit.
Builder& Builder::facility(std::unique_ptr<Facility> f) {
    facilities_.push_back(std::move(f));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

// Only keeps the path: build reads the file, and an empty path means no certificate.
Builder& Builder::trust_certificate(std::string pem_file, std::vector<std::string> hosts) {
    cert_file_ = std::move(pem_file);
    cert_hosts_ = std::move(hosts);
    return *this;
}

namespace {

// Ends a start that has nothing more to do, before anything of the GUI exists.
[[noreturn]] void finish_start() {
    // _exit does not flush stdio, so buffered output would be lost without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace

Result<std::unique_ptr<App>> Builder::build(Context context, int argc, char** argv) {
    auto app =
        std::make_unique<App>(std::move(context), std::vector<std::string>(argv, argv + argc));
    app->facilities_ = std::move(facilities_);
    // First, so that a start which hands its work to a running instance costs next to nothing.
    for (auto& f : app->facilities_) {
        auto r = f->init_early(*app);
        if (!r) return err(r.error());
        if (*r == Startup::finished) finish_start();
    }

    // GTK may take its own options out of argv; the App copied the arguments before this.
    if (!gtk_init_check(&argc, &argv)) return err("failed to initialize GTK: no display");
    auto& in = app->internals();
    in.invoke = std::move(invoke_);
    in.setup = std::move(setup_);
    if (!cert_file_.empty()) {
        GError* error = nullptr;
        GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_file_.c_str(), &error);
        if (!cert) {
            return err("cannot read certificate " + cert_file_ + ": " + take_error(error));
        }
        // The new reference passes to the App, whose destructor gives it back.
        in.certificate = {cert, std::move(cert_hosts_)};
    }

    if (app->context().assets) app->context_.assets->setup(*app);
    for (auto& f : app->facilities_) {
        auto r = f->init(*app);
        if (!r) return err(std::string(f->name()) + ": " + r.error());
    }
    return app;
}

void run(std::unique_ptr<App> owned, std::function<void(App&, RunEvent)> on_event) {
    App& app = *owned.release();  // lives until the process ends
    auto& in = app.internals();
    if (in.setup) {
        auto r = in.setup(app);
        if (!r) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         r.error().c_str());
            std::abort();
        }
    }
    for (auto& f : app.facilities()) f->on_ready(app);
    if (on_event) on_event(app, RunEvent::Ready);
    if (!in.exit_requested) {
        in.loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(in.loop);
    }
    // An exit that stopped the loop has already run the facilities' on_exit, so this event comes
    // after their teardown.
    if (on_event) on_event(app, RunEvent::Exit);
    std::fflush(stdout);
    std::fflush(stderr);
    // WebKit's threads and child processes are torn down by the exit itself.
    _exit(in.exit_status);
}

}  // namespace platform
