// Installing an update on an application image: both payload kinds replace it with the new
// bytes and the old mode; every failure leaves the old image as it was and no backup folder.
#include "platform/facilities/updater_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_helpers.h"
#include "platform/util/paths.h"

namespace {

namespace fs = std::filesystem;
using test_files::read;
using test_files::write;

// The mask drops the file type bits and keeps permissions with setuid, setgid and sticky. A path
// that cannot be read gives 0, which no expectation here accepts as the right mode.
mode_t mode_of(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Makes a payload that is recognised as ELF by its first bytes only. The tag tells images apart,
// and resize pads with 'e' or cuts: elf("x", 52) is 7 + 1 + 44 bytes.
std::string elf(std::string_view tag, size_t size = 4096) {
    // The literal is split because "\x7f" directly followed by "E" would be read as one longer hex
    // escape.
    std::string out = std::string(
        "\x7f"
        "ELF\x02\x01\x01",
        7);
    out += tag;
    out.resize(size, 'e');
    return out;
}

struct Entry {
    std::string path;
    // For a symlink this is the link's target, not file content.
    std::string bytes;
    bool symlink = false;
};

// A gzip-compressed tar of these entries.
std::string gzip_tar(const std::vector<Entry>& entries) {
    // 4 MiB, the most the finished archive may take; the largest payload packed here is 300000
    // bytes before compression.
    std::vector<char> buffer(1 << 22);
    size_t used = 0;
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        if (e.symlink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.bytes.c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size goes into the tar header, so it has to be set before the header is written.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
        }
        archive_write_header(a, entry);
        if (!e.symlink) archive_write_data(a, e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and the end of the archive into the buffer, so "used" is
    // complete only after this.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = temp_.path;
        fs::create_directories(root_ / "app");
        fs::create_directories(root_ / "tmp");
        image_ = root_ / "app" / "Plenvak.AppImage";
        write(image_, old_);
        // An unusual mode, so that an image written with default permissions cannot match it by
        // chance.
        ASSERT_EQ(chmod(image_.c_str(), 0751), 0);
    }
    std::vector<fs::path> candidates() const { return {root_ / "tmp"}; }
    // The old image is there, byte for byte and with its mode, and no folder was left over.
    void expect_untouched() const {
        EXPECT_EQ(read(image_), old_);
        EXPECT_EQ(mode_of(image_), 0751u);
        EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
        // Exactly one entry, the image itself: a backup folder or half-written file beside it
        // would raise the count.
        EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "app"), fs::directory_iterator()),
                  1);
    }

    test_files::TempDir temp_{"install-test"};
    fs::path root_, image_;
    const std::string old_ = elf("old");
};

// From the archive, the first regular file ending in .AppImage is taken. The signature has another
// ending, the link is passed over although its name fits, and the later match is ignored.
TEST_F(Install, BothPayloadsReplaceTheImageWithTheNewBytesAndTheOldMode) {
    const std::string fresh = elf("new", 100000);
    struct Case {
        const char* what;
        std::string package;
    } cases[] = {
        {"ELF", fresh},
        {"gzip tar", gzip_tar({{"README", "r"},
                               {"usr/bin/Plenvak.AppImage.sig", "s"},
                               {"link.AppImage", "/bin/sh", true},
                               {"out/Plenvak.AppImage", fresh},
                               {"later.AppImage", elf("later")}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case replaced the image, so content and mode are both set back before the
        // next one.
        write(image_, old_);
        ASSERT_EQ(chmod(image_.c_str(), 0751), 0);
        auto r = platform::install_image(c.package, image_, candidates());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(read(image_), fresh);
        EXPECT_EQ(mode_of(image_), 0751u);
        EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
        EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "app"), fs::directory_iterator()),
                  1);
    }
}

