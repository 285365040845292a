/*
 * Parses version texts strictly, orders the parsed versions and writes them back as text. Parsing
 * cuts pieces off the end, build metadata first and then the pre-release, before it reads the
 * three numbers, and one malformed piece fails the whole text. The comparison relies on what the
 * parser enforces, above all that numeric pre-release identifiers have no leading zeros, so a
 * version filled in by hand must keep to that too.
 */
#include "platform/util/semver.h"

#include <algorithm>

namespace platform {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty text as well, which both parsing functions reject before they ask.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

// A numeric part of the core version: digits only, no leading zero, fits 64 bits.
std::optional<uint64_t> parse_number(std::string_view s) {
    if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, as the unsigned product would wrap silently. With n at
        // 1844674407370955161, a next digit 5 gives the 64-bit maximum and passes, while a 6 is
        // refused.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers must not carry a
// leading zero, build identifiers may.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Refusing empty identifiers makes "1.0.0-", "1.0.0+" and "1.0.0-a..b" fail.
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) {
            return std::nullopt;
        }
        if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

int compare_numbers(uint64_t a, uint64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Numeric identifiers have no leading zeros, so the longer one is larger; equal lengths
// compare digit by digit. This also orders identifiers beyond 64 bits.
int compare_identifiers(const std::string& a, const std::string& b) {
    bool a_num = all_digits(a);
    bool b_num = all_digits(b);
    if (a_num && b_num) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
    }
    // A numeric identifier ranks below one with letters or hyphens: "2" < "10" < "a".
    if (a_num != b_num) return a_num ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '.';
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string Semver::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + join(pre);
    if (!build.empty()) out += "+" + join(build);
    return out;
}

std::optional<Semver> parse_semver(std::string_view text) {
    Semver v;
    // The plus sign is looked for first because build metadata may contain hyphens: in "1.2.3+a-b"
    // the hyphen must not start a pre-release.
    size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    // The first hyphen splits, so "1.0.0-a-b" has the single identifier "a-b".
    size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    size_t dot1 = text.find('.');
    if (dot1 == std::string_view::npos) return std::nullopt;
    size_t dot2 = text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return std::nullopt;
    auto major = parse_number(text.substr(0, dot1));
    auto minor = parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1));
    auto patch = parse_number(text.substr(dot2 + 1));
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

int compare(const Semver& a, const Semver& b) {
    if (int c = compare_numbers(a.major, b.major)) return c;
    if (int c = compare_numbers(a.minor, b.minor)) return c;
    if (int c = compare_numbers(a.patch, b.patch)) return c;
    // A version without pre-release identifiers ranks above any pre-release of it.
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() == b.pre.empty()) return 0;
        return a.pre.empty() ? 1 : -1;
    }
    size_t n = std::min(a.pre.size(), b.pre.size());
    for (size_t i = 0; i < n; ++i) {
        if (int c = compare_identifiers(a.pre[i], b.pre[i])) return c;
    }
    // When the shared identifiers are equal, the longer list ranks higher: "1.0.0-a" <
    // "1.0.0-a.1".
    return compare_numbers(a.pre.size(), b.pre.size());
}

}  // namespace platform
