#pragma once
// Ending the process with a status (and, with the updater, restarting it).
#include <string_view>

#include "platform/core/facility.h"

namespace platform {

class Process final : public Facility {
  public:
    std::string_view name() const override { return "process"; }
    // Settles the program's own file (see app_image.h) before anything can rename it.
    Result<void> init(App& app) override;
    bool handle(Invoke& call, std::string_view command) override;

    // Runs the facilities' exit work (so that the single-instance name is free), starts the
    // program's own file anew with this process's arguments and exits with status 0. Returns
    // only when the new program cannot be started, saying why; the program then goes on, and
    // where that was known before the exit work (a missing file, one that may not be run or
    // holds no program) nothing of it has been given up. From another thread the GUI thread
    // does it while the caller waits.
    static Result<void> restart(App& app);
};

std::string_view process_page_script();

}  // namespace platform
