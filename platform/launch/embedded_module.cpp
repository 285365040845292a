#include "platform/launch/embedded_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/util/paths.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace platform {

namespace {

std::string_view bytes_of(std::span<const unsigned char> image) {
    return {reinterpret_cast<const char*>(image.data()), image.size()};
}

std::string dl_error() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

// An anonymous file in memory. Kernels that refuse executable memory files by default need
// the executable flag asked for; older kernels do not know the flag.
int memory_file(const std::string& name) {
    int fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    return fd;
}

Result<void*> open_from_memory(std::span<const unsigned char> image, const std::string& name) {
    int fd = memory_file(name);
    if (fd < 0) return err(std::string("memfd_create: ") + std::strerror(errno));
    if (!write_all(fd, bytes_of(image))) {
        std::string message = std::string("write: ") + std::strerror(errno);
        close(fd);
        return err(message);
    }
    // Nothing may change the code once it is written.
    (void)fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    // The loader knows a module by its path: the file stays open with the module, so that no
    // later memory file gets its number and, with it, the path of a module already loaded.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        std::string message = dl_error();
        close(fd);
        return err(message);
    }
    return handle;
}

// Where memory files cannot hold code: a private file in the user's runtime folder, removed
// as soon as it is loaded.
Result<void*> open_from_file(std::span<const unsigned char> image, const std::string& name) {
    std::string path = std::string(g_get_user_runtime_dir()) + "/" + name + "-XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return err(path + ": " + std::strerror(errno));
    bool written = fchmod(fd, 0700) == 0 && write_all(fd, bytes_of(image));
    std::string message = written ? "" : path + ": " + std::strerror(errno);
    close(fd);
    void* handle = written ? dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL) : nullptr;
    if (written && !handle) message = dl_error();
    unlink(path.c_str());
    if (!handle) return err(message);
    return handle;
}

}  // namespace

Result<void*> open_embedded_module(std::span<const unsigned char> image, const std::string& name) {
    auto handle = open_from_memory(image, name);
    if (!handle) {
        auto from_file = open_from_file(image, name);
        if (!from_file)
            return err("cannot load " + name + ": " + handle.error() + "; " + from_file.error());
        handle = from_file;
    }
    return handle;
}

void give_back_pages(std::span<const unsigned char> image) {
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (uintptr_t(image.data()) + page - 1) & ~(page - 1);
    const auto end = (uintptr_t(image.data()) + image.size()) & ~(page - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace platform
