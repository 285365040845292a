/*
 * Loads a small shared object from bytes in memory and calls into it, then feeds the loader images
 * that must fail. Both tests share one runtime folder, set up before the first of them, and check
 * that it is empty after every load, whether the load worked or not.
 */
#include "platform/launch/embedded_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The runtime folder, where a load that cannot use a memory file leaves its file for a moment.
class EmbeddedModule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        runtime_ = fs::temp_directory_path() / ("embedded-module-" + std::to_string(getpid()));
        fs::create_directories(runtime_);
        // Set before any test runs, so that a file the loader puts in the runtime folder lands
        // where runtime_empty() looks.
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(runtime_); }
    static bool runtime_empty() { return fs::is_empty(runtime_); }
    static inline fs::path runtime_;
};

TEST_F(EmbeddedModule, AWholeSharedObjectIsLoadedAndItsCodeRuns) {
    const auto image = read_all(TINY_MODULE);
    // Shows that the module was really read, and that it is longer than the 64-byte header the
    // next test cuts from it.
    ASSERT_GT(image.size(), 64u);
    auto handle = platform::open_embedded_module(image, "tiny-module");
    ASSERT_TRUE(handle) << handle.error();
    auto* answer = reinterpret_cast<int (*)()>(dlsym(*handle, "tiny_module_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(runtime_empty());
}

TEST_F(EmbeddedModule, AnImageThatIsNoSharedObjectIsRefusedAndLeavesNoFile) {
    auto image = read_all(TINY_MODULE);
    // Three ways to be wrong: no bytes at all, a full page without the ELF magic, and a valid
    // start with everything after it gone.
    const std::vector<std::vector<unsigned char>> bad = {
        {},
        std::vector<unsigned char>(4096, 0),
        std::vector<unsigned char>(image.begin(), image.begin() + 64),  // the header alone
    };
    for (const auto& b : bad) {
        auto handle = platform::open_embedded_module(b, "not-a-module");
        ASSERT_FALSE(handle) << b.size() << " bytes loaded";
        // Both ways were tried, and the message tells what each found.
        EXPECT_EQ(handle.error().rfind("cannot load not-a-module: ", 0), 0u) << handle.error();
        // The "; " separates the two findings, so its absence would mean that only one attempt was
        // reported.
        EXPECT_NE(handle.error().find("; "), std::string::npos) << handle.error();
        EXPECT_TRUE(runtime_empty()) << b.size() << " bytes";
    }
}

}  // namespace
