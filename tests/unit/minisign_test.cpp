// minisign signatures as update feeds carry them, made by Debian's minisign at test time: both
// signature forms hold, every tampered part is refused with its message, and the trusted
// comment's version must be the announced one.
#include "platform/util/minisign.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "tests/base64.h"

namespace {

namespace fs = std::filesystem;
using platform::minisign::check_signed_version;
using platform::minisign::verify_package;
using test_files::read;
using test_files::write;
using tests::base64;

// The string is built with the decoded length, because keys and signatures are binary and may hold
// zero bytes. The copy of `text` gives GLib the terminating zero that a string_view does not
// promise, and GLib's buffer must be released with g_free.
std::string unb64(std::string_view text) {
    gsize n = 0;
    guchar* b = g_base64_decode(std::string(text).c_str(), &n);
    std::string out(reinterpret_cast<char*>(b), n);
    g_free(b);
    return out;
}

// The newlines are dropped, so a test can replace or remove a line by its index without handling
// line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Each line gets its newline back, the last one too, so a file that ended in a newline passes
// through lines_of and join_lines unchanged.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// A fresh key pair and signatures made by the minisign program.
class Minisign : public ::testing::Test {
  protected:
    // The key pairs are made once and shared by all tests of the fixture, since each one costs a
    // run of the program. There are two, so that a test can sign with a key other than the one it
    // verifies with. -W leaves the secret key without a password, so neither this nor the later
    // signing waits for input.
    static void SetUpTestSuite() {
        temp_ = new test_files::TempDir("minisign-test");
        dir_ = temp_->path;
        for (const char* name : {"a", "b"}) {
            std::string cmd = "cd " + dir_.string() + " && minisign -G -f -W -p " + name +
                              ".pub -s " + name + ".sec >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << "minisign -G failed";
        }
    }
    static void TearDownTestSuite() { delete temp_; }

    static std::string public_key(const char* name = "a") {
        return base64(read(dir_ / (std::string(name) + ".pub")));
    }
    // The base64 of the .sig file for `data`, as a feed carries it.
    static std::string sign(std::string_view data, const std::string& comment, bool legacy = false,
                            const char* key = "a") {
        // Each call overwrites pkg and pkg.sig in the shared folder. Earlier signatures stay
        // usable because callers hold the returned text, not the file.
        write(dir_ / "pkg", data);
        // The trusted comment stands between single quotes in a shell command, so tabs reach
        // minisign unchanged, but the comment itself must hold no single quote.
        std::string cmd = "cd " + dir_.string() + " && minisign -S " + (legacy ? "-l " : "") +
                          "-s " + key + ".sec -m pkg -x pkg.sig -t '" + comment +
                          "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "minisign -S failed";
        return base64(read(dir_ / "pkg.sig"));
    }

    static inline test_files::TempDir* temp_ = nullptr;
    static inline fs::path dir_;
};

// The literal is split after \x7f because E is a hex digit and would otherwise be read as part of
// the escape. With 4 + 200 + 3 = 207 bytes, index 100, which a tamper case changes, falls among
// the x's.
const std::string package = std::string(
                                "\x7f"
                                "ELF",
                                4) +
                            std::string(200, 'x') + "end";

TEST_F(Minisign, BothSignatureFormsHoldOverThePackage) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        std::string sig = sign(package, "timestamp:1\tfile:pkg", legacy);
        auto parsed = platform::minisign::parse_signature(sig);
        ASSERT_TRUE(parsed) << parsed.error();
        // The legacy form signs the package bytes themselves, the prehashed form their BLAKE2b
        // hash. The parser must tell them apart by the algorithm bytes in the signature, Ed or ED.
        EXPECT_EQ(parsed->prehashed, !legacy);
        EXPECT_EQ(parsed->trusted_comment, "timestamp:1\tfile:pkg");
        // This trusted comment has no version field, so the announced version has nothing to
        // disagree with and the result depends on the signatures alone.
        auto ok = verify_package(public_key(), sig, package, "0.4.2");
        EXPECT_TRUE(ok) << ok.error();
    }
}

// One change of a signature or key file (decoded), and the message it must bring.
struct Tamper {
    const char* what;
    // Edits the three inputs in place. The lines are those of the decoded files without their
    // newlines, while `data` is the raw package.
    std::function<void(std::vector<std::string>& sig_lines, std::vector<std::string>& key_lines,
                       std::string& data)>
        change;
    // Compared with the whole error text, so a part refused for the wrong reason fails the test
    // too.
    const char* message;
};

// Flips one byte of a base64 line's decoded content.
void flip(std::string& line, size_t at) {
    // `at` counts decoded bytes and must lie within them. The line is encoded again after the
    // change, so it stays valid base64 and the refusal has to come from its content, not its
    // encoding.
    std::string raw = unb64(line);
    raw[at] = static_cast<char>(raw[at] ^ 0x01);
    line = base64(raw);
}

