#include "platform/util/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> password_home() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
        return fs::path(found->pw_dir);
    }
}

Error io_error(std::string_view what, const fs::path& path, int code) {
    return err(std::string(what) + " " + path.string() + ": " + std::strerror(code));
}

// Temporary files are named ".NAME.PID.N.tmp" after their target and the process writing them.
std::string temp_prefix(const fs::path& target) {
    return "." + target.filename().string() + ".";
}

// The writer of a temporary file of target, from its name; none when it is no such file.
std::optional<pid_t> temp_writer(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    size_t dot = middle.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 9 || dot + 1 == middle.size()) {
        return std::nullopt;
    }
    auto digits = [](std::string_view d) {
        return d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(middle.substr(0, dot)) || !digits(middle.substr(dot + 1))) return std::nullopt;
    pid_t pid = static_cast<pid_t>(std::stol(std::string(middle.substr(0, dot))));
    if (pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

void remove_leftover_temps(const fs::path& target) {
    const std::string prefix = temp_prefix(target);
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::optional<pid_t> writer = temp_writer(it->path().filename().native(), prefix);
        if (!writer || *writer == getpid()) continue;
        if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        ::unlink(it->path().c_str());
    }
}

int create_temp(const fs::path& target, fs::path& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temp_prefix(target) + std::to_string(getpid()) + "." +
                           std::to_string(counter++) + ".tmp";
        temp = target.parent_path() / name;
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

namespace {

// Makes the rename itself survive a crash; the file is whole either way, so errors are moot.
void sync_folder(const fs::path& file) {
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The file that path names once every symbolic link on the way is followed; path itself when
// it is no link or is not there. A link that points nowhere yet names the file to create.
Result<fs::path> resolve_links(const fs::path& path) {
    fs::path at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        fs::path next = fs::read_symlink(at, ec);
        if (ec) return io_error("cannot follow", path, ec.value());
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return io_error("cannot follow", path, ELOOP);
}

// Opens without ever waiting on a named pipe or a device, and keeps the descriptor only when it
// is a regular file; st then holds its status.
Result<int> open_regular(const fs::path& path, int flags, struct stat& st) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return io_error("cannot open", path, errno);
    if (::fstat(fd, &st) != 0) {
        int code = errno;
        ::close(fd);
        return io_error("cannot open", path, code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return err("cannot open " + path.string() + ": not a regular file");
    }
    return fd;
}

}  // namespace

std::optional<fs::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home);
    return password_home();
}

std::optional<fs::path> app_config_dir(std::string_view identifier) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / identifier;
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".config" / identifier;
}

std::optional<fs::path> data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg);
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
    auto resolved = resolve_links(path);
    if (!resolved) return err(resolved.error());
    const fs::path& target = *resolved;
    // A folder that cannot be made shows up below as a file that cannot be created.
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
    }
    struct stat old {};
    const bool replacing = ::lstat(target.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode))
        return err("cannot write " + path.string() + ": not a regular file");
    remove_leftover_temps(target);

    fs::path temp;
    int fd = create_temp(target, temp);
    if (fd < 0) return io_error("cannot create", temp, errno);

    int code = 0;
    // Before any byte goes in, so that a private file is never readable by others meanwhile.
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
        code = errno;
    } else if (!write_all(fd, bytes)) {
        code = errno;
    } else if (::fsync(fd) != 0) {
        code = errno;
    }
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(temp.c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        return io_error("cannot write", path, code);
    }
    sync_folder(target);
    return {};
}

Result<std::string> read_file(const fs::path& path, size_t max_bytes) {
    struct stat st {};
    auto opened = open_regular(path, O_RDONLY, st);
    if (!opened) return err(opened.error());
    const int fd = *opened;
    auto too_large = [&] {
        ::close(fd);
        return err("cannot read " + path.string() + ": larger than " + std::to_string(max_bytes) +
                   " bytes");
    };
    if (static_cast<uintmax_t>(st.st_size) > max_bytes) return too_large();
    std::string out;
    char buf[16384];
    // One byte past the bound tells a file that has grown since fstat.
    while (out.size() <= max_bytes) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes + 1 - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return io_error("cannot read", path, code);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    if (out.size() > max_bytes) return too_large();
    ::close(fd);
    return out;
}

Result<void> append_file(const fs::path& path, std::string_view bytes, uintmax_t restart_above) {
    struct stat st {};
    auto opened = open_regular(path, O_WRONLY | O_APPEND | O_CREAT, st);
    if (!opened) return err(opened.error());
    const int fd = *opened;
    int code = 0;
    if (static_cast<uintmax_t>(st.st_size) > restart_above && ::ftruncate(fd, 0) != 0) {
        code = errno;
    } else if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        // One write call, so that the lines of concurrent writers never interleave.
        code = errno ? errno : EIO;
    }
    ::close(fd);
    if (code) return io_error("cannot write", path, code);
    return {};
}

Result<void> edit_through_link(const fs::path& path, size_t max_bytes,
                               const std::function<Result<void>()>& edit) {
    std::error_code ec;
    const bool linked = fs::is_symlink(path, ec);
    const fs::path link = linked ? fs::read_symlink(path, ec) : fs::path();
    if (linked && ec) return io_error("cannot follow", path, ec.value());
    auto edited = edit();
    if (!edited || !linked || fs::is_symlink(path, ec)) return edited;
    // The tool put a file of its own in the link's place: the link comes back, the content goes
    // through it.
    auto content = read_file(path, max_bytes);
    if (!content) return err(content.error());
    const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".link");
    ::unlink(temp.c_str());
    if (::symlink(link.c_str(), temp.c_str()) != 0) return io_error("cannot link", path, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(temp.c_str());
        return io_error("cannot link", path, code);
    }
    return write_file_atomic(path, *content);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace platform
