#pragma once
// The page driver's script (tests/fixtures/driver.js) as pages get it.
#include <string>
#include <string_view>

#include "harness/config.h"

namespace e2e {

// With the address of the stand-in's driver channel and the token of the test program whose
// stand-in may drive the page.
std::string driver_script(std::string_view token, int service_port = port);

}  // namespace e2e
