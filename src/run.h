#pragma once
#include <optional>

#include "platform/launch/instance_claim.h"

namespace plenvak {

// Configures the framework and runs the application until it exits; never returns. `claim`: the
// single instance as the program's first stage claimed it (without one, the framework claims).
[[noreturn]] void run(int argc, char** argv, std::optional<platform::InstanceClaim> claim);

}  // namespace plenvak
