#pragma once
// Opening addresses with the desktop's default handler.
#include <string_view>

#include "platform/core/facility.h"

namespace platform {

class Opener final : public Facility {
  public:
    std::string_view name() const override { return "opener"; }
    bool handle(Invoke& call, std::string_view command) override;

    Result<void> open_url(std::string_view url);
};

std::string_view opener_page_script();

}  // namespace platform
