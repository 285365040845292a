/*
 * Checks the URL parser and serialiser with tables of inputs and their expected results. Most rows
 * go through expect_hrefs, which parses the input, alone or against a base, compares href() and
 * then parses that output again to see that it no longer changes. Other tests look at single
 * parts, at refused input, at URLs built field by field and at percent-decoding. Much turns on
 * whether a scheme is special, such as http, https, ws, wss, ftp and file, or not, such as sc and
 * plenvak: hosts, slashes, default ports and encoding follow different rules in the two groups.
 * The tests share no state, so rows can be added in any order.
 */
#include "platform/util/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::parse_host;
using platform::parse_url;
using platform::percent_decode;
using platform::Url;
using namespace std::string_literals;

using Opt = std::optional<std::string>;
constexpr std::nullopt_t none = std::nullopt;

// A null base parses the input as an absolute address. Otherwise the base is parsed first, and its
// result only has to live until parse_url returns.
std::optional<Url> parse_against(const std::string& input, const char* base) {
    if (base == nullptr) return parse_url(input);
    std::optional<Url> b = parse_url(base);
    if (!b) return std::nullopt;
    return parse_url(input, &*b);
}

// Every part of the URLs the shell itself builds and compares.
struct PartsCase {
    std::string input;
    std::string href;
    std::string scheme;
    Opt host;
    // Empty when the address gives no port and also when it gives the scheme's default: ":443" on
    // https yields no port, ":8443" yields 8443.
    std::optional<uint16_t> port;
    std::string path;
    // True when the text after the scheme does not start with a slash, as in "about:blank". The
    // path is then one plain string without segments.
    bool opaque;
    Opt query;
    Opt fragment;
};

TEST(Url, ParsesThePartsOfShellAddresses) {
    const std::vector<PartsCase> cases = {
        {"PLENVAK://join/AbC",
         "plenvak://join/AbC",
         "plenvak",
         "join",
         {},
         "/AbC",
         false,
         none,
         none},
        {"plenvak://JOIN/AbC",
         "plenvak://JOIN/AbC",
         "plenvak",
         "JOIN",
         {},
         "/AbC",
         false,
         none,
         none},
        {"plenvak:join/abc/def",
         "plenvak:join/abc/def",
         "plenvak",
         none,
         {},
         "join/abc/def",
         true,
         none,
         none},
        {"plenvak:/join/AbC",
         "plenvak:/join/AbC",
         "plenvak",
         none,
         {},
         "/join/AbC",
         false,
         none,
         none},
        {"plenvak:/join/x", "plenvak:/join/x", "plenvak", none, {}, "/join/x", false, none, none},
        {"plenvak://join//AbC//",
         "plenvak://join//AbC//",
         "plenvak",
         "join",
         {},
         "//AbC//",
         false,
         none,
         none},
        {"plenvak://join/AbC?x=1#y",
         "plenvak://join/AbC?x=1#y",
         "plenvak",
         "join",
         {},
         "/AbC",
         false,
         "x=1",
         "y"},
        {"plenvak://join/%41b",
         "plenvak://join/%41b",
         "plenvak",
         "join",
         {},
         "/%41b",
         false,
         none,
         none},
        {"https://App.Plenvak.App:443/x",
         "https://app.plenvak.app/x",
         "https",
         "app.plenvak.app",
         {},
         "/x",
         false,
         none,
         none},
        {"https://a.b:8443", "https://a.b:8443/", "https", "a.b", 8443, "/", false, none, none},
        {"http://shell.localhost/index.html",
         "http://shell.localhost/index.html",
         "http",
         "shell.localhost",
         {},
         "/index.html",
         false,
         none,
         none},
        {"shell://localhost/index.html?next=x",
         "shell://localhost/index.html?next=x",
         "shell",
         "localhost",
         {},
         "/index.html",
         false,
         "next=x",
         none},
        {"about:blank", "about:blank", "about", none, {}, "blank", true, none, none},
        {"data:text/html,hi",
         "data:text/html,hi",
         "data",
         none,
         {},
         "text/html,hi",
         true,
         none,
         none},
        {"blob:https://a.b/uuid",
         "blob:https://a.b/uuid",
         "blob",
         none,
         {},
         "https://a.b/uuid",
         true,
         none,
         none},
        {"mailto:a@b.c", "mailto:a@b.c", "mailto", none, {}, "a@b.c", true, none, none},
        {"file:///etc/passwd",
         "file:///etc/passwd",
         "file",
         "",
         {},
         "/etc/passwd",
         false,
         none,
         none},
        {"ftp://x/y", "ftp://x/y", "ftp", "x", {}, "/y", false, none, none},
        {"https://bücher.example/",
         "https://xn--bcher-kva.example/",
         "https",
         "xn--bcher-kva.example",
         {},
         "/",
         false,
         none,
         none},
        {"http://0x7f.1/", "http://127.0.0.1/", "http", "127.0.0.1", {}, "/", false, none, none},
        {"http://[::1]:80/", "http://[::1]/", "http", "[::1]", {}, "/", false, none, none},
        // "?" and "#" with nothing after them are present and empty.
        {"https://a.b/?#", "https://a.b/?#", "https", "a.b", {}, "/", false, "", ""},
        {"sc://", "sc://", "sc", "", {}, "", false, none, none},
        {"sc:", "sc:", "sc", none, {}, "", true, none, none},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.input);
        std::optional<Url> url = parse_url(c.input);
        // Guards the dereferences below. ASSERT leaves the whole test, so rows after a refused
        // address are not run.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->href(), c.href);
        EXPECT_EQ(url->scheme, c.scheme);
        // Compares optionals, so an empty host does not pass for a missing one.
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->opaque_path, c.opaque);
        EXPECT_EQ(url->query, c.query);
        EXPECT_EQ(url->fragment, c.fragment);
    }
}