TEST_F(Install, FailuresKeepTheOldImage) {
    std::string truncated = gzip_tar({{"Plenvak.AppImage", elf("new", 200000)}});
    // Cuts the compressed stream in half: the archive starts correctly but its entry can't be read
    // to the end.
    truncated.resize(truncated.size() / 2);
    struct Case {
        const char* what;
        // The 52-byte ELF case declares the 64-bit class, whose header alone takes 64 bytes, so it
        // is refused before the image is touched.
        std::string package;
        std::string error;
    } cases[] = {
        {"neither gzip nor ELF", "#!/bin/sh\necho hi\n" + std::string(100, ' '),
         "invalid updater binary format"},
        {"gzip magic without a deflate stream", "\x1f\x8b", "invalid updater binary format"},
        {"an ELF header too short", elf("x", 52), "invalid updater binary format"},
        {"no .AppImage entry", gzip_tar({{"Plenvak.appimage", elf("a")}, {"Plenvak", elf("b")}}),
         "binary for the current target not found in the archive"},
        {"only a link named .AppImage", gzip_tar({{"x.AppImage", "/bin/sh", true}}),
         "binary for the current target not found in the archive"},
        {"an entry cut short", truncated, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = platform::install_image(c.package, image_, candidates());
        ASSERT_FALSE(r);
        // An empty expectation means the message comes from reading the archive and is not fixed
        // here; the failure itself is still required.
        if (!c.error.empty()) {
            EXPECT_EQ(r.error(), c.error);
        }
        // Also what lets the loop go on without a reset: each case starts from the image the last
        // one left intact.
        expect_untouched();
    }
}

TEST_F(Install, AWriteThatFailsKeepsTheOldImage) {
    // Files may not grow past 64 KiB here: the new image's write fails half way.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, the oversized write fails with EFBIG instead,
    // which install_image can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit only, since an unprivileged process could not raise a lowered hard
    // limit again.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto elf_result = platform::install_image(elf("big", 300000), image_, candidates());
    auto tar_result = platform::install_image(gzip_tar({{"a.AppImage", elf("big", 300000)}}),
                                              image_, candidates());
    // Limit and handler are put back before the assertions, because a failing ASSERT returns at
    // once and would leave both in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(elf_result);
    EXPECT_EQ(elf_result.error(), "File too large");
    ASSERT_FALSE(tar_result);
    expect_untouched();
}

// The backup is a move, which works as a plain rename only within one file system. Needs /dev/shm
// to be on a different device from the test folder and is skipped otherwise.
TEST_F(Install, OnlyAFolderOnTheImagesDeviceTakesTheBackup) {
    struct stat a, b;
    ASSERT_EQ(stat(root_.c_str(), &a), 0);
    if (stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) GTEST_SKIP() << "no second device";
    // Missing and foreign folders are passed over; the image's own folder serves.
    auto r = platform::install_image(elf("new"), image_,
                                     {root_ / "missing", "/dev/shm", image_.parent_path()});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read(image_), elf("new"));

    write(image_, old_);
    chmod(image_.c_str(), 0751);
    // With no folder on the image's device in the list, the install has to fail instead of
    // choosing one of its own.
    r = platform::install_image(elf("new"), image_, {"/dev/shm", root_ / "missing"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "temp directory is not on the same mount point as the app");
    expect_untouched();
    for (auto& e : fs::directory_iterator("/dev/shm"))
        EXPECT_FALSE(e.path().filename().string().starts_with("self-update-")) << e.path();
}

TEST_F(Install, WhatAKilledInstallLeftIsRemovedBeforeTheNextWrites) {
    // An install that died midway: its half-written file stays beside the image.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        fs::path temp;
        int fd = platform::create_temp(image_, temp);
        _exit(fd >= 0 && platform::write_all(fd, "half an image") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const fs::path dead = root_ / "app" / (".Plenvak.AppImage." + std::to_string(child) + ".0.tmp");
    ASSERT_TRUE(fs::exists(dead));
    // Files of writers that still run may be being written: they stay.
    const fs::path live = root_ / "app" / ".Plenvak.AppImage.1.0.tmp";
    write(live, "another's");
    fs::path own;
    int fd = platform::create_temp(image_, own);
    ASSERT_GE(fd, 0);
    close(fd);

    for (const auto& package : {elf("new"), gzip_tar({{"Plenvak.AppImage", elf("new")}})}) {
        auto r = platform::install_image(package, image_, candidates());
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(read(image_), elf("new"));
        EXPECT_FALSE(fs::exists(dead));
        EXPECT_TRUE(fs::exists(live));
        EXPECT_TRUE(fs::exists(own));
        write(dead, "half again");
    }
}

TEST_F(Install, AMissingImageIsAnError) {
    fs::remove(image_);
    auto r = platform::install_image(elf("new"), image_, candidates());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory");
    // A failed install must not create an image where none was.
    EXPECT_FALSE(fs::exists(image_));
}

TEST(BackupFolders, TemporaryThenCacheThenTheImagesFolder) {
    setenv("XDG_CACHE_HOME", "/c/cache", 1);
    auto folders = platform::backup_folders("/opt/apps/Plenvak.AppImage");
    // The first folder depends on the machine's temporary directory, so only the count and the
    // other two are checked.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[1], "/c/cache");
    EXPECT_EQ(folders[2], "/opt/apps");
    // A relative XDG_CACHE_HOME is ignored and the cache falls back to .cache under HOME.
    setenv("XDG_CACHE_HOME", "relative", 1);
    setenv("HOME", "/h", 1);
    folders = platform::backup_folders("Plenvak.AppImage");
    EXPECT_EQ(folders[1], "/h/.cache");
    // A bare file name has an empty parent path, which has to become "." to be usable as a folder.
    EXPECT_EQ(folders[2], ".");
}

}  // namespace
