/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged; read_bytes() builds on
 * read_if_any() and turns its empty result into an exception.
 */
#include "harness/files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::optional<std::string> read_if_any(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    // An empty file gives an empty string, not nullopt, which stands for a file that could not be
    // opened.
    s << in.rdbuf();
    return s.str();
}

std::string read_bytes(const std::filesystem::path& file) {
    auto bytes = read_if_any(file);
    if (!bytes) throw std::runtime_error("cannot read " + file.string());
    return std::move(*bytes);
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace e2e
