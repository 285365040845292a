// The program's first stage. It settles whether this start is the first one with nothing loaded
// but GIO, so that a later start hands its arguments over and ends in a few milliseconds; only a
// first start loads the shell, which the program carries inside itself.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/launch/embedded_module.h"
#include "shell_entry.h"

extern "C" const unsigned char plenvak_shell_image_start[];
extern "C" const unsigned char plenvak_shell_image_end[];

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "error while running Plenvak: %s\n", message.c_str());
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    auto claim = platform::claim_instance(plenvak::build::identifier,
                                          std::vector<std::string>(argv, argv + argc));
    if (!claim) fail(claim.error());
    if (claim->handed_over) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    const std::span<const unsigned char> image(plenvak_shell_image_start, plenvak_shell_image_end);
    auto shell = platform::open_embedded_module(image, "plenvak-shell");
    if (!shell) fail(shell.error());
    platform::give_back_pages(image);
    auto* shell_main =
        reinterpret_cast<plenvak::ShellMain*>(dlsym(*shell, plenvak::shell_main_symbol));
    if (!shell_main) fail("the shell has no entry point");
    shell_main(argc, argv, &*claim);
    return 0;
}
