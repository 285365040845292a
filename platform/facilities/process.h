#pragma once
// Ending the process with a status (and, with the updater, restarting it).
#include <string_view>

#include "platform/core/facility.h"

namespace platform {

class Process final : public Facility {
  public:
    std::string_view name() const override { return "process"; }
    bool handle(Invoke& call, std::string_view command) override;
};

std::string_view process_page_script();

}  // namespace platform
