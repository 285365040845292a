#pragma once
// Temporary home folders for the apps a test starts.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace e2e {

// A fresh home for an app: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR (0700) in a temporary folder that is removed afterwards (kept when the
// environment variable E2E_KEEP is set). The configuration and data folders lie outside HOME,
// not at HOME/.config and HOME/.local/share. Several runs may share one profile, one at a time.
// When the current test has failed, the end of every log is printed as the profile goes.
class Profile {
  public:
    Profile();
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    std::filesystem::path root, home, config, data, cache, runtime, logs;
    // The variables above, as an environment.
    std::map<std::string, std::string> env() const;
    // A new pair of log files for one run of `name`.
    std::pair<std::filesystem::path, std::filesystem::path> log_files(std::string_view name);

  private:
    int runs_ = 0;
};

}  // namespace e2e