// The last "@" ends the userinfo and the first ":" splits it. What remains, "p@ss:w@rd", is the
// password, and its "@" and ":" are encoded so that the written URL splits at the same places
// again.
TEST(Url, KeepsUserinfoPercentEncoded) {
    std::optional<Url> url = parse_url("http://us er:p@ss:w@rd@h/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->username, "us%20er");
    EXPECT_EQ(url->password, "p%40ss%3Aw%40rd");
    EXPECT_EQ(url->host, "h");
    EXPECT_EQ(url->href(), "http://us%20er:p%40ss%3Aw%40rd@h/");
}

struct HrefCase {
    std::string input;
    // Null when the input is absolute.
    const char* base;
    std::string href;
};

// Shared by the href tables. Every expected string must itself be in normal form, since it is
// parsed once more and has to come out the same.
void expect_hrefs(const std::vector<HrefCase>& cases) {
    for (const HrefCase& c : cases) {
        // Names the base as well, because the same reference appears with several bases.
        SCOPED_TRACE(c.input + (c.base ? std::string(" against ") + c.base : ""));
        std::optional<Url> url = parse_against(c.input, c.base);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->href(), c.href);
        // The serialisation is a fixed point of the parser.
        std::optional<Url> again = parse_url(url->href());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->href(), c.href);
    }
}

// Control characters and spaces are cut from both ends, while tabs and line breaks are removed
// everywhere, even inside the scheme. The sc rows show what is left alone for other schemes: the
// case of the host, and backslashes, which make "sc:\\a\b" an opaque path.
TEST(Url, CleansInputAndReadsSchemesAndSlashes) {
    // The first row needs the s suffix: it starts with a NUL, and as a plain C string it would be
    // empty.
    expect_hrefs({
        {"\0\x1b http://example.com/\x1f \r "s, nullptr, "http://example.com/"},
        {"ht\ttp://exa\nmple.com/a\rb", nullptr, "http://example.com/ab"},
        {"HTTPS://EXAMPLE.COM/A", nullptr, "https://example.com/A"},
        {"sc://User:Pass@Host/P", nullptr, "sc://User:Pass@Host/P"},
        // Special schemes read backslashes as slashes and any number of slashes before the host.
        {"http:\\\\foo.com\\a\\b", nullptr, "http://foo.com/a/b"},
        {"http:/example.com/", nullptr, "http://example.com/"},
        {"http:example.com/", nullptr, "http://example.com/"},
        {"https:////example.com///", nullptr, "https://example.com///"},
        {"sc:\\\\a\\b", nullptr, "sc:\\\\a\\b"},
    });
}

