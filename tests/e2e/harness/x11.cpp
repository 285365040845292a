/*
 * Looks at and acts on the windows of an X display through one Xlib connection per X object.
 * Queries read window attributes and properties, and a window that has gone yields an empty or
 * false result. Closing, focusing, resizing and maximising are client messages sent to the window
 * or to the root, and they return before anything has happened, so a caller polls for the effect
 * with wait_until. Keys and pointer actions run xdotool on the same display. Captured pixels are
 * reduced to 8-bit RGB, which save_png writes out row by row.
 */
#include "harness/x11.h"

#include <png.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "harness/desktop.h"
#include "harness/process.h"

// Last: Xlib defines macros with common names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go while a test looks at them: an error about one that has just gone
// must not end the test program, as Xlib's default handler would.
int ignore_x_error(::Display*, XErrorEvent*) {
    // Xlib ignores this value; the failed call still reports through its own return value, which
    // the readers below check.
    return 0;
}

// Owns the buffer Xlib allocates for a property. Don't copy one: both copies would free the same
// data.
struct Property {
    unsigned char* data = nullptr;
    unsigned long count = 0;
    Atom type = None;
    int format = 0;
    ~Property() {
        if (data) XFree(data);
    }
};

// A property whose type differs from `want` still returns true, but with a count of 0, so callers
// check the count before they index the data.
bool read_property(::Display* x, Window w, const char* name, Atom want, Property& p) {
    unsigned long after;
    Atom atom = XInternAtom(x, name, False);
    // The length is in 32-bit units: at most 1024 * 4 = 4096 bytes are read, and a longer value is
    // cut there.
    return XGetWindowProperty(x, w, atom, 0, 1024, False, want, &p.type, &p.format, &p.count,
                              &after, &p.data) == Success &&
           p.data && p.type != None;
}

// Prefers the UTF-8 name; the older WM_NAME is taken in whatever 8-bit encoding it has, without
// conversion.
std::string name_of(::Display* x, Window w) {
    Property net;
    if (read_property(x, w, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False), net) &&
        net.format == 8)
        return std::string(reinterpret_cast<char*>(net.data), net.count);
    Property plain;
    if (read_property(x, w, "WM_NAME", AnyPropertyType, plain) && plain.format == 8)
        return std::string(reinterpret_cast<char*>(plain.data), plain.count);
    return {};
}

// nullopt means the window has no WM_CLASS at all, which is how collect() tells a frame from an
// application window.
std::optional<std::string> class_of(::Display* x, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(x, w, &hint)) return std::nullopt;
    std::string cls = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return cls;
}

// Application windows are the ones with WM_CLASS: at the root when withdrawn, inside the
// window manager's frame when managed.
void collect(::Display* x, Window w, int depth, std::vector<WindowInfo>& out) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // Fails when the window has gone since its parent was listed; its subtree is then left out.
    if (!XQueryTree(x, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        Window c = children[i];
        XWindowAttributes a;
        // Menus and tooltips set override_redirect to bypass the window manager; they are skipped
        // with everything inside them.
        if (!XGetWindowAttributes(x, c, &a) || a.override_redirect) continue;
        if (auto cls = class_of(x, c)) {
            out.push_back({c, name_of(x, c), *cls, a.map_state == IsViewable});
        } else if (depth < 3) {
            // The root is depth 0, so the search reaches windows up to four levels below it. A
            // window with WM_CLASS is not searched further, which keeps its inner windows out of
            // the list.
            collect(x, c, depth + 1, out);
        }
    }
    if (children) XFree(children);
}

// `target` receives the event while `about` is the window it names. Messages for the window
// manager go to the root with the substructure masks; with NoEventMask the event goes to the
// client that created the target.
void send_client_message(::Display* x, Window target, Window about, const char* type,
                         std::initializer_list<long> data, long mask) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = XInternAtom(x, type, False);
    e.xclient.format = 32;
    int i = 0;
    // The event has room for five longs, so `data` must not hold more; unset ones stay 0 from the
    // initialiser.
    for (long d : data) e.xclient.data.l[i++] = d;
    XSendEvent(x, target, False, mask, &e);
    // Without the flush the message could sit in Xlib's output buffer until some later call.
    XFlush(x);
}

}  // namespace

#define DPY static_cast<::Display*>(display_)

X::X() : X(desktop().display.name()) {}

X::X(const std::string& display_name) : display_name_(display_name) {
    // The handler belongs to the whole process, not to this connection.
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(display_name.c_str());
    if (!display_) throw std::runtime_error("cannot open the display " + display_name);
}

X::~X() {
    XCloseDisplay(DPY);
}

std::vector<WindowInfo> X::windows() {
    std::vector<WindowInfo> out;
    collect(DPY, DefaultRootWindow(DPY), 0, out);
    return out;
}

