#pragma once
// Windows come back where the user left them: size, position, maximised, decorations and full
// screen are kept in a file of the configuration folder, read once at start and written when
// the application exits through the event loop.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/facility.h"
#include "platform/webview/window.h"

namespace platform {

// What is saved and restored, one bit each.
namespace state_flags {
constexpr uint32_t size = 1;
constexpr uint32_t position = 2;
constexpr uint32_t maximized = 4;
constexpr uint32_t visible = 8;
constexpr uint32_t decorations = 16;
constexpr uint32_t fullscreen = 32;
constexpr uint32_t all = 63;
}  // namespace state_flags

// One window's entry, in physical pixels; sizes are the inner ones, positions the outer ones.
struct WindowGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t prev_x = 0;  // x before the last move: the normal place of a maximised window
    int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowGeometry&) const = default;
};

using WindowGeometries = std::map<std::string, WindowGeometry, std::less<>>;

// The file's table by window label; none when the file is not wholly of that form, or holds a
// size or a place that no window system can show.
std::optional<WindowGeometries> parse_window_geometries(std::string_view bytes);
// The file's content: pretty JSON, the ten fields of each entry in their order.
std::string window_geometries_text(const WindowGeometries& table);
// The saved place of the normal window: (prev_x, prev_y) when it was maximised, else (x, y).
PhysicalPosition restored_place(const WindowGeometry& saved);
// Where a restored window goes: its saved place, but only when one of the four corners of the
// saved rectangle lies on one of the monitors.
std::optional<PhysicalPosition> restored_position(const WindowGeometry& saved,
                                                  const std::vector<Monitor>& monitors);

class WindowState final : public Facility {
  public:
    struct Options {
        std::set<std::string, std::less<>> excluded;  // labels never saved nor restored
        std::string filename = ".window-state.json";  // in the configuration folder
        uint32_t flags = state_flags::all;
    };
    explicit WindowState(Options options);
    std::string_view name() const override { return "window-state"; }
    // Reads the file; a missing or unusable one gives an empty table, never an error.
    Result<void> init(App& app) override;
    void on_window_created(Window& window) override;
    void on_exit(App& app) override;
    bool handle(Invoke& call, std::string_view command) override;

  private:
    void restore(Window& window, uint32_t flags);
    void track(Window& window, WindowEvent& event);
    void full_update(Window& window, WindowGeometry& entry, uint32_t flags) const;
    void save(App& app, uint32_t flags);
    bool excluded(std::string_view label) const;

    Options options_;
    std::optional<std::filesystem::path> path_;
    // GUI thread only.
    WindowGeometries table_;
    std::map<std::string, PhysicalPosition, std::less<>> normal_places_;
};

std::string_view window_state_page_script();

}  // namespace platform