TEST_F(Minisign, EveryTamperedPartIsRefused) {
    const char* failed = "The signature verification failed";
    const char* other_key = "The signature was created with a different key than the one provided";
    const std::vector<Tamper> cases = {
        {"a byte of the package", [](auto&, auto&, std::string& d) { d[100] ^= 1; }, failed},
        {"the package's last byte", [](auto&, auto&, std::string& d) { d.back() ^= 1; }, failed},
        {"a byte more in the package", [](auto&, auto&, std::string& d) { d += '\0'; }, failed},
        {"the signature", [](auto& s, auto&, auto&) { flip(s[1], 40); }, failed},
        {"the signature's key id", [](auto& s, auto&, auto&) { flip(s[1], 3); }, other_key},
        {"the signature algorithm", [](auto& s, auto&, auto&) { flip(s[1], 1); },
         "Unexpected signature algorithm"},
        {"the trusted comment", [](auto& s, auto&, auto&) { s[2].back() ^= 1; }, failed},
        {"a trusted comment without its field",
         [](auto& s, auto&, auto&) { s[2] = "trusted comment: timestamp:1"; }, failed},
        {"the global signature", [](auto& s, auto&, auto&) { flip(s[3], 10); }, failed},
        {"the key", [](auto&, auto& k, auto&) { flip(k[1], 20); }, failed},
        {"the key's id", [](auto&, auto& k, auto&) { flip(k[1], 5); }, other_key},
        {"the key's algorithm", [](auto&, auto& k, auto&) { flip(k[1], 0); },
         "This signature algorithm is not supported by this implementation"},
        {"a missing global signature", [](auto& s, auto&, auto&) { s.resize(3); },
         "Invalid encoding in minisign data"},
        {"a signature line that is no base64", [](auto& s, auto&, auto&) { s[1] = "RU*"; },
         "Invalid encoding in minisign data"},
        {"a signature cut short",
         [](auto& s, auto&, auto&) { s[1] = base64(unb64(s[1]).substr(0, 60)); },
         "Invalid encoding in minisign data"},
        {"a key without its comment line", [](auto&, auto& k, auto&) { k.erase(k.begin()); },
         "Invalid encoding in minisign data"},
    };
    for (bool legacy : {false, true}) {
        // Signing once per form is enough, as the cases change only decoded copies: two runs of
        // minisign serve all 32 checks.
        const std::string sig = sign(package, "timestamp:1\tfile:pkg", legacy);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (legacy ? " (legacy)" : " (prehashed)"));
            // Signature, key and package are taken afresh for each case, so one case's damage
            // cannot cause the refusal seen in the next.
            auto sig_lines = lines_of(unb64(sig));
            auto key_lines = lines_of(unb64(public_key()));
            std::string data = package;
            c.change(sig_lines, key_lines, data);
            auto r = verify_package(base64(join_lines(key_lines)), base64(join_lines(sig_lines)),
                                    data, "0.4.2");
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.message);
        }
    }
}

TEST_F(Minisign, AnotherKeyOrNoBase64IsRefused) {
    // The signature is valid for key b. The ids of the two keys differ, which gives the message
    // about a different key instead of a failed verification.
    std::string sig = sign(package, "timestamp:1", false, "b");
    auto r = verify_package(public_key("a"), sig, package, "0.4.2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The signature was created with a different key than the one provided");

    r = verify_package(public_key(), "not base64!", package, "0.4.2");
    ASSERT_FALSE(r);
    // Only two fragments are required here: the text must mention base64 and the .sig file, and
    // the rest of the wording is left open.
    EXPECT_NE(r.error().find("base64"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(".sig"), std::string::npos) << r.error();

    // The signature is a good one made for this package, so the refusal can come only from the key
    // argument.
    r = verify_package("bm90IGEga2V5", sign(package, "x"), package, "0.4.2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid encoding in minisign data");
}

TEST_F(Minisign, TheSignedVersionMustBeTheAnnouncedOne) {
    // The version field sits between two others, separated by tabs, so it has to be found at any
    // place in the comment.
    std::string sig = sign(package, "timestamp:1\tversion:0.4.3\tfile:pkg");
    auto r = verify_package(public_key(), sig, package, "0.4.2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "The update was signed for version 0.4.3 but the update endpoint announced version "
              "0.4.2. The endpoint response may have been tampered with to force installing a "
              "different release.");
    // The same signature passes once 0.4.3 is announced, which shows that the refusal above came
    // from the version and not from the cryptographic checks.
    EXPECT_TRUE(verify_package(public_key(), sig, package, "0.4.3"));
}

// Calls the version check directly, without keys or signatures. Build metadata counts here: +b1
// and +b2 are different versions. An empty version field is refused, whereas a comment with no
// such field is accepted.
TEST(SignedVersion, ComparedAsVersionsWhenBothParseElseAsTexts) {
    struct Case {
        const char* comment;
        const char* announced;
        bool ok;
    } cases[] = {
        {"timestamp:1\tfile:x", "0.4.2", true},  // no version field: accepted
        {"version:0.4.2", "0.4.2", true},
        {"version:v0.4.2", "0.4.2", true},  // leading v on either side
        {"file:x\tversion:0.4.2", "vv0.4.2", true},
        {"version:0.4.2", "0.4.3", false},
        {"version:0.4.2-beta.1", "0.4.2", false},  // a pre-release is another version
        {"version:0.4.2-beta.1", "0.4.2-beta.1", true},
        {"version:0.4.2+b1", "0.4.2+b2", false},
        {"version:nightly", "nightly", true},  // no semantic version: texts
        {"version:nightly", "0.4.2", false},
        {"version:", "0.4.2", false},
        {"xversion:0.4.3", "0.4.2", true},  // a field must begin with version:
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.comment) + " / " + c.announced);
        EXPECT_EQ(static_cast<bool>(check_signed_version(c.comment, c.announced)), c.ok);
    }
}

}  // namespace
