/*
 * Exercises the recent-projects list and the new-project naming helpers. The list keeps up to ten
 * names, newest first, and compares them with case kept. It reads an ini section leniently and
 * writes it back in a fixed CRLF format that loads again unchanged. Its menu captions double every
 * ampersand. NewProjectName picks the lowest free nonameNN.pro in a folder, and
 * WithProjectExtension adds .pro only when the last name lacks it.
 */
#include "app/reopen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/project.h"

#include "support/tempdir.h"

namespace app {
namespace {

using Names = std::vector<std::string>;

// After ten adds the order is 9,8,…,0. Re-adding 3 gives 3,9,8,…,0 and still ten entries. Adding a
// new name then drops the last entry, 0, which leaves 1 at the end.
TEST(ReopenTest, AddMovesToTopAndTheEleventhPushesTheOldestOut) {
    TReopenList list;
    for (int i = 0; i < 10; ++i) {
        list.Add("/p/" + std::to_string(i) + ".pro");
    }
    EXPECT_EQ("/p/9.pro", list.Top());
    list.Add("/p/3.pro");  // already listed: moves up, nothing drops out
    ASSERT_EQ(10u, list.Entries().size());
    EXPECT_EQ((Names{"/p/3.pro", "/p/9.pro", "/p/8.pro"}),
              Names(list.Entries().begin(), list.Entries().begin() + 3));
    list.Add("/p/new.pro");
    ASSERT_EQ(10u, list.Entries().size());
    EXPECT_EQ("/p/new.pro", list.Top());
    EXPECT_EQ("/p/1.pro", list.Entries().back());  // "/p/0.pro" was the oldest
}

TEST(ReopenTest, NamesKeepTheirCase) {
    // Linux file names are case-sensitive: a lower-cased name would not open again.
    TReopenList list;
    list.Add("/home/u/Sites/Docs.pro");
    // The two names differ only in case, so both stay, and the newer one comes first.
    list.Add("/home/u/sites/docs.pro");
    EXPECT_EQ((Names{"/home/u/sites/docs.pro", "/home/u/Sites/Docs.pro"}), list.Entries());
    list.Remove("/home/u/Sites/Docs.pro");
    EXPECT_EQ((Names{"/home/u/sites/docs.pro"}), list.Entries());
    // Removing a name that is not listed changes nothing.
    list.Remove("/not/listed.pro");
    EXPECT_EQ(1u, list.Entries().size());
}

TEST(ReopenTest, ReadsTheIniLeniently) {
    struct Case {
        const char* name;
        std::string text;
        Names want;
    };
    // Section names match in any case, blanks after '=' are trimmed, and blank values are skipped.
    // Only keys 0 to 9 are read: a missing COUNT reads all ten (so 10 is ignored), COUNT=25 still
    // stops at 9, and COUNT=1 reads key 0 only. A value is split at its first '=', so "/a=b.pro"
    // survives whole.
    const Case cases[] = {
        {"empty", "", {}},
        {"no section", "COUNT=1\r\n0=/a.pro\r\n", {}},
        {"count missing reads ten",
         "[REOPEN]\n0= /a.pro\n9=/j.pro\n10=/k.pro\n",
         {"/a.pro", "/j.pro"}},
        {"count 25 reads keys 0 to 9, blanks skipped",
         "[Reopen]\r\nCOUNT=25\r\n0= /a.pro\r\n1=  \r\n2=/c.pro\r\n11=/l.pro\r\n",
         {"/a.pro", "/c.pro"}},
        {"count limits", "[REOPEN]\nCOUNT=1\n0=/a.pro\n1=/b.pro\n", {"/a.pro"}},
        {"other sections ignored", "[X]\n0=/x.pro\n[REOPEN]\n0=/a.pro\n", {"/a.pro"}},
        {"equals sign in a name", "[REOPEN]\nCOUNT=1\n0= /a=b.pro\n", {"/a=b.pro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TReopenList list;
        list.ReadIni(c.text);
        EXPECT_EQ(c.want, list.Entries());
    }
}

TEST(ReopenTest, SavedListReadsBackAndCaptionsShowAmpersands) {
    testsupport::TempDir dir;
    TReopenList list;
    list.Add("/b & c/q.pro");
    list.Add("/a/p.pro");
    // The newest name is written as key 0, each value follows "= ", lines end in CRLF, and the
    // ampersand is stored as it is.
    ASSERT_TRUE(list.Save(dir.File("reopen.ini")));
    EXPECT_EQ("[REOPEN]\r\nCOUNT=2\r\n0= /a/p.pro\r\n1= /b & c/q.pro\r\n",
              testsupport::ReadFileBytes(dir.File("reopen.ini")));
    TReopenList back;
    ASSERT_TRUE(back.Load(dir.File("reopen.ini")));
    EXPECT_EQ(list.Entries(), back.Entries());
    EXPECT_EQ("&0. /a/p.pro", back.Caption(0));
    // The caption is "&index. " plus the name with each '&' doubled.
    EXPECT_EQ("&1. /b && c/q.pro", back.Caption(1));
    // A failed Load also leaves the list empty, although it held two names before.
    EXPECT_FALSE(back.Load(dir.File("missing.ini")));
    EXPECT_TRUE(back.Empty());
}

TEST(ReopenTest, ProjectNames) {
    testsupport::TempDir dir;
    EXPECT_EQ(dir.Folder() + "noname01.pro", NewProjectName(dir.Folder()));
    testsupport::WriteFileBytes(dir.File("noname01.pro"), "");
    testsupport::WriteFileBytes(dir.File("noname03.pro"), "");
    // With 01 and 03 taken, the lowest free number, 02, is used rather than the one after the
    // highest.
    EXPECT_EQ(dir.Folder() + "noname02.pro", NewProjectName(dir.Folder()));
    struct Case {
        const char* in;
        const char* want;
    };
    // Only the final name's ending counts, in any case: "/a.pro/site" still gets .pro, "site.txt"
    // keeps .txt and gains .pro, and a bare "pro" becomes "pro.pro".
    const Case cases[] = {
        {"/a/site", "/a/site.pro"},         {"/a/site.pro", "/a/site.pro"},
        {"/a/SITE.PRO", "/a/SITE.PRO"},     {"/a/site.txt", "/a/site.txt.pro"},
        {"/a.pro/site", "/a.pro/site.pro"}, {"pro", "pro.pro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.want, WithProjectExtension(c.in));
    }
}

}  // namespace
}  // namespace app
