#include "settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plenvak {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Settings and outside the unnamed one. Without it a failed comparison would not show the
// fields in readable form.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{" << s.closeToTray << ", " << s.pttEnabled << ", \"" << s.pttKey << "\"}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Also the expected result for a refused text. The cases below show its values to be true, false
// and Backquote.
const Settings defaults{};

TEST(SettingsParse, FileTexts) {
    struct Case {
        std::string text;
        Settings expected;
    };
    // Many refused cases carry a good value that differs from its default, such as KeyF, to tell a
    // full reset from a partial read. The s suffix keeps the NUL byte in the text; a plain literal
    // would end there and leave a valid object.
    const Case cases[] = {
        // valid objects; what they leave out takes its default
        {R"({"closeToTray":false,"pttEnabled":true,"pttKey":"KeyF"})", {false, true, "KeyF"}},
        {R"({"pttKey":"F1"})", {true, false, "F1"}},
        {R"({"pttEnabled":true})", {true, true, "Backquote"}},
        {"{}", defaults},
        {R"({"pttKey":""})", {true, false, ""}},
        {R"({"pttKey":"Ctrl+Shift+Space","closeToTray":false})",
         {false, false, "Ctrl+Shift+Space"}},
        {R"({"x":[1,{"y":[]}],"closeToTray":false,"z":{"pttKey":1},"w":null})",
         {false, false, "Backquote"}},
        {" \t\r\n{\"pttKey\":\"KeyF\"}\n\r\t ", {true, false, "KeyF"}},
        {R"({"ptt\u004bey":"KeyF"})", {true, false, "KeyF"}},
        // valid arrays, in field order; a short one keeps the trailing defaults
        {R"([false,true,"KeyF"])", {false, true, "KeyF"}},
        {R"([false,true])", {false, true, "Backquote"}},
        {"[false]", {false, false, "Backquote"}},
        {"[]", defaults},
        // invalid: all three fields take their defaults, also those that were fine
        {R"({"pttKey":"KeyF","closeToTray":false,"closeToTray":false})", defaults},
        {R"({"pttKey":"KeyF","closeToTray":null})", defaults},
        {R"({"pttKey":"KeyF","closeToTray":1})", defaults},
        {R"({"pttKey":"KeyF","pttEnabled":"true"})", defaults},
        {R"({"closeToTray":false,"pttKey":5})", defaults},
        {R"({"closeToTray":false,"pttKey":["KeyF"]})", defaults},
        {R"([false,true,"KeyF",1])", defaults},
        {R"([false,"true"])", defaults},
        {R"({"PttKey":"KeyF"})", defaults},  // keys are case-sensitive: skipped
        {R"({"pttKey":"KeyF"} x)", defaults},
        {R"({"pttKey":"KeyF"}{})", defaults},
        {"{\"pttKey\":\"KeyF\"}\f", defaults},
        {"{\"pttKey\":\"KeyF\"}\0"s, defaults},
        {"\xEF\xBB\xBF{\"pttKey\":\"KeyF\"}", defaults},
        {R"({"closeToTray": false, "pttEn)", defaults},   // cut short
        {R"({"closeToTray":false,"x":[1,}])", defaults},  // a skipped value must still be JSON
        {"", defaults},
        {"  \n", defaults},
        {"null", defaults},
        {"true", defaults},
        {"1", defaults},
        {R"("KeyF")", defaults},
        {"not json", defaults},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_settings(c.text), c.expected) << c.text;
}

TEST(SettingsText, IsTheFiveLineLayout) {
    EXPECT_EQ(settings_text({true, true, "KeyF"}),
              "{\n  \"closeToTray\": true,\n  \"pttEnabled\": true,\n  \"pttKey\": \"KeyF\"\n}");
    EXPECT_EQ(settings_text(defaults),
              "{\n  \"closeToTray\": true,\n  \"pttEnabled\": false,\n  \"pttKey\": "
              "\"Backquote\"\n}");
}

TEST(SettingsText, EscapesTheKeyTextAsJson) {
    Settings s{false, false, "a\"b\\c\x01\x1f\t\b\f\n\r\xC3\xA9\xE2\x82\xAC\x7f"};
    EXPECT_EQ(settings_text(s),
              "{\n  \"closeToTray\": false,\n  \"pttEnabled\": false,\n  \"pttKey\": "
              "\"a\\\"b\\\\c\\u0001\\u001f\\t\\b\\f\\n\\r\xC3\xA9\xE2\x82\xAC\x7f\"\n}");
    EXPECT_EQ(parse_settings(settings_text(s)), s);
}

TEST(SettingsPath, IsTheFileInTheConfigFolder) {
    EXPECT_EQ(settings_path(fs::path("/c/com.plenvak.desktop")),
              fs::path("/c/com.plenvak.desktop/desktop-settings.json"));
    EXPECT_EQ(settings_path(std::nullopt), std::nullopt);
}

