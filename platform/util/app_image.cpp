#include "platform/util/app_image.h"

#include <cstdlib>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Whether `inner` names something below `folder`, compared by whole components; both must be
// absolute. An empty component (a trailing separator) says nothing.
bool lies_inside(const fs::path& inner, const fs::path& folder) {
    if (!inner.is_absolute() || !folder.is_absolute()) return false;
    const fs::path a = inner.lexically_normal(), b = folder.lexically_normal();
    auto i = a.begin();
    for (auto j = b.begin(); j != b.end(); ++j) {
        if (j->empty()) continue;
        if (i == a.end() || *i != *j) return false;
        ++i;
    }
    for (; i != a.end(); ++i)
        if (!i->empty()) return true;
    return false;
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

fs::path own_program_file(const ProgramFacts& facts) {
    const bool ours = facts.appimage && !facts.appimage->empty() && facts.appdir &&
                      !facts.executable.empty() && lies_inside(facts.executable, *facts.appdir);
    return ours ? fs::path(*facts.appimage) : facts.executable;
}

ProgramFacts read_program_facts() {
    ProgramFacts facts;
    facts.appimage = env("APPIMAGE");
    if (auto dir = env("APPDIR"); dir && !dir->empty()) {
        std::error_code ec;
        fs::path resolved = fs::canonical(*dir, ec);
        if (!ec) facts.appdir = resolved;
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) facts.executable = exe;
    return facts;
}

const ProgramFacts& program_facts() {
    static const ProgramFacts facts = read_program_facts();
    return facts;
}

const fs::path& program_file() {
    static const fs::path file = own_program_file(program_facts());
    return file;
}

}  // namespace platform
