#pragma once
// The embedded pages and how requests of the local scheme find them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class App;

// The pages the program carries, by path key ("/index.html").
class AssetStore {
  public:
    virtual ~AssetStore() = default;
    virtual void setup(App& app) {}
    // Plain bytes, decompressed anew; none when missing or undecodable.
    virtual std::optional<std::string> get(std::string_view key) const = 0;
    // Every (key, stored bytes) pair, the bytes as stored.
    virtual std::vector<std::pair<std::string_view, std::span<const uint8_t>>> iter() const = 0;
    virtual std::vector<std::string> csp_hashes(std::string_view key) const = 0;
};

// One stored page: its key and its brotli stream.
struct EmbeddedAsset {
    std::string_view key;
    std::span<const uint8_t> brotli;
};

// A store over a static table of brotli streams.
class EmbeddedAssets final : public AssetStore {
  public:
    explicit EmbeddedAssets(std::span<const EmbeddedAsset> table) : table_(table) {}
    std::optional<std::string> get(std::string_view key) const override;
    std::vector<std::pair<std::string_view, std::span<const uint8_t>>> iter() const override;
    std::vector<std::string> csp_hashes(std::string_view key) const override { return {}; }

  private:
    std::span<const EmbeddedAsset> table_;
};

// The origin under which the local scheme serves the pages.
inline constexpr std::string_view local_origin = "shell://localhost";

struct AssetResponse {
    std::string body;
    std::string mime;
};

// Answers one request of the local scheme by its URL text; none only when no candidate exists.
std::optional<AssetResponse> serve_asset(const AssetStore& store, std::string_view url);

}  // namespace platform
