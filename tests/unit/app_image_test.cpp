// Whose application image the environment names: APPIMAGE counts only for the process that its
// image runtime started, told by the executable lying inside APPDIR.
#include "platform/util/app_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "file_helpers.h"

namespace {

namespace fs = std::filesystem;
using platform::own_program_file;
using platform::ProgramFacts;

const std::string image = "/home/u/Apps/Plenvak.AppImage";
const fs::path mount = "/tmp/.mount_PlenvaAbC";
const fs::path inside = mount / "usr/bin/plenvak";

TEST(OwnProgramFile, ApplicationImageOnlyWhenTheExecutableLiesInItsFolder) {
    struct Case {
        const char* what;
        std::optional<std::string> appimage;
        std::optional<fs::path> appdir;
        fs::path executable;
        fs::path expected;
    };
    const Case cases[] = {
        {"started by its image runtime", image, mount, inside, image},
        {"APPDIR written with a trailing slash", image, "/tmp/.mount_PlenvaAbC/", inside, image},
        {"APPDIR not in its plainest form", image, "/tmp/x/../.mount_PlenvaAbC", inside, image},
        {"no image at all", std::nullopt, std::nullopt, "/usr/bin/plenvak", "/usr/bin/plenvak"},
        {"APPIMAGE without APPDIR", image, std::nullopt, "/usr/bin/plenvak", "/usr/bin/plenvak"},
        {"APPDIR without APPIMAGE", std::nullopt, mount, inside, inside},
        {"an empty APPIMAGE", "", mount, inside, inside},
        {"inherited from another image", "/opt/Browser.AppImage", "/tmp/.mount_BrowsXyZ",
         "/usr/bin/plenvak", "/usr/bin/plenvak"},
        // A folder whose name only begins like APPDIR is another folder.
        {"a longer name beside APPDIR", image, "/tmp/.mount_Plenva", inside, inside},
        {"APPDIR below the executable's folder", image, mount / "usr/bin/plenvak/x", inside,
         inside},
        {"APPDIR is the executable itself", image, inside, inside, inside},
        {"a relative APPDIR", image, "usr", "/usr/bin/plenvak", "/usr/bin/plenvak"},
        {"no executable known, APPIMAGE unproven", image, mount, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(own_program_file(ProgramFacts{c.appimage, c.appdir, c.executable}), c.expected);
    }
}

// Puts an environment variable back as it was when the test ends.
class SavedEnv {
  public:
    explicit SavedEnv(const char* name) : name_(name) {
        if (const char* v = getenv(name)) value_ = v;
    }
    ~SavedEnv() {
        if (value_)
            setenv(name_, value_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> value_;
};

TEST(ReadProgramFacts, TakesTheEnvironmentAndResolvesAppDir) {
    SavedEnv saved_image("APPIMAGE"), saved_dir("APPDIR");
    test_files::TempDir temp("app-image-test");
    const fs::path real = temp.path / "mount";
    fs::create_directories(real);
    fs::create_symlink(real, temp.path / "link");

    setenv("APPIMAGE", image.c_str(), 1);
    setenv("APPDIR", (temp.path / "link").c_str(), 1);
    ProgramFacts facts = platform::read_program_facts();
    EXPECT_EQ(facts.appimage, image);
    EXPECT_EQ(facts.appdir, fs::canonical(real));
    EXPECT_EQ(facts.executable, fs::read_symlink("/proc/self/exe"));
    // This test program does not lie in that folder: the image is not its own.
    EXPECT_EQ(own_program_file(facts), facts.executable);

    // Run from inside APPDIR, as an image runtime runs its program: the image is its own.
    setenv("APPDIR", facts.executable.parent_path().c_str(), 1);
    EXPECT_EQ(own_program_file(platform::read_program_facts()), image);

    // A folder that is not there proves nothing.
    setenv("APPDIR", (temp.path / "gone").c_str(), 1);
    unsetenv("APPIMAGE");
    facts = platform::read_program_facts();
    EXPECT_FALSE(facts.appimage);
    EXPECT_FALSE(facts.appdir);
}

}  // namespace
