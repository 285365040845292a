#pragma once
// Reading and writing whole files, for the tests' checks on what the program leaves on disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace e2e {

// The file's bytes; throws when it cannot be read.
std::string read_bytes(const std::filesystem::path& file);
// The file's bytes; none when it cannot be read (it is not there).
std::optional<std::string> read_if_any(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, std::string_view bytes);

}  // namespace e2e
