#pragma once
// The release manifest an update feed serves, and the choice of the package for this build.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/util/json.h"
#include "platform/util/result.h"
#include "platform/util/semver.h"

namespace platform {

struct ReleasePackage {
    std::string url;  // the serialised URL
    std::string signature;
};

struct ReleaseManifest {
    Semver version;  // leading "v"s removed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // Platform key -> package, in document order; none when the manifest has no "platforms".
    std::optional<std::vector<std::pair<std::string, ReleasePackage>>> platforms;
    // The package for every platform when "platforms" is absent.
    std::optional<ReleasePackage> package;
};

// Reads a parsed JSON body as a manifest, with the feed's error texts.
Result<ReleaseManifest> read_release_manifest(const json::Value& body);

// Whether the text is an RFC 3339 date and time; the error names what is wrong.
Result<void> check_rfc3339(std::string_view text);

// The package of the first key that "platforms" holds, or the top-level package.
Result<ReleasePackage> select_package(const ReleaseManifest& manifest,
                                      const std::vector<std::string>& platform_keys);

// The order in which feeds offer versions: semantic precedence, then build metadata.
int compare_release(const Semver& a, const Semver& b);

}  // namespace platform
