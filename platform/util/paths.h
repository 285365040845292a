#pragma once
// Where the user's files live, and writing a file without ever leaving it half written.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/util/result.h"

namespace platform {

// HOME when set and not empty, else the home directory of the user's password entry.
std::optional<std::filesystem::path> home_dir();

// XDG_CONFIG_HOME when it is an absolute path, else HOME/.config; joined with identifier.
std::optional<std::filesystem::path> app_config_dir(std::string_view identifier);

// XDG_DATA_HOME when it is set and an absolute path, else HOME/.local/share.
std::optional<std::filesystem::path> data_dir();

// Creates missing parent folders, writes a temporary file in the target's folder and renames
// it over the target, so that readers see the old content or the new, never a part. The
// temporary files that saves of the same target left when their process was killed midway are
// removed first.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes all of bytes to fd, going on after short writes and interruptions; false, with errno
// telling why, when a write fails.
bool write_all(int fd, std::string_view bytes);

// The whole content of a file; an error when it is missing, unreadable or no regular file.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace platform
