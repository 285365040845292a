/*
 * Puts an update package in the place of an application image on disk. install_image sorts the
 * package by its first bytes, then goes down the candidate folders until one on the image's own
 * file system can take a backup. The new program then passes through replace_file, either straight
 * from the package or by way of unpack_app_image, which picks the entry out of a gzip tar. If the
 * old image had to be moved to make the backup, a failed write moves it back.
 */
#include "platform/facilities/updater_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/util/paths.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view folder_prefix = "self-update-";
constexpr std::string_view backup_name = "current_app.AppImage";

std::string os_error(int e) {
    return std::strerror(e);
}

enum class Payload { Gzip, Elf, Unknown };

// Judges by leading bytes alone: 1f 8b 08 is the gzip magic followed by the deflate method. Input
// too short for its test, an empty package included, is Unknown, which install_image refuses
// before it creates anything.
Payload payload_kind(std::string_view p) {
    if (p.size() >= 3 && p.substr(0, 3) == std::string_view("\x1f\x8b\x08", 3)) {
        return Payload::Gzip;
    }
    if (p.size() >= 53 && p.substr(0, 4) ==
                              "\x7f"
                              "ELF")
        return Payload::Elf;
    return Payload::Unknown;
}

// A new file beside the image, written by `fill`, flushed, given `mode` and renamed over the
// image: the image's path never holds a part of a program. It is named as the settings writer
// names its own, so that what an install killed midway left is removed before the next writes.
template <class Fill>
Result<void> replace_file(const fs::path& image, mode_t mode, Fill fill) {
    remove_leftover_temps(image);
    fs::path temp;
    int fd = create_temp(image, temp);
    if (fd < 0) return err(os_error(errno));
    Result<void> done = fill(fd);
    // Flush, mode and rename run only while nothing has failed, so the first error is the one
    // reported. The data must be on disk before the rename, or a power cut could leave the image's
    // name on a file with missing contents.
    if (done && fsync(fd) != 0) done = err(os_error(errno));
    // The rename brings the temporary file's own mode along, so the old image's bits have to be
    // set here.
    if (done && fchmod(fd, mode) != 0) done = err(os_error(errno));
    if (close(fd) != 0 && done) done = err(os_error(errno));
    if (done && std::rename(temp.c_str(), image.c_str()) != 0) done = err(os_error(errno));
    if (!done) {
        unlink(temp.c_str());
        return done;
    }
    // The rename itself reaches the disk with the folder.
    if (int dir = open(image.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return {};
}

// The first regular entry named *.AppImage, written over the image; none when there is none.
std::optional<Result<void>> unpack_app_image(std::string_view package, const fs::path& image,
                                             mode_t mode) {
    struct archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    std::optional<Result<void>> outcome;
    if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) {
        outcome = err(archive_error_string(a) ? archive_error_string(a) : "unreadable archive");
        archive_read_free(a);
        return outcome;
    }
    struct archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF || r == ARCHIVE_FATAL) break;
        if (r == ARCHIVE_RETRY) continue;  // an entry that cannot be read is skipped
        const char* name = archive_entry_pathname(entry);
        if (!name || fs::path(name).extension() != ".AppImage") continue;
        // Links and devices are never put in the image's place.
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        // The entry is streamed straight into the temporary file, so a damaged one fails before
        // the rename and never reaches the image's path.
        outcome = replace_file(image, mode, [a](int fd) -> Result<void> {
            if (archive_read_data_into_fd(a, fd) != ARCHIVE_OK) {
                const char* e = archive_error_string(a);
                return err(e ? e : "cannot unpack the archive entry");
            }
            return {};
        });
        break;
    }
    archive_read_free(a);
    return outcome;
}

std::optional<dev_t> device_of(const fs::path& p) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

}  // namespace

// XDG_CACHE_HOME counts only when absolute; unset, empty or relative, it gives way to the home
// folder's .cache. An image given as a bare file name has an empty parent, which becomes ".".
std::vector<fs::path> backup_folders(const fs::path& image) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    out.push_back(ec ? fs::path("/tmp") : temp);
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && fs::path(cache).is_absolute()) {
        out.emplace_back(cache);
    } else if (auto home = home_dir()) {
        out.push_back(*home / ".cache");
    }
    out.push_back(image.parent_path().empty() ? fs::path(".") : image.parent_path());
    return out;
}

Result<void> install_image(std::string_view package, const fs::path& image,
                           const std::vector<fs::path>& candidates) {
    struct stat image_stat;
    if (stat(image.c_str(), &image_stat) != 0) return err(os_error(errno));
    Payload kind = payload_kind(package);
    if (kind == Payload::Unknown) return err("invalid updater binary format");
    auto image_device = device_of(image);

    for (const auto& candidate : candidates) {
        std::error_code ec;
        fs::path base = fs::absolute(candidate, ec);
        if (ec) continue;
        std::string pattern = (base / (std::string(folder_prefix) + "XXXXXX")).string();
        // mkdtemp writes the final name over the six X's in place, so pattern holds the real path
        // afterwards. A candidate where no folder can be made is passed over.
        if (!mkdtemp(pattern.data())) continue;
        fs::path folder = pattern;
        auto drop_folder = [&] { fs::remove_all(folder, ec); };
        if (device_of(folder) != image_device) {
            drop_folder();
            continue;
        }
        if (chmod(folder.c_str(), 0700) != 0) {
            // errno is saved first, as removing the folder may overwrite it.
            int e = errno;
            drop_folder();
            return err(os_error(e));
        }
        struct stat st;
        if (stat(image.c_str(), &st) != 0) {
            int e = errno;
            drop_folder();
            return err(os_error(e));
        }
        // Permission bits without the file type: 0100755 becomes 0755.
        const mode_t mode = st.st_mode & 07777;
        fs::path backup = folder / backup_name;
        // The backup is a second name for the old image, so that the image's path keeps a
        // whole program throughout; where the file system has no such names it is moved.
        bool moved = false;
        if (link(image.c_str(), backup.c_str()) != 0) {
            int e = errno;
            // Equal device numbers do not settle it: one file system mounted at two points has one
            // number, yet link and rename between the mounts fail with EXDEV.
            if (e == EXDEV) {
                drop_folder();
                continue;
            }
            if (std::rename(image.c_str(), backup.c_str()) != 0) {
                e = errno;
                drop_folder();
                if (e == EXDEV) continue;
                return err(os_error(e));
            }
            moved = true;
        }

        Result<void> done;
        if (kind == Payload::Gzip) {
            auto unpacked = unpack_app_image(package, image, mode);
            done = unpacked ? *unpacked
                            : Result<void>(err("binary for the current target not found in the "
                                               "archive"));
        } else {
            done = replace_file(image, mode, [package](int fd) -> Result<void> {
                if (!write_all(fd, package)) return err(os_error(errno));
                return {};
            });
        }
        // After a move the image's path is empty until the new file lands, so a failed install has
        // to bring the backup home. If that fails too, the folder must stay, as it holds the old
        // program.
        if (!done && moved && std::rename(backup.c_str(), image.c_str()) != 0) {
            return err(
                "failed to install the update and to restore the previous app, which was left "
                "at " +
                backup.string());
        }
        // A linked backup is one of two names for the same file, so removing it leaves the image's
        // own name intact.
        drop_folder();
        return done;
    }
    return err("temp directory is not on the same mount point as the app");
}

}  // namespace platform
