// The window-geometry file on any bytes: a table or none, never a crash, and a table saved as
// text reads back as the same table.
#include "fuzz.h"
#include "platform/facilities/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto table = platform::parse_window_geometries(fuzz::text(data, size));
    if (!table) return 0;
    std::string saved = platform::window_geometries_text(*table);
    auto again = platform::parse_window_geometries(saved);
    fuzz::check(again && *again == *table, "the saved file reads back", saved);
    const std::vector<platform::Monitor> monitors;
    for (const auto& [label, geometry] : *table) {
        (void)platform::restored_place(geometry);
        (void)platform::restored_position(geometry, monitors);
    }
    return 0;
}
