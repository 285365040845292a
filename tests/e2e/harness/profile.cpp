/*
 * Builds a fresh folder tree for the apps of a test, hands its paths out as environment variables
 * and log names, and removes it at the end. The destructor reports the logs of a failed test
 * before it deletes or keeps the tree.
 */
#include "harness/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// The last `limit` bytes of a file.
std::string tail(const std::filesystem::path& file, size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // For 5000 bytes and a limit of 4000, this gives "..." and the last 4000 bytes.
    return all.size() <= limit ? all : "..." + all.substr(all.size() - limit);
}

}  // namespace

Profile::Profile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plenvak-e2e-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    home = root / "home";
    // Away from their default places under HOME: a program that ignored the variables and
    // went by HOME alone would miss every file a test puts there or looks for.
    config = root / "xdg-config";
    data = root / "xdg-data";
    cache = home / ".cache";
    runtime = root / "runtime";
    logs = root / "logs";
    for (auto& dir : {home, config, data, cache, runtime, logs})
        std::filesystem::create_directories(dir);
    // create_directories leaves the mode to the umask, while a runtime folder must be open to its
    // owner alone.
    chmod(runtime.c_str(), 0700);
}

Profile::~Profile() {
    if (::testing::Test::HasFailure()) {
        std::error_code ignored;
        for (auto& entry : std::filesystem::directory_iterator(logs, ignored)) {
            std::string text = tail(entry.path(), 4000);
            if (!text.empty())
                std::cerr << "---- " << entry.path().filename().string() << "\n" << text << "\n";
        }
    }
    // Being set is enough, even to an empty value.
    if (getenv("E2E_KEEP")) {
        std::cerr << "e2e: kept " << root << "\n";
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::map<std::string, std::string> Profile::env() const {
    return {{"HOME", home},
            {"XDG_CONFIG_HOME", config},
            {"XDG_DATA_HOME", data},
            {"XDG_CACHE_HOME", cache},
            {"XDG_RUNTIME_DIR", runtime}};
}

std::pair<std::filesystem::path, std::filesystem::path> Profile::log_files(std::string_view name) {
    // The count is shared by all names: "app-1" may be followed by "host-2".
    std::string base = std::string(name) + "-" + std::to_string(++runs_);
    return {logs / (base + ".out"), logs / (base + ".err")};
}

}  // namespace e2e