// ".." removes the segment before it and does nothing at the root; "%2e" counts as a dot in either
// case, while "..bar" is an ordinary name. In "sc:/a/../..//b" the first ".." removes "a", the
// second finds nothing, and "//b" is left. Written directly after "sc:" it would be read back as
// the host "b", hence the "/." in front.
TEST(Url, ResolvesDotSegments) {
    expect_hrefs({
        {"http://example.com/foo/./bar/../baz", nullptr, "http://example.com/foo/baz"},
        {"http://example.com/foo/%2e%2E/bar/.%2e/x", nullptr, "http://example.com/x"},
        {"http://example.com/foo/..", nullptr, "http://example.com/"},
        {"http://example.com/foo/.", nullptr, "http://example.com/foo/"},
        {"http://example.com/../../..", nullptr, "http://example.com/"},
        {"http://example.com/foo/..bar/%2e%2", nullptr, "http://example.com/foo/..bar/%2e%2"},
        {"sc://h/a/./b/../c", nullptr, "sc://h/a/c"},
        {"web+demo://h//x", nullptr, "web+demo://h//x"},
        // Without a host, a path starting with an empty segment is written behind "/.".
        {"sc:/a/../..//b", nullptr, "sc:/.//b"},
        {"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/"},
        {"web+demo:/..//x", nullptr, "web+demo:/.//x"},
    });
}

// Braces are encoded in the path but not in the fragment, the backquote in both, and "|" in
// neither. A "%" already there is kept even if no valid escape follows, so nothing is encoded
// twice. An opaque path keeps its inner space and encodes the control character. Empty userinfo
// disappears together with its "@", and an empty password with its ":".
TEST(Url, PercentEncodesEachComponentWithItsOwnSet) {
    expect_hrefs({
        {"http://example.com/a b\"<>`{}|'?a b\"#<>'`{}", nullptr,
         "http://example.com/a%20b%22%3C%3E%60%7B%7D|'?a%20b%22#%3C%3E'%60{}"},
        // The apostrophe is encoded in the query of special URLs only.
        {"http://example.com/?'", nullptr, "http://example.com/?%27"},
        {"sc://h/a b?'\"#`", nullptr, "sc://h/a%20b?'%22#%60"},
        {"http://example.com/é?é#é", nullptr, "http://example.com/%C3%A9?%C3%A9#%C3%A9"},
        {"http://example.com/%7e%zz", nullptr, "http://example.com/%7e%zz"},
        {"mailto:a b\x01"
         "c",
         nullptr, "mailto:a b%01c"},
        {"http://a@b@c/", nullptr, "http://a%40b@c/"},
        {"http://:@h/", nullptr, "http://h/"},
        {"http://u:@h/", nullptr, "http://u@h/"},
        {"http://:p@h/", nullptr, "http://:p@h/"},
    });
}

// The port is compared as a number, so "0080" is 80 and is dropped for http. The default belongs
// to the scheme: 80 stays on https, and sc has no default at all. 65535 is the highest port
// accepted; RefusesMalformedAddresses has 65536.
TEST(Url, ElidesDefaultPortsOnly) {
    expect_hrefs({
        {"http://h:0080/", nullptr, "http://h/"},
        {"http://h:8080/", nullptr, "http://h:8080/"},
        {"ws://h:80/", nullptr, "ws://h/"},
        {"wss://h:443/", nullptr, "wss://h/"},
        {"ftp://h:21/", nullptr, "ftp://h/"},
        {"https://h:80/", nullptr, "https://h:80/"},
        {"sc://h:80/", nullptr, "sc://h:80/"},
        {"http://h:/", nullptr, "http://h/"},
        {"http://h:65535", nullptr, "http://h:65535/"},
    });
}

