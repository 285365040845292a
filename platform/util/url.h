#pragma once
// URLs as the WHATWG URL standard parses and serialises them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialised host; for special schemes lower-case ASCII
    std::optional<uint16_t> port;     // none when absent or the scheme's default
    std::string path;                 // serialised path; the opaque path when opaque_path
    bool opaque_path = false;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool special() const;
    std::string href() const;  // the serialised URL
};

// Parses input (optionally against a base). None when the standard says failure.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Parses a URL host: for special schemes a domain (to ASCII, lower case), IPv4 or [IPv6]; for the
// others an opaque host kept as written. Returns the serialised host, none on failure.
std::optional<std::string> parse_host(std::string_view input, bool special);

// Percent-decodes bytes ("%41" -> "A"); malformed escapes stay as written.
std::string percent_decode(std::string_view s);

}  // namespace platform
