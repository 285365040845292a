/*
 * Checks the desktop entry that starts the program at login, first as text and then as a file on
 * disk. The text functions are compared byte by byte with literal strings and read back through
 * GLib's shell parser. After that an Autostart object writes, detects and removes the real file
 * below a temporary HOME. The fixture owns the environment: it saves the variables, points HOME at
 * a fresh folder and puts them back, so a test may change them freely. The file tests build their
 * expected text with autostart_entry itself, so it is the literal table that pins the format.
 */
#include "platform/facilities/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <pwd.h>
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

// Binary mode and stream buffer iterators keep blanks and line ends, so comparisons are exact. A
// file that cannot be opened gives an empty string, not a failure.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Finds everything that is not a folder, at any depth, so a stray file left beside the entry shows
// up too. A missing root gives an empty list, because the directory iterator would throw on it.
std::vector<fs::path> files_below(const fs::path& root) {
    std::vector<fs::path> out;
    if (!fs::exists(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.push_back(e.path());
    return out;
}

// The kernel's own link to the running binary gives the expected program path without asking the
// code under test.
fs::path running_executable() {
    return fs::read_symlink("/proc/self/exe");
}

TEST(AutostartEntry, Bytes) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string exec_line;
    };
    // Traced for the path with a backslash, $HOME and a percent sign: quoting doubles the
    // backslash and puts one before the dollar, then the key file's escaping doubles each of
    // those, which leaves four before the b and two before $HOME. The percent sign is doubled
    // because a single one starts a field code in Exec.
    const Case cases[] = {
        {"/opt/plenvak/plenvak", {"--minimized"}, "Exec=\"/opt/plenvak/plenvak\" --minimized"},
        // blanks and parentheses stay inside the one quoted word
        {"/home/u/My Apps/Plenvak (1).AppImage",
         {"--minimized"},
         "Exec=\"/home/u/My Apps/Plenvak (1).AppImage\" --minimized"},
        {"/home/jürgen/Программы/plenvak",
         {"--minimized"},
         "Exec=\"/home/jürgen/Программы/plenvak\" --minimized"},
        // the quoting's backslashes are escaped once more as the key file's
        {"/tmp/a\\b/$HOME/100%",
         {"--minimized"},
         "Exec=\"/tmp/a\\\\\\\\b/\\\\$HOME/100%%\" --minimized"},
        {"/usr/bin/plenvak", {}, "Exec=\"/usr/bin/plenvak\""},
        {"/usr/bin/plenvak", {"--minimized", "--x"}, "Exec=\"/usr/bin/plenvak\" --minimized --x"},
        // an argument that is not plain is quoted as the program is
        {"/usr/bin/plenvak", {"two words", ""}, "Exec=\"/usr/bin/plenvak\" \"two words\" \"\""},
    };
    for (const auto& c : cases) {
        // The whole text is compared, so the order of the keys counts, and so does the absence of
        // a line end after Terminal=false.
        EXPECT_EQ(autostart_entry("Plenvak", c.program, c.args),
                  "[Desktop Entry]\n"
                  "Type=Application\n"
                  "Version=1.0\n"
                  "Name=Plenvak\n"
                  "Comment=Plenvak startup script\n" +
                      c.exec_line +
                      "\n"
                      "StartupNotify=false\n"
                      "Terminal=false")
            << c.program;
    }
}

