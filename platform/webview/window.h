#pragma once
// A top-level window holding one web view. Every method may be called from any thread:
// changes are posted to the GUI thread and return at once, queries wait for its answer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/thread_checks.h"
#include "platform/util/result.h"
#include "platform/util/url.h"
#include "platform/webview/download_policy.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

class App;
class Window;

struct PhysicalPosition {
    int32_t x = 0, y = 0;
};
struct PhysicalSize {
    uint32_t width = 0, height = 0;
};
struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale = 1;
};
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
enum class Theme { Light, Dark };

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed, Resized, Moved, Focused, Unfocused };
    Kind kind;
    // Only for CloseRequested: keeps the window.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

// What the engine tells of where a navigation or new-window request comes from.
struct NavigationSource {
    // A click or key press started it.
    bool user_gesture = false;
    // The window's top-level document asked for it, or a frame of that document's origin (which
    // can act as the document anyway); false for a frame of another origin, and whenever the
    // engine does not say who asked.
    bool top_document = false;
};

// A handler of navigation or new-window requests. One that takes only the address is taken
// too, and is not told where the request came from.
template <class R>
class RequestHandler {
  public:
    RequestHandler() = default;
    template <class F>
    requires std::is_invocable_r_v<R, F&, const Url&, const NavigationSource&> RequestHandler(F f)
        : fn_(std::move(f)) {}
    template <class F>
    requires(std::is_invocable_r_v<R, F&, const Url&> &&
             !std::is_invocable_r_v<R, F&, const Url&, const NavigationSource&>) RequestHandler(F f)
        : fn_([f = std::move(f)](const Url& url, const NavigationSource&) mutable {
              return f(url);
          }) {}
    explicit operator bool() const { return bool(fn_); }
    R operator()(const Url& url, const NavigationSource& source) const { return fn_(url, source); }

  private:
    std::function<R(const Url&, const NavigationSource&)> fn_;
};

// A window's page went with its web process, which ended without the program asking.
struct PageGone {
    // The engine ended the process for its memory use; otherwise it crashed or was killed (by
    // the kernel's out-of-memory killer, say).
    bool memory_limit = false;
    // The top document the page showed, as it committed; none before the first commit.
    std::optional<Url> document;
};

struct WindowAttributes {
    std::string label;
    // Relative addresses resolve against the local pages' origin.
    std::string url = "index.html";
    std::string title;
    double width = 800, height = 600;  // inner, logical pixels
    std::optional<double> min_width, min_height;
    std::optional<double> x, y;  // logical; none: the window manager places it
    bool visible = true;
    bool decorations = true;
    bool resizable = true;
    // What the window manager offers the user. A window that is not closable refuses close
    // requests (the program itself can still close it); one that is not minimizable comes
    // back at once when the desktop minimises it anyway.
    bool closable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;  // left out of the taskbar and the pager
    bool focus = true;          // false: not focused when built or shown (the user still can)
    bool transparent = false;   // the window and its web view
    std::optional<Theme> theme;
    // Run at document start in the top frame only, after the framework's page scripts.
    std::vector<std::string> init_scripts;
    // Asked for every navigation of the web view (top page, frames, redirects): false stops it.
    RequestHandler<bool> on_navigation;
    // A page asks for a new window; none is ever created.
    RequestHandler<void> on_new_window;
    // A download that the top document (or a frame of its origin) started: the path to save it
    // at, which the handler has created empty so that no other download takes it, or none to
    // cancel it. The download replaces that file; one that fails or is cancelled removes it.
    // Every other download, and every download of a window without a handler, is cancelled.
    std::function<std::optional<std::filesystem::path>(const DownloadRequest&)> on_download;
    // The window's web process ended without the program asking (it crashed, or was killed):
    // the view stays on its last frame and loads nothing by itself until it is navigated or
    // reloaded. Called on the GUI thread, for every window whose pages that process served; a
    // window that shares another's process is told after that window.
    std::function<void(Window&, const PageGone&)> on_page_gone;
    // WebRTC and media streams on; requests for the microphone, the camera or the device list
    // are asked of this handler with the address of the page that shows in the window.
    bool media = false;
    std::function<bool(const Url& page)> on_media_request;
    // A local first page is drawn without the engine's compositor, until the window first
    // navigates to a remote page, which gets the engine's default. On a software renderer a
    // composited page with an animation costs a GL frame per animation frame and holds up the
    // layout of the page that follows it; a local page needs nothing that compositing gives.
    bool plain_local_start = false;
    // Every page of the window in one web process: a navigation to another site keeps the
    // process instead of starting a new one and waiting for it.
    bool one_process = false;
    // Hosts the first page asks soon: looked up, and the engine's network process started,
    // while the window's web process starts.
    std::vector<std::string> prefetch_hosts;
    // The label of a window whose web process this window's pages share, instead of one of
    // their own (a process costs tens of MiB); none, or a window that is not there: their own.
    std::string share_process_with;
};

class Window : public std::enable_shared_from_this<Window> {
  public:
    ~Window();
    const std::string& label() const { return label_; }
    App& app() const { return app_; }

    Result<PhysicalPosition> outer_position();
    Result<PhysicalSize> outer_size();
    Result<PhysicalSize> inner_size();
    Result<double> scale_factor();
    Result<std::vector<Monitor>> available_monitors();
    Result<std::optional<Monitor>> primary_monitor();
    Result<bool> is_visible();
    Result<bool> is_minimized();
    Result<bool> is_maximized();
    Result<bool> is_focused();
    Result<bool> is_fullscreen();
    Result<bool> is_decorated();
    Result<std::string> url();
    // False from the end of the window's web process until a page commits in it again.
    Result<bool> has_live_page();

    Result<void> set_size(PhysicalSize size);
    Result<void> set_position(PhysicalPosition position);
    Result<void> set_background_color(std::optional<Rgba> color);
    Result<void> set_webview_background_color(Rgba color);
    Result<void> show();
    Result<void> hide();
    Result<void> set_focus();
    Result<void> minimize();
    Result<void> unminimize();
    Result<void> maximize();
    Result<void> set_fullscreen(bool on);
    Result<void> set_decorations(bool on);
    Result<void> navigate(const Url& url);
    // Loads the current address again. After the web process ended, a window made to share
    // another's process does so in that window's new one, once it has a page again.
    Result<void> reload();
    // Evaluates script in the page's own world; the outcome is dropped.
    Result<void> eval(std::string script);
    Result<void> close();
    Result<void> on_event(std::function<void(WindowEvent&)> handler);

    // GUI thread only; null once the window is gone.
    GtkWidget* gtk_window() const {
        PLATFORM_GUI_THREAD_ONLY();
        return window_;
    }
    WebKitWebView* webview() const {
        PLATFORM_GUI_THREAD_ONLY();
        return webview_;
    }

    struct Impl;
    struct Signals;

  private:
    friend class App;
    Window(App& app, std::string label);
    template <class T, class F>
    Result<T> query(F&& f);
    template <class F>
    Result<void> change(F&& f);

    App& app_;
    std::string label_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
