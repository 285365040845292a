#include "shell_entry.h"

#include "run.h"

extern "C" __attribute__((visibility("default"))) void plenvak_shell_main(
    int argc, char** argv, platform::InstanceClaim* claim) {
    plenvak::run(argc, argv, std::move(*claim));
}

// Checked here, where the entry's definition and its type meet.
static_assert(std::is_same_v<decltype(plenvak_shell_main), plenvak::ShellMain>);
