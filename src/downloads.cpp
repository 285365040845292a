/*
 * Decides where a download is saved and claims the name on disk. download_destination refuses
 * pages of other origins, finds the folder, reduces the suggested name to a plain base name and
 * has reserve_file create an empty file under it. An empty result from any step cancels the
 * download.
 */
#include "downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "urls.h"

namespace plenvak {

namespace {

constexpr unsigned max_numbered = 10000;
// Room for " (NNNN)" within the 255 bytes a file name may take.
constexpr size_t max_name = 240;

// Cut to at most max bytes without splitting a UTF-8 sequence.
std::string cut(std::string s, size_t max) {
    if (s.size() <= max) return s;
    // s[end] is the first byte dropped; while it is a continuation byte the cut moves back. "abc€"
    // cut to 4 bytes gives "abc".
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80) --end;
    return s.substr(0, end);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // A backslash separates too, so "..\a.txt" becomes "a.txt".
    size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (unsigned char c : suggested)
        if (c >= 0x20 && c != 0x7f) name.push_back(char(c));
    size_t dots = name.find_first_not_of(". ");
    name.erase(0, dots == std::string::npos ? name.size() : dots);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) return "download";
    if (name.size() > max_name) {
        size_t dot = name.rfind('.');
        // An ending over 16 bytes, dot included, is not kept as an extension. A 300-byte name
        // ending in ".pdf" keeps 236 bytes of stem plus those 4.
        std::string ext = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
        name = cut(name.substr(0, name.size() - ext.size()), max_name - ext.size()) + ext;
    }
    return name;
}

std::string numbered_name(const std::string& name, unsigned n) {
    if (n == 0) return name;
    size_t dot = name.rfind('.');
    // Without a dot, or with only a leading one, the number goes at the end: "README (1)".
    if (dot == std::string::npos || dot == 0) dot = name.size();
    return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

std::optional<std::filesystem::path> download_folder() {
    const char* home = g_get_home_dir();
    if (!home || !*home) return std::nullopt;
    std::filesystem::path folder;
    std::error_code ec;
    const char* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // A named folder that does not exist yet does not count as equivalent to home, so it is chosen
    // and created below.
    if (named && *named && !std::filesystem::equivalent(named, home, ec))
        folder = named;
    else
        folder = std::filesystem::path(home) / "Downloads";
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> reserve_file(const std::filesystem::path& folder,
                                                  const std::string& name) {
    for (unsigned n = 0; n < max_numbered; ++n) {
        std::filesystem::path path = folder / numbered_name(name, n);
        // O_EXCL makes the check and the creation one step, so a file that appears in between is
        // not overwritten.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another number.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> download_destination(const platform::DownloadRequest& d) {
    if (!is_app_origin(d.page)) return std::nullopt;
    auto folder = download_folder();
    if (!folder) return std::nullopt;
    return reserve_file(*folder, safe_download_name(d.suggested_name));
}

}  // namespace plenvak
