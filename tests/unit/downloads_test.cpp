// Download names: never hidden, never a path, never replacing a file.
#include "downloads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace plenvak {
namespace {

namespace fs = std::filesystem;

// Folders are dropped first, at either kind of slash, then leading dots and blanks, so
// "../../.bashrc" gives "bashrc". When nothing is left, as for "..." or "dir/", the name falls
// back to "download".
TEST(Downloads, SafeNameIsABaseNameThatShows) {
    struct Case {
        const char* suggested;
        const char* name;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"a\\b\\c.txt", "c.txt"},
        {".hidden", "hidden"},
        {"...", "download"},
        {"", "download"},
        {"dir/", "download"},
        {" . x.txt", "x.txt"},
        {"name.", "name"},
        {"tab\tand\nnew\x7fline.txt", "tabandnewline.txt"},
        {"Übersicht 2024.xlsx", "Übersicht 2024.xlsx"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;

    std::string long_name = std::string(300, 'a') + ".tar.gz";
    std::string cut = safe_download_name(long_name);
    EXPECT_LE(cut.size(), 240u);
    // The 307 bytes exceed the limit, and the cut falls on the stem, not the last extension.
    // ".tar" counts as stem here, so it goes and ".gz" stays.
    EXPECT_TRUE(cut.ends_with("aaa.gz")) << cut;
    std::string wide;  // two bytes a letter: cut between letters, never inside one
    for (int i = 0; i < 200; ++i) wide += "é";
    std::string cut_wide = safe_download_name(wide);
    // The 400 bytes are all two-byte letters, so an odd size would mean half a letter was left.
    EXPECT_EQ(cut_wide.size() % 2, 0u);
}

TEST(Downloads, NumbersGoBeforeTheExtension) {
    EXPECT_EQ(numbered_name("a.txt", 0), "a.txt");
    EXPECT_EQ(numbered_name("a.txt", 1), "a (1).txt");
    EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numbered_name("README", 3), "README (3)");
}

TEST(Downloads, ReservingNeverTakesAnExistingName) {
    fs::path folder = fs::temp_directory_path() / ("downloads_test." + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "a.txt") << "kept";
    // A link in the folder's way is no free name either.
    fs::create_symlink("/nonexistent/target", folder / "a (1).txt");
    // "a.txt" is a file and "a (1).txt" a dangling link, which a check that follows links would
    // take for free. The first free number is therefore 2.
    auto first = reserve_file(folder, "a.txt");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "a (2).txt");
    // The first call left an empty file under its name, so the same request now moves on to 3.
    auto second = reserve_file(folder, "a.txt");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "a (3).txt");
    EXPECT_EQ(fs::file_size(*first), 0u);
    std::ifstream kept(folder / "a.txt");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
    // A missing folder gives an empty result; it is not created.
    EXPECT_FALSE(reserve_file(folder / "missing", "a.txt"));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace plenvak
