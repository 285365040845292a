#pragma once
// The self-update facility's exchange with the update server: the release manifest from the
// feed, the version comparison, and the package's download with its signature check.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/facilities/updater_limits.h"
#include "platform/util/result.h"
#include "platform/util/semver.h"

typedef struct _GTlsCertificate GTlsCertificate;

namespace platform {

struct FeedOptions {
    std::vector<std::string> endpoints;  // https addresses of the release manifest
    std::string pubkey;                  // base64 of a minisign public-key file
    std::vector<std::string> platform_keys;
    // A local test service's certificate, accepted for these hosts only (none: null), each
    // connection judged by its own host; it stays owned by the caller.
    GTlsCertificate* trusted_certificate = nullptr;
    std::vector<std::string> trusted_hosts;
    // Bodies larger than these are refused rather than held in memory. A redirect's body is
    // read past only up to its limit; an error answer's body is never read.
    size_t max_package_bytes = size_t{1} << 30;
    size_t max_manifest_bytes = size_t{1} << 20;
    size_t max_redirect_body_bytes = size_t{64} << 10;
    // Redirects are followed hop by hop, each hop https, at most this many.
    int max_redirects = 5;
    // The whole of one manifest request, its redirects included.
    std::chrono::milliseconds manifest_deadline{30000};
    // The download may take as long as it needs while it keeps moving.
    StallRule download_stall{1024, std::chrono::milliseconds(30000)};
};

// An update a check found.
struct Update {
    std::string version;  // the parsed version written back, without a leading "v"
    std::string current_version;
    std::string url;
    std::string signature;
    std::filesystem::path target;  // the file that installing replaces
};

// The user-agent text of every request the facility sends.
extern const char* const updater_user_agent;

// Asks each endpoint in turn; none when the feed offers nothing newer than `current`.
Result<std::optional<Update>> check_feed(const FeedOptions& options, const Semver& current,
                                         const std::filesystem::path& target);

// The whole package, once its signature holds.
Result<std::string> download_package(const FeedOptions& options, const Update& update);

// "Download request failed with status: 404 Not Found"
std::string download_status_error(unsigned status);

}  // namespace platform
