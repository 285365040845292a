// The basic URL parser as a state machine over the input bytes, and the URL serialiser. Every
// delimiter is ASCII and every byte of a multi-byte UTF-8 sequence lies above 0x7E, so working
// on bytes gives the same result as working on code points.
#include "platform/util/url.h"

#include <cstddef>
#include <vector>

namespace platform {
namespace {

// Lies outside the byte values 0 to 255, so a state can treat the end of input as one more
// character. This is why the character tests below take an int.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Changes A to Z only, whatever the locale, so bytes of multi-byte sequences pass through
// unaltered.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// For these schemes a backslash counts as a slash, the path has at least one segment, and, "file"
// aside, an empty host is an error.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// No value for "file" and for schemes that are not special, so port() keeps whatever port such a
// URL gives.
std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The percent-encode sets, each a superset of the one before it (special-query aside).
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Control bytes and those above 0x7E are in every set; the switch adds the printable ones. "%" is
// in none, so escapes already in the input stay as they are and are not encoded twice.
bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c <= 0x1F || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::kC0Control:
            return false;
        case EncodeSet::kFragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::kQuery:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::kSpecialQuery:
            return in_encode_set(c, EncodeSet::kQuery) || c == '\'';
        case EncodeSet::kPath:
            return in_encode_set(c, EncodeSet::kQuery) || c == '?' || c == '^' || c == '`' ||
                   c == '{' || c == '}';
        case EncodeSet::kUserinfo:
            return in_encode_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' ||
                   c == '=' || c == '@' || (c >= '[' && c <= ']') || c == '|';
    }
    return false;
}

void append_encoded(std::string& out, char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // A plain char may be signed, and shifting a negative one would give a negative index into
    // kHex. The two UTF-8 bytes 0xC3 0xA9 come out as "%C3%A9".
    auto u = static_cast<unsigned char>(c);
    if (!in_encode_set(u, set)) {
        out += c;
        return;
    }
    out += '%';
    out += kHex[u >> 4];
    out += kHex[u & 0xF];
}

// The escaped spelling must be recognised too, because path() leaves "%2e" undecoded in the
// segment it tests here.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignore_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
           equals_ignore_case(s, "%2e%2e");
}

// Also takes the older "C|" spelling, which path() rewrites to "C:" at the start of a file path.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// The two characters must stand alone or be followed by a delimiter: "C|/x" and "C:" qualify,
// "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

// A URL while it is parsed: the path as its segments, or the opaque path text.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    std::vector<std::string> path;
    // When set, it replaces the segment list, which stays empty.
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const { return is_special_scheme(scheme); }

    void shorten_path() {
        if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
            return;
        }
        if (!path.empty()) path.pop_back();
    }
};

// Splits the serialised path again, so that relative references can drop or add segments of the
// base.
Record to_record(const Url& url) {
    Record r{url.scheme, url.username, url.password, url.host,    url.port,
             {},         {},           url.query,    url.fragment};
    if (url.opaque_path) {
        r.opaque_path = url.path;
        return r;
    }
    // The serialised path is "/" before every segment.
    size_t start = 0;
    // start rests on the slash before a segment. "/a/b" gives "a" from 1 to 2 and "b" from 3 to
    // the end; "/a/" gives "a" and an empty last segment, which keeps the trailing slash.
    while (start < url.path.size()) {
        size_t slash = url.path.find('/', start + 1);
        if (slash == std::string::npos) slash = url.path.size();
        r.path.emplace_back(url.path.substr(start + 1, slash - start - 1));
        start = slash;
    }
    return r;
}

Url to_url(Record r) {
    Url url;
    url.scheme = std::move(r.scheme);
    url.username = std::move(r.username);
    url.password = std::move(r.password);
    url.host = std::move(r.host);
    url.port = r.port;
    if (r.opaque_path) {
        url.opaque_path = true;
        url.path = std::move(*r.opaque_path);
    } else {
        // An empty list gives an empty path, while a list with one empty segment gives "/".
        for (const std::string& segment : r.path) url.path += "/" + segment;
    }
    url.query = std::move(r.query);
    url.fragment = std::move(r.fragment);
    return url;
}

