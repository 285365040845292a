#include "updater/updater_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/core/app.h"

namespace plenvak {

namespace {

constexpr uintmax_t log_limit = 100000;

}  // namespace

void append_log_line(const std::optional<std::filesystem::path>& dir, uint64_t seconds,
                     std::string_view message) {
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    std::filesystem::path file = *dir / "updater.log";
    // Checked before the line goes in: the file ends at most one line past the limit.
    auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > log_limit) std::filesystem::remove(file, ec);
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write, so that lines of concurrent callers never interleave.
    std::string line = std::to_string(seconds) + " " + std::string(message) + "\n";
    (void)!write(fd, line.data(), line.size());
    close(fd);
}

void updater_log(platform::App& app, std::string_view message) {
    std::string line = "updater: " + std::string(message) + "\n";
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    append_log_line(app.config_dir(), seconds < 0 ? 0 : static_cast<uint64_t>(seconds), message);
}

}  // namespace plenvak
