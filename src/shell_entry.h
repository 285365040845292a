#pragma once
// Where the program's first stage enters the shell that it loads.
#include "platform/launch/instance_claim.h"

namespace plenvak {

// The shell's entry point: the program's arguments and the first stage's claim of the single
// instance, which the shell takes over. Returns only when the program ends.
using ShellMain = void(int argc, char** argv, platform::InstanceClaim* claim);
inline constexpr const char* shell_main_symbol = "plenvak_shell_main";

}  // namespace plenvak
