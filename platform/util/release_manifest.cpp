/*
 * Turns the parsed JSON answer of an update feed into a checked manifest and picks from it the
 * package for a list of platform keys. One pass over the body's keys converts the known fields and
 * stops at the first error; whether something is missing is judged only after the pass, since keys
 * can come in any order. Either the platform map or the single top-level package ends up filled,
 * and the selection step relies on that. Version ordering stands apart and needs only two parsed
 * versions.
 */
#include "platform/util/release_manifest.h"

#include <array>
#include <cctype>

#include "platform/util/url.h"

namespace platform {

namespace {

// Takes off the whole run of leading "v"s: "v1.2.0" and "vv1.2.0" both leave "1.2.0". A capital
// "V" stays and makes the version parse fail.
std::string_view strip_v(std::string_view s) {
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    return s;
}

Result<std::string> read_string(const json::Value& v) {
    return json::as_string(v);
}

// Answers the URL as the parser writes it back, not in the feed's own spelling: the scheme comes
// out in lower case and a default port is dropped.
Result<std::string> read_url(const json::Value& v) {
    auto text = json::as_string(v);
    if (!text) return text;
    auto url = parse_url(*text);
    if (!url) return err(json::invalid_value(v, "a URL"));
    return url->href();
}

// One package entry: "url" and "signature", both required; other keys are skipped.
Result<ReleasePackage> read_package(const json::Value& v) {
    if (!v.is_object()) return err(json::invalid_type(v, "struct ReleasePackage"));
    std::optional<std::string> url, signature;
    for (const auto& [key, value] : v.obj) {
        // Points at the slot for this key, or at nothing for other keys. A slot that is already
        // filled means that the key occurred twice.
        std::optional<std::string>* place = key == "url"         ? &url
                                            : key == "signature" ? &signature
                                                                 : nullptr;
        if (!place) continue;
        if (*place) return err(json::duplicate_field(key));
        auto read = key == "url" ? read_url(value) : read_string(value);
        if (!read) return err(read.error());
        *place = std::move(*read);
    }
    if (!url) return err(json::missing_field("url"));
    if (!signature) return err(json::missing_field("signature"));
    return ReleasePackage{std::move(*url), std::move(*signature)};
}

// The length test comes first, so a text that is too short answers false and is not read past its
// end.
bool digits(std::string_view s, size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Expects that digits() has accepted the same range. The calls here read at most four digits,
// which fits an int easily.
int number(std::string_view s, size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// The month indexes the table, so it must be 1 to 12. A year divisible by 100 is leap only when
// 400 divides it too: 2000 has a 29 February, 1900 has not.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

// Checks the shape first and the ranges last, so numbers are read only from positions known to
// hold digits. "2024-02-30T10:00:00Z" passes the shape, then fails because day 30 exceeds the 29
// days of that February.
Result<void> check_rfc3339(std::string_view s) {
    const std::string bad = "input is not in the form YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM)";
    // The size test stands before the first direct index, s[4]. The shortest full form has 20
    // characters: 19 up to the seconds, plus "Z".
    if (!digits(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' ||
        !digits(s, 8, 2) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2) ||
        s[13] != ':' || !digits(s, 14, 2) || s[16] != ':' || !digits(s, 17, 2)) {
        return err(bad);
    }
    size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        size_t start = ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == start) return err(bad);
    }
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        // digits() proves that the two hour digits exist; the bound test after it covers the colon
        // at i + 3.
        if (!digits(s, i + 1, 2) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2)) {
            return err(bad);
        }
        if (number(s, i + 1, 2) > 23 || number(s, i + 4, 2) > 59) {
            return err("input is out of range");
        }
        // Sign, two digits, colon and two digits: six characters.
        i += 6;
    } else {
        return err(bad);
    }
    if (i != s.size()) return err("trailing input");
    int year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
    int hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
    // The month is tested before days_in_month() uses it as an index. Second 60 passes as a leap
    // second, whatever the minute.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60) {
        return err("input is out of range");
    }
    return {};
}

