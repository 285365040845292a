#include "updater/updater_log.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/core/app.h"
#include "platform/util/paths.h"

namespace plenvak {

namespace {

constexpr uintmax_t log_limit = 100000;

}  // namespace

void append_log_line(const std::optional<std::filesystem::path>& dir, uint64_t seconds,
                     std::string_view message) {
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // Emptied in place past the limit, before the line goes in: the file ends at most one line
    // past the limit, and a linked log stays linked.
    std::string line = std::to_string(seconds) + " " + std::string(message) + "\n";
    (void)platform::append_file(*dir / "updater.log", line, log_limit);
}

void updater_log(platform::App& app, std::string_view message) {
    std::string line = "updater: " + std::string(message) + "\n";
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    append_log_line(app.config_dir(), seconds < 0 ? 0 : static_cast<uint64_t>(seconds), message);
}

}  // namespace plenvak
