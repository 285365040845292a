#pragma once
// Installing an update on an application image: the package (a gzip tar holding an
// ".AppImage" entry, or an ELF executable) replaces the image, with a backup of the old one
// on the same file system until the new one is in place.
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/util/result.h"

namespace platform {

// The folders tried for the backup, in order: the system's temporary folder, the user's cache
// folder, the folder of the image.
std::vector<std::filesystem::path> backup_folders(const std::filesystem::path& image);

// Replaces `image` by the package. The path always holds a whole program, the old one or the
// new one; on failure the old one stays and the backup folder is gone.
Result<void> install_image(std::string_view package, const std::filesystem::path& image,
                           const std::vector<std::filesystem::path>& candidates);

}  // namespace platform
