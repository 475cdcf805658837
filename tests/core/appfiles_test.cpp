/*
 * Checks where the program finds its folders and files: the executable's folder and the tables
 * shipped beside it, the writable settings folder, the work and download folder, and the user data
 * folder taken from XDG_DATA_HOME or HOME. SetAppFoldersForTest replaces the executable, settings
 * and work folders for one test, and TearDown passes empty folders to drop that override.
 * ScopedEnv changes one environment variable for the life of an object.
 */
#include "core/appfiles.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/projectfile.h"

#include "support/tempdir.h"

namespace core {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied before Set overwrites it, since the pointer getenv returns may not
    // stay valid after setenv.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        Set(value);
    }
    // With no old value, the variable is unset rather than set empty, so a test that found it
    // missing leaves it missing.
    ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const char* value) {
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; every use passes a literal.
    const char* name_;
    std::optional<std::string> old_;
};

class AppFilesTest : public ::testing::Test {
protected:
    void TearDown() override { SetAppFoldersForTest("", ""); }
    testsupport::TempDir dir_;
};

TEST_F(AppFilesTest, RealExecutableFolderHoldsTheTestProgram) {
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('/', folder.back());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "core_tests"));
    // The build copies the shipped tables beside the programs.
    EXPECT_EQ(folder + "ddomain.txt", FindShippedFile("ddomain.txt"));
    EXPECT_EQ(folder + "dfileext.txt", FindShippedFile("dfileext.txt"));
}

TEST_F(AppFilesTest, SettingsNeverLiveBesideAWritableExecutable) {
    // A build tree: the executable's folder is writable and is deleted by the next clean build.
    const std::string exe = dir_.File("bin");
    const std::string data = dir_.File("data");
    const std::string work = dir_.File("Brannock");
    std::filesystem::create_directory(exe);
    testsupport::WriteFileBytes(dir_.File("bin/ddomain.txt"), "x");
    SetAppFoldersForTest(exe, data, work);

    // Each folder result ends in /. Settings go to the data folder even though the executable's
    // folder is writable and holds a shipped table.
    EXPECT_EQ(data + "/", WritableFolder());
    EXPECT_EQ(data + "/default.txt", WritableFile("default.txt"));
    EXPECT_EQ(data + "/reopen.ini", WritableFile("reopen.ini"));
    EXPECT_EQ(work + "/", WorkFolder());
    EXPECT_EQ(work + "/", DefaultDownloadFolder());
    // Shipped tables still come from beside the executable.
    EXPECT_EQ(exe + "/ddomain.txt", FindShippedFile("ddomain.txt"));
}

TEST_F(AppFilesTest, DefaultsBesideTheExecutableMoveToTheSettingsOnce) {
    const std::string exe = dir_.File("bin");
    const std::string data = dir_.File("data");
    std::filesystem::create_directory(exe);
    testsupport::WriteFileBytes(exe + "/default.txt", "old defaults");
    SetAppFoldersForTest(exe, data, dir_.File("work"));

    // The first WritableFile call moves default.txt from beside the executable into the settings
    // folder and removes the original.
    EXPECT_EQ(data + "/default.txt", WritableFile("default.txt"));
    EXPECT_EQ("old defaults", testsupport::ReadFileBytes(data + "/default.txt"));
    EXPECT_FALSE(std::filesystem::exists(exe + "/default.txt"));
    // A later file beside the executable never replaces the user's settings.
    testsupport::WriteFileBytes(exe + "/default.txt", "stale");
    WritableFile("default.txt");
    EXPECT_EQ("old defaults", testsupport::ReadFileBytes(data + "/default.txt"));
}

TEST_F(AppFilesTest, WorkFolderIsVisibleInTheHomeFolder) {
    ScopedEnv home("HOME", "/home/u");
    // No override is in force here, because TearDown cleared the last one, so WorkFolder is built
    // from HOME.
    EXPECT_EQ("/home/u/Brannock/", WorkFolder());
}

TEST_F(AppFilesTest, UserDataFolderFollowsTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* want;
    };
    // A trailing slash on either variable is not doubled; an unset, empty or relative
    // XDG_DATA_HOME falls back to .local/share under HOME.
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data/brannock/"},
        {"/x/data/", "/home/u", "/x/data/brannock/"},
        {nullptr, "/home/u", "/home/u/.local/share/brannock/"},
        {"", "/home/u", "/home/u/.local/share/brannock/"},
        {"relative/data", "/home/u/", "/home/u/.local/share/brannock/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(c.want, UserDataFolder());
    }
}

}  // namespace
}  // namespace core
