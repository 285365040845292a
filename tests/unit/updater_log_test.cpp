// The updater log's file: one line per message, restarted once it has grown past 100000
// bytes, created with its folder.
#include "updater/updater_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "file_helpers.h"

namespace {

namespace fs = std::filesystem;
using test_files::read;
using test_files::write;

class UpdaterLog : public ::testing::Test {
  protected:
    fs::path file() const { return dir_ / "updater.log"; }

    test_files::TempDir temp_{"updater-log"};
    fs::path root_ = temp_.path;
    fs::path dir_ = root_ / "config" / "com.plenvak.desktop";
};

TEST_F(UpdaterLog, FirstLineCreatesTheFolderAndTheFile) {
    plenvak::append_log_line(dir_, 1766750000, "up to date");
    plenvak::append_log_line(dir_, 0, "check failed: a\nb");
    EXPECT_EQ(read(file()), "1766750000 up to date\n0 check failed: a\nb\n");
}

TEST_F(UpdaterLog, AFileOfTheLimitStaysAndOneBytePastItStartsAgain) {
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{99999, true}, {100000, true}, {100001, false}, {250000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        fs::create_directories(dir_);
        const std::string before(c.size, 'x');
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << before;
        plenvak::append_log_line(dir_, 42, "installing v0.4.2");
        EXPECT_EQ(read(file()), (c.kept ? before : std::string()) + "42 installing v0.4.2\n");
    }
}

TEST_F(UpdaterLog, WithoutAFolderNothingIsWritten) {
    plenvak::append_log_line(std::nullopt, 1, "up to date");
    EXPECT_FALSE(fs::exists(root_ / "config"));
    // A folder that cannot be made (a file stands in its way) is given up silently.
    fs::create_directories(root_);
    std::ofstream(root_ / "config") << "in the way";
    plenvak::append_log_line(dir_, 1, "up to date");
    EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
