#pragma once
// Looking at and acting on the test display's windows, as a user or a desktop would: find a
// window by title, read its geometry and window-manager state, close it politely, press keys.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

using XWindow = unsigned long;  // an X11 window id

struct WindowInfo {
    XWindow id = 0;
    std::string title;
    std::string wm_class;   // the class part of WM_CLASS
    bool viewable = false;  // mapped and on screen (false when hidden or minimised)
};

struct Geometry {
    int x = 0, y = 0;  // the client area's top left corner on the screen
    int width = 0, height = 0;
};

struct Rgb {  // three bytes, as a PNG row holds them
    unsigned char r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The pixels of a window as the X server holds them (alpha, if any, dropped).
struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // rows top to bottom
    Rgb at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Writes the image as a PNG file; throws std::runtime_error when it cannot.
    void save_png(const std::string& path) const;
};

class X {
  public:
    X();  // connects to the test desktop's display
    explicit X(const std::string& display_name);
    ~X();
    X(const X&) = delete;
    X& operator=(const X&) = delete;

    // Every application window: managed ones and withdrawn (hidden) ones alike.
    std::vector<WindowInfo> windows();
    std::optional<WindowInfo> find_window(const std::function<bool(const WindowInfo&)>& match,
                                          milliseconds timeout);
    // A window with exactly this title.
    std::optional<WindowInfo> find_window(std::string_view title, milliseconds timeout);
    // The same; throws std::runtime_error listing the windows there are.
    WindowInfo wait_window(std::string_view title, milliseconds timeout = 15s);

    bool exists(XWindow w);
    std::string title(XWindow w);
    bool viewable(XWindow w);
    Geometry geometry(XWindow w);
    // The window manager's frame around the client area: left, right, top, bottom.
    std::vector<long> frame_extents(XWindow w);
    // _NET_WM_STATE as atom names ("_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", ...).
    std::vector<std::string> state(XWindow w);
    bool has_state(XWindow w, std::string_view atom_name);
    std::optional<XWindow> active_window();
    // The name the window manager gives itself (_NET_SUPPORTING_WM_CHECK), empty if none.
    std::string window_manager_name();

    // Asks the window to close as the window manager's close button does (WM_DELETE_WINDOW).
    void close(XWindow w);
    // Asks the window manager to raise and focus the window.
    void activate(XWindow w);
    // Asks the window manager to put the frame's top left corner at (x, y) and make the client
    // area width x height.
    void move_resize(XWindow w, int x, int y, int width, int height);
    // Asks the window manager to maximise the window, or to bring it back from maximised.
    void set_maximized(XWindow w, bool on);

    // Asks the window's client whether it is alive (_NET_WM_PING), as a window manager does:
    // true when its answer comes within `timeout`. Only a client whose event loop runs answers.
    bool ping(XWindow w, milliseconds timeout);

    // Keys through XTest (xdotool syntax: "ctrl+shift+a", "F8", "Escape").
    void key(std::string_view keys);
    void keydown(std::string_view keys);
    void keyup(std::string_view keys);

    // The pointer through XTest: moved to a place on the screen, a click of the first button.
    void move_pointer(int x, int y);
    void click(int x, int y);
    // The window's own pixels; an empty image when it cannot be read. The root window's are
    // the screen as the user sees it.
    Image capture(XWindow w);
    XWindow root();

    // Polls `condition` until it holds; false after `timeout`.
    static bool wait_until(const std::function<bool()>& condition, milliseconds timeout,
                           milliseconds every = 50ms);

  private:
    void xdotool(std::vector<std::string> args);
    std::string display_name_;
    void* display_;  // ::Display*
};

}  // namespace e2e
