#include "core/appfiles.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace core {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        Set(value);
    }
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

TEST_F(AppFilesTest, WritableProgramFolderKeepsEverything) {
    const std::string exe = dir_.File("bin");
    std::filesystem::create_directory(exe);
    testsupport::WriteFileBytes(dir_.File("bin/ddomain.txt"), "x");
    testsupport::WriteFileBytes(dir_.File("data/dfileext.txt"), "y");
    SetAppFoldersForTest(exe, dir_.File("data"));

    EXPECT_EQ(exe + "/", WritableFolder());
    EXPECT_EQ(exe + "/default.txt", WritableFile("default.txt"));
    EXPECT_EQ(std::vector<std::string>{exe + "/"}, ShippedFolders());
    EXPECT_EQ(exe + "/ddomain.txt", FindShippedFile("ddomain.txt"));
    // A portable copy does not pick up files from the user's data folder.
    EXPECT_EQ("", FindShippedFile("dfileext.txt"));
}

TEST_F(AppFilesTest, InstalledCopyWritesToTheDataFolderAndSearchesItFirst) {
    // A program folder that cannot be written (here: one that does not exist).
    const std::string exe = dir_.File("usr/bin");
    const std::string data = dir_.File("home/.local/share/brannock");
    SetAppFoldersForTest(exe, data);

    EXPECT_EQ(data + "/", WritableFolder());
    EXPECT_TRUE(std::filesystem::is_directory(data));  // made on first use
    EXPECT_EQ(data + "/reopen.ini", WritableFile("reopen.ini"));
    EXPECT_EQ((std::vector<std::string>{data + "/", exe + "/", ShareFolder()}), ShippedFolders());

    EXPECT_EQ("", FindShippedFile("german.lan"));
    testsupport::WriteFileBytes(data + "/german.lan", "[TMAINFORM]");
    EXPECT_EQ(data + "/german.lan", FindShippedFile("german.lan"));
}

TEST_F(AppFilesTest, UserDataFolderFollowsTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* want;
    };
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