// What the parser expects at the current byte. A state either consumes the byte or hands it on to
// the next state by stepping back.
enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
};

// Good for one run, since run() moves the result out. Only a pointer to the base is kept, so the
// base must outlive the parser.
class Parser {
  public:
    Parser(std::string input, const Record* base) : input_(std::move(input)), base_(base) {}

    // The end of input is stepped on as well, so that the last state can finish its component. A
    // state that steps back there leaves p_ below end, so the loop goes round again and the next
    // state sees kEof too.
    std::optional<Record> run() {
        const auto end = static_cast<ptrdiff_t>(input_.size());
        while (true) {
            if (!step(at(p_))) return std::nullopt;
            if (p_ >= end) return std::move(url_);
            ++p_;
        }
    }

  private:
    int at(ptrdiff_t i) const {
        if (i < 0 || i >= static_cast<ptrdiff_t>(input_.size())) return kEof;
        return static_cast<unsigned char>(input_[i]);
    }
    // The input after the current byte.
    std::string_view remaining() const {
        size_t from = static_cast<size_t>(p_ + 1);
        return from < input_.size() ? std::string_view(input_).substr(from) : std::string_view();
    }
    // The input from the current byte on.
    std::string_view rest() const {
        size_t from = static_cast<size_t>(p_);
        return from < input_.size() ? std::string_view(input_).substr(from) : std::string_view();
    }
    // Depends on the scheme, so url_.scheme must be set before this is asked; relative() copies it
    // from the base first for that reason.
    bool is_slash(int c) const { return c == '/' || (url_.special() && c == '\\'); }
    // run() adds one after each step: a move of -1 reads the same byte again in the new state, 0
    // goes on to the next byte, and 1 skips one more.
    void go(State s, ptrdiff_t move = 0) {
        state_ = s;
        p_ += move;
    }
    void begin_query() {
        // Set even if nothing follows, so that a bare "?" at the end of a URL survives in href().
        url_.query = "";
        go(State::kQuery);
    }
    void begin_fragment() {
        url_.fragment = "";
        go(State::kFragment);
    }

