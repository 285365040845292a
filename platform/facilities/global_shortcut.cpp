#include "platform/facilities/global_shortcut.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/app.h"

// Last: Xlib defines macros with common names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace platform {

namespace {

constexpr unsigned int modifier_bits =
    ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask | LockMask;

// Xlib has one error handler per process, and GTK's own sits there first: errors on our
// connection are noted, every other one goes on to the handler we replaced. The handler is
// installed from the GUI thread alone; an error may arrive on any thread that talks to an X
// server, hence the atomics.
std::atomic<::Display*> error_display{nullptr};
std::atomic<int> last_error{0};
std::atomic<XErrorHandler> previous_handler{nullptr};

int on_x_error(::Display* display, XErrorEvent* event) {
    if (display == error_display.load()) {
        last_error = event->error_code;
        return 0;
    }
    XErrorHandler previous = previous_handler.load();
    return previous ? previous(display, event) : 0;
}

// Again before every grab, should the toolkit have put a handler of its own in place since.
void install_error_handler() {
    PLATFORM_GUI_THREAD_ONLY();
    XErrorHandler before = XSetErrorHandler(on_x_error);
    if (before != on_x_error) previous_handler.store(before);
}

struct Entry {
    Hotkey hotkey;
    KeyCode keycode = 0;
    unsigned int mods = 0;  // X modifier mask, lock modifiers excluded
    ShortcutHandler handler;
    bool down = false;
};

}  // namespace

struct GlobalShortcut::Impl {
    ::Display* display = nullptr;
    int wake = -1;  // eventfd: requests are waiting, or the thread must end
    std::thread reader;

    struct Request {
        std::function<Result<void>()> run;
        std::promise<Result<void>> done;
    };
    std::mutex requests_mu;
    std::deque<Request> requests;
    bool stopping = false;
    bool reader_gone = false;

    // The handler table, by the shortcut's identity.
    mutable std::mutex table_mu;
    std::map<std::string, Entry> table;

    // Read on the reader thread, when the connection opens and at every registration.
    unsigned int alt = Mod1Mask, super = Mod4Mask, num_lock = 0, scroll_lock = 0;

    ~Impl() {
        if (reader.joinable()) {
            {
                std::lock_guard lock(requests_mu);
                stopping = true;
            }
            poke();
            reader.join();
        }
        if (display) XCloseDisplay(display);
        if (wake >= 0) close(wake);
    }

    void poke() {
        uint64_t one = 1;
        (void)!write(wake, &one, sizeof one);
    }

