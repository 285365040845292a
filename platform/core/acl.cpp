/*
 * Decides whether a calling page may run a command. check parses the page's address, refuses on a
 * matching denial, then collects the grants whose origin and labels both fit. Remote origins are
 * tested by pattern_matches against a UrlPattern that compile_pattern has split and normalised
 * beforehand. Labels and URL components share one wildcard matcher, which treats "?" as a wildcard
 * for labels only. The functions keep no state between calls.
 */
#include "platform/core/acl.h"

#include <cctype>
#include <charconv>

namespace platform::acl {
namespace {

// Reads the code point at i and moves past it. A byte that does not start a valid UTF-8
// sequence stands for itself, so malformed text is compared literally rather than refused.
char32_t next_code_point(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length; 0 marks a byte that cannot start a
    // sequence. The bytes C3 A9 have length 2 and give (0x03 << 6) | 0x29 = 0xE9.
    size_t len = b < 0x80           ? 1
                 : (b >> 5) == 0x6  ? 2
                 : (b >> 4) == 0xE  ? 3
                 : (b >> 3) == 0x1E ? 4
                                    : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
        auto cont = static_cast<unsigned char>(s[i + k]);
        ok = (cont >> 6) == 0x2;
        cp = (cp << 6) | (cont & 0x3F);
    }
    // Also reached when the text ends inside a sequence. Moving one byte keeps the callers' loops
    // advancing.
    if (!ok) {
        ++i;
        return b;
    }
    i += len;
    return cp;
}

// Whole-text wildcard match read straight from the pattern text (no per-call copies):
// "*" is any run, "?" (when it is a wildcard) any one character, "\" makes the next character
// literal. Backtracks only to the last run seen. A pattern ending in a lone "\" matches nothing.
bool wildcard_match(std::string_view pattern, std::string_view text, bool question_is_wildcard) {
    size_t p = 0, t = 0;
    size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The run starts out empty: star_p is the pattern position after it, star_t the text
            // position where the rest is tried next.
            star_p = ++p;
            star_t = t;
            continue;
        }
        if (p < pattern.size()) {
            // Works on copies, so a failed comparison leaves p and t untouched.
            size_t np = p, nt = t;
            bool one = question_is_wildcard && pattern[p] == '?';
            // An escaped "?" is literal because one was decided on the backslash, before this
            // step.
            if (pattern[np] == '\\') ++np;
            if (np < pattern.size()) {
                char32_t want = one ? 0 : next_code_point(pattern, np);
                if (one) ++np;
                char32_t got = next_code_point(text, nt);
                if (one || want == got) {
                    p = np;
                    t = nt;
                    continue;
                }
            }
        }
        if (star_p == std::string_view::npos) return false;
        // Let the last run take one more character of the text.
        p = star_p;
        // With "a*c" against "abcc", the run first takes "b" and "c" matches, but one "c" of text
        // is left over. The run then grows to "bc" and the last "c" completes the match. Whole
        // code points are taken, so a run does not split a valid character.
        next_code_point(text, star_t);
        t = star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up here, so whatever remains of the pattern after trailing stars is
    // unmatched.
    return p == pattern.size();
}

bool valid_escapes(std::string_view pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The increment skips the escaped character, so two backslashes at the end are valid and a
        // single one is not.
        if (pattern[i] == '\\' && ++i == pattern.size()) return false;
    }
    return true;
}

// The subset of URLPattern component syntax these tables use: literal text and "*" (any run),
// with "\" escaping. Named groups, regular-expression groups, braces and modifiers are
// rejected rather than silently read as literals.
bool valid_component(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            if (++i == s.size()) return false;
        } else if (c == '(' || c == ')' || c == '{' || c == '}' || c == ':' || c == '+' ||
                   c == '?') {
            return false;
        }
    }
    return true;
}

bool component_matches(std::string_view pattern, std::string_view value) {
    return pattern == "*" || wildcard_match(pattern, value, false);
}