std::optional<WindowInfo> X::find_window(const std::function<bool(const WindowInfo&)>& match,
                                         milliseconds timeout) {
    std::optional<WindowInfo> found;
    wait_until(
        [&] {
            // The assignment keeps the match for the caller; has_value() only turns it into true
            // to end the wait.
            for (auto& w : windows())
                if (match(w)) return (found = w).has_value();
            return false;
        },
        timeout);
    return found;
}

std::optional<WindowInfo> X::find_window(std::string_view title, milliseconds timeout) {
    return find_window([&](const WindowInfo& w) { return w.title == title; }, timeout);
}

WindowInfo X::wait_window(std::string_view title, milliseconds timeout) {
    if (auto w = find_window(title, timeout)) return *w;
    std::ostringstream text;
    text << "no window titled \"" << title << "\" within " << timeout.count() << " ms; windows:";
    // This list is read after the wait has ended, so it may differ from what the last poll saw.
    for (auto& w : windows())
        text << "\n  0x" << std::hex << w.id << std::dec << " \"" << w.title << "\" (" << w.wm_class
             << (w.viewable ? ", viewable)" : ", not viewable)");
    throw std::runtime_error(text.str());
}

bool X::exists(XWindow w) {
    XWindowAttributes a;
    return XGetWindowAttributes(DPY, w, &a) != 0;
}

std::string X::title(XWindow w) {
    return name_of(DPY, w);
}

bool X::viewable(XWindow w) {
    XWindowAttributes a;
    return XGetWindowAttributes(DPY, w, &a) && a.map_state == IsViewable;
}

