#include "core/sitemap/journal.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sitemap/sitemap.h"

#include "support/tempdir.h"

namespace core {
namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The file text of a map in the order a load gives it, with what the file leaves out.
std::string Snapshot(TListObj& map) {
    map.Root.SortTree();
    std::string text;
    for (map.First(); !map.EndOfWalk; map.Next()) {
        text += map.CurrentIndentedName + "|" + map.CurrentRecord + "|" +
                std::to_string(map.Current->CountRetry) + "|" + std::to_string(map.Current->Date) +
                "\r\n";
    }
    return text;
}

std::string Loaded(const std::string& wmt) {
    TListObj map(wmt);
    EXPECT_TRUE(map.LoadFromFile(nullptr));
    return Snapshot(map);
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.Journal.Enabled = true;
        map.WwwEquivalent = true;
    }

    // What a fetch's end records on a node.
    static void Fetched(TListObj& map, tNodeObj* node, const std::string& file) {
        node->State = tNodeObj::Loaded | (node->State & tNodeObj::Dir);
        node->File = file;
        node->Size = 1234;
        node->SizeOrig = 4321;
        node->Date = 45000.75;  // the time of day too, which the ".wmt" drops
        node->CountRetry = 1;
        map.Journal.NoteFields(node);
    }

    testsupport::TempDir dir;
    const std::string wmt = dir.File("p.wmt");
    const std::string wmj = dir.File("p.wmj");
    TListObj map{wmt};
};

TEST_F(JournalTest, NamesTheFileBesideTheSiteMap) {
    EXPECT_EQ("/a.b/p.wmj", JournalFileName("/a.b/p.wmt"));
    EXPECT_EQ("/a.b/p.wmj", JournalFileName("/a.b/p"));
    EXPECT_EQ(wmj, map.Journal.FileName());
}

// A run's changes replayed over the file they started from give the tree the run had: new
// nodes with the levels their last addition gave, fetched fields, marks, index children,
// deletions, a www twin joining its host.
TEST_F(JournalTest, ReplayOverTheFileRebuildsTheRunsTree) {
    map.AddUrl(0, "http://h/start/index.html")->MarkDir(0);
    map.AddUrl(1, "http://h/old/gone.html");
    ASSERT_TRUE(map.SaveToFile(wmt));
    EXPECT_FALSE(std::filesystem::exists(wmj));

    tNodeObj* start = map.AddUrl(0, "http://h/start/index.html");
    Fetched(map, start, "h/start/index.html");
    map.AddUrl(1, "http://h/start/a.html");
    map.AddUrl(2, "http://www.h/start/b.html?x=1/2");  // joins http://h
    ASSERT_TRUE(map.Journal.Flush());

    tNodeObj* a = map.AddUrl(1, "http://h/start/a.html");
    Fetched(map, a, "h/start/a.html");
    map.AddUrl(2, "http://h/start/a.html");  // a later addition sets the level again
    tNodeObj* folder = map.AddUrl(1, "http://h/docs/");
    Fetched(map, folder, "index.htm");
    map.Journal.NoteFields(folder->Add(folder->File, false));
    tNodeObj* failed = map.AddUrl(2, "http://other:8080/x");
    failed->State = tNodeObj::Error;
    failed->CountRetry = 3;
    map.Journal.NoteFields(failed);
    map.DeleteNode(map.Root.FindChild("http://h")->FindChild("old"));
    ASSERT_TRUE(map.Journal.Flush());

    EXPECT_EQ(nullptr, map.Root.FindChild("http://www.h"));
    const std::string expected = Snapshot(map);
    EXPECT_NE(std::string::npos, expected.find("b.html?x=1/2"));
    EXPECT_EQ(std::string::npos, expected.find("old"));
    EXPECT_EQ(expected, Loaded(wmt));

    // The replayed map is ahead of its file: it must be saved, and the save ends the journal.
    TListObj again(wmt);
    ASSERT_TRUE(again.LoadFromFile(nullptr));
    EXPECT_TRUE(again.Modified);
    ASSERT_TRUE(again.SaveIfModified());
    EXPECT_FALSE(std::filesystem::exists(wmj));
    // The file holds what the journal held, less what the file format leaves out.
    TListObj fromFile(wmt);
    ASSERT_TRUE(fromFile.LoadFromFile(nullptr));
    EXPECT_FALSE(fromFile.Modified);
    EXPECT_EQ(fromFile.HostCount(), again.HostCount());
}

// A Download empties the tree: the journal then stands alone and the file under it is void, even
// one that could not be read.
TEST_F(JournalTest, AClearVoidsTheFileUnderIt) {
    map.AddUrl(0, "http://h/old.html");
    ASSERT_TRUE(map.SaveToFile(wmt));
    map.ClearAll();
    map.AddUrl(0, "http://n/new.html");
    ASSERT_TRUE(map.Journal.Flush());
    const std::string expected = Snapshot(map);
    EXPECT_EQ(std::string::npos, expected.find("old"));
    EXPECT_EQ(expected, Loaded(wmt));
}

// Without a ".wmt" at all (a crash before the first save) the journal alone is the map.
TEST_F(JournalTest, AJournalWithoutItsFileIsTheWholeMap) {
    map.ClearAll();
    Fetched(map, map.AddUrl(0, "http://h/"), "h/index.htm");
    ASSERT_TRUE(map.Journal.Flush());
    EXPECT_FALSE(std::filesystem::exists(wmt));
    EXPECT_EQ(Snapshot(map), Loaded(wmt));
}

