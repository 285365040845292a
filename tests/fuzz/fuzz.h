#pragma once
// What every fuzz target shares: the input as text, and a check whose failure libFuzzer
// records as a crash with the input that caused it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace fuzz {

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits at the first separator: two inputs in one (a base and a reference, say).
inline std::pair<std::string_view, std::string_view> split_at(std::string_view s, char separator) {
    size_t at = s.find(separator);
    if (at == std::string_view::npos) return {s, {}};
    return {s.substr(0, at), s.substr(at + 1)};
}

inline std::pair<std::string_view, std::string_view> split_line(std::string_view s) {
    return split_at(s, '\n');
}

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

}  // namespace fuzz
