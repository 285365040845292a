#pragma once
// Update packages for tests: signed at test time with the test build's key (Debian's minisign),
// packed as a gzip tar, described by a release manifest.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// Where the test build keeps its update key pair; empty when the build carries a real key.
std::filesystem::path updater_key_dir();
// The base64 of the public-key file, as the build carries it.
std::string updater_public_key();

// The base64 of the package's .sig file, as a feed carries it. `key_dir` holds key.sec.
std::string sign_package(std::string_view package, std::string_view trusted_comment,
                         bool legacy = false, const std::filesystem::path& key_dir = {});
// A fresh key pair in `dir` (key.pub, key.sec).
void make_key_pair(const std::filesystem::path& dir);

// A gzip-compressed tar of these files (path in the archive, bytes).
std::string gzip_tar(const std::vector<std::pair<std::string, std::string>>& files);

// The marker program that stands in for an application image.
std::filesystem::path marker_binary();

}  // namespace e2e
