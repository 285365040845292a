#include "platform/util/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view id = "com.example.app";

// Sets HOME and XDG_CONFIG_HOME for one test (nullptr: unset) and puts them back after it.
class Env : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        set("HOME", saved_[0] ? saved_[0]->c_str() : nullptr);
        set("XDG_CONFIG_HOME", saved_[1] ? saved_[1]->c_str() : nullptr);
    }
    static void set(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    static fs::path password_home() { return getpwuid(getuid())->pw_dir; }

  private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(Env, ConfigDirFollowsXdgConfigHomeOnlyWhenAbsolute) {
    struct Case {
        const char* home;
        const char* xdg;
        std::optional<fs::path> expected;
    };
    const fs::path pw = password_home();
    const Case cases[] = {
        {"/home/u", "/xdg/conf", fs::path("/xdg/conf") / id},
        {"/home/u", "/", fs::path("/") / id},
        {"/home/u", "relative/conf", fs::path("/home/u/.config") / id},
        {"/home/u", "./conf", fs::path("/home/u/.config") / id},
        {"/home/u", "~/conf", fs::path("/home/u/.config") / id},
        {"/home/u", "", fs::path("/home/u/.config") / id},
        {"/home/u", nullptr, fs::path("/home/u/.config") / id},
        {"", "/xdg/conf", fs::path("/xdg/conf") / id},
        {"", nullptr, pw / ".config" / id},
        {nullptr, "relative", pw / ".config" / id},
    };
    for (const auto& c : cases) {
        set("HOME", c.home);
        set("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(app_config_dir(id), c.expected)
            << "HOME=" << (c.home ? c.home : "(unset)")
            << " XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(Env, HomeIsHomeUnlessUnsetOrEmpty) {
    set("HOME", "/some/home");
    EXPECT_EQ(home_dir(), fs::path("/some/home"));
    set("HOME", "");
    EXPECT_EQ(home_dir(), password_home());
    set("HOME", nullptr);
    EXPECT_EQ(home_dir(), password_home());
}

class AtomicWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/paths_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::vector<std::string> names(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        return out;
    }

    fs::path root;
};

TEST_F(AtomicWrite, CreatesParentsAndReplacesContent) {
    const fs::path file = root / "a" / "b" / "f.json";
    mode_t old = umask(027);
    auto first = write_file_atomic(file, "first, and longer than the second");
    auto second = write_file_atomic(file, std::string("sec\0nd", 6));
    umask(old);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(read(file), std::string("sec\0nd", 6));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(fs::status(root / "a" / "b").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_EQ(names(file.parent_path()), std::vector<std::string>{"f.json"});
}

TEST_F(AtomicWrite, FailureIsReportedAndLeavesNoTemporaryFile) {
    const fs::path target = root / "taken";
    fs::create_directories(target / "inside");  // a non-empty folder cannot be renamed over
    auto r = write_file_atomic(target, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(target.string()), std::string::npos) << r.error();
    EXPECT_EQ(names(root), std::vector<std::string>{"taken"});

    std::ofstream(root / "file") << "in the way";
    auto blocked = write_file_atomic(root / "file" / "sub" / "f.json", "x");
    EXPECT_FALSE(blocked.ok());
    EXPECT_EQ(read(root / "file"), "in the way");
}

TEST_F(AtomicWrite, ReadFileGivesTheBytesOrAnError) {
    std::ofstream(root / "f", std::ios::binary) << std::string("a\0b\n", 4);
    auto r = read_file(root / "f");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, std::string("a\0b\n", 4));
    EXPECT_FALSE(read_file(root / "missing").ok());
    EXPECT_FALSE(read_file(root).ok());  // a folder
}

}  // namespace
}  // namespace platform
