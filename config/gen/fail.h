#pragma once
// How the generator gives up: one line on standard error and a failed build step.
#include <string_view>

namespace plenvak::gen {

[[noreturn]] void fail(std::string_view message);

}  // namespace plenvak::gen
