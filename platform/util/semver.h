#pragma once
// Semantic versions (semver 2.0.0): parsing, ordering and display.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Semver {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers, in order
    std::vector<std::string> build;  // build metadata, ignored by ordering

    std::string to_string() const;
};

std::optional<Semver> parse_semver(std::string_view text);
// <0, 0, >0 by semver precedence (build metadata ignored).
int compare(const Semver& a, const Semver& b);

}  // namespace platform
