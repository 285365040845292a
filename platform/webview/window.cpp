/*
 * Builds the application's GTK windows, each around one WebKit view, and carries out what callers
 * ask of them. Getters go through query, which brings a result back from the GUI thread, and
 * setters through change, which other threads do not wait for. The static functions in Signals
 * turn GTK and WebKit signals into window events, handler calls and the page state kept in Impl.
 * create_window connects all of this before it loads the first address; on_destroy clears the
 * widget pointers and takes the window off the App's list.
 */
#include "platform/webview/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/core/acl.h"
#include "platform/core/app.h"
#include "platform/core/assets.h"
#include "platform/webview/download_policy.h"
#include "platform/webview/engine.h"
#include "platform/webview/ipc.h"
#include "platform/webview/page_origin.h"

namespace platform {

// State that goes with the GTK objects. An empty handler has a meaning of its own: without
// on_navigation navigations are left to the engine, without on_download downloads are cancelled,
// and without on_media_request media requests are denied.
struct Window::Impl {
    RequestHandler<bool> on_navigation;
    RequestHandler<void> on_new_window;
    std::function<bool(const Url&)> on_media_request;
    std::function<std::optional<std::filesystem::path>(const DownloadRequest&)> on_download;
    std::function<void(Window&, const PageGone&)> on_page_gone;
    std::vector<std::function<void(WindowEvent&)>> handlers;
    // When false, on_delete swallows close requests, and close() destroys the window directly.
    bool closable = true;
    // When false, on_window_state undoes each minimise as it is reported.
    bool minimizable = true;
    // The window-manager functions set once the window is realized; 0 leaves GTK's.
    int wm_functions = 0;
    // The label of the window whose web process its pages share; empty for a process of its own.
    std::string share_process_with;
    // Cleared when the web process ends, set again when a page commits.
    bool live_page = true;
    // Painted by on_draw, and takes precedence over transparent when both are set.
    std::optional<Rgba> background;
    bool transparent = false;
    // The top document's address as it committed (a redirect shows in the view's address
    // before it commits); and whether a frame of another origin has loaded in it since.
    std::optional<Url> document;
    // Decides for requests without a Referer: while it is false they count as the top document's.
    bool foreign_frame = false;
    // Set while a local first page is drawn without compositing: the policy to go back to.
    std::optional<WebKitHardwareAccelerationPolicy> composited_policy;
    // Position and size from the last configure event. They start at values no real window
    // reports, so the first event counts as both moved and resized.
    int last_x = INT32_MIN, last_y = INT32_MIN, last_w = -1, last_h = -1;
};

Window::Window(App& app, std::string label) : app_(app), label_(std::move(label)) {}
Window::~Window() = default;

// Runs f through the App's call and returns its result. window_ is tested inside the call, because
// on_destroy clears it on the GUI thread; after that every getter fails with "window not found".
template <class T, class F>
Result<T> Window::query(F&& f) {
    return app_.call([&]() -> Result<T> {
        if (!window_) return err("window not found");
        return f();
    });
}

// On the GUI thread f runs at once and its error is returned. From any other thread it is posted
// and success is returned straight away, so the caller learns neither when it ran nor whether it
// failed.
template <class F>
Result<void> Window::change(F&& f) {
    if (app_.on_gui_thread()) {
        if (!window_) return err("window not found");
        return f();
    }
    // Holding the Window here keeps alive the bare this that f captured. The window may be
    // destroyed before the task runs, so window_ is tested then and the change is quietly dropped.
    app_.post([self = shared_from_this(), f = std::forward<F>(f)]() mutable {
        if (self->window_) f();
    });
    return {};
}

namespace {

double scale_of(GtkWidget* w) {
    return gtk_widget_get_scale_factor(w);
}

// The outer rectangle in GTK's application pixels, with the window manager's frame once the window
// is realized. Before that GTK's own position and size stand in, without a frame. Callers multiply
// by the scale factor.
GdkRectangle frame_of(GtkWidget* win) {
    GdkRectangle r{};
    GdkWindow* gdk = gtk_widget_get_window(win);
    if (gdk && gtk_widget_get_realized(win)) {
        gdk_window_get_frame_extents(gdk, &r);
    } else {
        gtk_window_get_position(GTK_WINDOW(win), &r.x, &r.y);
        gtk_window_get_size(GTK_WINDOW(win), &r.width, &r.height);
    }
    return r;
}

// GDK reports application pixels, so position and size are multiplied by the scale: 1920x1080 at
// scale 2 is a 3840x2160 monitor. A monitor without a model name gets an empty one.
Monitor monitor_of(GdkMonitor* m) {
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Monitor{model ? model : "",
                   {g.x * s, g.y * s},
                   {uint32_t(g.width * s), uint32_t(g.height * s)},
                   double(s)};
}

// The Referer the engine sent with a request, when it sent one.
std::optional<std::string_view> referer_of(WebKitURIRequest* request) {
    // Requests that are not HTTP have no headers. The view returned points into the request's
    // headers and must be used while the request lives.
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    if (!referer) return std::nullopt;
    return std::string_view(referer);
}

// What the navigation and new-window handlers are told about a request: whether a user gesture led
// to it, and whether it counts as the top document's.
NavigationSource source_of(WebKitNavigationAction* action, const std::optional<Url>& top,
                           bool foreign_frame) {
    NavigationSource source;
    source.user_gesture = webkit_navigation_action_is_user_gesture(action);
    source.top_document = asked_by_top_document(
        referer_of(webkit_navigation_action_get_request(action)), top, foreign_frame);
    return source;
}

// A window that is not yet realized has no GdkWindow and reads as having no state, so it is
// neither minimized nor fullscreen.
GdkWindowState state_of(GtkWidget* win) {
    GdkWindow* gdk = gtk_widget_get_window(win);
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

}  // namespace

Result<PhysicalPosition> Window::outer_position() {
    return query<PhysicalPosition>([&]() -> Result<PhysicalPosition> {
        GdkRectangle r = frame_of(window_);
        double s = scale_of(window_);
        return PhysicalPosition{int32_t(r.x * s), int32_t(r.y * s)};
    });
}

Result<PhysicalSize> Window::outer_size() {
    return query<PhysicalSize>([&]() -> Result<PhysicalSize> {
        GdkRectangle r = frame_of(window_);
        double s = scale_of(window_);
        return PhysicalSize{uint32_t(r.width * s), uint32_t(r.height * s)};
    });
}

Result<PhysicalSize> Window::inner_size() {
    return query<PhysicalSize>([&]() -> Result<PhysicalSize> {
        int w = 0, h = 0;
        // GTK's size leaves out the window manager's frame, which is what sets this apart from
        // outer_size.
        gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        double s = scale_of(window_);
        return PhysicalSize{uint32_t(w * s), uint32_t(h * s)};
    });
}

Result<double> Window::scale_factor() {
    return query<double>([&]() -> Result<double> { return scale_of(window_); });
}

Result<std::vector<Monitor>> Window::available_monitors() {
    return query<std::vector<Monitor>>([&]() -> Result<std::vector<Monitor>> {
        GdkDisplay* d = gtk_widget_get_display(window_);
        std::vector<Monitor> out;
        for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
            out.push_back(monitor_of(gdk_display_get_monitor(d, i)));
        return out;
    });
}

Result<std::optional<Monitor>> Window::primary_monitor() {
    return query<std::optional<Monitor>>([&]() -> Result<std::optional<Monitor>> {
        GdkMonitor* m = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
        // A display need not have a primary monitor; that is an empty value here, not an error.
        if (!m) return std::optional<Monitor>();
        return std::optional<Monitor>(monitor_of(m));
    });
}

Result<bool> Window::is_visible() {
    return query<bool>([&]() -> Result<bool> { return bool(gtk_widget_get_visible(window_)); });
}

Result<bool> Window::is_minimized() {
    return query<bool>(
        [&]() -> Result<bool> { return bool(state_of(window_) & GDK_WINDOW_STATE_ICONIFIED); });
}

Result<bool> Window::is_maximized() {
    return query<bool>(
        [&]() -> Result<bool> { return bool(gtk_window_is_maximized(GTK_WINDOW(window_))); });
}

Result<bool> Window::is_focused() {
    return query<bool>(
        [&]() -> Result<bool> { return bool(gtk_window_is_active(GTK_WINDOW(window_))); });
}

Result<bool> Window::is_fullscreen() {
    return query<bool>(
        [&]() -> Result<bool> { return bool(state_of(window_) & GDK_WINDOW_STATE_FULLSCREEN); });
}

Result<bool> Window::is_decorated() {
    return query<bool>(
        [&]() -> Result<bool> { return bool(gtk_window_get_decorated(GTK_WINDOW(window_))); });
}

Result<std::string> Window::url() {
    return query<std::string>([&]() -> Result<std::string> {
        const char* uri = webkit_web_view_get_uri(webview_);
        return std::string(uri ? uri : "");
    });
}

Result<bool> Window::has_live_page() {
    // Cleared in on_web_process_terminated and set again when a page commits, so it stays false
    // while the view shows the last frame of a dead page.
    return query<bool>([&]() -> Result<bool> { return impl_->live_page; });
}

Result<void> Window::set_size(PhysicalSize size) {
    return change([this, size]() -> Result<void> {
        // Physical pixels are divided by the scale and cut to whole ones: 1001 at scale 2 becomes
        // 500. GTK accepts no size below 1, hence the lower bound for very small or zero sizes.
        double s = scale_of(window_);
        gtk_window_resize(GTK_WINDOW(window_), std::max(1, int(size.width / s)),
                          std::max(1, int(size.height / s)));
        return {};
    });
}

Result<void> Window::set_position(PhysicalPosition p) {
    return change([this, p]() -> Result<void> {
        // The division is cut toward zero, so -101 at scale 2 becomes -50, and an odd physical
        // position may read back one pixel off.
        double s = scale_of(window_);
        gtk_window_move(GTK_WINDOW(window_), int(p.x / s), int(p.y / s));
        return {};
    });
}

Result<void> Window::set_background_color(std::optional<Rgba> color) {
    return change([this, color]() -> Result<void> {
        // Stored for on_draw, which does the painting. App-paintable stops GTK from drawing the
        // theme's background over it, and the queued redraw makes the change show without waiting
        // for another reason to paint.
        impl_->background = color;
        gtk_widget_set_app_paintable(window_, color.has_value());
        gtk_widget_queue_draw(window_);
        return {};
    });
}

Result<void> Window::set_webview_background_color(Rgba c) {
    return change([this, c]() -> Result<void> {
        // GDK takes colour parts from 0 to 1, so 51 becomes 0.2.
        GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
        webkit_web_view_set_background_color(webview_, &rgba);
        return {};
    });
}

Result<void> Window::show() {
    return change([this]() -> Result<void> {
        gtk_widget_show(window_);
        return {};
    });
}

Result<void> Window::hide() {
    return change([this]() -> Result<void> {
        gtk_widget_hide(window_);
        return {};
    });
}

Result<void> Window::set_focus() {
    return change([this]() -> Result<void> {
        // Presenting also shows a hidden window and restores a minimized one. There is no input
        // event here to take a timestamp from, so the window manager may decide not to hand over
        // the focus.
        gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
        return {};
    });
}

Result<void> Window::minimize() {
    return change([this]() -> Result<void> {
        // This is a request to the window manager: is_minimized changes when its state event
        // arrives, not when this call returns. The same holds for unminimize, maximize and
        // set_fullscreen.
        gtk_window_iconify(GTK_WINDOW(window_));
        return {};
    });
}

Result<void> Window::unminimize() {
    return change([this]() -> Result<void> {
        gtk_window_deiconify(GTK_WINDOW(window_));
        return {};
    });
}

Result<void> Window::maximize() {
    return change([this]() -> Result<void> {
        gtk_window_maximize(GTK_WINDOW(window_));
        return {};
    });
}

Result<void> Window::set_fullscreen(bool on) {
    return change([this, on]() -> Result<void> {
        if (on)
            gtk_window_fullscreen(GTK_WINDOW(window_));
        else
            gtk_window_unfullscreen(GTK_WINDOW(window_));
        return {};
    });
}

Result<void> Window::set_decorations(bool on) {
    return change([this, on]() -> Result<void> {
        gtk_window_set_decorated(GTK_WINDOW(window_), on);
        return {};
    });
}

Result<void> Window::navigate(const Url& url) {
    // The address is captured as text, since the caller's Url may be gone when a posted change
    // runs. The load passes through on_decide_policy like any other, so the window's navigation
    // handler can still refuse it.
    return change([this, href = url.href()]() -> Result<void> {
        webkit_web_view_load_uri(webview_, href.c_str());
        return {};
    });
}

Result<void> Window::eval(std::string script) {
    return change([this, script = std::move(script)]() -> Result<void> {
        // Runs in the page's own script world. There is no callback, so the script's result and
        // any exception it throws are not reported.
        webkit_web_view_evaluate_javascript(webview_, script.c_str(), gssize(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return {};
    });
}

Result<void> Window::close() {
    // gtk_window_close raises a delete event, so handlers see CloseRequested and may prevent it.
    // Destroying the widget skips that step, and they see Destroyed alone.
    return change([this]() -> Result<void> {
        // A window that refuses close requests would refuse this one too.
        if (impl_->closable)
            gtk_window_close(GTK_WINDOW(window_));
        else
            gtk_widget_destroy(window_);
        return {};
    });
}

Result<void> Window::on_event(std::function<void(WindowEvent&)> handler) {
    return change([this, handler = std::move(handler)]() mutable -> Result<void> {
        // Handlers run in the order they were attached and stay for the window's lifetime.
        impl_->handlers.push_back(std::move(handler));
        return {};
    });
}

// ---- building ---------------------------------------------------------------------------

namespace {

// The same name stands in the script below, in the handler's registration and in the signal's
// detail in create_window; change one and the reports no longer arrive.
constexpr const char* frame_report_handler = "__shell_frame__";
// In the framework's world of every frame (not the top document): its origin, before any of
// its own scripts run. An opaque origin reads "null".
constexpr const char* frame_report_script =
    "if (window !== window.top) "
    "window.webkit.messageHandlers.__shell_frame__.postMessage(location.origin);";

// Sets one of the engine's named features, when this engine has it.
void set_feature(WebKitSettings* settings, const char* identifier, bool on) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0, n = webkit_feature_list_get_length(all); i < n; ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
            webkit_settings_set_feature_enabled(settings, feature, on);
    }
    webkit_feature_list_unref(all);
}

// Turns a window's address into one the web view can load: relative ones name local pages.
std::string resolve_address(const std::string& address) {
    // A full address is used as it is. One such as "settings.html" does not parse alone and is
    // resolved against the local origin. What fails both ways opens the local root, so the result
    // is never empty.
    if (auto url = parse_url(address)) return url->href();
    auto base = parse_url(std::string(local_origin) + "/");
    if (auto url = base ? parse_url(address, &*base) : std::nullopt) return url->href();
    return std::string(local_origin) + "/";
}

}  // namespace

// The callbacks GTK and WebKit call, static because those are C interfaces. The data pointer is
// the Window for most, but the App for on_download_started, a Pending for on_destination and a
// path for on_failed.
struct Window::Signals {
    static void fire(Window& w, WindowEvent& e) {
        PLATFORM_GUI_THREAD_ONLY();
        auto copy = w.impl_->handlers;  // a handler may attach another
        // All handlers get the same event object, so what one sets in it, such as preventing a
        // close, is seen by the next and by the caller.
        for (auto& h : copy) h(e);
    }

