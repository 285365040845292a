/*
 * Checks a downloaded package against a minisign public key and signature. verify_package drives
 * the whole path: both base64 texts become fixed-size structs, verify tests them against the
 * package bytes, and the signed version is then compared with the announced one. Each input is
 * decoded twice, first the file as a whole and then the base64 lines inside it. The first failing
 * step ends the run with its own error text. Parsing fixes every length up front, so verify works
 * on arrays and checks no sizes itself.
 */
#include "platform/util/minisign.h"

#include <sodium.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/util/semver.h"

namespace platform::minisign {

namespace {

constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view untrusted_prefix = "untrusted comment:";
// Ends in a space because parse_signature cuts off exactly this many characters, and what remains
// must be the signed text.
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The static makes sodium_init run once, even with several threads calling; it returns 0 or 1 on
// success and -1 on failure.
void ensure_sodium() {
    static const int ready = sodium_init();
    if (ready < 0) {
        std::abort();  // no usable random source: nothing cryptographic can run
    }
}

// Strict standard base64 (padding required); line breaks are skipped.
std::optional<std::string> decode_base64(std::string_view text) {
    ensure_sodium();
    // Four characters give three bytes, and the extra 3 covers the remainder lost in the division:
    // 10 characters reserve 10 / 4 * 3 + 3 = 9 bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium stops at the first character it can't use and may still report
    // success, so the end must also be compared with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), "\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// The lines are views into text, so the caller must keep the decoded string alive. Empty lines in
// the middle are kept, which holds the line positions; a final newline adds none, so "a\nb\n"
// gives two.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Must come before the step below: npos + 1 wraps to 0, which would remove nothing and
        // loop forever.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Reads N bytes without a length check; callers compare the decoded size first.
template <size_t N>
void copy_into(std::array<uint8_t, N>& out, std::string_view bytes) {
    for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(bytes[i]);
}

std::string_view strip_v(std::string_view s) {
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    return s;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
    auto file = decode_base64(trim(base64_file));
    if (!file) return err(std::string(invalid_encoding));
    auto lines = split_lines(*file);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        return err(std::string(invalid_encoding));
    }
    auto raw = decode_base64(trim(lines[1]));
    // Algorithm, key id and key: 42 bytes in all, read below at offsets 0, 2 and 10.
    if (!raw || raw->size() != 2 + 8 + 32) return err(std::string(invalid_encoding));
    if (raw->substr(0, 2) != "Ed") {
        return err("This signature algorithm is not supported by this implementation");
    }
    PublicKey key;
    copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(key.key, std::string_view(*raw).substr(10, 32));
    return key;
}

Result<Signature> parse_signature(std::string_view base64_file) {
    auto file = decode_base64(trim(base64_file));
    if (!file) {
        return err(
            "The signature could not be decoded as base64: it must be the contents of the "
            "package's .sig signature file, given as a string");
    }
    auto lines = split_lines(*file);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return err(std::string(invalid_encoding));
    }
    auto raw = decode_base64(trim(lines[1]));
    if (!raw || raw->size() != 2 + 8 + 64) return err(std::string(invalid_encoding));
    auto global = decode_base64(trim(lines[3]));
    if (!global || global->size() != 64) return err(std::string(invalid_encoding));
    Signature sig;
    std::string_view algorithm = std::string_view(*raw).substr(0, 2);
    // "Ed" leaves prehashed at false, so verify then uses the package bytes themselves.
    if (algorithm == "ED") {
        sig.prehashed = true;
    } else if (algorithm != "Ed") {
        return err("Unexpected signature algorithm");
    }
    copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
    // Not trimmed, unlike the base64 lines: verify signs over these exact bytes, and a lost space
    // would make the global signature fail.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(sig.global_signature, *global);
    return sig;
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
    ensure_sodium();
    if (key.key_id != sig.key_id) {
        return err("The signature was created with a different key than the one provided");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    unsigned long long size = data.size();
    // Declared outside the branch because bytes may point into it until the signature check below.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    if (sig.prehashed) {
        crypto_generichash(hash.data(), hash.size(), bytes, size, nullptr, 0);
        bytes = hash.data();
        size = hash.size();
    }
    if (crypto_sign_verify_detached(sig.signature.data(), bytes, size, key.key.data()) != 0) {
        return err("The signature verification failed");
    }
    // The message is the 64 raw signature bytes followed by the comment, so a 20-character comment
    // gives 84 bytes. This ties the comment to this one signature.
    std::string global_message(sig.signature.begin(), sig.signature.end());
    global_message += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global_message.data()),
                                    global_message.size(), key.key.data()) != 0) {
        return err("The signature verification failed");
    }
    return {};
}

// For "timestamp:1\tversion:1.2.0" the first pass drops "timestamp:1" and its tab, and the second
// returns "1.2.0". A bare "version:" gives an empty string, not none.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view field = "version:";
    while (true) {
        size_t tab = trusted_comment.find('\t');
        std::string_view part = trusted_comment.substr(0, tab);
        if (part.starts_with(field)) return std::string(part.substr(field.size()));
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced) {
    auto signed_text = signed_version(trusted_comment);
    if (!signed_text) return {};
    std::string_view a = strip_v(*signed_text);
    std::string_view b = strip_v(announced);
    auto sa = parse_semver(a);
    auto sb = parse_semver(b);
    // Semantic version precedence ignores build metadata, so it is compared separately: 1.2.0+a
    // and 1.2.0+b differ. If only one side parses, the texts are compared.
    bool same = sa && sb ? compare(*sa, *sb) == 0 && sa->build == sb->build : a == b;
    if (same) return {};
    return err("The update was signed for version " + std::string(a) +
               " but the update endpoint announced version " + std::string(b) +
               ". The endpoint response may have been tampered with to force installing a "
               "different release.");
}

Result<void> verify_package(std::string_view public_key_base64, std::string_view signature_base64,
                            std::string_view package, std::string_view announced_version) {
    auto key = parse_public_key(public_key_base64);
    if (!key) return err(key.error());
    auto sig = parse_signature(signature_base64);
    if (!sig) return err(sig.error());
    // Has to precede the version check, since the comment holding the version is proven only by
    // the global signature.
    if (auto ok = verify(*key, *sig, package); !ok) return ok;
    return check_signed_version(sig->trusted_comment, announced_version);
}

}  // namespace platform::minisign
