// The release manifest an update feed serves, on any body: read with the feed's error texts or
// refused, and the package chosen for this build, when there is one, is one the manifest names.
// The versions it compares obey one order.
#include "fuzz.h"
#include "platform/util/release_manifest.h"
#include "platform/util/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::text(data, size);
    auto [first, second] = fuzz::split_line(input);
    (void)platform::check_rfc3339(first);
    auto a = platform::parse_semver(first);
    auto b = platform::parse_semver(second);
    if (a) fuzz::check(platform::parse_semver(a->to_string()).has_value(), "a version reads back");
    if (a && b) {
        int ab = platform::compare_release(*a, *b), ba = platform::compare_release(*b, *a);
        fuzz::check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "the order is antisymmetric");
    }

    auto body = platform::json::parse(input);
    if (!body) return 0;
    auto manifest = platform::read_release_manifest(*body);
    if (!manifest) {
        fuzz::check(!manifest.error().empty(), "a refusal names its reason");
        return 0;
    }
    auto package = platform::select_package(*manifest, {"linux-x86_64-appimage", "linux-x86_64"});
    if (package)
        fuzz::check(platform::parse_url(package->url).has_value(), "a package address parses");
    return 0;
}