// Gives a test its own root folder. Only the root exists after SetUp; the config folder below it
// is left out so that tests can see whether loading or saving creates it.
class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the X characters in place, so it needs a writable array.
        char tmpl[] = "/tmp/settings_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        dir = root / "config" / "com.plenvak.desktop";
        file = dir / "desktop-settings.json";
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have left the folder read-only, and then its entries could not be removed.
        // The error code keeps a missing folder from throwing here.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& p, std::string_view text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Throws when the folder is missing. The order of a directory listing is unspecified, so a
    // direct comparison works only while one entry is expected.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        return names;
    }

    fs::path root, dir, file;
};

TEST_F(SettingsFile, LoadingWithoutPathOrFileGivesDefaultsAndCreatesNothing) {
    EXPECT_EQ(load_settings(std::nullopt), defaults);
    EXPECT_EQ(load_settings(file), defaults);
    EXPECT_FALSE(fs::exists(root / "config"));
    fs::create_directories(file);  // a folder where the file should be
    EXPECT_EQ(load_settings(file), defaults);
}

TEST_F(SettingsFile, LoadingReadsTheFileAndNeverRewritesIt) {
    const std::string text = R"({"pttKey":"KeyF"})";
    write(file, text);
    EXPECT_EQ(load_settings(file), (Settings{true, false, "KeyF"}));
    EXPECT_EQ(read(file), text);
}

TEST_F(SettingsFile, OnlyAPlainFileOfSettingsSizeIsRead) {
    // A valid record padded with an unknown key to the given size.
    auto padded = [](size_t size) {
        std::string head = R"({"pttKey":"KeyF","pad":")", tail = "\"}";
        return head + std::string(size - head.size() - tail.size(), ' ') + tail;
    };
    struct Case {
        const char* name;
        std::string kind;  // "file", "fifo", "link"
        std::string text;
        Settings expected;
    };
    const Settings keyf{true, false, "KeyF"};
    const Case cases[] = {
        {"64 KiB", "file", padded(64 * 1024), keyf},
        {"past 64 KiB", "file", padded(64 * 1024 + 1), defaults},
        {"through a link", "link", R"({"pttKey":"KeyF"})", keyf},
        // Never waited on: the start would hang for a writer.
        {"a named pipe", "fifo", "", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(dir);
        if (c.kind == "fifo") {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        } else if (c.kind == "link") {
            write(root / "elsewhere.json", c.text);
            fs::create_symlink(root / "elsewhere.json", file);
        } else {
            write(file, c.text);
        }
        EXPECT_EQ(load_settings(file), c.expected);
    }
}

TEST_F(SettingsFile, SaveCreatesTheFolderAndWritesTheExactBytes) {
    // The umask is pinned so the modes don't depend on who runs the test: 0666 and 0777 without
    // the bits of 022 give the 0644 and 0755 expected below.
    mode_t old = umask(022);
    save_settings(file, {true, true, "KeyF"});
    umask(old);
    EXPECT_EQ(read(file),
              "{\n  \"closeToTray\": true,\n  \"pttEnabled\": true,\n  \"pttKey\": \"KeyF\"\n}");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(entries(), std::vector<std::string>{"desktop-settings.json"});  // no temp file left
}

TEST_F(SettingsFile, SavedSettingsLoadBackUnchanged) {
    const Settings cases[] = {
        defaults,
        {false, true, "Ctrl+KeyF"},
        {true, true, "\"quoted\" \\back\\ \x01\x1b\n\xC3\xA9\xF0\x9F\x98\x80"},
        {false, false, ""},
    };
    for (const auto& s : cases) {
        save_settings(file, s);
        EXPECT_EQ(load_settings(file), s);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"desktop-settings.json"});
}

TEST_F(SettingsFile, SaveWithoutPathDoesNothing) {
    save_settings(std::nullopt, {false, true, "KeyF"});
    EXPECT_FALSE(fs::exists(root / "config"));
}

TEST_F(SettingsFile, FolderThatCannotBeMadeIsIgnored) {
    write(root / "config", "a file in the way");
    save_settings(file, {false, true, "KeyF"});  // must not throw or crash
    EXPECT_EQ(read(root / "config"), "a file in the way");
    EXPECT_EQ(load_settings(file), defaults);
}

TEST_F(SettingsFile, UnwritableFolderKeepsTheOldFile) {
    const std::string old_text = settings_text({false, true, "KeyG"});
    write(file, old_text);
    fs::permissions(dir, fs::perms(0555));
    // Root can write despite mode 0555; the save would then succeed and the old text would rightly
    // be gone.
    if (access(dir.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
    save_settings(file, {true, false, "KeyF"});
    EXPECT_EQ(read(file), old_text);
    EXPECT_EQ(load_settings(file), (Settings{false, true, "KeyG"}));
}

// A write that stops part-way (here: the file size limit) must leave the old file whole and
// take its temporary file away.
TEST_F(SettingsFile, WriteFailingPartWayKeepsTheOldFile) {
    const std::string old_text = settings_text({false, true, "KeyG"});
    write(file, old_text);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Ten bytes is less than the settings text, so the write can't finish. Only the soft limit is
    // lowered, since an unprivileged process can't raise a hard limit again.
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save_settings(file, {true, false, "KeyF"});
    // The limit goes back before the checks, so that test output sent to a file isn't cut off as
    // well.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(read(file), old_text);
    EXPECT_EQ(entries(), std::vector<std::string>{"desktop-settings.json"});
}

}  // namespace
}  // namespace plenvak
