/*
 * Checks where the configuration and home folders are looked for, and that a save either replaces
 * its file whole or leaves the old one as it was. The folder tests change HOME and
 * XDG_CONFIG_HOME, which belong to the whole process, so their fixture stores both values first
 * and restores them afterwards. The save tests each work in a fresh folder under /tmp and judge a
 * save by the bytes, permissions and names left there. Two of them fork children, because a
 * leftover temporary file may be removed only if the process whose id it carries is gone.
 */
#include "platform/util/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
            // The value is copied because later setenv calls may invalidate the pointer from
            // getenv. An unset variable is kept as nullopt, apart from one set to an empty text,
            // so that each is restored as it was.
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        set("HOME", saved_[0] ? saved_[0]->c_str() : nullptr);
        set("XDG_CONFIG_HOME", saved_[1] ? saved_[1]->c_str() : nullptr);
    }
    // nullptr removes the variable, while "" leaves it set but empty. The cases below need both
    // states.
    static void set(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Read from the user database, which does not depend on HOME, so it gives the expected folder
    // when HOME is unset or empty.
    static fs::path password_home() { return getpwuid(getuid())->pw_dir; }

  private:
    // Filled in the order HOME, XDG_CONFIG_HOME; TearDown reads the values back by these
    // positions.
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(Env, ConfigDirFollowsXdgConfigHomeOnlyWhenAbsolute) {
    struct Case {
        const char* home;
        const char* xdg;
        std::optional<fs::path> expected;
    };
    const fs::path pw = password_home();
    // A leading ~ is expanded by shells, not by the file system, so "~/conf" is a relative path
    // like the two before it and is ignored. An empty XDG_CONFIG_HOME counts as unset.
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
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/paths_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists one level only, names with a leading dot included, so leftover temporary files show
    // up. The order is unspecified: callers with several names must sort them or accept either
    // order.
    static std::vector<std::string> names(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        return out;
    }

    fs::path root;
};

TEST_F(AtomicWrite, CreatesParentsAndReplacesContent) {
    const fs::path file = root / "a" / "b" / "f.json";
    // With mask 027 a file asked for with 0666 gets 0640 and a folder asked for with 0777 gets
    // 0750. The mask is process-wide, so it is put back before the first ASSERT, which could leave
    // the test early.
    mode_t old = umask(027);
    auto first = write_file_atomic(file, "first, and longer than the second");
    // The second text is shorter, so bytes left over from the first would show, and its explicit
    // length of 6 keeps the zero byte in the middle.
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

    // A regular file stands where a parent folder is needed, so the save fails before there is a
    // place for its temporary file.
    std::ofstream(root / "file") << "in the way";
    auto blocked = write_file_atomic(root / "file" / "sub" / "f.json", "x");
    EXPECT_FALSE(blocked.ok());
    EXPECT_EQ(read(root / "file"), "in the way");
}

// A child process saves through the writer and is killed in the middle of writing: a file size
// limit turns its write into the signal that ends it. Returns the child's id.
pid_t save_killed_midway(const fs::path& file, size_t written_before_kill) {
    pid_t child = fork();
    if (child == 0) {
        // With a limit of 4096 the child tries to save 16384 bytes: the first 4096 fit, and
        // writing beyond them raises SIGXFSZ.
        rlimit no_core{0, 0}, size{written_before_kill, written_before_kill};
        // The default action of SIGXFSZ also dumps core, which would leave a stray file behind.
        setrlimit(RLIMIT_CORE, &no_core);
        setrlimit(RLIMIT_FSIZE, &size);
        // A child inherits ignored signals, and with SIGXFSZ ignored the write would merely fail
        // instead of ending the process.
        signal(SIGXFSZ, SIG_DFL);
        (void)write_file_atomic(file, std::string(4 * written_before_kill, 'n'));
        // Reached only if the signal did not come; the parent then sees a normal exit and reports
        // it. _exit skips the exit handlers and buffered output copied from the parent.
        _exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then its id would still belong to a zombie process and
    // could pass for a live writer.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    return child;
}

TEST_F(AtomicWrite, NextSaveRemovesWhatAKilledSaveLeftBehind) {
    const fs::path file = root / "f.json";
    ASSERT_TRUE(write_file_atomic(file, "old").ok());
    pid_t dead = save_killed_midway(file, 4096);

    // The killed save left its partial temporary file beside the untouched target.
    std::vector<std::string> left = names(root);
    ASSERT_EQ(left.size(), 2u);
    std::string temp = left[0] == "f.json" ? left[1] : left[0];
    EXPECT_TRUE(temp.starts_with(".f.json." + std::to_string(dead) + ".") && temp.ends_with(".tmp"))
        << temp;
    // The partial file holds exactly the bytes allowed by the limit, which proves that the child
    // died while writing and not before or after.
    EXPECT_EQ(fs::file_size(root / temp), 4096u);
    EXPECT_EQ(read(file), "old");

    ASSERT_TRUE(write_file_atomic(file, "new").ok());
    EXPECT_EQ(names(root), std::vector<std::string>{"f.json"});
    EXPECT_EQ(read(file), "new");
}

TEST_F(AtomicWrite, KeepsTemporaryFilesOfLiveWritersAndOtherFiles) {
    const fs::path file = root / "f.json";
    // This child exits at once and is reaped, which yields an id that belonged to a real process
    // but no longer does.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    pid_t live = fork();
    if (live == 0) {
        // Sleeps until the parent's SIGKILL, so its id stays in use during the save.
        pause();
        _exit(0);
    }
    const std::string d = std::to_string(dead), l = std::to_string(live),
                      self = std::to_string(getpid());
    const std::vector<std::string> kept = {
        ".f.json." + l + ".0.tmp",      // a save in progress in another process
        ".f.json." + self + ".7.tmp",   // one on another thread of this process
        ".other.json." + d + ".0.tmp",  // another target's
        ".f.json.tmp",                  // names the writer does not make
        ".f.json." + d + ".tmp",
        ".f.json.x" + d + ".0.tmp",
        ".f.json." + d + ".0.tmp.bak",
        "f.json." + d + ".0.tmp",
    };
    // The last number does not matter: once the process is gone, every file of this target with
    // its id goes.
    const std::vector<std::string> removed = {
        ".f.json." + d + ".0.tmp",
        ".f.json." + d + ".12.tmp",
    };
    for (const auto& n : kept) std::ofstream(root / n) << "x";
    for (const auto& n : removed) std::ofstream(root / n) << "x";

    ASSERT_TRUE(write_file_atomic(file, "new").ok());
    // Must come after the save, or the live writer's file would rightly count as a leftover.
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);

    std::vector<std::string> expected = kept;
    expected.push_back("f.json");
    std::vector<std::string> present = names(root);
    std::sort(expected.begin(), expected.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, expected);
}

TEST_F(AtomicWrite, ReadFileGivesTheBytesOrAnError) {
    std::ofstream(root / "f", std::ios::binary) << std::string("a\0b\n", 4);
    auto r = read_file(root / "f");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, std::string("a\0b\n", 4));
    EXPECT_FALSE(read_file(root / "missing").ok());
    // Opening a folder for reading can succeed on Linux and only the read then fails, so both
    // steps need their error checked.
    EXPECT_FALSE(read_file(root).ok());  // a folder
}

}  // namespace
}  // namespace platform