    // Opens the connection and starts its reader; GUI thread.
    Result<void> open() {
        if (display) return {};
        ::Display* d = XOpenDisplay(nullptr);
        if (!d) {
            return err("global shortcuts need an X11 display, and this session has none");
        }
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            XCloseDisplay(d);
            return err(std::string("cannot start the global shortcut listener: ") +
                       std::strerror(errno));
        }
        // Held keys repeat as presses only, never as false releases.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(d, True, &supported);
        error_display = d;
        install_error_handler();
        display = d;
        reader = std::thread([this] { read_events(); });
        return {};
    }

    // Runs fn on the reader thread, which alone uses the connection, and waits for it.
    Result<void> on_reader(std::function<Result<void>()> fn) {
        std::future<Result<void>> result;
        {
            std::lock_guard lock(requests_mu);
            if (reader_gone) return err("the connection to the X server is closed");
            requests.push_back({std::move(fn), {}});
            result = requests.back().done.get_future();
        }
        poke();
        return result.get();
    }

    void read_events() {
        pthread_setname_np(pthread_self(), "shortcut-keys");
        // The GUI thread waits for this one at every (un)registration.
        PLATFORM_FORBID_GUI_WAITS("shortcut-keys");
        serve();
        // No request may wait for a reader that has ended.
        std::lock_guard lock(requests_mu);
        reader_gone = true;
        for (Request& r : requests)
            r.done.set_value(err("the connection to the X server is closed"));
        requests.clear();
    }

    void serve() {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            // Events already read into Xlib's queue (during a request's XSync, say) are handled
            // before sleeping again; the sleep ends only on input or a request.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == KeyPress || event.type == KeyRelease) on_key(event.xkey);
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                (void)!read(wake, &count, sizeof count);
                std::deque<Request> todo;
                {
                    std::lock_guard lock(requests_mu);
                    if (stopping) return;
                    todo.swap(requests);
                }
                for (Request& r : todo) r.done.set_value(r.run());
            }
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    }

    unsigned int x_mods(uint8_t modifiers) const {
        unsigned int m = 0;
        if (modifiers & mod_shift) m |= ShiftMask;
        if (modifiers & mod_control) m |= ControlMask;
        if (modifiers & mod_alt) m |= alt;
        if (modifiers & mod_super) m |= super;
        return m;
    }

    unsigned int lock_bits() const { return LockMask | num_lock | scroll_lock; }

    // Every combination of the lock modifiers, so that the key works whatever lock is on.
    std::vector<unsigned int> lock_combinations() const {
        std::vector<unsigned int> out{0};
        for (unsigned int bit : {unsigned(LockMask), num_lock, scroll_lock}) {
            if (bit == 0) continue;
            bool fresh = true;
            for (unsigned int have : out) fresh = fresh && !(have & bit);
            if (!fresh) continue;  // the same modifier twice
            size_t n = out.size();
            for (size_t i = 0; i < n; ++i) out.push_back(out[i] | bit);
        }
        return out;
    }

    void read_modifiers() {
        auto mask_of = [&](KeySym sym, unsigned int fallback) {
            unsigned int m = XkbKeysymToModifiers(display, sym);
            return m ? m : fallback;
        };
        alt = mask_of(XK_Alt_L, Mod1Mask);
        super = mask_of(XK_Super_L, Mod4Mask);
        num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
        scroll_lock = XkbKeysymToModifiers(display, XK_Scroll_Lock);
    }

    // The key's code from its XKB name (a place on the keyboard), following the aliases of
    // the server's keycodes: the same physical key on every layout.
    KeyCode keycode_of(std::string_view xkb_name) {
        XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
        if (!xkb) return 0;
        KeyCode found = 0;
        if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success &&
            xkb->names && xkb->names->keys) {
            auto same = [](const char* name, std::string_view want) {
                return std::string_view(name, strnlen(name, XkbKeyNameLength)) == want;
            };
            std::string_view want = xkb_name;
            for (int i = 0; xkb->names->key_aliases && i < xkb->names->num_key_aliases; ++i) {
                const XkbKeyAliasRec& a = xkb->names->key_aliases[i];
                if (same(a.alias, want)) {
                    want = std::string_view(a.real, strnlen(a.real, XkbKeyNameLength));
                    break;
                }
            }
            for (int code = xkb->min_key_code; code <= xkb->max_key_code && !found; ++code) {
                if (same(xkb->names->keys[code].name, want)) found = KeyCode(code);
            }
        }
        XkbFreeKeyboard(xkb, 0, True);
        return found;
    }

    void grab(KeyCode keycode, unsigned int mods, bool on) {
        for (int s = 0; s < ScreenCount(display); ++s) {
            ::Window root = RootWindow(display, s);
            for (unsigned int locks : lock_combinations()) {
                if (on)
                    XGrabKey(display, keycode, mods | locks, root, False, GrabModeAsync,
                             GrabModeAsync);
                else
                    XUngrabKey(display, keycode, mods | locks, root);
            }
        }
    }

    // Reader thread.
    Result<void> add(const Hotkey& hotkey, ShortcutHandler handler) {
        const std::string id = hotkey.to_string();
        {
            std::lock_guard lock(table_mu);
            if (table.count(id)) return err("the shortcut " + id + " is registered already");
        }
        read_modifiers();
        KeyCode keycode = keycode_of(hotkey.key.xkb_name);
        if (keycode == 0) return err("this keyboard has no key " + std::string(hotkey.key.code));
        const unsigned int mods = x_mods(hotkey.modifiers);
        // A refused grab comes back as an error after the fact: XSync waits for it.
        last_error = 0;
        grab(keycode, mods, true);
        XSync(display, False);
        if (last_error != 0) {
            int code = last_error;
            grab(keycode, mods, false);
            XSync(display, False);
            if (code == BadAccess)
                return err("cannot register the shortcut " + id +
                           ": another program has taken this key");
            char text[128] = "";
            XGetErrorText(display, code, text, sizeof text);
            return err("cannot register the shortcut " + id + ": " + text);
        }
        std::lock_guard lock(table_mu);
        table[id] = Entry{hotkey, keycode, mods, std::move(handler), false};
        return {};
    }

    Result<void> remove(const Hotkey& hotkey) {
        const std::string id = hotkey.to_string();
        Entry entry;
        {
            std::lock_guard lock(table_mu);
            auto it = table.find(id);
            if (it == table.end()) return err("the shortcut " + id + " is not registered");
            entry = it->second;
        }
        grab(entry.keycode, entry.mods, false);
        XSync(display, False);
        std::lock_guard lock(table_mu);
        table.erase(id);
        return {};
    }

    void on_key(const XKeyEvent& key) {
        const bool press = key.type == KeyPress;
        const unsigned int mods = key.state & modifier_bits & ~lock_bits();
        ShortcutHandler handler;
        Hotkey hotkey;
        {
            std::lock_guard lock(table_mu);
            for (auto& [id, e] : table) {
                if (e.keycode != key.keycode) continue;
                // A press must match the modifiers; the release ends whatever press it
                // follows, whichever modifiers were let go first.
                if (press ? (e.down || e.mods != mods) : !e.down) continue;
                e.down = press;
                handler = e.handler;
                hotkey = e.hotkey;
                break;
            }
        }
        if (handler) handler(hotkey, press ? ShortcutState::Pressed : ShortcutState::Released);
    }
};

GlobalShortcut::GlobalShortcut() : impl_(std::make_unique<Impl>()) {}
GlobalShortcut::~GlobalShortcut() = default;

Result<void> GlobalShortcut::init(App& app) {
    app_ = &app;
    return {};
}

Result<void> GlobalShortcut::register_shortcut(const Hotkey& hotkey, ShortcutHandler handler) {
    return app_->call([&]() -> Result<void> {
        if (auto opened = impl_->open(); !opened) return opened;
        install_error_handler();
        return impl_->on_reader([&] { return impl_->add(hotkey, std::move(handler)); });
    });
}

Result<void> GlobalShortcut::unregister(const Hotkey& hotkey) {
    return app_->call([&]() -> Result<void> {
        if (!impl_->display)
            return err("the shortcut " + hotkey.to_string() + " is not registered");
        return impl_->on_reader([&] { return impl_->remove(hotkey); });
    });
}

bool GlobalShortcut::is_registered(const Hotkey& hotkey) const {
    std::lock_guard lock(impl_->table_mu);
    return impl_->table.count(hotkey.to_string()) > 0;
}

}  // namespace platform
