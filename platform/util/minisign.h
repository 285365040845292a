#pragma once
// minisign signatures: the public-key and signature files as update feeds carry them (each file
// base64-encoded as a whole), and their verification over a package.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/util/result.h"

namespace platform::minisign {

struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the package's BLAKE2b-512 hash is signed, not the package
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;  // without its "trusted comment: " prefix
    std::array<uint8_t, 64> global_signature{};
};

// The base64 text of a whole public-key file (a comment line, then the key line).
Result<PublicKey> parse_public_key(std::string_view base64_file);
// The base64 text of a whole signature file (comment, signature, trusted comment, global
// signature).
Result<Signature> parse_signature(std::string_view base64_file);

// The key id, the signature over the data and the global signature over the signature and its
// trusted comment.
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The version a package was signed for: the text after "version:" in the trusted comment's
// first tab-separated field that starts so; none when no field does.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// A signed version must be the announced one: as semantic versions when both parse (leading
// "v"s removed), else as texts. A comment without a version is accepted.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced);

// Everything above, in order: what a downloaded package must pass before it is kept.
Result<void> verify_package(std::string_view public_key_base64, std::string_view signature_base64,
                            std::string_view package, std::string_view announced_version);

}  // namespace platform::minisign