// For special schemes the host is percent-decoded first ("%63" is "c"), then mapped: full-width
// letters become ASCII, and the ideographic full stop U+3002 separates labels like a dot. Empty
// labels and a final dot are kept. Labels with non-ASCII letters are written in their "xn--" form.
TEST(Url, ParsesDomainsToAscii) {
    expect_hrefs({
        {"http://EXAMPLE.%63om/", nullptr, "http://example.com/"},
        {"http://a.b./", nullptr, "http://a.b./"},
        {"http://a..b/", nullptr, "http://a..b/"},
        // Non-transitional: "ß" stays a letter of its own.
        {"http://faß.de/", nullptr, "http://xn--fa-hia.de/"},
        {"http://ｇｏｏ.com/", nullptr, "http://goo.com/"},
        {"http://a\u3002b/", nullptr, "http://a.b/"},
        {"http://💩.la/", nullptr, "http://xn--ls8h.la/"},
        {"http://XN--BCHER-KVA.ex/", nullptr, "http://xn--bcher-kva.ex/"},
        // An ASCII host keeps its "xn--" labels as written, lower-cased, valid or not.
        {"http://xn--zz.com/", nullptr, "http://xn--zz.com/"},
        {"http://XN--A.example/", nullptr, "http://xn--a.example/"},
        {"http://a.xn--/", nullptr, "http://a.xn--/"},
        {"https://xn--ls8h.XN--LS8H/", nullptr, "https://xn--ls8h.xn--ls8h/"},
        {"http://xn--a-ecp.ru/", nullptr, "http://xn--a-ecp.ru/"},
        {"//XN--ZZ.example/x", "https://app.example/", "https://xn--zz.example/x"},
        {"http://ab--c.ü/", nullptr, "http://ab--c.xn--tda/"},
        // ASCII punctuation other than "-" may sit in a label with non-ASCII letters.
        {"http://x.&ü/", nullptr, "http://x.xn--&-eha/"},
        {"http://example.1a/", nullptr, "http://example.1a/"},
    });
}

// A leading 0 means octal and 0x hexadecimal: 0300 is 192 and 0250 is 168. The last number fills
// all bytes that remain, so in "0XC0.0XA80001" 0xA80001 supplies 168.0.1, and 3232235521 = 192 *
// 2^24 + 168 * 2^16 + 1 supplies all four. A bare "0x" is zero.
TEST(Url, ParsesIpv4InEveryNumberForm) {
    expect_hrefs({
        {"http://127.1/", nullptr, "http://127.0.0.1/"},
        {"http://0300.0250.0.1/", nullptr, "http://192.168.0.1/"},
        {"http://3232235521/", nullptr, "http://192.168.0.1/"},
        {"http://0xc0.168.1/", nullptr, "http://192.168.0.1/"},
        {"http://0XC0.0XA80001/", nullptr, "http://192.168.0.1/"},
        {"http://1.2.3.4./", nullptr, "http://1.2.3.4/"},
        {"http://0x/", nullptr, "http://0.0.0.0/"},
        {"http://4294967295/", nullptr, "http://255.255.255.255/"},
        // Opaque hosts are never numbers.
        {"sc://0x7f.1/", nullptr, "sc://0x7f.1/"},
    });
}

// The longest run of zero groups becomes "::", so in 1:0:0:2:0:0:0:3 the run of three is chosen
// over the run of two. A single zero group is written out. A dotted tail turns into two hex
// groups: 1.2 is 0x0102, written 102, and 3.4 is 304. Unlike the other hosts, an address in
// brackets is handled the same for sc.
TEST(Url, ParsesAndCompressesIpv6) {
    expect_hrefs({
        {"http://[0:0:0:0:0:0:0:0]/", nullptr, "http://[::]/"},
        {"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/"},
        {"http://[1:2:0:0:5:0:0:0]/", nullptr, "http://[1:2:0:0:5::]/"},
        {"http://[0:1:0:1:0:1:0:1]/", nullptr, "http://[0:1:0:1:0:1:0:1]/"},
        {"http://[A:B::C]/", nullptr, "http://[a:b::c]/"},
        {"http://[::ffff:1.2.3.4]/", nullptr, "http://[::ffff:102:304]/"},
        {"http://[1::]:8080/", nullptr, "http://[1::]:8080/"},
        {"sc://[::1]/", nullptr, "sc://[::1]/"},
    });
}

