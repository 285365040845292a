// minisign public keys and signatures as an update feed serves them, on any bytes: the key
// file, the signature file and the package, apart by NUL bytes. Each file is tried as the feed
// carries it (base64 of the whole file) and as it is, so that the mutations reach the lines
// inside. Parsing and checking answer a result or an error text and never crash.
#include <string>

#include "fuzz.h"
#include "platform/util/minisign.h"
#include "tests/base64.h"

namespace minisign = platform::minisign;

namespace {

void check_files(std::string_view key_text, std::string_view signature_text,
                 std::string_view package) {
    auto key = minisign::parse_public_key(key_text);
    auto signature = minisign::parse_signature(signature_text);
    if (signature) {
        (void)minisign::signed_version(signature->trusted_comment);
        (void)minisign::check_signed_version(signature->trusted_comment, "1.2.3");
    }
    if (key && signature) (void)minisign::verify(*key, *signature, package);
    auto whole = minisign::verify_package(key_text, signature_text, package, "1.2.3");
    if (whole) fuzz::check(key && signature, "only a key and a signature that parse verify");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [key_file, rest] = fuzz::split_at(fuzz::text(data, size), '\0');
    auto [signature_file, package] = fuzz::split_at(rest, '\0');
    check_files(tests::base64(key_file), tests::base64(signature_file), package);
    check_files(key_file, signature_file, package);
    return 0;
}