// The desktop reads the Exec value back as words: the program is always the first, whole.
TEST(AutostartEntry, ExecReadsBackAsTheProgramAndItsArguments) {
    // These paths hold characters that a shell splits on or acts on. None holds a percent sign,
    // whose doubling in the Exec line a shell parser does not undo.
    const std::vector<std::string> programs = {"/home/u/My Apps/Plenvak (1).AppImage",
                                               "/tmp/it's \"quoted\"", "/tmp/$HOME/`id`/a\\b",
                                               "/tmp/a;b|c&d>e<f*g?h#i~j"};
    for (const auto& program : programs) {
        SCOPED_TRACE(program);
        const std::string exec = autostart_exec(program, {"--minimized"});
        int argc = 0;
        gchar** argv = nullptr;
        // Fatal, as is the count below: after a failed parse argv is still null, and with fewer
        // words argv[1] would be no string to compare.
        ASSERT_TRUE(g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) << exec;
        ASSERT_EQ(argc, 2) << exec;
        EXPECT_EQ(argv[0], program);
        EXPECT_STREQ(argv[1], "--minimized");
        g_strfreev(argv);
    }
}

// Runs each test with HOME in a fresh temporary folder, and puts the environment back after.
class AutostartFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : vars) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/autostart-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // One level below root_, so that a test can put other files and folders beside the home
        // without files_below(home_) counting them.
        home_ = root_ / "home";
        fs::create_directories(home_);
        setenv("HOME", home_.c_str(), 1);
        // Cleared so that values from the session running the tests cannot play into a result; a
        // test that needs one sets it itself.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("APPIMAGE");
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(vars); ++i) {
            if (saved_[i])
                setenv(vars[i], saved_[i]->c_str(), 1);
            else
                unsetenv(vars[i]);
        }
        // With an error code, a clean-up that fails does not throw a file system error out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Built from home_ and not from the Autostart object, so it can serve as the expected path,
    // and it stays the same when a test changes HOME.
    fs::path entry() const { return home_ / ".config/autostart/Plenvak.desktop"; }

    static constexpr const char* vars[] = {"HOME", "XDG_CONFIG_HOME", "APPIMAGE"};
    // Runs parallel to vars: saved_[i] is the earlier value of vars[i], or nullopt when it was
    // unset, so that it is unset again and not set to empty text.
    std::vector<std::optional<std::string>> saved_;
    fs::path root_, home_;
    // Constructed with the fixture, before SetUp sets HOME, so these tests need it to read the
    // environment at each call and not once in its constructor.
    Autostart autostart_{{"--minimized"}, "Plenvak"};
};

TEST_F(AutostartFiles, EnableTwiceLeavesOneEntryThenDisableRemovesIt) {
    ASSERT_TRUE(autostart_.is_enabled().ok());
    EXPECT_FALSE(*autostart_.is_enabled());

    ASSERT_TRUE(autostart_.enable().ok());
    const std::string first = read_all(entry());
    // The message after the check is evaluated only on failure, so a passing run does not call
    // enable() a third time here.
    ASSERT_TRUE(autostart_.enable().ok()) << autostart_.enable().error();
    EXPECT_EQ(files_below(home_), std::vector<fs::path>{entry()});
    EXPECT_EQ(read_all(entry()), first);
    EXPECT_EQ(first, autostart_entry("Plenvak", running_executable().string(), {"--minimized"}));
    EXPECT_TRUE(*autostart_.is_enabled());

    ASSERT_TRUE(autostart_.disable().ok());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(*autostart_.is_enabled());
}

// Covers two ways of having no entry: first the autostart folder itself is missing, then it exists
// but is empty.
TEST_F(AutostartFiles, DisableWithoutEntrySucceeds) {
    EXPECT_TRUE(autostart_.disable().ok());
    fs::create_directories(entry().parent_path());
    EXPECT_TRUE(autostart_.disable().ok());
    EXPECT_TRUE(files_below(home_).empty());
}

