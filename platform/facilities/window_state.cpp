/*
 * Remembers each window's geometry by its label and gives it back when a window of that label is
 * created again. init loads the file into table_, so it has to run before the first window
 * appears; on_window_created then restores the window and attaches track, which keeps the entry
 * current as the window moves and resizes. save asks the open windows once more and writes the
 * table out. normal_places_ runs beside the table and holds the last place of each window while
 * not maximised. restore, track and save belong to the GUI thread, so on_exit and handle reach
 * them through App::call.
 */
#include "platform/facilities/window_state.h"

#include <limits>

#include "platform/core/app.h"
#include "platform/util/json.h"
#include "platform/util/paths.h"
#include "platform/webview/command_args.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

// The file holds an entry of a few hundred bytes for each window the application has: a larger
// one is no file of ours, and reading it whole would cost memory out of all proportion.
constexpr size_t geometry_file_limit = 64 * 1024;

// These names are the keys that window_geometries_text writes by hand, so a member added, renamed
// or dropped here has to change there too. The record is built on first use and shared from then
// on.
const json::Record<WindowGeometry>& geometry_record() {
    static const json::Record<WindowGeometry> record{
        "struct WindowState",
        {
            json::member("width", &WindowGeometry::width, true),
            json::member("height", &WindowGeometry::height, true),
            json::member("x", &WindowGeometry::x, true),
            json::member("y", &WindowGeometry::y, true),
            json::member("prev_x", &WindowGeometry::prev_x, true),
            json::member("prev_y", &WindowGeometry::prev_y, true),
            json::member("maximized", &WindowGeometry::maximized, true),
            json::member("visible", &WindowGeometry::visible, true),
            json::member("decorated", &WindowGeometry::decorated, true),
            json::member("fullscreen", &WindowGeometry::fullscreen, true),
        },
        json::ShortArray::Refused,
    };
    return record;
}

// X11 keeps window sizes and places in 16 bits: anything beyond them is no real geometry.
constexpr int64_t coordinate_limit = std::numeric_limits<int16_t>::max();

// Places run from -32768 to 32767 and sizes up to 32767, so a saved x of 40000 is refused.
bool representable(const WindowGeometry& g) {
    auto place = [](int32_t v) { return v >= -coordinate_limit - 1 && v <= coordinate_limit; };
    return g.width <= coordinate_limit && g.height <= coordinate_limit && place(g.x) &&
           place(g.y) && place(g.prev_x) && place(g.prev_y);
}

// The far edges are exclusive: a monitor at 0 that is 1920 wide holds x = 1919 but not 1920. The
// sums are made in 64 bits so that they cannot overflow.
bool contains(const Monitor& m, int64_t x, int64_t y) {
    return m.position.x <= x && x < int64_t(m.position.x) + m.size.width && m.position.y <= y &&
           y < int64_t(m.position.y) + m.size.height;
}

}  // namespace

