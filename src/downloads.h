#pragma once
// Downloads of the main window: only the service's own pages may save files, in the desktop's
// download folder, under a name that can neither hide, leave that folder, nor replace a file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview/window.h"

namespace plenvak {

// The base name a suggested name comes down to: its last path component, without leading dots,
// control characters or a trailing dot or space; "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The name with " (n)" before its extension ("a.txt" -> "a (2).txt"); n 0 gives it unchanged.
std::string numbered_name(const std::string& name, unsigned n);

// The desktop's download folder: the XDG download directory, or "Downloads" in the home folder
// where the desktop names none (or names the home folder itself). Created when missing.
std::optional<std::filesystem::path> download_folder();

// Creates the first free numbered form of the name in the folder, empty; none when it cannot.
std::optional<std::filesystem::path> reserve_file(const std::filesystem::path& folder,
                                                  const std::string& name);

// The main window's download handler: where to save it, none to cancel it.
std::optional<std::filesystem::path> download_destination(const platform::DownloadRequest& d);

}  // namespace plenvak