    // One transition on byte c (kEof past the end); false on failure.
    bool step(int c) {
        switch (state_) {
            case State::kSchemeStart:
                if (is_ascii_alpha(c)) {
                    buffer_ += ascii_lower(static_cast<char>(c));
                    go(State::kScheme);
                } else {
                    go(State::kNoScheme, -1);
                }
                return true;
            case State::kScheme:
                return scheme(c);
            case State::kNoScheme:
                return no_scheme(c);
            case State::kSpecialRelativeOrAuthority:
                if (c == '/' && remaining().starts_with('/')) {
                    go(State::kSpecialAuthorityIgnoreSlashes, 1);
                } else {
                    go(State::kRelative, -1);
                }
                return true;
            case State::kPathOrAuthority:
                if (c == '/') {
                    go(State::kAuthority);
                } else {
                    go(State::kPath, -1);
                }
                return true;
            case State::kRelative:
                relative(c);
                return true;
            case State::kRelativeSlash:
                relative_slash(c);
                return true;
            case State::kSpecialAuthoritySlashes:
                if (c == '/' && remaining().starts_with('/')) {
                    go(State::kSpecialAuthorityIgnoreSlashes, 1);
                } else {
                    // Missing slashes are tolerated: in "https:h/x" the "h" is read again as the
                    // start of the authority.
                    go(State::kSpecialAuthorityIgnoreSlashes, -1);
                }
                return true;
            case State::kSpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') go(State::kAuthority, -1);
                return true;
            case State::kAuthority:
                return authority(c);
            case State::kHost:
                return host(c);
            case State::kPort:
                return port(c);
            case State::kFile:
                file(c);
                return true;
            case State::kFileSlash:
                file_slash(c);
                return true;
            case State::kFileHost:
                return file_host(c);
            case State::kPathStart:
                path_start(c);
                return true;
            case State::kPath:
                path(c);
                return true;
            case State::kOpaquePath:
                opaque_path(c);
                return true;
            case State::kQuery:
                if (c == '#') {
                    begin_fragment();
                } else if (c != kEof) {
                    // A special scheme also encodes the apostrophe in its query.
                    append_encoded(*url_.query, static_cast<char>(c),
                                   url_.special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
                }
                return true;
            case State::kFragment:
                if (c != kEof) {
                    append_encoded(*url_.fragment, static_cast<char>(c), EncodeSet::kFragment);
                }
                return true;
        }
        return false;
    }

    bool scheme(int c) {
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_ += ascii_lower(static_cast<char>(c));
            return true;
        }
        if (c != ':') {
            // Not a scheme after all: read the whole input again as a relative reference.
            buffer_.clear();
            state_ = State::kNoScheme;
            // run() raises this to 0, the first byte. A relative reference such as "a/b" comes
            // this way, as "a" could have begun a scheme.
            p_ = -1;
            return true;
        }
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        // "file" is special too, so it must be tested before the branches for special schemes.
        if (url_.scheme == "file") {
            go(State::kFile);
        } else if (url_.special() && base_ && base_->scheme == url_.scheme) {
            go(State::kSpecialRelativeOrAuthority);
        } else if (url_.special()) {
            go(State::kSpecialAuthoritySlashes);
        } else if (remaining().starts_with('/')) {
            go(State::kPathOrAuthority, 1);
        } else {
            url_.opaque_path = "";
            go(State::kOpaquePath);
        }
        return true;
    }

    bool no_scheme(int c) {
        // A relative reference needs a base, and an opaque base has no segments to resolve
        // against, so it accepts nothing but a fragment.
        if (!base_ || (base_->opaque_path && c != '#')) return false;
        if (base_->opaque_path) {
            url_.scheme = base_->scheme;
            url_.opaque_path = base_->opaque_path;
            url_.query = base_->query;
            begin_fragment();
        } else if (base_->scheme != "file") {
            go(State::kRelative, -1);
        } else {
            go(State::kFile, -1);
        }
        return true;
    }

