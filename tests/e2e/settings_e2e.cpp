// The settings file as the running program reads it: a bad file gives the defaults, stays as
// it is, and the program runs on.
#include <filesystem>
#include <string>

#include "harness/app_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A missing file and an empty one both come back as "", so a caller that must tell them apart has
// to check existence itself.
std::string read(const fs::path& path) {
    return read_if_any(path).value_or("");
}

class Settings : public AppTest {};

TEST_F(Settings, TheFileDecidesTheStartingValues) {
    struct Case {
        const char* name;
        std::string file;  // empty: no file
        std::string info;  // the settings part of desktop_info's answer
    };
    // A fragment without braces, spliced into the middle of the expected answer; its key order
    // counts because the answers are compared as text.
    const std::string defaults =
        R"("closeToTray":true,"autostart":false,"pttEnabled":false,"pttKey":"Backquote")";
    // The array form fills fields by position: false is closeToTray, true is pttEnabled, "F8" is
    // pttKey. In "wrong type" one bad field also discards the valid KeyF. The "not JSON" text
    // needs its explicit length of 10: it begins with a NUL byte, and without the length it would
    // be the empty string, which here means no file.
    const Case cases[] = {
        {"no file", "", defaults},
        {"valid", R"({"closeToTray": false, "pttKey": "KeyF", "extra": [1, {"a": 2}]})",
         R"("closeToTray":false,"autostart":false,"pttEnabled":false,"pttKey":"KeyF")"},
        {"array form", R"([false, true, "F8"])",
         R"("closeToTray":false,"autostart":false,"pttEnabled":true,"pttKey":"F8")"},
        {"wrong type", R"({"closeToTray": 1, "pttKey": "KeyF"})", defaults},
        {"duplicate key", R"({"pttKey": "KeyF", "pttKey": "KeyG"})", defaults},
        {"trailing text", R"({"pttKey": "KeyF"} x)", defaults},
        {"byte-order mark", "\xEF\xBB\xBF{\"pttKey\": \"KeyF\"}", defaults},
        {"not JSON", std::string("\x00\xff garbage", 10), defaults},
        {"a folder in its place", "<folder>", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the path is taken, so that no case finds the file of the one before.
        new_profile();
        const fs::path file = settings_file(profile());
        if (c.file == "<folder>")
            fs::create_directories(file);
        else if (!c.file.empty())
            write_settings(profile(), c.file);

        Client page = open();
        // Stringified in the page, so the value is one string and the check covers field order
        // too.
        EvalResult info = svc().eval(
            page, "return JSON.stringify(await __SHELL__.core.invoke('desktop_info', {}))");
        ASSERT_TRUE(info.ok) << info.error;
        EXPECT_EQ(info.value, R"({"version":"0.4.1","platform":"linux",)" + c.info +
                                  R"(,"pttMethod":"hotkey"})");

        // Reading never writes: a bad file stays until a change replaces it.
        if (c.file.empty()) {
            EXPECT_FALSE(fs::exists(file));
        } else if (c.file != "<folder>") {
            EXPECT_EQ(read(file), c.file);
        }
        EXPECT_TRUE(app().running());
    }
}

TEST_F(Settings, AChangeReplacesABadFileWithTheWholeRecord) {
    const fs::path file = settings_file(profile());
    write_settings(profile(), R"({"closeToTray": null})");
    Client page = open();
    EvalResult r = svc().eval(page,
                              "return JSON.stringify(await __SHELL__.core.invoke('desktop_set', "
                              "{args: {closeToTray: false}}))");
    ASSERT_TRUE(r.ok) << r.error;
    // The change supplies only closeToTray; the other two values are the defaults, since the null
    // made the old file unusable. The comparison is exact, down to the indentation and the absent
    // final newline.
    EXPECT_EQ(
        read(file),
        "{\n  \"closeToTray\": false,\n  \"pttEnabled\": false,\n  \"pttKey\": \"Backquote\"\n}");
    // No temporary file is left beside it.
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace e2e