TEST_F(AutostartFiles, AnyFileAtThePathCountsAsEnabled) {
    fs::create_directories(entry().parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // is_enabled() looks.
    std::ofstream(entry()) << "not an entry";
    EXPECT_TRUE(*autostart_.is_enabled());
    // enabling replaces it with the real entry
    ASSERT_TRUE(autostart_.enable().ok());
    EXPECT_EQ(read_all(entry()),
              autostart_entry("Plenvak", running_executable().string(), {"--minimized"}));
}

TEST_F(AutostartFiles, StaysBelowHomeWhateverXdgConfigHomeSays) {
    const fs::path xdg = root_ / "xdg";
    // The folder really exists, so an entry written there by mistake would succeed and show up in
    // the listing below.
    fs::create_directories(xdg);
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    EXPECT_EQ(*autostart_.entry_path(), entry());
    ASSERT_TRUE(autostart_.enable().ok());
    EXPECT_TRUE(fs::exists(entry()));
    EXPECT_TRUE(files_below(xdg).empty());
}

// An empty HOME counts like a missing one. Only entry_path() is called here, because enable()
// would write into the real home folder of the account running the tests.
TEST_F(AutostartFiles, WithoutHomeTheUsersPasswordEntryDecides) {
    const fs::path pw = getpwuid(getuid())->pw_dir;
    unsetenv("HOME");
    EXPECT_EQ(*autostart_.entry_path(), pw / ".config/autostart/Plenvak.desktop");
    setenv("HOME", "", 1);
    EXPECT_EQ(*autostart_.entry_path(), pw / ".config/autostart/Plenvak.desktop");
}

TEST_F(AutostartFiles, TheEntryNamesTheProgramsOwnFile) {
    // An image that another image's runtime named is not this program's.
    setenv("APPIMAGE", (root_ / "Other.AppImage").c_str(), 1);
    ASSERT_TRUE(autostart_.enable().ok());
    EXPECT_EQ(read_all(entry()),
              autostart_entry("Plenvak", running_executable().string(), {"--minimized"}));
    EXPECT_EQ(read_all(entry()).find("Other.AppImage"), std::string::npos);
}

TEST(EntryProgram, TheOwnImageUnlessItsPathIsNoText) {
    const fs::path exe = "/tmp/.mount_x/usr/bin/plenvak";
    struct Case {
        std::optional<std::string> appimage;
        std::optional<fs::path> appdir;
        std::string expected;
    };
    // In the first row the executable lies inside the application folder, so the image's path is
    // taken. The last row passes that same check, but its path holds bytes that are not valid
    // UTF-8, so the executable is named instead.
    const Case cases[] = {
        {"/home/u/My Apps/Plenvak (1).AppImage", "/tmp/.mount_x",
         "/home/u/My Apps/Plenvak (1).AppImage"},
        {"/home/u/Plenvak.AppImage", std::nullopt, exe.string()},  // not its own
        {std::nullopt, std::nullopt, exe.string()},
        {"/tmp/bad-\xff\xfe.AppImage", "/tmp/.mount_x", exe.string()},  // not valid text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appimage.value_or("(unset)"));
        EXPECT_EQ(entry_program(ProgramFacts{c.appimage, c.appdir, exe}), c.expected);
    }
}

TEST_F(AutostartFiles, FileSystemErrorsAreReported) {
    // HOME names a file: no folder can be made below it
    const fs::path file = root_ / "plain-file";
    std::ofstream(file) << "x";
    setenv("HOME", file.c_str(), 1);
    auto enabled = autostart_.enable();
    ASSERT_FALSE(enabled.ok());
    // This is the system's text for ENOTDIR, which shows that the cause reaches the caller.
    EXPECT_NE(enabled.error().find("Not a directory"), std::string::npos) << enabled.error();

    // a non-empty folder in the entry's place cannot be removed
    setenv("HOME", home_.c_str(), 1);
    fs::create_directories(entry() / "inner");
    auto disabled = autostart_.disable();
    ASSERT_FALSE(disabled.ok());
    EXPECT_NE(disabled.error().find(entry().string()), std::string::npos) << disabled.error();
    // A failed disable must leave the folder's content alone, so removal may not be recursive.
    EXPECT_TRUE(fs::exists(entry() / "inner"));
}

}  // namespace
}  // namespace platform
