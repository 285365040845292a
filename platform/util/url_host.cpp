// Host parsing of URLs: domains (to ASCII through libidn2), IPv4 in all its number forms, IPv6,
// and the opaque hosts of non-special schemes.
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/util/url.h"

namespace platform {
namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_forbidden_host_code_point(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char c) {
    auto u = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

std::vector<std::string_view> split_on_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Values above 2^32 all fail the same way, so the number saturates instead of overflowing.
constexpr uint64_t kIpv4NumberCap = uint64_t{1} << 40;

std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char c : s) {
        int digit;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = hex_value(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = std::min(value * radix + digit, kIpv4NumberCap);
    }
    return value;
}

// Whether a domain has to be read as IPv4: its last label is a number in any accepted form.
bool ends_in_a_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        std::optional<uint64_t> n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last number fills all the bytes the earlier parts left over.
    uint64_t last = numbers.back();
    if (last >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    uint64_t address = last;
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));

    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

std::optional<std::array<uint16_t, 8>> parse_ipv6_pieces(std::string_view input) {
    std::array<uint16_t, 8> address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    auto at = [&](size_t i) { return i < input.size() ? input[i] : '\0'; };
    auto eof = [&] { return p >= input.size(); };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (!eof()) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        while (length < 4 && !eof() && is_ascii_hex_digit(at(p))) {
            value = value * 0x10 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.' && !eof()) {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (!eof()) {
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
                    ++p;
                }
                if (eof() || !is_ascii_digit(at(p))) return std::nullopt;
                std::optional<unsigned> v4;
                while (!eof() && is_ascii_digit(at(p))) {
                    unsigned digit = at(p) - '0';
                    if (!v4) {
                        v4 = digit;
                    } else if (*v4 == 0) {
                        return std::nullopt;
                    } else {
                        v4 = *v4 * 10 + digit;
                    }
                    if (*v4 > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *v4);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (!eof() && at(p) == ':') {
            ++p;
            if (eof()) return std::nullopt;
        } else if (!eof()) {
            return std::nullopt;
        }
        address[piece++] = static_cast<uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after "::" to the end, leaving zeros in the gap.
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<size_t> compress;
    size_t best = 1;
    for (size_t i = 0; i < 8;) {
        size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string digits;
        for (unsigned v = address[i]; v != 0 || digits.empty(); v >>= 4) {
            digits.insert(digits.begin(), kHex[v & 0xF]);
        }
        out += digits;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : input) {
        if (is_forbidden_host_code_point(c)) return std::nullopt;
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x1F || u > 0x7E) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool has_punycode_label(std::string_view domain) {
    for (std::string_view label : split_on_dots(domain)) {
        if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
            label[2] == '-' && label[3] == '-') {
            return true;
        }
    }
    return false;
}

// Characters the transitional mapping changes rather than keeps (sharp s, final sigma, the
// zero-width joiners): where they occur, the transitional result would name another domain.
bool has_deviation_character(std::string_view s) {
    return s.find("\xC3\x9F") != std::string_view::npos ||
           s.find("\xCF\x82") != std::string_view::npos ||
           s.find("\xE2\x80\x8C") != std::string_view::npos ||
           s.find("\xE2\x80\x8D") != std::string_view::npos;
}

bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::optional<std::string> idn_to_ascii(const std::string& domain, int flags, int* rc) {
    char* out = nullptr;
    *rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()),
                         reinterpret_cast<uint8_t**>(&out), flags);
    std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
    if (*rc != IDN2_OK || out == nullptr) return std::nullopt;
    return std::string(out);
}

