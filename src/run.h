#pragma once

namespace plenvak {

// Configures the framework and runs the application until it exits; never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace plenvak