// A scheme without an entry here has no default, so its port number is kept in the compiled
// pattern.
std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool valid_scheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string refusal(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

bool valid_glob(std::string_view pattern) {
    return !pattern.empty() && valid_escapes(pattern);
}

bool glob_match(std::string_view pattern, std::string_view text) {
    return wildcard_match(pattern, text, true);
}

// Cuts the string from the outside in and gives none as soon as a part is unacceptable. Scheme and
// host are lowercased; the other components keep their case.
std::optional<UrlPattern> compile_pattern(std::string_view text) {
    UrlPattern p;
    p.text = std::string(text);

    size_t sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view scheme = text.substr(0, sep);
    if (scheme != "*" && !valid_scheme(scheme)) return std::nullopt;
    p.protocol = lower_ascii(scheme);
    std::string_view rest = text.substr(sep + 3);

    // The fragment goes first, as it may itself contain "?" or "/", then the query, then the path.
    // "h:8443/a?b#c" gives hash "c", search "b", path "/a" and authority "h:8443".
    size_t hash_at = rest.find('#');
    std::optional<std::string_view> hash;
    if (hash_at != std::string_view::npos) {
        hash = rest.substr(hash_at + 1);
        rest = rest.substr(0, hash_at);
    }
    size_t query_at = rest.find('?');
    std::optional<std::string_view> search;
    if (query_at != std::string_view::npos) {
        search = rest.substr(query_at + 1);
        rest = rest.substr(0, query_at);
    }
    size_t path_at = rest.find('/');
    std::string_view authority = rest.substr(0, path_at);
    std::string_view path = path_at == std::string_view::npos ? "" : rest.substr(path_at);

    std::optional<std::string_view> username, password;
    // The last "@" ends the user information and the first ":" inside it starts the password.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        size_t colon = userinfo.find(':');
        username = userinfo.substr(0, colon);
        if (colon != std::string_view::npos) password = userinfo.substr(colon + 1);
    }

    std::string_view host = authority;
    std::optional<std::string_view> port;
    // The port's colon is searched for after the closing bracket, so "[::1]:8080" splits into
    // "[::1]" and "8080". An unclosed bracket is refused.
    size_t bracket_end = authority.starts_with('[') ? authority.find(']') : 0;
    if (bracket_end == std::string_view::npos) return std::nullopt;
    if (size_t colon = authority.find(':', bracket_end); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    bool ipv6 = host.starts_with('[');
    // A bracketed host skips this check, which would reject its colons.
    if (!ipv6 && !valid_component(host)) return std::nullopt;
    p.hostname = lower_ascii(host);

    // No port in the string means the empty port: only the scheme's default port matches.
    if (port && !port->empty() && *port != "*") {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
        // The whole text must be a number up to 65535: "80a" and "70000" are both refused.
        if (ec != std::errc() || end != port->data() + port->size() || value > 65535) {
            return std::nullopt;
        }
        auto def = default_port(p.protocol);
        // Under https, "443" becomes empty and "8443" stays. Going through the number also drops
        // leading zeros.
        p.port = def && *def == value ? "" : std::to_string(value);
    } else {
        p.port = port ? std::string(*port) : "";
    }

    for (auto part : {username, password, search, hash}) {
        if (part && !valid_component(*part)) return std::nullopt;
    }
    if (!valid_component(path)) return std::nullopt;
    // Omitted user information matches anything, while a present but empty one matches only an
    // empty value. For search and hash, empty counts as omitted, and a path of "/" covers every
    // path.
    p.username = username ? std::string(*username) : "*";
    p.password = password ? std::string(*password) : "*";
    p.pathname = path.empty() || path == "/" ? "*" : std::string(path);
    p.search = search && !search->empty() ? std::string(*search) : "*";
    p.hash = hash && !hash->empty() ? std::string(*hash) : "*";
    return p;
}

bool pattern_matches(const UrlPattern& p, const Url& url) {
    // Ports are compared as exact text, so a missing one has to become the empty string.
    std::string port = url.port ? std::to_string(*url.port) : "";
    // Url leaves out a port equal to the scheme's default; so does the compiled pattern.
    return component_matches(p.protocol, url.scheme) &&
           component_matches(p.username, url.username) &&
           component_matches(p.password, url.password) &&
           component_matches(p.hostname, url.host.value_or("")) &&
           (p.port == "*" || p.port == port) && component_matches(p.pathname, url.path) &&
           component_matches(p.search, url.query.value_or("")) &&
           component_matches(p.hash, url.fragment.value_or(""));
}

// None means refused. An empty list means allowed without any grant entry, so callers must test
// the optional and not the list. The pointers lead into tables, which must stay alive and
// unchanged while they are used.
std::optional<std::vector<const GrantEntry*>> check(const Tables& tables, const Call& call) {
    if (call.command == channel_fetch_command) return std::vector<const GrantEntry*>{};

    // Only the scheme decides locality: the http form of the local origin is remote.
    auto url = parse_url(call.page_url);
    // An address that does not parse is not local, and the remote branch needs a parsed one, so no
    // entry can match it.
    bool local = url && url->scheme == local_scheme;

    // Without an application manifest, local pages may call commands outside the "plugin:" prefix
    // freely, and the denials are not consulted. Plugin commands and remote pages still need a
    // grant.
    if (!tables.has_app_manifest && local && !call.command.starts_with("plugin:")) {
        return std::vector<const GrantEntry*>{};
    }

    auto origin_matches = [&](const GrantEntry& e) {
        if (e.local) return local;
        return !local && url && e.remote && pattern_matches(*e.remote, *url);
    };
    // One matching label of either kind is enough; an entry with both lists empty matches no
    // caller.
    auto label_matches = [&](const GrantEntry& e) {
        for (const auto& w : e.webviews) {
            if (glob_match(w, call.webview)) return true;
        }
        for (const auto& w : e.windows) {
            if (glob_match(w, call.window)) return true;
        }
        return false;
    };

    // Denials come before grants and win over them. Only the origin is compared, so a denial holds
    // for every window and web view.
    if (auto it = tables.denied.find(call.command); it != tables.denied.end()) {
        for (const auto& e : it->second) {
            if (origin_matches(e)) return std::nullopt;
        }
    }

    auto it = tables.granted.find(call.command);
    if (it == tables.granted.end()) return std::nullopt;
    std::vector<const GrantEntry*> matched;
    // Collects all matching entries instead of stopping at the first, since each can carry its own
    // scope_id.
    for (const auto& e : it->second) {
        if (origin_matches(e) && label_matches(e)) matched.push_back(&e);
    }
    if (matched.empty()) return std::nullopt;
    return matched;
}

}  // namespace platform::acl
