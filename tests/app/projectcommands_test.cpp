/*
 * Tests SaveProjectAs and DeleteProject on a TCrawlController together with the reopen list. A
 * project not yet saved under a chosen name has its files moved there, while a project saved
 * before is copied.
 */
#include "app/projectcommands.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/crawl.h"
#include "app/reopen.h"
#include "core/projectfile.h"

#include "support/tempdir.h"

namespace app {
namespace {

namespace fs = std::filesystem;

TEST(ProjectCommandsTest, SaveAsMovesANewProjectAndCopiesASavedOne) {
    testsupport::TempDir dir;
    TCrawlView view;
    TCrawlController ctl(view);
    TReopenList reopen;
    const std::string first = dir.File("a.pro");
    ASSERT_TRUE(ctl.LoadProject(first, true));
    reopen.Add(first);
    ctl.StartList = {"http://127.0.0.1:1/"};
    ASSERT_TRUE(ctl.SaveProject());
    ctl.SiteMap->AddUrl(0, "http://127.0.0.1:1/x.html");
    ctl.SiteMap->Modified = true;

    // New: the untitled files move to the chosen name.
    ASSERT_TRUE(SaveProjectAs(ctl, reopen, dir.File("b")));
    const std::string second = dir.File("b.pro");
    // ".pro" is added to the name "b", which has no extension.
    EXPECT_EQ(second, ctl.Project.ProjectFile);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(core::CompanionName(first, ".url")));
    EXPECT_EQ("http://127.0.0.1:1/\r\n",
              testsupport::ReadFileBytes(core::CompanionName(second, ".url")));
    core::TListObj saved(core::CompanionName(second, ".wmt"));
    ASSERT_TRUE(saved.LoadFromFile(nullptr));
    EXPECT_EQ(1, saved.HostCount());
    EXPECT_EQ(std::vector<std::string>{second}, reopen.Entries());
    EXPECT_FALSE(ctl.Project.IsDeleted);  // closing it saves it

    // Saved before: the old project stays as it was.
    ASSERT_TRUE(SaveProjectAs(ctl, reopen, dir.File("c.PRO")));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(dir.File("c.PRO")));
    EXPECT_EQ((std::vector<std::string>{dir.File("c.PRO"), second}), reopen.Entries());
    // Its own name again: nothing beyond the plain save.
    EXPECT_FALSE(SaveProjectAs(ctl, reopen, dir.File("c.PRO")));

    // Deleting removes the project file and its ".url" companion, drops the reopen entry and sets
    // IsDeleted.
    DeleteProject(ctl, reopen);
    EXPECT_FALSE(fs::exists(dir.File("c.PRO")));
    EXPECT_FALSE(fs::exists(dir.File("c.url")));
    EXPECT_EQ(std::vector<std::string>{second}, reopen.Entries());
    EXPECT_TRUE(ctl.Project.IsDeleted);
}

}  // namespace
}  // namespace app