// All or nothing: one entry that is malformed or out of range discards the whole table, while an
// empty object gives an empty table.
std::optional<WindowGeometries> parse_window_geometries(std::string_view bytes) {
    auto value = json::parse(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    WindowGeometries table;
    for (const auto& [label, entry] : value->obj) {
        auto geometry = json::read_record(entry, geometry_record());
        if (!geometry || !representable(*geometry)) return std::nullopt;
        // Of a label given twice the last entry counts, as for any JSON map.
        table[label] = *geometry;
    }
    return table;
}

std::string window_geometries_text(const WindowGeometries& table) {
    if (table.empty()) return "{}";
    auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string out = "{";
    bool first = true;
    for (const auto& [label, g] : table) {
        // The separator goes before an entry rather than after it, so the last one has no trailing
        // comma, which JSON forbids.
        out += first ? "\n" : ",\n";
        first = false;
        out += "  " + json::quote(label) + ": {\n";
        out += "    \"width\": " + std::to_string(g.width) + ",\n";
        out += "    \"height\": " + std::to_string(g.height) + ",\n";
        out += "    \"x\": " + std::to_string(g.x) + ",\n";
        out += "    \"y\": " + std::to_string(g.y) + ",\n";
        out += "    \"prev_x\": " + std::to_string(g.prev_x) + ",\n";
        out += "    \"prev_y\": " + std::to_string(g.prev_y) + ",\n";
        out += std::string("    \"maximized\": ") + flag(g.maximized) + ",\n";
        out += std::string("    \"visible\": ") + flag(g.visible) + ",\n";
        out += std::string("    \"decorated\": ") + flag(g.decorated) + ",\n";
        out += std::string("    \"fullscreen\": ") + flag(g.fullscreen) + "\n";
        out += "  }";
    }
    return out + "\n}";
}

// For a maximised window x and y are where maximising put it; the place to go back to is in prev_x
// and prev_y.
PhysicalPosition restored_place(const WindowGeometry& saved) {
    return saved.maximized ? PhysicalPosition{saved.prev_x, saved.prev_y}
                           : PhysicalPosition{saved.x, saved.y};
}

// The place is kept if at least one corner of the saved rectangle falls on a monitor. With a
// single 1920x1080 monitor at 0,0, a window of 800x600 saved at 1800,100 stays there, as its top
// left corner is inside. Saved at 2500,100, on a monitor since unplugged, it has no corner inside
// and gets no position, so restore leaves it where it was created.
std::optional<PhysicalPosition> restored_position(const WindowGeometry& saved,
                                                  const std::vector<Monitor>& monitors) {
    const PhysicalPosition at = restored_place(saved);
    const int64_t left = at.x, top = at.y;
    const int64_t right = left + saved.width, bottom = top + saved.height;
    for (const auto& m : monitors) {
        if (contains(m, left, top) || contains(m, right, top) || contains(m, left, bottom) ||
            contains(m, right, bottom))
            return at;
    }
    return std::nullopt;
}

WindowState::WindowState(Options options) : options_(std::move(options)) {}

bool WindowState::excluded(std::string_view label) const {
    return options_.excluded.contains(label);
}

// Succeeds whatever it finds: with no configuration folder, or a file that is absent, too large or
// malformed, the table stays as it was and windows count as new.
Result<void> WindowState::init(App& app) {
    if (auto dir = app.config_dir()) path_ = *dir / options_.filename;
    if (!path_) return {};
    auto bytes = read_file(*path_, geometry_file_limit);
    if (!bytes) return {};
    if (auto table = parse_window_geometries(*bytes)) table_ = std::move(*table);
    return {};
}

void WindowState::on_window_created(Window& window) {
    PLATFORM_GUI_THREAD_ONLY();
    if (excluded(window.label())) return;
    // Restoring comes before the handler is attached, because track ignores a label without an
    // entry and restore makes sure there is one. The handler keeps the window by reference and
    // this object by pointer, so neither may go away while it can still be called.
    restore(window, options_.flags);
    (void)window.on_event([this, &window](WindowEvent& e) { track(window, e); });
}

// The window's events of what is set here come later, from the main loop, and track() takes
// them as any other move or resize: they record the restored geometry itself.
void WindowState::restore(Window& window, uint32_t flags) {
    PLATFORM_GUI_THREAD_ONLY();
    auto found = table_.find(window.label());
    // An entry equal to a default-made one says nothing about the window and is filled in like a
    // missing one.
    if (found == table_.end() || found->second == WindowGeometry{}) {
        // Nothing saved: the window's state as created is what the table starts from.
        WindowGeometry& entry = table_[window.label()];
        if (auto size = window.inner_size()) {
            entry.width = size->width;
            entry.height = size->height;
        }
        if (auto position = window.outer_position()) {
            entry.x = position->x;
            entry.y = position->y;
        }
        if (auto maximized = window.is_maximized()) entry.maximized = *maximized;
        if (auto decorated = window.is_decorated()) entry.decorated = *decorated;
        if (auto fullscreen = window.is_fullscreen()) entry.fullscreen = *fullscreen;
        // track needs this place if the window's first move comes from being maximised.
        normal_places_[window.label()] = {entry.x, entry.y};
        return;
    }
    const WindowGeometry saved = found->second;
    normal_places_[window.label()] = restored_place(saved);
    if (flags & state_flags::decorations) (void)window.set_decorations(saved.decorated);
    if (flags & state_flags::position) {
        auto monitors = window.available_monitors();
        if (monitors)
            if (auto at = restored_position(saved, *monitors)) (void)window.set_position(*at);
    }
    // Place and size describe the normal window, so they are set before maximising; afterwards
    // they would be asked of the maximised one. A saved maximised flag of false leaves the window
    // as it is, whereas full screen is set either way.
    if (flags & state_flags::size) (void)window.set_size({saved.width, saved.height});
    if ((flags & state_flags::maximized) && saved.maximized) (void)window.maximize();
    if (flags & state_flags::fullscreen) (void)window.set_fullscreen(saved.fullscreen);
}

void WindowState::track(Window& window, WindowEvent& e) {
    PLATFORM_GUI_THREAD_ONLY();
    using Kind = WindowEvent::Kind;
    auto found = table_.find(window.label());
    if (found == table_.end()) return;
    WindowGeometry& entry = found->second;
    // A failed query counts as not minimised.
    const bool minimized = window.is_minimized().ok() && *window.is_minimized();
    if (e.kind == Kind::Resized) {
        const bool maximized = window.is_maximized().ok() && *window.is_maximized();
        // The size of a maximised or minimised window is not recorded, so the entry keeps the size
        // to go back to.
        if (maximized || minimized) return;
        if (auto size = window.inner_size()) {
            entry.width = size->width;
            entry.height = size->height;
        }
    } else if (e.kind == Kind::Moved) {
        if (minimized) return;
        auto position = window.outer_position();
        if (!position) return;
        // A window manager may take a window to its maximised place in several moves, and a
        // window restored maximised moves there once more: while maximised, the place before
        // the move stays the last place of the normal window.
        PhysicalPosition& normal = normal_places_[window.label()];
        // Take a window at 100,80 that is maximised by way of 50,40 to 0,0. Both moves write
        // 100,80 to prev_x and prev_y, since normal does not change meanwhile, and x and y end at
        // 0,0. Taking the previous x and y instead would leave 50,40 after the second move, and
        // restored_place would return that.
        if (window.is_maximized().ok() && *window.is_maximized()) {
            entry.prev_x = normal.x;
            entry.prev_y = normal.y;
        } else {
            entry.prev_x = entry.x;
            entry.prev_y = entry.y;
            normal = *position;
        }
        entry.x = position->x;
        entry.y = position->y;
    } else if (e.kind == Kind::CloseRequested) {
        full_update(window, entry, options_.flags);
    }
}

// Refreshes only the parts that flags name; the others keep what track or the file last put there.
void WindowState::full_update(Window& window, WindowGeometry& entry, uint32_t flags) const {
    PLATFORM_GUI_THREAD_ONLY();
    auto maximized = window.is_maximized();
    auto minimized = window.is_minimized();
    // A query fails only once the window is gone: the entry keeps the last that was known.
    const bool query_failed = !maximized.ok() || !minimized.ok();
    if (query_failed) return;
    if (flags & state_flags::maximized) entry.maximized = *maximized;
    if (flags & state_flags::fullscreen)
        if (auto fullscreen = window.is_fullscreen()) entry.fullscreen = *fullscreen;
    if (flags & state_flags::decorations)
        if (auto decorated = window.is_decorated()) entry.decorated = *decorated;
    // Size and place now would be those of the maximised or minimised window, so the normal ones
    // already in the entry stay.
    if (*maximized || *minimized) return;
    if (flags & state_flags::size) {
        auto size = window.inner_size();
        // An empty size is ignored, as restoring it would ask for a window with no area.
        if (size && size->width > 0 && size->height > 0) {
            entry.width = size->width;
            entry.height = size->height;
        }
    }
    if (flags & state_flags::position) {
        if (auto position = window.outer_position()) {
            entry.x = position->x;
            entry.y = position->y;
        }
    }
}

void WindowState::save(App& app, uint32_t flags) {
    PLATFORM_GUI_THREAD_ONLY();
    for (auto& w : app.windows()) {
        if (excluded(w->label())) continue;
        // Only open windows are refreshed, but the whole table is written, so a window closed
        // earlier keeps its last entry in the file.
        auto found = table_.find(w->label());
        if (found != table_.end()) full_update(*w, found->second, flags);
    }
    // Without a path the table still serves windows created again during this run.
    if (!path_) return;
    // Written whole or not at all; a folder that cannot be written is no reason to fail.
    (void)write_file_atomic(*path_, window_geometries_text(table_));
}

void WindowState::on_exit(App& app) {
    // The lambda borrows locals of this frame, so it relies on call running it before it returns;
    // the same holds for the two in handle.
    app.call([&] { save(app, options_.flags); });
}

// True means the command was recognised and answered, even if by a rejection; false leaves the
// call unanswered for the caller to deal with.
bool WindowState::handle(Invoke& call, std::string_view cmd) {
    if (cmd == "filename") {
        call.resolve(json::quote(options_.filename));
        return true;
    }
    if (cmd == "save_window_state") {
        auto flags = arg<uint32_t>(call.body, call.command, "flags", json::as_u32);
        if (!flags) {
            call.reject(flags.error());
            return true;
        }
        App& app = *call.app;
        app.call([&] { save(app, *flags); });
        call.resolve("null");
        return true;
    }
    if (cmd == "restore_state") {
        auto label = arg_string(call.body, call.command, "label");
        auto flags = arg<uint32_t>(call.body, call.command, "flags", json::as_u32);
        if (!label || !flags) {
            // When both arguments are bad, the label's error is the one reported.
            call.reject(!label ? label.error() : flags.error());
            return true;
        }
        App& app = *call.app;
        // Restores from the table, which track has been updating, not from the file on disk. A
        // label that is unknown or excluded changes nothing, and the call still resolves with
        // null.
        app.call([&] {
            if (auto w = app.window(*label); w && !excluded(*label)) restore(*w, *flags);
        });
        call.resolve("null");
        return true;
    }
    return false;
}

}  // namespace platform
