#pragma once
// The updater's report of what it does: a line on standard error and a line in "updater.log"
// in the configuration directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {
class App;
}

namespace plenvak {

// Never fails towards the caller.
void updater_log(platform::App& app, std::string_view message);

// The file's part: in `dir` (none: nothing is written), restarting a file that has grown past
// 100000 bytes, the line "{seconds} {message}".
void append_log_line(const std::optional<std::filesystem::path>& dir, uint64_t seconds,
                     std::string_view message);

}  // namespace plenvak
