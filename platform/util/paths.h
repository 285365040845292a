#pragma once
// Where the user's files live, and writing a file without ever leaving it half written.
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Creates missing parent folders, writes a temporary file in the target's folder and renames it
// over the target, so that readers see the old content or the new, never a part. A target that
// is a symbolic link is followed: the file it names is replaced and the link stays as it is. The
// new file keeps the permission bits of the file it replaces; a new one gets 0666 less the umask.
// A target that is there but no regular file (a folder, a named pipe, a device) is refused and
// left alone. The temporary files that saves of the same target left when their process was
// killed midway are removed first.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The pieces of that write, for writers of their own that replace a file the same way.
// Removes what writes of target that were killed midway left behind: temporary files whose
// writer is gone. Those of live processes, this one included, may be being written.
void remove_leftover_temps(const std::filesystem::path& target);
// A new temporary file beside target that no one else has open, named after target and this
// process; its descriptor, or -1 with errno. Created with 0666 so that the umask alone decides
// its permissions, as for a file made in place.
int create_temp(const std::filesystem::path& target, std::filesystem::path& temp);

// Writes all of bytes to fd, going on after short writes and interruptions; false, with errno
// telling why, when a write fails.
bool write_all(int fd, std::string_view bytes);

// The whole content of a regular file (links followed) of at most max_bytes bytes; an error
// when it is missing, unreadable, larger or no regular file. A named pipe or a device is never
// waited on.
Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes);

// Appends bytes to a regular file (links followed) with one write, creating it with 0666 less
// the umask; a file already holding more than restart_above bytes is emptied first, in place, so
// that a linked file stays linked and keeps its permissions. Anything but a regular file is
// refused without waiting on it.
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes,
                         uintmax_t restart_above);

// Runs edit, a tool that replaces the file at path with a new one of its own. When path was a
// symbolic link, the link is put back afterwards and the tool's content (at most max_bytes)
// written through it, so that the linked file holds the change and keeps its permissions.
Result<void> edit_through_link(const std::filesystem::path& path, size_t max_bytes,
                               const std::function<Result<void>()>& edit);

}  // namespace platform
