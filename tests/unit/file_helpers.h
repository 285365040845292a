/*
 * Gives tests a private folder that lives as long as its TempDir object, and binary-mode helpers
 * to fill and inspect files in it.
 */
#pragma once
// Files for unit tests: a fresh temporary folder removed afterwards, whole-file reads and writes.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace test_files {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct TempDir {
    explicit TempDir(std::string_view name) {
        std::string pattern =
            (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        // mkdtemp overwrites the X's in place, so the pattern must be a writable string.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path path;
};

}  // namespace test_files