    // Shared by create_window and renew_shared_view, so that a replacement view gets the same
    // handlers. Signals of the GtkWindow are not connected here, since that widget stays.
    static void connect_view(WebKitWebView* view, Window& w) {
        gpointer self = &w;
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                         self);
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), self);
        g_signal_connect(view, "create", G_CALLBACK(on_create), self);
        g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), self);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self);
    }

    // The engine gives a view that reloads after its process ended a process of its own, even
    // when it was made to share another view's. A new view, related to the other window's,
    // takes the old one's place, with its scripts, handlers and settings.
    static bool renew_shared_view(Window& w, const std::string& address) {
        PLATFORM_GUI_THREAD_ONLY();
        // If the window whose process was shared is gone, false tells reload to fall back to the
        // engine's ordinary reload.
        auto other = w.app_.window(w.impl_->share_process_with);
        if (!other || !other->webview_) return false;
        WebKitWebView* old = w.webview_;
        GdkRGBA background{};
        // The background colour belongs to the view and not to its settings, so it is carried over
        // by hand.
        webkit_web_view_get_background_color(old, &background);
        auto* view = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "related-view", other->webview_, "user-content-manager",
            webkit_web_view_get_user_content_manager(old), "settings",
            webkit_web_view_get_settings(old), nullptr));
        webkit_web_view_set_background_color(view, &background);
        connect_view(view, w);
        // Switched before the old view is taken out, so that webview_ does not point to a view
        // that may be freed by the removal.
        w.webview_ = view;
        // The old view tells this window nothing more, whatever the engine still does with it.
        g_signal_handlers_disconnect_by_data(old, &w);
        // A GtkWindow holds a single child, so the old view has to leave before the new one is
        // added. The removal gives up the container's reference, and old is not used after it.
        gtk_container_remove(GTK_CONTAINER(w.window_), GTK_WIDGET(old));
        gtk_container_add(GTK_CONTAINER(w.window_), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));
        // Loaded by address, because a new view has no page of its own to reload.
        webkit_web_view_load_uri(view, address.c_str());
        return true;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // Also when the desktop ignores the functions the window offers.
        if (!w.impl_->closable) return TRUE;
        WindowEvent e{WindowEvent::Kind::CloseRequested};
        fire(w, e);
        // True stops GTK's default handling, which would destroy the window. False lets it go on,
        // and on_destroy follows.
        return e.close_prevented;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // Keeps the Window alive once it leaves the list. It is declared before the lock, so it is
        // released after the mutex: should this be the last reference, the destructor runs without
        // the lock held.
        auto keep = w.shared_from_this();
        WindowEvent e{WindowEvent::Kind::Destroyed};
        // Handlers are told while the widget pointers are still set, so the getters still work
        // inside a Destroyed handler.
        fire(w, e);
        w.window_ = nullptr;
        w.webview_ = nullptr;
        std::lock_guard lock(w.app_.windows_mu_);
        std::erase(w.app_.windows_, keep);
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* c, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        auto& in = *w.impl_;
        // GTK sends configure events for position and size alike, even when neither changed. Going
        // from (10,10) to (20,10) at the same size fires Moved alone. The new values are stored
        // before the handlers run, so an event raised by a handler is compared with them.
        if (c->x != in.last_x || c->y != in.last_y) {
            in.last_x = c->x;
            in.last_y = c->y;
            WindowEvent e{WindowEvent::Kind::Moved};
            fire(w, e);
        }
        if (c->width != in.last_w || c->height != in.last_h) {
            in.last_w = c->width;
            in.last_h = c->height;
            WindowEvent e{WindowEvent::Kind::Resized};
            fire(w, e);
        }
        // False lets GTK's own handler run, which lays out the contents for the new size.
        return FALSE;
    }

    static gboolean on_focus(GtkWidget*, GdkEventFocus* f, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // Connected to both focus signals; the event's own flag tells them apart.
        WindowEvent e{f->in ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused};
        fire(w, e);
        return FALSE;
    }

    // After GTK's own realize, which sets the functions from the deletable flag alone.
    static void on_realize(GtkWidget* widget, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // Connected when create_window left out at least one function, so the value here is a real
        // set of functions and not the 0 it starts with.
        if (GdkWindow* gdk = gtk_widget_get_window(widget))
            gdk_window_set_functions(gdk, GdkWMFunction(w.impl_->wm_functions));
    }

    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* e, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // The changed mask limits this to the moment the window becomes iconified; other state
        // changes while it is iconified do not trigger another restore.
        const bool iconified = (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
                               (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
        if (iconified && !w.impl_->minimizable) gtk_window_deiconify(GTK_WINDOW(widget));
        return FALSE;
    }

    // The views of a process that ended stay on their last frame. An end the program asked
    // for is not the page's loss.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // Ends asked for through the API, and those that arrive after the window was destroyed,
        // change nothing here.
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !w.window_) return;
        // This is what lets reload replace a view that shared its process. The page's listeners
        // and queued channel data go with it, as no page is left to receive them.
        w.impl_->live_page = false;
        forget_page(w.app_, w);
        if (!w.impl_->on_page_gone) return;
        PageGone gone{reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, w.impl_->document};
        if (w.impl_->share_process_with.empty()) {
            // The handler may close the window, so it is kept alive until the handler returns.
            auto keep = w.shared_from_this();
            w.impl_->on_page_gone(w, gone);
            return;
        }
        // Told on the next turn of the main loop, after the window whose process it shared:
        // a page loaded once that window loads again joins its new process instead of
        // starting one of its own.
        using Later = std::pair<std::weak_ptr<Window>, PageGone>;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                // The window may have been closed before this turn came, so the weak pointer and
                // window_ are both tested again. Later is freed by the destroy function after this
                // single run.
                auto& [weak, gone] = *static_cast<Later*>(p);
                if (auto w = weak.lock(); w && w->window_ && w->impl_->on_page_gone)
                    w->impl_->on_page_gone(*w, gone);
                return G_SOURCE_REMOVE;
            },
            new Later(w.weak_from_this(), std::move(gone)),
            [](gpointer p) { delete static_cast<Later*>(p); });
    }

    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        if (auto c = w.impl_->background) {
            // With the SOURCE operator the colour replaces the pixels, alpha included. The default
            // operator would blend, and painting a fully clear colour would then change nothing.
            cairo_set_source_rgba(cr, c->r / 255.0, c->g / 255.0, c->b / 255.0, c->a / 255.0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
        } else if (w.impl_->transparent) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
        }
        // False lets GTK go on to draw the web view on top of this background.
        return FALSE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // Responses and new-window requests keep the engine's default; the latter arrive at
        // on_create.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        auto url = parse_url(uri ? uri : "");
        // An address this parser cannot read is refused rather than let past the guard.
        if (w.impl_->on_navigation &&
            (!url || !w.impl_->on_navigation(
                         *url, source_of(action, w.impl_->document, w.impl_->foreign_frame)))) {
            // TRUE tells the engine that the decision has been made here; without it the default
            // handling would follow.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Decided before the page's document exists, so that it starts composited.
        if (w.impl_->composited_policy && url && url->scheme != acl::local_scheme) {
            webkit_settings_set_hardware_acceleration_policy(
                webkit_web_view_get_settings(w.webview_), *w.impl_->composited_policy);
            // Forgotten once restored, so later navigations leave the policy alone. A navigation
            // refused above does not get here, and the local page goes on without compositing.
            w.impl_->composited_policy.reset();
        }
        return FALSE;
    }

    // window.open and links to another browsing context: no window is ever created.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // The handler is told of the request and may act on it, for instance by opening the
        // address elsewhere. An address that does not parse is dropped without notice.
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (w.impl_->on_new_window)
            if (auto url = parse_url(uri ? uri : ""))
                w.impl_->on_new_window(
                    *url, source_of(action, w.impl_->document, w.impl_->foreign_frame));
        // Null tells the engine that no view was made, so the page's window.open gets no window.
        return nullptr;
    }

    // Microphone, camera and device labels: only what the handler grants; everything else is
    // left to the engine's default, which refuses.
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request,
                                  gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                     WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
        if (!media) return FALSE;
        // The handler is asked about the address the view shows, whichever frame made the request.
        const char* uri = webkit_web_view_get_uri(view);
        auto page = parse_url(uri ? uri : "");
        // Allowed when there is a readable page address, a handler, and its consent; if one is
        // missing the request is denied explicitly, so the page gets an answer at once.
        if (page && w.impl_->on_media_request && w.impl_->on_media_request(*page))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        // Commit is the point at which the new document replaces the old; before it a load can
        // still fail or turn into a download, with the old page in place.
        if (event != WEBKIT_LOAD_COMMITTED) return;
        // Listeners are keyed by window and not by document, so without this the new page would be
        // sent events meant for callbacks of the old one.
        forget_page(w.app_, w);
        const char* uri = webkit_web_view_get_uri(view);
        // If the address does not parse there is no top document: requests that carry a Referer do
        // not count as its own, and every frame report counts as foreign.
        w.impl_->document = parse_url(uri ? uri : "");
        w.impl_->foreign_frame = false;
        w.impl_->live_page = true;
    }

    // Downloads are offered to the window whose top document (or a frame of its origin)
    // started them; every other one is cancelled.
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        // The signal belongs to the shared web context, so its data is the App, and the owner has
        // to be found by comparing views. A download without a view has no owner and is cancelled
        // below.
        auto& app = *static_cast<App*>(data);
        WebKitWebView* view = webkit_download_get_web_view(download);
        std::shared_ptr<Window> owner;
        for (auto& w : app.windows())
            if (view && w->webview_ == view) owner = w;
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* uri = webkit_uri_request_get_uri(request);
        DownloadStart start;
        start.window_handles = owner && owner->impl_->on_download;
        if (owner) start.document = owner->impl_->document;
        start.address = uri ? uri : "";
        start.referer = referer_of(request);
        // start holds views into the request's strings; the offered request has parsed copies, so
        // it can outlive this call.
        auto offered = offered_download(start);
        if (!offered) {
            webkit_download_cancel(download);
            return;
        }
        // Keeps the accepted request until the destination is asked for, and is deleted with the
        // signal connection. The window is held weakly, so a waiting download does not keep a
        // closed one alive.
        auto* pending = new Pending{owner, std::move(*offered)};
        g_signal_connect_data(
            download, "decide-destination", G_CALLBACK(on_destination), pending,
            [](gpointer p, GClosure*) { delete static_cast<Pending*>(p); }, GConnectFlags(0));
    }

    struct Pending {
        std::weak_ptr<Window> window;
        DownloadRequest request;
    };

    static gboolean on_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& pending = *static_cast<Pending*>(data);
        auto owner = pending.window.lock();
        // The name is known only now, with the response, which is why offered_download left it
        // empty.
        pending.request.suggested_name = suggested ? suggested : "";
        // The window may have closed since the download was offered. That is treated like a
        // handler that returns no path: the download is cancelled.
        auto path = owner && owner->impl_->on_download ? owner->impl_->on_download(pending.request)
                                                       : std::nullopt;
        if (!path) {
            webkit_download_cancel(download);
            return TRUE;
        }
        // The handler made the file, so that no other download can take its name.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, path->c_str());
        // The connection owns this copy of the path. WebKit emits "failed" for a cancelled
        // download too, so the file the handler made is removed in both cases.
        auto* made = new std::filesystem::path(*path);
        g_signal_connect_data(
            download, "failed", G_CALLBACK(on_failed), made,
            [](gpointer p, GClosure*) { delete static_cast<std::filesystem::path*>(p); },
            GConnectFlags(0));
        return TRUE;
    }

    static void on_failed(WebKitDownload*, GError*, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        // With an error code, a file that is already gone or cannot be removed does not throw out
        // of a C callback.
        std::error_code ec;
        std::filesystem::remove(*static_cast<std::filesystem::path*>(data), ec);
    }

    // Every frame tells its origin from the framework's script world, which no page script
    // reaches.
    static void on_frame_report(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto& w = *static_cast<Window*>(data);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!w.webview_ || !jsc_value_is_string(value)) return;
        char* origin = jsc_value_to_string(value);
        // Set here and cleared at the next commit, so one frame of another origin counts for as
        // long as the document stays, even after that frame is removed.
        if (frame_is_foreign(origin ? origin : "", w.impl_->document)) w.impl_->foreign_frame = true;
        g_free(origin);
    }
};