    void take_base_authority() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    void relative(int c) {
        url_.scheme = base_->scheme;
        if (is_slash(c)) {
            go(State::kRelativeSlash);
            return;
        }
        take_base_authority();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
            begin_query();
        } else if (c == '#') {
            begin_fragment();
        } else if (c != kEof) {
            url_.query.reset();
            // Drops the base's last segment, the "b" of "/a/b", before the reference's own
            // segments are added.
            url_.shorten_path();
            go(State::kPath, -1);
        }
    }

    void relative_slash(int c) {
        // A second slash means a new authority under the base's scheme, as in "//h/x". With one
        // slash the base's authority stays and the path starts afresh.
        if (url_.special() && (c == '/' || c == '\\')) {
            go(State::kSpecialAuthorityIgnoreSlashes);
        } else if (c == '/') {
            go(State::kAuthority);
        } else {
            take_base_authority();
            go(State::kPath, -1);
        }
    }

    // Collects bytes until it is known whether they were userinfo or host. An "@" turns them into
    // userinfo; at the end of the authority, what is left is handed to host() by rewinding.
    bool authority(int c) {
        if (c == '@') {
            // Only the last "@" ends the userinfo; earlier ones belong to it.
            if (at_sign_seen_) buffer_.insert(0, "%40");
            at_sign_seen_ = true;
            for (char b : buffer_) {
                // The first colon separates name from password. The flag outlives this loop, so
                // later colons, even after a further "@", are encoded into the password.
                if (b == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                append_encoded(password_token_seen_ ? url_.password : url_.username, b,
                               EncodeSet::kUserinfo);
            }
            buffer_.clear();
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
            if (at_sign_seen_ && buffer_.empty()) return false;
            p_ -= static_cast<ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            go(State::kHost);
        } else {
            buffer_ += static_cast<char>(c);
        }
        return true;
    }

    bool host(int c) {
        // A colon inside brackets belongs to an IPv6 address: in "[::1]:80" only the last one
        // starts the port.
        if (c == ':' && !inside_brackets_) {
            if (buffer_.empty()) return false;
            url_.host = parse_host(buffer_, url_.special());
            if (!url_.host) return false;
            buffer_.clear();
            go(State::kPort);
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
            // Leaves the delimiter for path_start(), which must see whether it is a slash, "?",
            // "#" or the end.
            p_ -= 1;
            if (url_.special() && buffer_.empty()) return false;
            url_.host = parse_host(buffer_, url_.special());
            if (!url_.host) return false;
            buffer_.clear();
            go(State::kPathStart);
        } else {
            if (c == '[') inside_brackets_ = true;
            if (c == ']') inside_brackets_ = false;
            buffer_ += static_cast<char>(c);
        }
        return true;
    }

    // A colon without digits is accepted and leaves the port unset; a byte that is neither a digit
    // nor a delimiter fails the URL.
    bool port(int c) {
        if (is_ascii_digit(c)) {
            buffer_ += static_cast<char>(c);
            return true;
        }
        if (c != kEof && c != '?' && c != '#' && !is_slash(c)) return false;
        if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
                port = port * 10 + static_cast<uint32_t>(d - '0');
                // Tested at each digit, so the number stays below 655360 before the test and
                // cannot wrap, however many digits follow.
                if (port > 65535) return false;
            }
            // 443 under "https" is dropped, 444 is kept. A scheme without a default never compares
            // equal to a number.
            if (default_port(url_.scheme) == port) {
                url_.port.reset();
            } else {
                url_.port = static_cast<uint16_t>(port);
            }
            buffer_.clear();
        }
        go(State::kPathStart, -1);
        return true;
    }

    void file(int c) {
        url_.scheme = "file";
        url_.host = "";
        if (c == '/' || c == '\\') {
            go(State::kFileSlash);
        } else if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.path = base_->path;
            url_.query = base_->query;
            if (c == '?') {
                begin_query();
            } else if (c == '#') {
                begin_fragment();
            } else if (c != kEof) {
                url_.query.reset();
                // A reference that names its own drive discards the base path: "C|/x" gives
                // "/C:/x". Otherwise just the last segment goes.
                if (!starts_with_windows_drive_letter(rest())) {
                    url_.shorten_path();
                } else {
                    url_.path.clear();
                }
                go(State::kPath, -1);
            }
        } else {
            go(State::kPath, -1);
        }
    }

    void file_slash(int c) {
        if (c == '/' || c == '\\') {
            go(State::kFileHost);
            return;
        }
        if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(rest()) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0])) {
                url_.path.push_back(base_->path[0]);
            }
        }
        go(State::kPath, -1);
    }

    // Reads up to the next delimiter with no special case for a colon, as a file URL has no port
    // state; the whole text goes to parse_host().
    bool file_host(int c) {
        if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
            buffer_ += static_cast<char>(c);
            return true;
        }
        // The delimiter is read again by the next state. This holds in the drive case as well,
        // where path() needs it to finish the buffered segment.
        p_ -= 1;
        if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x" names a drive, not a host: the buffer goes on into the path.
            go(State::kPath);
        } else if (buffer_.empty()) {
            url_.host = "";
            go(State::kPathStart);
        } else {
            url_.host = parse_host(buffer_, true);
            if (!url_.host) return false;
            if (*url_.host == "localhost") url_.host = "";
            buffer_.clear();
            go(State::kPathStart);
        }
        return true;
    }

    void path_start(int c) {
        if (url_.special()) {
            go(State::kPath, (c == '/' || c == '\\') ? 0 : -1);
        } else if (c == '?') {
            begin_query();
        } else if (c == '#') {
            begin_fragment();
        } else if (c != kEof) {
            go(State::kPath, c == '/' ? 0 : -1);
        }
    }

    // Gathers one segment, already encoded, and files it when a delimiter or the end arrives. The
    // state stays the same after a slash, so the next segment follows.
    void path(int c) {
        if (c != kEof && c != '?' && c != '#' && !is_slash(c)) {
            append_encoded(buffer_, static_cast<char>(c), EncodeSet::kPath);
            return;
        }
        bool at_slash = is_slash(c);
        if (is_double_dot_segment(buffer_)) {
            url_.shorten_path();
            // Without a following slash no further segment would come, so an empty one keeps the
            // trailing slash: "/a/b/.." becomes "/a/" and "/a/." does too.
            if (!at_slash) url_.path.emplace_back();
        } else if (is_single_dot_segment(buffer_)) {
            if (!at_slash) url_.path.emplace_back();
        } else {
            // Only the first segment of a file path can be a drive; a later "C|" keeps its bar.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
                buffer_[1] = ':';
            }
            url_.path.push_back(std::move(buffer_));
        }
        // Needed after the move above, which leaves the buffer in an unspecified state, and after
        // the dot segments, which are not stored.
        buffer_.clear();
        if (c == '?') begin_query();
        if (c == '#') begin_fragment();
    }

    void opaque_path(int c) {
        if (c == '?') {
            begin_query();
        } else if (c == '#') {
            begin_fragment();
        } else if (c == ' ') {
            // A space right before the query or fragment is encoded so that it is not lost
            // as trailing space when those are taken off.
            const std::string_view next = remaining();
            bool before_end = next.starts_with('?') || next.starts_with('#');
            *url_.opaque_path += before_end ? "%20" : " ";
        } else if (c != kEof) {
            // Only control bytes and those above 0x7E are encoded, so quotes and angle brackets
            // stay readable in an opaque path.
            append_encoded(*url_.opaque_path, static_cast<char>(c), EncodeSet::kC0Control);
        }
    }

    std::string input_;
    // Null when there is no base.
    const Record* base_;
    Record url_;
    State state_ = State::kSchemeStart;
    // Signed, because a restart or a step back from the first byte sets it to -1 until run() adds
    // one.
    ptrdiff_t p_ = 0;
    // The component being collected: scheme, userinfo, host, port or path segment. States hand it
    // on empty, except when file_host() passes a drive letter to path().
    std::string buffer_;
    // The three flags belong to the one authority of this input and are not reset between states.
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