// One label to ASCII with non-transitional mapping, as URL hosts want it. libidn2 is
// stricter than URL hosts in two ways worked around here: its non-transitional lookup also
// applies the IDNA2008 repertoire, which refuses symbols (emoji, for one), and its A-label check
// refuses the ASCII punctuation URL hosts keep in a label ("ü&").
std::optional<std::string> label_to_ascii(const std::string& label) {
    int flags = IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT;
    int rc = IDN2_OK;
    std::optional<std::string> ascii = idn_to_ascii(label, flags, &rc);
    // The transitional lookup maps the same way for every label without deviation characters.
    if (!ascii && rc == IDN2_DISALLOWED && !has_deviation_character(label)) {
        flags = IDN2_TRANSITIONAL | IDN2_NFC_INPUT;
        ascii = idn_to_ascii(label, flags, &rc);
    }
    // Only labels encoded here skip the check; an A-label from the input is always verified.
    if (!ascii && rc == IDN2_ALABEL_ROUNDTRIP_FAILED && !is_ascii(label)) {
        ascii = idn_to_ascii(label, flags | IDN2_NO_ALABEL_ROUNDTRIP, &rc);
    }
    return ascii;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Punycode (the part of an A-label after "xn--") to UTF-8; none when malformed.
std::optional<std::string> punycode_decode(std::string_view in) {
    constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
    constexpr uint32_t kMax = 0x7FFFFFFF;
    auto adapt = [&](uint32_t delta, uint32_t points, bool first) {
        delta = first ? delta / kDamp : delta / 2;
        delta += delta / points;
        uint32_t k = 0;
        while (delta > ((kBase - kTmin) * kTmax) / 2) {
            delta /= kBase - kTmin;
            k += kBase;
        }
        return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
    };
    std::vector<uint32_t> out;
    size_t basic = in.rfind('-');
    size_t p = 0;
    if (basic != std::string_view::npos) {
        for (char c : in.substr(0, basic)) out.push_back(static_cast<unsigned char>(c));
        p = basic + 1;
    }
    uint32_t n = 128, i = 0, bias = 72;
    while (p < in.size()) {
        uint32_t old_i = i, w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (p >= in.size()) return std::nullopt;
            char c = in[p++];
            uint32_t digit = is_ascii_digit(c)        ? static_cast<uint32_t>(c - '0' + 26)
                             : (c >= 'a' && c <= 'z') ? static_cast<uint32_t>(c - 'a')
                             : (c >= 'A' && c <= 'Z') ? static_cast<uint32_t>(c - 'A')
                                                      : kBase;
            if (digit >= kBase || digit > (kMax - i) / w) return std::nullopt;
            i += digit * w;
            uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        auto points = static_cast<uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > kMax - n) return std::nullopt;
        n += i / points;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + i, n);
        ++i;
    }
    std::string utf8;
    for (uint32_t cp : out) append_utf8(utf8, cp);
    return utf8;
}

bool is_ldh(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An A-label from the input. libidn2's decoder takes letters, digits and hyphens only, so an
// A-label with other ASCII in it, as label_to_ascii writes them, is decoded here and accepted
// when encoding the decoded label gives it back.
std::optional<std::string> a_label_to_ascii(const std::string& label) {
    std::optional<std::string> ascii = label_to_ascii(label);
    if (ascii || std::all_of(label.begin(), label.end(), is_ldh)) return ascii;
    std::optional<std::string> unicode = punycode_decode(std::string_view(label).substr(4));
    if (!unicode || is_ascii(*unicode)) return std::nullopt;
    ascii = label_to_ascii(*unicode);
    std::string lower = label;
    for (char& c : lower) c = ascii_lower(c);
    if (!ascii || *ascii != lower) return std::nullopt;
    return ascii;
}

// The other full stops that map to "."; splitting on them up front keeps every label separate.
std::string unify_full_stops(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        std::string_view rest = s.substr(i);
        if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
            rest.starts_with("\xEF\xBD\xA1")) {
            out += '.';
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    std::string result;
    if (is_ascii(domain)) {
        // An ASCII host needs no mapping beyond lower-casing, and its "xn--" labels are kept as
        // written, as browsers keep them, whether or not they decode to a valid label.
        result = domain;
    } else {
        // libidn2 reads C strings: a NUL would cut the label short, and it is forbidden anyway.
        if (!is_valid_utf8(domain) || domain.find('\0') != std::string::npos) return std::nullopt;
        // Label by label, so that plain ASCII labels keep the hyphens libidn2 would refuse
        // ("ab--c", "-a") and URL hosts allow.
        const std::string unified = unify_full_stops(domain);
        bool first = true;
        for (std::string_view label : split_on_dots(unified)) {
            if (!first) result += '.';
            first = false;
            if (is_ascii(label) && !has_punycode_label(label)) {
                result += label;
                continue;
            }
            std::optional<std::string> ascii = is_ascii(label)
                                                   ? a_label_to_ascii(std::string(label))
                                                   : label_to_ascii(std::string(label));
            if (!ascii) return std::nullopt;
            result += *ascii;
        }
    }
    for (char& c : result) c = ascii_lower(c);
    if (result.empty()) return std::nullopt;
    if (std::any_of(result.begin(), result.end(), is_forbidden_domain_code_point)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return std::nullopt;
        auto pieces = parse_ipv6_pieces(input.substr(1, input.size() - 2));
        if (!pieces) return std::nullopt;
        return serialize_ipv6(*pieces);
    }
    if (!special) return parse_opaque_host(input);
    if (input.empty()) return std::nullopt;
    std::optional<std::string> ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return std::nullopt;
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace platform
