#pragma once
// The program's own file: the application image it runs from, or else its executable. An image
// runtime names its image in APPIMAGE and the folder it mounts the image at in APPDIR; a program
// that another image started (a launcher, a browser shipped as an image) inherits both from it,
// so they describe this program only when its executable lies inside APPDIR.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// What the environment and /proc tell of the running program.
struct ProgramFacts {
    std::optional<std::string> appimage;          // APPIMAGE, when set
    std::optional<std::filesystem::path> appdir;  // APPDIR with its links resolved, when set
    std::filesystem::path executable;  // the running executable, links resolved; empty: unknown
};

// APPIMAGE when it belongs to this process (not empty, and the executable inside APPDIR), else
// the executable. Empty when neither is known.
std::filesystem::path own_program_file(const ProgramFacts& facts);

// What the environment and /proc say now.
ProgramFacts read_program_facts();

// The facts as they were at the first call. The executable's link names a file that an update
// has renamed over as "PATH (deleted)", so the first call has to come at start.
const ProgramFacts& program_facts();
// own_program_file of those facts: the file an update replaces and a restart starts.
const std::filesystem::path& program_file();

}  // namespace platform
