#pragma once
// Records what an app opens with the desktop's default handler: a handler entry in the app's
// XDG_DATA_HOME/applications, chosen in its XDG_CONFIG_HOME/mimeapps.list for the schemes
// given, whose program appends every address it is handed to a log.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/profile.h"

namespace e2e {

class UrlRecorder {
  public:
    // Installs the handler for these schemes (x-scheme-handler/SCHEME), keeping what
    // mimeapps.list already says for other types. Set it up before the app starts.
    UrlRecorder(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                std::vector<std::string> schemes = {"http", "https", "mailto"});
    // The same, in the profile's folders.
    explicit UrlRecorder(const Profile& profile,
                         std::vector<std::string> schemes = {"http", "https", "mailto"});

    // The addresses opened so far, in order.
    std::vector<std::string> opened() const;
    // The addresses opened once at least `count` were, waiting at most `timeout`; fewer when
    // they do not come in time.
    std::vector<std::string> wait_opened(
        size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The handler entry's file name ("e2e-url-recorder.desktop") and its log.
    static constexpr const char* entry_name = "e2e-url-recorder.desktop";
    const std::filesystem::path& log() const { return log_; }

  private:
    std::filesystem::path log_;
};

}  // namespace e2e