Result<ReleaseManifest> read_release_manifest(const json::Value& body) {
    if (!body.is_object()) return err(json::invalid_type(body, "struct RemoteRelease"));
    ReleaseManifest m;
    // These flags, not the fields, detect duplicates: a null "notes" leaves its field empty but
    // still counts as seen.
    bool have_version = false, have_notes = false, have_date = false, have_platforms = false;
    std::optional<std::string> url, signature;
    for (const auto& [key, value] : body.obj) {
        if (key == "version" || key == "name") {
            // "name" is the older spelling of the same field.
            if (have_version) return err(json::duplicate_field(key));
            have_version = true;
            auto text = json::as_string(value);
            if (!text) return err(text.error());
            auto parsed = parse_semver(strip_v(*text));
            if (!parsed) return err(json::invalid_value(value, "a semantic version"));
            m.version = std::move(*parsed);
        } else if (key == "notes") {
            if (have_notes) return err(json::duplicate_field(key));
            have_notes = true;
            if (value.is_null()) continue;
            auto text = json::as_string(value);
            if (!text) return err(text.error());
            m.notes = std::move(*text);
        } else if (key == "pub_date") {
            if (have_date) return err(json::duplicate_field(key));
            have_date = true;
            if (value.is_null()) continue;
            auto text = json::as_string(value);
            if (!text) return err(text.error());
            if (auto ok = check_rfc3339(*text); !ok) {
                return err("invalid value for `pub_date`: " + ok.error());
            }
            m.pub_date = std::move(*text);
        } else if (key == "platforms") {
            if (have_platforms) return err(json::duplicate_field(key));
            have_platforms = true;
            // A null map counts as no map, so the top-level "url" and "signature" become required.
            // An empty object is different: it sets the field, and select_package() then finds no
            // match.
            if (value.is_null()) continue;
            if (!value.is_object()) return err(json::invalid_type(value, "a map"));
            std::vector<std::pair<std::string, ReleasePackage>> entries;
            for (const auto& [name, entry] : value.obj) {
                for (const auto& seen : entries)
                    if (seen.first == name) return err(json::duplicate_field(name));
                auto package = read_package(entry);
                if (!package) return err(package.error());
                entries.emplace_back(name, std::move(*package));
            }
            m.platforms = std::move(entries);
        } else if (key == "url" || key == "signature") {
            // Both are checked even when "platforms" is there too, so a malformed one fails the
            // whole manifest, while good ones are then dropped.
            auto& place = key == "url" ? url : signature;
            if (place) return err(json::duplicate_field(key));
            auto read = key == "url" ? read_url(value) : read_string(value);
            if (!read) return err(read.error());
            place = std::move(*read);
        }
    }
    if (!have_version) return err(json::missing_field("version"));
    if (!m.platforms) {
        if (!url) return err("the `url` field was not set on the updater response");
        if (!signature) return err("the `signature` field was not set on the updater response");
        m.package = ReleasePackage{std::move(*url), std::move(*signature)};
    }
    return m;
}

// Expects package to be set whenever platforms is not, as read_release_manifest() leaves it.
Result<ReleasePackage> select_package(const ReleaseManifest& manifest,
                                      const std::vector<std::string>& platform_keys) {
    if (!manifest.platforms) return *manifest.package;
    // The caller's order decides, not the manifest's: for the keys "a", "b" and a manifest that
    // lists "b" before "a", the package of "a" is returned.
    for (const auto& key : platform_keys) {
        for (const auto& [name, package] : *manifest.platforms)
            if (name == key) return package;
    }
    std::string list = "[";
    for (size_t i = 0; i < platform_keys.size(); ++i) {
        if (i) list += ", ";
        list += "\"" + platform_keys[i] + "\"";
    }
    list += "]";
    return err("None of the fallback platforms `" + list +
               "` were found in the response `platforms` object");
}

// Build identifiers compare as texts even when they are numeric, so "1.0.0+10" ranks below
// "1.0.0+9", and "1.0.0" ranks below both.
int compare_release(const Semver& a, const Semver& b) {
    if (int c = compare(a, b)) return c;
    // Build metadata only breaks ties, identifier by identifier as texts; none ranks first.
    size_t n = std::min(a.build.size(), b.build.size());
    for (size_t i = 0; i < n; ++i) {
        if (int c = a.build[i].compare(b.build[i])) return c < 0 ? -1 : 1;
    }
    if (a.build.size() == b.build.size()) return 0;
    return a.build.size() < b.build.size() ? -1 : 1;
}

}  // namespace platform
