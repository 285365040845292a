/*
 * Ends the run with status 1, so callers need no return path.
 */
#include "fail.h"

#include <cstdlib>
#include <iostream>

namespace plenvak::gen {

void fail(std::string_view message) {
    std::cerr << "plenvak-config-gen: " << message << "\n";
    std::exit(1);
}

}  // namespace plenvak::gen
