#pragma once
// Ending the process with a status (and, with the updater, restarting it).
#include <string_view>

#include "platform/core/facility.h"

namespace platform {

class Process final : public Facility {
  public:
    std::string_view name() const override { return "process"; }
    bool handle(Invoke& call, std::string_view command) override;

    // Runs the facilities' exit work (so that the single-instance name is free), starts the
    // program anew (APPIMAGE when set, else this executable) with this process's arguments
    // and exits with status 0. From another thread the GUI thread does it, and the caller
    // waits for the end.
    [[noreturn]] static void restart(App& app);
};

std::string_view process_page_script();

}  // namespace platform