bool is_c0_control_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool Url::special() const {
    return is_special_scheme(scheme);
}

// Writes the stored parts as they are, since the parser has already encoded them. An absent query
// or fragment writes nothing, an empty one still its "?" or "#".
std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            // A password without a username still needs the "@" and comes out as ":password@".
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.starts_with("//")) {
        // Without the "/." the path's first segments would read back as a host.
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host, so the
    // parser does not meet them.
    for (char c : input) {
        if (!is_tab_or_newline(c)) cleaned += c;
    }
    std::optional<Record> base_record;
    // The record is a local that lives until the parser has finished, as the parser keeps a
    // pointer to it.
    if (base) base_record = to_record(*base);
    std::optional<Record> record =
        Parser(std::move(cleaned), base_record ? &*base_record : nullptr).run();
    if (!record) return std::nullopt;
    return to_url(std::move(*record));
}

// Decodes once, left to right: "%41" gives "A", while "%2541" gives "%41". The result is bytes and
// need not be valid UTF-8.
std::string percent_decode(std::string_view s) {
    auto hex_value = [](char c) {
        if (is_ascii_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        // Right only for A to F, so both digits are checked before the conversion is called.
        return c - 'A' + 10;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text; an incomplete or malformed escape such as "%4" or
        // "%zz" is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size() && is_ascii_hex_digit(s[i + 1]) &&
            is_ascii_hex_digit(s[i + 2])) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace platform
