/*
 * Checks how the home and config folders are found and how files are read, atomically replaced,
 * appended to and edited, using real files in a fresh folder under /tmp. Env guards the
 * environment variables, AtomicWrite owns the temporary folder, and UserFiles adds links, pipes
 * and file modes to it. Environment and umask belong to the whole process, so tests that change
 * them put them back and must not run beside others in one process. Some tests fork, because
 * temporary file names carry the writer's process id and their cleanup depends on whether that
 * process still lives.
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
    // The order of the names fixes the indexes TearDown uses: 0 is HOME, 1 is XDG_CONFIG_HOME.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            // The text is copied because a later setenv or unsetenv may invalidate the pointer
            // from getenv. An unset variable is kept apart from an empty one, so it can be unset
            // again.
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
    // The expected fallback, read from the user database and so independent of HOME. The result is
    // copied into a path because getpwuid reuses its storage.
    static fs::path password_home() { return getpwuid(getuid())->pw_dir; }

  private:
    std::vector<std::optional<std::string>> saved_;
};

// Only a value that starts with a slash is taken. Others are ignored, not resolved against the
// working folder, and "~" is not expanded: "~/conf" with HOME=/home/u gives /home/u/.config plus
// the id. HOME does not matter once XDG_CONFIG_HOME is absolute, and the user database is the last
// resort.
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
    // Both variables are set or unset for every row, so no row inherits a value from the one
    // before.
    for (const auto& c : cases) {
        set("HOME", c.home);
        set("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(app_config_dir(id), c.expected)
            << "HOME=" << (c.home ? c.home : "(unset)")
            << " XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)");
    }
}

// An empty HOME counts as unset. The repeated calls in one process also show that the answer
// follows the environment and is not remembered from the first call.
TEST_F(Env, HomeIsHomeUnlessUnsetOrEmpty) {
    set("HOME", "/some/home");
    EXPECT_EQ(home_dir(), fs::path("/some/home"));
    set("HOME", "");
    EXPECT_EQ(home_dir(), password_home());
    set("HOME", nullptr);
    EXPECT_EQ(home_dir(), password_home());
}

// Gives each test its own folder, root, and deletes it with all its content afterwards.
class AtomicWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/paths_test.XXXXXX";
        // A fatal failure in SetUp keeps the test body from running with an empty root.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    // Symbolic links are removed as links; what they point to is not followed.
    void TearDown() override { fs::remove_all(root); }

    // Reads bytes unchanged, including NUL. A file that cannot be opened reads as empty, which
    // still fails the checks here because they all expect some content.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists one level, dot files included, in no particular order, so callers that expect several
    // names sort them or pick by name.
    static std::vector<std::string> names(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
        return out;
    }

    fs::path root;
};

TEST_F(AtomicWrite, CreatesParentsAndReplacesContent) {
    const fs::path file = root / "a" / "b" / "f.json";
    // With this umask a new file gets 0666 & ~027 = 0640 and a new folder 0777 & ~027 = 0750, the
    // modes checked below.
    mode_t old = umask(027);
    auto first = write_file_atomic(file, "first, and longer than the second");
    // Shorter than the first content, so bytes left over from it would show. The explicit length
    // of 6 keeps the NUL and what follows it.
    auto second = write_file_atomic(file, std::string("sec\0nd", 6));
    // Restored before the first assertion, since a failing ASSERT returns at once and would leave
    // the umask changed for later tests.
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

    // The unnamed stream closes at the end of the statement, so the bytes are in the file before
    // the next call.
    std::ofstream(root / "file") << "in the way";
    // This failure comes earlier than the one above: a regular file stands where a parent folder
    // is needed, so the folders cannot be made.
    auto blocked = write_file_atomic(root / "file" / "sub" / "f.json", "x");
    EXPECT_FALSE(blocked.ok());
    EXPECT_EQ(read(root / "file"), "in the way");
}

// A child process saves through the writer and is killed in the middle of writing: a file size
// limit turns its write into the signal that ends it. Returns the child's id.
pid_t save_killed_midway(const fs::path& file, size_t written_before_kill) {
    pid_t child = fork();
    if (child == 0) {
        // With 4096 the child tries to save 16384 bytes. A write that crosses the limit is cut
        // short at it and the next one raises the signal, so exactly 4096 bytes reach the disk.
        rlimit no_core{0, 0}, size{written_before_kill, written_before_kill};
        // The default action of SIGXFSZ also dumps core, which is not wanted from a planned death.
        setrlimit(RLIMIT_CORE, &no_core);
        setrlimit(RLIMIT_FSIZE, &size);
        // An ignored signal stays ignored across fork; the write would then fail with an error and
        // the child would live on to clean up.
        signal(SIGXFSZ, SIG_DFL);
        (void)write_file_atomic(file, std::string(4 * written_before_kill, 'n'));
        // Reached only if the signal did not come, which the parent then reports. _exit skips the
        // exit handlers and buffered output copied from the parent.
        _exit(0);
    }
    int status = 0;
    // Waiting also reaps the child, so it no longer exists as a process when the next save meets
    // its file.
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
    // Fatal, because the next line indexes both entries.
    ASSERT_EQ(left.size(), 2u);
    std::string temp = left[0] == "f.json" ? left[1] : left[0];
    // The name is built from a dot, the target's name, the writer's process id, a further part and
    // ".tmp". The id is what lets a later save tell an abandoned file from one in use.
    EXPECT_TRUE(temp.starts_with(".f.json." + std::to_string(dead) + ".") && temp.ends_with(".tmp"))
        << temp;
    EXPECT_EQ(fs::file_size(root / temp), 4096u);
    EXPECT_EQ(read(file), "old");

    // A later save of the same target does the cleanup, though it runs in another process than the
    // one that left the file.
    ASSERT_TRUE(write_file_atomic(file, "new").ok());
    EXPECT_EQ(names(root), std::vector<std::string>{"f.json"});
    EXPECT_EQ(read(file), "new");
}

TEST_F(AtomicWrite, KeepsTemporaryFilesOfLiveWritersAndOtherFiles) {
    const fs::path file = root / "f.json";
    // A child that exits at once and is reaped supplies a process id that belonged to a real
    // process but is no longer running.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    pid_t live = fork();
    if (live == 0) {
        // Sleeps until the parent kills it, so its id stays alive during the save.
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
    // The number after the process id does not matter: all files of a dead writer for this target
    // go.
    const std::vector<std::string> removed = {
        ".f.json." + d + ".0.tmp",
        ".f.json." + d + ".12.tmp",
    };
    for (const auto& n : kept) std::ofstream(root / n) << "x";
    for (const auto& n : removed) std::ofstream(root / n) << "x";

    ASSERT_TRUE(write_file_atomic(file, "new").ok());
    // Only now may the child end; had it died before the save, its file would rightly have been
    // removed.
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);

    // Comparing the whole listing checks both directions at once: the eight kept names and the
    // target are present, and the two removed names are not.
    std::vector<std::string> expected = kept;
    expected.push_back("f.json");
    std::vector<std::string> present = names(root);
    std::sort(expected.begin(), expected.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, expected);
}

// Files as users keep them: behind symbolic links, private, or something else in their place.
class UserFiles : public AtomicWrite {
  protected:
    // stat follows links, so for a link this is the mode of the file behind it. The mask drops the
    // file type and keeps the permission and special bits.
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    void fifo(const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p; }
    // Creates missing parents and overwrites an existing file. The mode is set with chmod because
    // the one given at creation depends on the umask.
    void file(const fs::path& p, std::string_view bytes, mode_t mode = 0644) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    }
};

// The bound is inclusive: with a limit of 10, a file of 10 bytes is read and one of 11 is an
// error. What is not a regular file is refused by its type, which matters for /dev/zero, as it has
// no end that a size check could find.
TEST_F(UserFiles, ReadingTakesOnlyRegularFilesWithinTheBound) {
    file(root / "f", std::string("a\0b\n", 4));
    file(root / "at-limit", std::string(10, 'x'));
    file(root / "past-limit", std::string(11, 'x'));
    // A relative link is resolved from the folder that holds it, so this leads to root/f.
    fs::create_symlink("f", root / "link");
    fifo(root / "pipe");
    struct Case {
        const char* name;
        fs::path path;
        std::optional<std::string> bytes;  // none: an error naming the path and saying this
        std::string why;
    };
    const Case cases[] = {
        {"a file", root / "f", std::string("a\0b\n", 4), ""},
        {"through a link", root / "link", std::string("a\0b\n", 4), ""},
        {"at the bound", root / "at-limit", std::string(10, 'x'), ""},
        {"past the bound", root / "past-limit", std::nullopt, "larger than 10 bytes"},
        {"missing", root / "missing", std::nullopt, "No such file or directory"},
        {"a folder", root, std::nullopt, "not a regular file"},
        // Opened without waiting for a writer, then refused.
        {"a named pipe", root / "pipe", std::nullopt, "not a regular file"},
        {"a device", "/dev/zero", std::nullopt, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_file(c.path, 10);
        if (c.bytes) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, *c.bytes);
        } else {
            ASSERT_FALSE(r.ok());
            // The error must name the path the caller gave as well as the reason.
            EXPECT_NE(r.error().find(c.path.string()), std::string::npos) << r.error();
            EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
        }
    }
}

// The new bytes must land in the file at the end of the link chain while the saved path stays a
// link. Renaming a temporary file over the saved path itself would turn the link into a plain file
// and leave the real one old.
TEST_F(UserFiles, SavingThroughALinkReplacesTheLinkedFileAndKeepsItsMode) {
    struct Case {
        const char* name;
        std::string link;  // what the saved path links to, relative to root/dots
        fs::path target;   // the file that must hold the new bytes
        bool existing;     // the target is there before, with mode 0600
    };
    const fs::path dots = root / "dots";
    const Case cases[] = {
        {"relative link", "repo/settings.json", dots / "repo" / "settings.json", true},
        {"absolute link", (dots / "repo" / "abs.json").string(), dots / "repo" / "abs.json", true},
        {"a link to a link", "hop", dots / "repo" / "chained.json", true},
        // A link whose file is not there yet names the file to create.
        {"dangling link", "repo/new/later.json", dots / "repo" / "new" / "later.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row saves through the same app.json, so the link from the row before must go
        // before a new one can be created.
        fs::remove_all(root);
        fs::create_directories(dots / "repo");
        if (c.existing) file(c.target, "old", 0600);
        // This row needs a middle link: app.json leads to hop, and hop to repo/chained.json.
        if (std::string(c.name) == "a link to a link")
            fs::create_symlink("repo/chained.json", dots / "hop");
        const fs::path saved = dots / "app.json";
        fs::create_symlink(c.link, saved);

        auto r = write_file_atomic(saved, "new");
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(fs::is_symlink(saved));
        // The link's text is compared too, so a relative link may not come back as an absolute
        // one.
        EXPECT_EQ(fs::read_symlink(saved), fs::path(c.link));
        EXPECT_EQ(read(c.target), "new");
        // The dangling row has no earlier mode to keep; its new file takes one that depends on the
        // umask.
        if (c.existing) EXPECT_EQ(mode_of(c.target), 0600u);
        // No temporary file is left in either folder.
        for (const fs::path& dir : {dots, c.target.parent_path()})
            for (const auto& name : names(dir)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

TEST_F(UserFiles, SavingKeepsTheModeOfAPlainFile) {
    const fs::path target = root / "private.json";
    file(target, "old", 0600);
    // Under this umask a newly created file would normally get 0644, so 0600 at the end shows that
    // the old mode was carried over to the replacement.
    mode_t old = umask(022);
    auto r = write_file_atomic(target, "new");
    umask(old);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
}

// A rename over a pipe would succeed and silently replace it, so the writer has to look at the
// type first, also behind a link. Links that lead to each other end in an error and not in an
// endless walk.
TEST_F(UserFiles, SavingRefusesWhatIsNoRegularFileAndLeavesItAlone) {
    fifo(root / "pipe");
    fs::create_symlink("pipe", root / "to-pipe");
    fs::create_symlink("loop-b", root / "loop-a");
    fs::create_symlink("loop-a", root / "loop-b");
    const std::pair<fs::path, std::string> cases[] = {
        {root / "pipe", "not a regular file"},
        {root / "to-pipe", "not a regular file"},
        {root / "loop-a", "Too many levels of symbolic links"},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path.string());
        auto r = write_file_atomic(path, "x");
        ASSERT_FALSE(r.ok());
        // For a link this is the path that was asked for, not the pipe it leads to.
        EXPECT_NE(r.error().find(path.string()), std::string::npos) << r.error();
        EXPECT_NE(r.error().find(why), std::string::npos) << r.error();
    }
    EXPECT_TRUE(fs::is_fifo(root / "pipe"));
    EXPECT_TRUE(fs::is_symlink(root / "to-pipe"));
    // The listing holds just the four entries made above, so a refused save leaves no temporary
    // file either.
    std::vector<std::string> present = names(root), expected = {"loop-a", "loop-b", "pipe",
                                                                 "to-pipe"};
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, expected);
}

// The size is checked before appending, and only a file already past the bound starts again. With
// a bound of 10, the 11 bytes are dropped and "line\n" makes 5, "1234\n" makes 10, and "z\n" is
// still added to give 12. The link and the 0600 mode survive the restart.
TEST_F(UserFiles, AppendingStartsAnOversizedFileAgainInPlace) {
    const fs::path repo = root / "repo" / "log";
    file(repo, std::string(11, 'x'), 0600);
    const fs::path log = root / "log";
    fs::create_symlink(repo, log);

    // The first call creates the missing file and the second adds to it, 4 and then 8 bytes, both
    // within the bound.
    ASSERT_TRUE(append_file(root / "fresh", "one\n", 10).ok());
    ASSERT_TRUE(append_file(root / "fresh", "two\n", 10).ok());
    EXPECT_EQ(read(root / "fresh"), "one\ntwo\n");

    auto r = append_file(log, "line\n", 10);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fs::is_symlink(log));
    EXPECT_EQ(read(repo), "line\n");
    EXPECT_EQ(mode_of(repo), 0600u);
    // At the bound it stays.
    ASSERT_TRUE(append_file(log, "1234\n", 10).ok());
    ASSERT_TRUE(append_file(log, "z\n", 10).ok());
    EXPECT_EQ(read(repo), "line\n1234\nz\n");

    fifo(root / "pipe");
    // A pipe and a folder are both refused, with the path in the error.
    for (const fs::path& other : {root / "pipe", root / "repo"}) {
        auto refused = append_file(other, "x\n", 10);
        ASSERT_FALSE(refused.ok()) << other;
        EXPECT_NE(refused.error().find(other.string()), std::string::npos) << refused.error();
    }
    EXPECT_TRUE(fs::is_fifo(root / "pipe"));
}

TEST_F(UserFiles, AToolThatReplacesALinkedFileLeavesTheLinkAndTheLinkedFileChanged) {
    const fs::path target = root / "repo" / "list";
    const fs::path path = root / "list";
    // What desktop tools do: write a new file beside the old and rename it over the path.
    auto replace_with = [&](std::string bytes) {
        // bytes is copied because it is a parameter of the outer lambda and is gone when the
        // returned one runs; path outlives both and can be held by reference.
        return [&path, bytes]() -> Result<void> {
            std::ofstream(path.string() + ".new") << bytes;
            fs::rename(path.string() + ".new", path);
            return {};
        };
    };
    struct Case {
        const char* name;
        bool linked;
    };
    for (const Case& c : {Case{"linked", true}, Case{"plain", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        // The target exists in the plain case as well, to show that it stays "old" when nothing
        // links to it.
        file(target, "old", 0600);
        if (c.linked)
            fs::create_symlink("repo/list", path);
        else
            file(path, "old", 0600);
        // In the linked case the tool's rename puts a plain file where the link was. Afterwards
        // the link must be back and the new bytes must be in the linked file with its old mode. In
        // the plain case the tool's result simply stays.
        auto r = edit_through_link(path, 1024, replace_with("new"));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(fs::is_symlink(path), c.linked);
        EXPECT_EQ(read(path), "new");
        EXPECT_EQ(read(target), c.linked ? "new" : "old");
        if (c.linked) EXPECT_EQ(mode_of(target), 0600u);
        // Anything left over in root, such as a ".new" file or a temporary copy, would show up in
        // this listing.
        std::vector<std::string> present = names(root), expected = {"list", "repo"};
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, expected);
    }

    // A tool that fails is answered with its error, and the link is not touched.
    fs::remove_all(root);
    file(target, "old", 0600);
    fs::create_symlink("repo/list", path);
    auto failed = edit_through_link(path, 1024, [] { return Result<void>(err("tool failed")); });
    ASSERT_FALSE(failed.ok());
    // The tool's message is passed on unchanged, with no path added as the other functions do.
    EXPECT_EQ(failed.error(), "tool failed");
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(read(target), "old");
}

}  // namespace
}  // namespace platform