Result<void> Window::reload() {
    return change([this]() -> Result<void> {
        const char* uri = webkit_web_view_get_uri(webview_);
        // The committed document comes first, because the view's address may already be that of a
        // load that has not committed.
        const std::string address = impl_->document ? impl_->document->href() : uri ? uri : "";
        // An ordinary reload serves a live page, a view with a process of its own, and a shared
        // one whose partner window is gone. Otherwise the view is replaced, and the call in this
        // condition has already started the load.
        if (impl_->live_page || impl_->share_process_with.empty() ||
            !Signals::renew_shared_view(*this, address))
            webkit_web_view_reload(webview_);
        return {};
    });
}

std::shared_ptr<Window> App::window(std::string_view label) const {
    // The returned pointer is shared, so the window stays valid after the lock is released, even
    // if it is destroyed and leaves the list.
    std::lock_guard lock(windows_mu_);
    for (auto& w : windows_)
        if (w->label() == label) return w;
    return nullptr;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
    // A copy, so callers can loop over it without holding the mutex, which window and on_destroy
    // need as well.
    std::lock_guard lock(windows_mu_);
    return windows_;
}

Result<std::shared_ptr<Window>> App::create_window(WindowAttributes a) {
    // The caller waits for the outcome, which is why the attributes can be captured by reference
    // and moved from.
    return call([&]() -> Result<std::shared_ptr<Window>> {
        // Labels key the listeners and channel data as well as lookups, so two open windows must
        // not share one. Tested before anything is built, so a refusal leaves nothing behind.
        if (window(a.label)) return err("a window with the label `" + a.label + "` already exists");
#ifdef PLATFORM_TEST_FAULTS
        // Test builds only: the one way to reach a caller's handling of a window that could
        // not be built, which nothing outside the program can otherwise bring about.
        if (const char* refused = g_getenv("PLATFORM_TEST_REFUSE_WINDOW");
            refused && a.label == refused)
            return err("the window `" + a.label + "` was refused for the test");
#endif
        // The shared pointer has to exist before any callback can run, because change and
        // on_destroy call shared_from_this.
        auto w = std::shared_ptr<Window>(new Window(*this, a.label));
        w->impl_ = std::make_unique<Window::Impl>();
        w->impl_->on_navigation = std::move(a.on_navigation);
        w->impl_->on_new_window = std::move(a.on_new_window);
        w->impl_->on_media_request = std::move(a.on_media_request);
        w->impl_->on_download = std::move(a.on_download);
        w->impl_->on_page_gone = std::move(a.on_page_gone);
        w->impl_->closable = a.closable;
        w->impl_->minimizable = a.minimizable;

        GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* gw = GTK_WINDOW(win);
        gtk_window_set_title(gw, a.title.c_str());
        // These are application pixels, unlike the physical ones set_size takes: 800 here is 1600
        // physical pixels at scale 2.
        gtk_window_set_default_size(gw, int(a.width), int(a.height));
        GdkGeometry hints{};
        int hinted = 0;
        // One bound is enough; the other is then 0, which sets no limit.
        if (a.min_width || a.min_height) {
            hints.min_width = int(a.min_width.value_or(0));
            hints.min_height = int(a.min_height.value_or(0));
            hinted |= GDK_HINT_MIN_SIZE;
        }
        if (!a.resizable) {
            // Fixed at the given size: left to GTK, a window that cannot be resized takes the
            // size the web view asks for instead.
            hints.min_width = hints.max_width = int(a.width);
            hints.min_height = hints.max_height = int(a.height);
            // A fixed size overrides any minimum given above, as both limits now equal the
            // window's size.
            hinted |= GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
        }
        if (hinted) gtk_window_set_geometry_hints(gw, nullptr, &hints, GdkWindowHints(hinted));
        // Both coordinates are needed; with one alone the window manager chooses the place.
        if (a.x && a.y) gtk_window_move(gw, int(*a.x), int(*a.y));
        gtk_window_set_decorated(gw, a.decorations);
        gtk_window_set_deletable(gw, a.closable);
        if (!a.closable || !a.minimizable || !a.maximizable) {
            // Listed one by one: some window managers (openbox) read GDK_FUNC_ALL as all,
            // whatever other bits say it leaves out.
            int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE;
            if (a.closable) functions |= GDK_FUNC_CLOSE;
            if (a.minimizable) functions |= GDK_FUNC_MINIMIZE;
            if (a.maximizable) functions |= GDK_FUNC_MAXIMIZE;
            w->impl_->wm_functions = functions;
            // Some window managers (openbox) never drop close, minimise or maximise for the
            // function hints, only for a window's type: one that offers none of the three is
            // typed as a splash window, which they may only move.
            if (!a.closable && !a.minimizable && !a.maximizable)
                gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
            g_signal_connect_after(win, "realize", G_CALLBACK(Window::Signals::on_realize),
                                   w.get());
        }
        gtk_window_set_keep_above(gw, a.always_on_top);
        gtk_window_set_skip_taskbar_hint(gw, a.skip_taskbar);
        gtk_window_set_skip_pager_hint(gw, a.skip_taskbar);
        // Not focused when built or shown, yet the user can still give it the keyboard.
        gtk_window_set_focus_on_map(gw, a.focus);
        // GTK's default settings are shared by the whole process, so the theme chosen here applies
        // to all windows and the last one set wins.
        if (a.theme)
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                         *a.theme == Theme::Dark, nullptr);
        if (a.transparent) {
            // See-through where a compositing manager runs; without one the X server shows the
            // cleared pixels as a plain black background.
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win)))
                gtk_widget_set_visual(win, rgba);
            // Keeps GTK from filling the window with the theme's background; on_draw clears it
            // instead.
            gtk_widget_set_app_paintable(win, TRUE);
            w->impl_->transparent = true;
        }
        const Icon& icon = context().default_icon;
        if (!icon.rgba.empty()) {
            // GdkPixbuf does not copy the pixels, so the icon in the App's context must stay
            // unchanged while a window uses it. A row is width times 4 bytes, one each for red,
            // green, blue and alpha: 128 for a 32 pixel icon.
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE,
                                                         8, int(icon.width), int(icon.height),
                                                         int(icon.width * 4), nullptr, nullptr);
            gtk_window_set_icon(gw, pixbuf);
            g_object_unref(pixbuf);
        }

        WebKitUserContentManager* ucm = webkit_user_content_manager_new();
        auto add_script = [&](std::string_view source) {
            // A string_view need not end in a zero byte, which the C call expects, so the source
            // is copied first.
            std::string text(source);
            WebKitUserScript* script = webkit_user_script_new(
                text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(ucm, script);
            webkit_user_script_unref(script);
        };
        // Scripts run in the order they are added, so the page API is defined before the window's
        // own scripts that may use it.
        for (auto script : context().page_api_scripts) add_script(script);
        for (auto& script : a.init_scripts) add_script(script);

        auto related = a.share_process_with.empty() ? nullptr : window(a.share_process_with);
        // Recorded only when there is a view to share with. With a missing or closed partner the
        // window gets its own process, and reload treats it that way.
        if (related && related->webview_) w->impl_->share_process_with = a.share_process_with;
        // A related view takes its web context from the other view, so the shared context is named
        // only for an independent one.
        auto* webview = related && related->webview_
                            ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view",
                                                           related->webview_,
                                                           "user-content-manager", ucm, nullptr))
                            : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                           web_engine(*this).context,
                                                           "user-content-manager", ucm, nullptr));
        // The view holds its own reference, which keeps the manager valid for the calls further
        // down.
        g_object_unref(ucm);
        WebKitSettings* settings = webkit_web_view_get_settings(webview);
        // Requests for new windows must reach the new-window handler, which decides them.
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        if (a.transparent) {
            // The view paints a background of its own, so clearing the window alone would not make
            // it see-through.
            const GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(webview, &clear);
        }
        if (a.one_process) set_feature(settings, "ProcessSwapOnCrossSiteNavigation", false);
        if (a.media) {
            webkit_settings_set_enable_webrtc(settings, TRUE);
            webkit_settings_set_enable_media_stream(settings, TRUE);
        }

        const std::string address = resolve_address(a.url);
        if (a.plain_local_start && address.starts_with(std::string(acl::local_scheme) + ":")) {
            // Remembers the normal policy; on_decide_policy restores it at the first allowed
            // navigation away from the local scheme.
            w->impl_->composited_policy =
                webkit_settings_get_hardware_acceleration_policy(settings);
            webkit_settings_set_hardware_acceleration_policy(
                settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        }

        // Set before any signal is connected, because the callbacks and the tests in query and
        // change rely on them.
        w->window_ = win;
        w->webview_ = webview;
        // Every window shares this context, so the handler is connected once; a second connection
        // would handle each download twice.
        if (WebEngine& engine = web_engine(*this); !engine.downloads_watched) {
            engine.downloads_watched = true;
            g_signal_connect(engine.context, "download-started",
                             G_CALLBACK(Window::Signals::on_download_started), this);
        }
        attach_ipc(*this, *w, ucm);
        // Injected into all frames, where the script itself skips the top one. It runs in the
        // framework's world, as does its handler, so page scripts can neither see nor call it.
        WebKitUserScript* frames = webkit_user_script_new_for_world(
            frame_report_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ipc_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, frames);
        webkit_user_script_unref(frames);
        webkit_user_content_manager_register_script_message_handler_in_world(
            ucm, frame_report_handler, ipc_world);
        g_signal_connect(ucm, "script-message-received::__shell_frame__",
                         G_CALLBACK(Window::Signals::on_frame_report), w.get());

        // The callbacks get a bare pointer. What keeps the Window alive behind it is the App's
        // list, from the push below until on_destroy.
        gpointer self = w.get();
        g_signal_connect(win, "delete-event", G_CALLBACK(Window::Signals::on_delete), self);
        g_signal_connect(win, "destroy", G_CALLBACK(Window::Signals::on_destroy), self);
        g_signal_connect(win, "configure-event", G_CALLBACK(Window::Signals::on_configure), self);
        g_signal_connect(win, "focus-in-event", G_CALLBACK(Window::Signals::on_focus), self);
        g_signal_connect(win, "focus-out-event", G_CALLBACK(Window::Signals::on_focus), self);
        g_signal_connect(win, "draw", G_CALLBACK(Window::Signals::on_draw), self);
        g_signal_connect(win, "window-state-event", G_CALLBACK(Window::Signals::on_window_state),
                         self);
        Window::Signals::connect_view(webview, *w);

        // The container takes over the new view's floating reference, so from here the window owns
        // the view.
        gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(webview));
        gtk_widget_show(GTK_WIDGET(webview));
        {
            // The lock covers the push alone: a facility told of the window below may call
            // window() or windows(), which take the same mutex.
            std::lock_guard lock(windows_mu_);
            windows_.push_back(w);
        }
        // Facilities hear of the window before its first load starts, so what they set up is in
        // place for the first page.
        for (auto& f : facilities_) f->on_window_created(*w);
        for (auto& host : a.prefetch_hosts)
            webkit_web_context_prefetch_dns(web_engine(*this).context, host.c_str());
        // Comes after all connections, so the first navigation is already checked and its commit
        // recorded. It runs for a hidden window too, whose page can load before show() is called.
        webkit_web_view_load_uri(webview, address.c_str());
        if (a.visible) gtk_widget_show(win);
        return w;
    });
}

}  // namespace platform