// Only a complete save ends the journal: a save that was aborted leaves a shorter file, which the
// journal must still complete. Saving under another name leaves this project's journal alone and
// ends the one there.
TEST_F(JournalTest, OnlyACompleteSaveRemovesTheJournal) {
    for (int i = 0; i < 50; ++i) {
        map.AddUrl(1, "http://h/p" + std::to_string(i) + ".html");
    }
    ASSERT_TRUE(map.Journal.Flush());
    map.Abort = true;
    ASSERT_TRUE(map.SaveToFile(wmt));
    map.Abort = false;
    EXPECT_TRUE(std::filesystem::exists(wmj));
    EXPECT_EQ(Snapshot(map), Loaded(wmt));

    WriteFileBytes(dir.File("q.wmj"), "stale");
    map.AddUrl(1, "http://h/late.html");  // noted, not flushed: the save writes it first
    ASSERT_TRUE(map.SaveToFile(dir.File("q.wmt")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("q.wmj")));
    EXPECT_NE(std::string::npos, Loaded(wmt).find("late.html"));
    EXPECT_EQ(Snapshot(map), Loaded(dir.File("q.wmt")));
}

// A crash in the middle of a write leaves the last batch cut short at any byte, or damaged: the
// load takes the batches before it and nothing of it. The next run appends after the last whole
// batch, so what it writes is read again.
TEST_F(JournalTest, ATornLastBatchLoadsAsTheBatchesBefore) {
    map.ClearAll();
    tNodeObj* home = map.AddUrl(0, "http://h/index.html");
    Fetched(map, home, "h/index.html");
    map.AddUrl(1, "http://h/a.html");
    ASSERT_TRUE(map.Journal.Flush());
    const std::string before = Snapshot(map);
    const std::size_t lastStart = ReadFileBytes(wmj).size();

    Fetched(map, map.AddUrl(1, "http://h/a.html"), "h/a.html");
    map.AddUrl(2, "http://h/b/c.html");
    map.DeleteNode(map.Root.FindChild("http://h")->FindChild("index.html"));
    ASSERT_TRUE(map.Journal.Flush());
    const std::string after = Snapshot(map);
    const std::string whole = ReadFileBytes(wmj);
    ASSERT_GT(whole.size(), lastStart + 8);

    struct Case {
        std::string name;
        std::string bytes;
        std::string want;
    };
    std::vector<Case> cases;
    for (std::size_t cut = lastStart; cut < whole.size(); ++cut) {
        cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut), before});
    }
    for (const std::size_t at : {lastStart, lastStart + 4, lastStart + 8, whole.size() - 1}) {
        std::string damaged = whole;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        cases.push_back({"byte flipped at " + std::to_string(at), damaged, before});
    }
    cases.push_back({"whole", whole, after});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(wmj, c.bytes);
        EXPECT_EQ(c.want, Loaded(wmt));
        EXPECT_EQ(c.want == after ? whole.size() : lastStart, ScanJournal(c.bytes).ValidBytes);
    }

    WriteFileBytes(wmj, whole.substr(0, whole.size() - 3));
    TListObj next(wmt);
    ASSERT_TRUE(next.LoadFromFile(nullptr));
    next.Journal.Enabled = true;
    next.AddUrl(1, "http://h/next.html");
    ASSERT_TRUE(next.Journal.Flush());
    const std::string loaded = Loaded(wmt);
    EXPECT_EQ(Snapshot(next), loaded);
    EXPECT_NE(std::string::npos, loaded.find("next.html"));
    EXPECT_EQ(std::string::npos, loaded.find("c.html"));
}

// A journal that cannot be written keeps its notes for the next flush; nothing is lost or written
// twice.
TEST_F(JournalTest, AFailedFlushKeepsItsNotes) {
    TListObj far(dir.File("later/p.wmt"));
    far.Journal.Enabled = true;
    far.ClearAll();
    far.AddUrl(0, "http://h/a.html");
    std::string error;
    EXPECT_FALSE(far.Journal.Flush(&error));
    EXPECT_NE(std::string::npos, error.find("later/p.wmj")) << error;
    EXPECT_TRUE(far.Journal.HasNotes());
    std::filesystem::create_directory(dir.Path() / "later");
    far.AddUrl(1, "http://h/b.html");
    ASSERT_TRUE(far.Journal.Flush());
    EXPECT_FALSE(far.Journal.HasNotes());
    EXPECT_EQ(Snapshot(far), Loaded(dir.File("later/p.wmt")));
}

// Links to nodes already known change nothing and leave nothing to write; a scratch map notes
// nothing at all.
TEST_F(JournalTest, NotesOnlyChanges) {
    map.AddUrl(1, "http://h/a.html");
    ASSERT_TRUE(map.Journal.Flush());
    map.AddUrl(1, "http://h/a.html");
    map.AddUrl(1, "HTTP://H/A.html");
    EXPECT_FALSE(map.Journal.HasNotes());
    map.AddUrl(2, "http://h/a.html");
    EXPECT_TRUE(map.Journal.HasNotes());

    TListObj scratch(dir.File("s.wmt"));
    scratch.AddUrl(0, "http://h/");
    scratch.Journal.NoteFields(scratch.Root.Child(0));
    EXPECT_FALSE(scratch.Journal.HasNotes());
}

}  // namespace
}  // namespace core