// Hosts of schemes that are not special are not decoded, lower-cased or mapped; non-ASCII letters
// are only percent-encoded as UTF-8.
TEST(Url, KeepsOpaqueHostsAsWritten) {
    expect_hrefs({
        {"sc://H%4fSt/", nullptr, "sc://H%4fSt/"},
        {"sc://ü/", nullptr, "sc://%C3%BC/"},
        {"sc://%/", nullptr, "sc://%/"},
        {"sc://?q", nullptr, "sc://?q"},
        {"sc:?q#f", nullptr, "sc:?q#f"},
    });
    // The second argument selects the rules for special schemes. With false the text stays as it
    // is; with true "%4f" is decoded to "O" and the result lower-cased to "host".
    EXPECT_EQ(parse_host("H%4fSt", false), "H%4fSt");
    EXPECT_EQ(parse_host("H%4fSt", true), "host");
    EXPECT_EQ(parse_host("", false), "");
    EXPECT_EQ(parse_host("", true), none);
}

TEST(Url, ReadsFileUrlsAndDriveLetters) {
    expect_hrefs({
        {"file:///C:/a/../../..", nullptr, "file:///C:/"},
        {"file:c|/x", nullptr, "file:///c:/x"},
        {"file:///c|/x", nullptr, "file:///c:/x"},
        {"file://C|/x", nullptr, "file:///C:/x"},
        {"file://localhost/etc", nullptr, "file:///etc"},
        {"file://LOCALHOST/etc", nullptr, "file:///etc"},
        {"file://host/share/x", nullptr, "file://host/share/x"},
        {"file:\\\\h\\x", nullptr, "file://h/x"},
        {"file:/x", nullptr, "file:///x"},
        {"file:x", nullptr, "file:///x"},
        {"file:", nullptr, "file:///"},
        // The host is present (empty), so no "/." is needed.
        {"file:///.//x", nullptr, "file:////x"},
    });
}

// A relative path replaces what follows the base's last slash: "d" against /a/b/c gives /a/b/d,
// and ".." climbs from /a/b/ to /a/. The base's query survives only when the reference has neither
// path nor query, and its fragment is never taken over, so the empty reference gives the base
// without "#f". With a file base the drive stays: "/" against C:/a/b is C:/.
TEST(Url, ResolvesReferencesAgainstABase) {
    // Has a path of several segments, a query and a fragment, so that each row shows which of them
    // the result takes over.
    const char* web = "https://app.example/a/b/c?q#f";
    expect_hrefs({
        {"d", web, "https://app.example/a/b/d"},
        {"../d", web, "https://app.example/a/d"},
        {"../../../../d", web, "https://app.example/d"},
        {".", web, "https://app.example/a/b/"},
        {"..", web, "https://app.example/a/"},
        {"/d", web, "https://app.example/d"},
        {"\\d", web, "https://app.example/d"},
        {"//other.example/x", web, "https://other.example/x"},
        {"?y", web, "https://app.example/a/b/c?y"},
        {"d?", web, "https://app.example/a/b/d?"},
        {"#g", web, "https://app.example/a/b/c?q#g"},
        {"", web, "https://app.example/a/b/c?q"},
        // The base's scheme makes "https:d" relative; another special scheme does not.
        {"https:d", web, "https://app.example/a/b/d"},
        {"http:d", web, "http://d/"},
        {"plenvak://join/x", web, "plenvak://join/x"},
        {"c", "plenvak://join/a/b", "plenvak://join/a/c"},
        {"/x", "plenvak://join/a/b", "plenvak://join/x"},
        {"?x", "plenvak://join/a/b", "plenvak://join/a/b?x"},
        {"//x", "sc:/a", "sc://x"},
        {"#x", "about:blank", "about:blank#x"},
        {"#x", "sc:a?b#c", "sc:a?b#x"},
        {"x", "file:///C:/a/b", "file:///C:/a/x"},
        {"/", "file:///C:/a/b", "file:///C:/"},
        {"..", "file:///C:/", "file:///C:/"},
        {"//h/x", "file:///C:/a/b", "file://h/x"},
        {"/x", "file://h/a", "file://h/x"},
        {"?q", "file:///a?b", "file:///a?q"},
        {"x", "file:///a?b", "file:///x"},
    });
}

