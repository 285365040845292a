/*
 * Reads the driver script from the fixtures on each call and fills in the channel's address and
 * the token.
 */
#include "harness/driver_script.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// Replaces the first occurrence only. A missing placeholder throws, since a page with an unfilled
// script would merely never report.
void fill(std::string& text, std::string_view placeholder, std::string_view value) {
    auto at = text.find(placeholder);
    if (at == std::string::npos)
        throw std::runtime_error("driver.js lacks " + std::string(placeholder));
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string driver_script(std::string_view token, int service_port) {
    auto file = fixtures_dir() / "driver.js";
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    fill(script, "__E2E_DRIVER_BASE__", https_url(web_host, "", service_port));
    fill(script, "__E2E_DRIVER_TOKEN__", token);
    return script;
}

}  // namespace e2e