Geometry X::geometry(XWindow w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(DPY, w, &a)) return {};
    // The attributes' own position is relative to the parent, which is the frame for a managed
    // window, so the client area's origin is translated to root coordinates.
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(DPY, w, DefaultRootWindow(DPY), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

std::vector<long> X::frame_extents(XWindow w) {
    Property p;
    if (!read_property(DPY, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, p) || p.count != 4) return {};
    // Xlib hands out 32-bit property items as longs, even where a long has 64 bits.
    auto* v = reinterpret_cast<long*>(p.data);
    return {v[0], v[1], v[2], v[3]};
}

std::vector<std::string> X::state(XWindow w) {
    std::vector<std::string> out;
    Property p;
    if (!read_property(DPY, w, "_NET_WM_STATE", XA_ATOM, p)) return out;
    auto* atoms = reinterpret_cast<Atom*>(p.data);
    for (unsigned long i = 0; i < p.count; ++i) {
        if (char* name = XGetAtomName(DPY, atoms[i])) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

bool X::has_state(XWindow w, std::string_view atom_name) {
    for (auto& s : state(w))
        if (s == atom_name) return true;
    return false;
}

std::optional<XWindow> X::active_window() {
    Property p;
    if (!read_property(DPY, DefaultRootWindow(DPY), "_NET_ACTIVE_WINDOW", XA_WINDOW, p) ||
        p.count != 1)
        return std::nullopt;
    XWindow w = *reinterpret_cast<Window*>(p.data);
    // A window manager may keep the property but set it to None when nothing has the focus.
    if (w == None) return std::nullopt;
    return w;
}

std::string X::window_manager_name() {
    Property p;
    if (!read_property(DPY, DefaultRootWindow(DPY), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, p) ||
        p.count != 1)
        return {};
    // The root's property names a helper window, and that window's title is the window manager's
    // name.
    return name_of(DPY, *reinterpret_cast<Window*>(p.data));
}

// Only a request: the client may take its time or decline, so the window can still exist on
// return.
void X::close(XWindow w) {
    send_client_message(DPY, w, w, "WM_PROTOCOLS",
                        {long(XInternAtom(DPY, "WM_DELETE_WINDOW", False)), CurrentTime},
                        NoEventMask);
}

void X::activate(XWindow w) {
    // Source 2: a pager asks, which window managers always honour.
    send_client_message(DPY, DefaultRootWindow(DPY), w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0},
                        SubstructureRedirectMask | SubstructureNotifyMask);
}

void X::move_resize(XWindow w, int x, int y, int width, int height) {
    // The window's own gravity, all four values given, asked by a pager.
    const long flags = (0xF << 8) | (2 << 12);
    // The flags come to 0xF00 | 0x2000 = 0x2F00; the low byte, 0, selects the window's own
    // gravity.
    send_client_message(DPY, DefaultRootWindow(DPY), w, "_NET_MOVERESIZE_WINDOW",
                        {flags, x, y, width, height},
                        SubstructureRedirectMask | SubstructureNotifyMask);
}

void X::set_maximized(XWindow w, bool on) {
    // 1 adds the states and 0 removes them. Both directions travel in one message, so the window
    // is not left maximised in only one; the last 2 marks a pager as the source.
    send_client_message(DPY, DefaultRootWindow(DPY), w, "_NET_WM_STATE",
                        {on ? 1 : 0, long(XInternAtom(DPY, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                         long(XInternAtom(DPY, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 2},
                        SubstructureRedirectMask | SubstructureNotifyMask);
}

bool X::ping(XWindow w, milliseconds timeout) {
    ::Display* x = DPY;
    Window root = DefaultRootWindow(x);
    XWindowAttributes attrs{};
    XGetWindowAttributes(x, root, &attrs);
    // XSelectInput replaces this connection's whole mask on the root, so the events already
    // selected are kept. SubstructureNotifyMask is what lets the answer sent to the root arrive
    // here.
    XSelectInput(x, root, attrs.your_event_mask | SubstructureNotifyMask);
    static long stamp = 1;
    // A new number for each ping keeps a late answer to an earlier one from counting; the first
    // ping carries 2.
    const long mine = ++stamp;
    const Atom ping = XInternAtom(x, "_NET_WM_PING", False);
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    send_client_message(x, w, w, "WM_PROTOCOLS", {long(ping), mine, long(w)}, NoEventMask);
    // The client answers by sending the message back to the root window.
    return wait_until(
        [&] {
            // Drains the whole queue on each poll; events that are not the answer are dropped.
            while (XPending(x)) {
                XEvent e;
                XNextEvent(x, &e);
                if (e.type == ClientMessage && e.xclient.message_type == protocols &&
                    Atom(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == mine)
                    return true;
            }
            return false;
        },
        timeout, 5ms);
}

void X::xdotool(std::vector<std::string> args) {
    Process::Options o;
    o.program = "xdotool";
    o.args = std::move(args);
    o.env = current_environment();
    // Overrides the inherited display, so input lands on the display this object is connected to.
    o.env["DISPLAY"] = display_name_;
    Process p(std::move(o));
    auto status = p.wait_exit(10s);
    // An empty status means that xdotool was still running after 10 seconds.
    if (!status || !status->success())
        throw std::runtime_error("xdotool " + p.options().args.front() + " failed");
}

void X::key(std::string_view keys) {
    xdotool({"key", std::string(keys)});
}
void X::keydown(std::string_view keys) {
    xdotool({"keydown", std::string(keys)});
}
void X::keyup(std::string_view keys) {
    xdotool({"keyup", std::string(keys)});
}

void X::move_pointer(int x, int y) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

void X::click(int x, int y) {
    // The click acts wherever the pointer is, so the move must have finished first.
    move_pointer(x, y);
    xdotool({"click", "1"});
}

namespace {

// The bits of a colour channel in an image's pixel, as a shift and a width.
struct Channel {
    // Found from the mask's run of ones: 0xF800 gives shift 11 and 5 bits. A zero mask leaves both
    // at 0, and the channel then reads as 0.
    int shift = 0, bits = 0;
    explicit Channel(unsigned long mask) {
        if (!mask) return;
        while (!(mask & 1)) mask >>= 1, ++shift;
        while (mask & 1) mask >>= 1, ++bits;
    }
    unsigned char of(unsigned long pixel) const {
        unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
        // Scales to 8 bits by shifting: a 10-bit 1023 becomes 255, and a 5-bit 31 becomes 248, not
        // 255.
        return bits >= 8 ? (unsigned char)(v >> (bits - 8)) : (unsigned char)(v << (8 - bits));
    }
};

}  // namespace

Image X::capture(XWindow w) {
    XWindowAttributes a;
    // The X server refuses to read an unmapped window, so that case ends here.
    if (!XGetWindowAttributes(DPY, w, &a) || a.map_state != IsViewable) return {};
    XImage* img = XGetImage(DPY, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    // Also reached when the window lies partly off the screen, which the X server refuses too.
    if (!img) return {};
    Image out{a.width, a.height, {}};
    out.pixels.reserve(size_t(a.width) * size_t(a.height));
    Channel r(img->red_mask), g(img->green_mask), b(img->blue_mask);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            out.pixels.push_back({r.of(p), g.of(p), b.of(p)});
        }
    }
    XDestroyImage(img);
    return out;
}

XWindow X::root() {
    return DefaultRootWindow(DPY);
}

void Image::save_png(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in any later write call
    // also lands in this branch. It is evaluated only once both structures exist.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::runtime_error("cannot encode " + path);
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // libpng takes a non-const row but only reads it; the three bytes of Rgb match one 8-bit
        // RGB pixel.
        auto* row = const_cast<Rgb*>(&pixels[size_t(y) * size_t(width)]);
        png_write_row(png, reinterpret_cast<png_bytep>(row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

bool X::wait_until(const std::function<bool()>& condition, milliseconds timeout,
                   milliseconds every) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so a timeout of 0 still gets one look. The wait can overrun
        // by up to one interval plus the time the condition takes.
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
}

}  // namespace e2e