TEST(Url, RefusesMalformedAddresses) {
    struct FailureCase {
        std::string input;
        // Null for the absolute rows; the last rows use bases that are valid themselves but have
        // opaque paths.
        const char* base;
    };
    const std::vector<FailureCase> cases = {
        {"join", nullptr},
        {"", nullptr},
        {"//x/y", nullptr},
        {"https://", nullptr},
        {"https://exa mple.com", nullptr},
        {"https://a<b/", nullptr},
        {"https://a%00b/", nullptr},
        {"https://a%25b/", nullptr},
        {"http://%zz%66%a.com", nullptr},
        {"http://user@/x", nullptr},
        {"http:@/x", nullptr},
        {"http://h:65536/", nullptr},
        {"sc://h:65536/", nullptr},
        {"http://h:b/", nullptr},
        {"http://h: 80/", nullptr},
        {"https://x x:12", nullptr},
        // Hosts that end in a number must be valid IPv4 addresses.
        {"http://1.2.3.4.5", nullptr},
        {"http://256.256.256.256", nullptr},
        {"http://4294967296", nullptr},
        {"http://0x100.2.3.4", nullptr},
        {"http://1.2.3.08", nullptr},
        {"http://foo.09", nullptr},
        {"http://foo.0x4", nullptr},
        {"http://[::1", nullptr},
        {"http://[::1]x/", nullptr},
        {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
        {"http://[::1.2.3]/", nullptr},
        {"http://[::01.2.3.4]/", nullptr},
        {"http://[0::0::0]/", nullptr},
        {"http://[12345::]/", nullptr},
        {"http://[www.example.com]/", nullptr},
        // Beside a label that needs mapping, an "xn--" label must decode to a valid one.
        {"http://\u00fc.xn--zz/", nullptr},
        {"http://xn--zz.\u00fc/", nullptr},
        // Kept labels are still checked for what no host may hold, and for a final number.
        {"http://xn--a%25b/", nullptr},
        {"http://xn--1.1.1.1/", nullptr},
        {"http://x\u200dy.com/", nullptr},
        {"sc://a b/", nullptr},
        {"sc://[/", nullptr},
        {"sc://te@s:t@/", nullptr},
        {"file://a%00/x", nullptr},
        // A base with an opaque path takes nothing but a fragment.
        {"i", "sc:sd"},
        {"?i", "about:blank"},
    };
    for (const FailureCase& c : cases) {
        // EXPECT instead of ASSERT, so one run reports every address that was wrongly accepted.
        EXPECT_FALSE(parse_against(c.input, c.base)) << c.input;
    }
}

// Fills the fields directly, so href() has to write correct text for values that never went
// through the parser.
TEST(Url, SerialisesBuiltUrls) {
    Url url;
    url.scheme = "sc";
    url.path = "//x";
    // No host is set and the path starts with "//", so "/." goes in front to keep "x" from being
    // read as a host.
    EXPECT_EQ(url.href(), "sc:/.//x");
    url.host = "h";
    url.port = 81;
    url.username = "u";
    // With a host present the path can follow directly. The password is still empty, so no ":"
    // comes after the user name.
    EXPECT_EQ(url.href(), "sc://u@h:81//x");
    url.password = "p";
    url.query = "";
    url.fragment = "f";
    // The query is set but empty and still gets its "?", which keeps it distinct from a URL
    // without a query.
    EXPECT_EQ(url.href(), "sc://u:p@h:81//x?#f");
}

// Only "%" with two hex digits after it is decoded, in either case. In "%%41" the first "%" is
// followed by "%4", so it stays and reading goes on with "%41", giving "%A". "+" is not turned
// into a space. The "%00" row gives its length explicitly, because the plain literal would end at
// the NUL.
TEST(Url, PercentDecodesAndLeavesMalformedEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%41", "A"},
        {"%4a%4A", "JJ"},
        {"%C3%BC", "ü"},
        {"%", "%"},
        {"%4", "%4"},
        {"a%2", "a%2"},
        {"%zz", "%zz"},
        {"%%41", "%A"},
        {"%41%", "A%"},
        {"", ""},
        {"%00", std::string(1, '\0')},
        {"a+b%20c", "a+b c"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
