/*
 * Tests for TListObj, a site map that files added URLs into a tree of host, folder and page nodes.
 * A cursor walks the tree in sorted order through First and Next and exposes the current URL,
 * indented name and record. The map is loaded from and saved to a text file where each line is a
 * tab-indented name followed by pipe-separated fields. The helpers rebuild that file text and the
 * URL list from the walk, so saves and loads are checked against what the cursor reports. Other
 * cases cover broken and hostile input, short writes, progress and abort events, scope queries,
 * separate TSiteWalk cursors, deleting nodes and the map's lock.
 */
#include "core/sitemap/sitemap.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "support/tempdir.h"

namespace core {
namespace {

// Folder that holds the .wmt fixtures, taken from the BRANNOCK_TEST_DATA macro.
const std::string kData = BRANNOCK_TEST_DATA;

// The file text built from the walking cursor: what a save must write.
std::string WalkText(TListObj& map) {
    // Each line is the indented name, a pipe, the record fields and CRLF.
    // LoadSortsAndKeepsEveryStoredField compares this text with the bytes a save writes, so the
    // walk order is the file order.
    std::string text;
    for (map.First(); !map.EndOfWalk; map.Next()) {
        text += map.CurrentIndentedName + "|" + map.CurrentRecord + "\r\n";
    }
    return text;
}

std::vector<std::string> WalkUrls(TListObj& map) {
    std::vector<std::string> urls;
    for (map.First(); !map.EndOfWalk; map.Next()) {
        urls.push_back(map.CurrentUrl);
    }
    return urls;
}

// Sorted because directory iteration order is not fixed by the filesystem.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Records every Status call and counts ProcessMessages calls. With abortAfter above 0 it sets the
// map's Abort on that numbered call, so map must be set first; this stops a load at a known line.
class RecordingEvents : public TSiteMapEvents {
public:
    void Status(int wParam, int lParam) override { calls.emplace_back(wParam, lParam); }
    void ProcessMessages() override {
        ++processed;
        if (abortAfter > 0 && processed == abortAfter) {
            map->Abort = true;
        }
    }

    std::vector<std::pair<int, int>> calls;
    int processed = 0;
    int abortAfter = 0;
    TListObj* map = nullptr;
};

// A blank URL gives nullptr and leaves the map empty and unmodified. A new URL creates the page
// with the given level and marks the map as modified.
TEST(SiteMapTest, AddUrlSetsLevelWhenCreated) {
    TListObj map("x.wmt");
    EXPECT_EQ(nullptr, map.AddUrl(1, "  "));
    EXPECT_TRUE(map.EndOfWalk);
    EXPECT_FALSE(map.Modified);

    tNodeObj* page = map.AddUrl(1, "http://h/a.htm");
    EXPECT_EQ(1, page->Level);
    EXPECT_TRUE(map.Modified);
    EXPECT_FALSE(map.EndOfWalk);
    // A URL with a path takes the level of its latest addition.
    EXPECT_EQ(page, map.AddUrl(3, "http://h/a.htm"));
    EXPECT_EQ(3, page->Level);

    // Modified is cleared so the next call shows whether adding an already known host changes
    // anything.
    map.Modified = false;
    tNodeObj* host = map.AddUrl(2, "http://h/");
    EXPECT_EQ(99, host->Level);  // the known bare host is not created again
    EXPECT_FALSE(map.Modified);
    EXPECT_EQ(1, map.HostCount());
}

// The expected order shows each host first, with folders before files, the empty-named folder made
// by the doubled slash first of all, and a host given without a path gaining a trailing slash.
TEST(SiteMapTest, WalkDerivesTheCurrentTexts) {
    TListObj map("x.wmt");
    map.AddUrl(0, "http://h/a/b.htm");
    map.AddUrl(1, "http://h/a/c/");
    map.AddUrl(2, "http://h//x");
    map.AddUrl(0, "http://z:81");
    EXPECT_EQ((std::vector<std::string>{"http://h/", "http://h", "http://h/x", "http://h/a/",
                                        "http://h/a/b.htm", "http://h/a/c/", "http://z:81/"}),
              WalkUrls(map));

    map.First();
    map.Next();  // the folder with the empty name
    map.Next();
    // The indent has one tab fewer than CurrentDepth, and CurrentLevel is the level AddUrl gave
    // the node.
    EXPECT_EQ("\t\tx", map.CurrentIndentedName);
    EXPECT_EQ(3, map.CurrentDepth);
    EXPECT_EQ(2, map.CurrentLevel);
    EXPECT_TRUE(map.CurrentWanted);
    EXPECT_EQ("1|1|0||2||0|0", map.CurrentRecord);
    map.SetCurrentState(tNodeObj::Loaded);
    EXPECT_EQ(tNodeObj::Loaded, map.CurrentState());

    // A cursor set from outside walks on from there.
    map.Current = map.Root.Child(0)->FindChild("a")->FindChild("b.htm");
    // Next continues from b.htm, the node set by hand, to the sibling folder c/; two more steps
    // pass host z and reach the end.
    map.Next();
    EXPECT_EQ("http://h/a/c/", map.CurrentUrl);
    map.Next();
    map.Next();
    EXPECT_TRUE(map.EndOfWalk);
    // Past the end the cursor is null and the current texts and state read as empty or zero.
    EXPECT_EQ(nullptr, map.Current);
    EXPECT_EQ("", map.CurrentUrl);
    EXPECT_EQ(0, map.CurrentState());
    map.Next();  // nothing moves past the end
    EXPECT_TRUE(map.EndOfWalk);
}

TEST(SiteMapTest, LoadSortsAndKeepsEveryStoredField) {
    TListObj map("unused.wmt");
    // The fixture path given here replaces the file name passed to the constructor, and a fresh
    // load is not marked as modified.
    ASSERT_TRUE(map.LoadFromFile(nullptr, kData + "/sitemap_fields.wmt"));
    EXPECT_EQ(kData + "/sitemap_fields.wmt", map.FileName);
    EXPECT_FALSE(map.Modified);

    const std::string sorted =
        "http://a.example:8080|1|129|3||0||0|0\r\n"
        "\tq?x=1/2|1|4|0|31.12.1999|1|q.htm|5|4294967296\r\n"
        "http://b.example|1|129|1|05.03.2021|0||0|0\r\n"
        "\tdocs||133|2||99|docs/index.htm|0|0\r\n"
        "\t\tdeep|1|129|0||99||0|0\r\n"
        "\t\t\tx.htm||1|0||3||0|0\r\n"
        "\t\tpage.php?id=7|1|8|0||2|page123.htm|10|20\r\n"
        "\ta.htm||1|0||0||0|0\r\n"
        "\tz.htm|1|4|0|01.02.2020|1|z.htm|1234|1200\r\n";
    EXPECT_EQ(sorted, WalkText(map));

    tNodeObj* page = map.Root.Child(1)->FindChild("docs")->FindChild("page.php?id=7");
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(0, page->CountRetry);
    EXPECT_EQ(0, page->DirIn[1]);
    EXPECT_EQ(10, page->SizeOrig);
    EXPECT_EQ(20, page->Size);
    EXPECT_EQ("page123.htm", page->File);
    const TDateParts date = DecodeDateTime(map.Root.Child(1)->Date);
    EXPECT_EQ(2021, date.Year);
    EXPECT_EQ(3, date.Month);
    EXPECT_EQ(5, date.Day);
    // Loaded in state Error with no attempts counted: a retry candidate even without retries.
    map.Queue.Append(page);
    EXPECT_EQ(page, map.NextQueued(0));

    testsupport::TempDir dir;
    // The save must create the missing folders sub/folder, take the new path as FileName, clear
    // Modified and reset the cursor to the end.
    const std::string saved = dir.File("sub/folder/site.wmt");
    map.Modified = true;
    ASSERT_TRUE(map.SaveToFile(saved));
    EXPECT_FALSE(map.Modified);
    EXPECT_EQ(saved, map.FileName);
    EXPECT_TRUE(map.EndOfWalk);
    EXPECT_EQ(nullptr, map.Current);
    EXPECT_EQ(sorted, testsupport::ReadFileBytes(saved));

    // A second map loaded from the saved file must walk to the same text, so one save and load
    // keeps every field.
    TListObj again("");
    ASSERT_TRUE(again.LoadFromFile(nullptr, saved));
    EXPECT_EQ(sorted, WalkText(again));
}

TEST(SiteMapTest, MessyFileLoadsWhatItCan) {
    TListObj map("x.wmt");
    ASSERT_TRUE(map.LoadFromFile(nullptr, kData + "/sitemap_messy.wmt"));
    // The blank indented name is the empty folder name; a rejected name at the root ("|")
    // places the lines after it from the root.
    const std::string want =
        "http://h|1|129|0||7||0|0\r\n"
        "\tx|1|231|3||1|a|0|0\r\n"
        "\t\tcr-only|1|4|0||0||0|0\r\n"
        "\t\t\xff\xfe\x01"
        "bin||4|0||0||0|0\r\n"
        "\t|1|4|0||0||0|0\r\n"
        "\tafter.htm|1|4|0||0||0|0\r\n"
        "\tdeep.htm|1|4|0||0|f|0|9\r\n"
        "http://lost.htm|1|4|0||0||0|0\r\n"
        "http://no-end-of-line|1|4|0||2||0|0\r\n";
    EXPECT_EQ(want, WalkText(map));
}

// The doubled slash becomes a folder with an empty name under the host. After a save and a load it
// must still be one host with the same walk, and Url() must rebuild the double slash.
TEST(SiteMapTest, DoubledSlashFolderSurvivesSaveAndLoad) {
    testsupport::TempDir dir;
    TListObj map("x.wmt");
    map.AddUrl(1, "http://h//x/y.htm");
    map.AddUrl(1, "http://h/z.htm");
    const std::string text = WalkText(map);
    ASSERT_TRUE(map.SaveToFile(dir.File("m.wmt")));
    TListObj again("x.wmt");
    ASSERT_TRUE(again.LoadFromFile(nullptr, dir.File("m.wmt")));
    EXPECT_EQ(1, again.HostCount());
    EXPECT_EQ(text, WalkText(again));
    tNodeObj* y = again.Root.Child(0)->FindChild("")->FindChild("x")->FindChild("y.htm");
    ASSERT_NE(nullptr, y);
    EXPECT_EQ("http://h//x/y.htm", y->Url());
}

TEST(SiteMapTest, DeeperLineAttachesToThePreviousNode) {
    TListObj map("x.wmt");
    // The three-tab line b is two levels deeper than a and is still attached to a. The two-tab
    // line c then goes under a beside b, and the fieldless line d goes under the host.
    map.LoadFromBytes(nullptr,
                      "http://h|1|129\r\n\ta|1|129\r\n\t\t\tb|1|4\r\n\t\tc|1|4\r\n\td\r\n");
    tNodeObj* a = map.Root.Child(0)->FindChild("a");
    ASSERT_NE(nullptr, a);
    EXPECT_NE(nullptr, a->FindChild("b"));
    EXPECT_NE(nullptr, a->FindChild("c"));
    // No fields: the node keeps what Add gave it.
    tNodeObj* d = map.Root.Child(0)->FindChild("d");
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(d->Wanted);
    EXPECT_EQ(tNodeObj::None, d->State);
}

// No result is checked here: each input only has to load and walk without crashing. The inputs
// hold NUL bytes, 5000 tabs, a 1 MiB name and field, nothing but pipes, stray CRs, 300 slashes,
// and numbers that overflow or are negative, plus an impossible date.
TEST(SiteMapTest, HostileBytesNeverCrashTheReader) {
    std::string huge(1 << 20, 'a');
    const std::string inputs[] = {
        std::string("\0\0\0|\0|\0\n\t\0", 10),
        std::string(5000, '\t') + "x|1|4",
        "http://h/" + huge + "|1|4|" + huge,
        std::string(100, '|'),
        "\t\r\t\r\t\r|||\n\n\n",
        std::string(300, '/') + "|1",
        "http://h|99999999999999999999|-1|31.02.2020|2147483648|f|-9223372036854775808|1",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 40));
        TListObj map("x.wmt");
        map.LoadFromBytes(nullptr, input);
        WalkText(map);
    }
    // Depth grows by one per line at most; a deep chain must still load, walk and die.
    std::string chain;
    for (int i = 0; i < 3000; ++i) {
        chain += std::string(static_cast<std::size_t>(i), '\t') + "n|1|129\r\n";
    }
    TListObj map("x.wmt");
    map.LoadFromBytes(nullptr, chain);
    // Line i carries i tabs and depth is tabs plus one, so the last line, with 2999 tabs, ends the
    // chain at depth 3000.
    EXPECT_EQ(3000, map.Root.LastDescendant()->Depth);
}

// Padding the first page name by 0 to 79 bytes shifts every later line end, so for some pad a line
// ends exactly at byte 8192. hitEdge checks that this happened at least once, and each saved file
// must equal the walk text byte for byte.
TEST(SiteMapTest, SaveWritesExactlyTheNodeLinesAcrossBufferEdges) {
    testsupport::TempDir dir;
    bool hitEdge = false;
    for (int pad = 0; pad < 80; ++pad) {
        SCOPED_TRACE(pad);
        TListObj map("x.wmt");
        map.AddUrl(0, "http://h/a" + std::string(static_cast<std::size_t>(pad), 'p'));
        for (int i = 0; i < 400; ++i) {
            map.AddUrl(1, "http://h/d/page" + std::to_string(1000 + i) + ".htm");
        }
        const std::string want = WalkText(map);
        std::size_t end = 0;
        for (std::size_t pos = want.find("\r\n"); pos != std::string::npos;
             pos = want.find("\r\n", pos + 2)) {
            end = pos + 2;
            hitEdge = hitEdge || end == 8192;
        }
        const std::string name = dir.File("m.wmt");
        ASSERT_TRUE(map.SaveToFile(name));
        EXPECT_EQ(want, testsupport::ReadFileBytes(name));
    }
    EXPECT_TRUE(hitEdge);
}

// The 2000 long URLs make a file far larger than the 16384-byte size limit set below.
TEST(SiteMapTest, FailedSaveKeepsOldFileAndModified) {
    testsupport::TempDir dir;
    TListObj map("x.wmt");
    for (int i = 0; i < 2000; ++i) {
        map.AddUrl(1, "http://h/some/longer/path/page" + std::to_string(i) + ".htm");
    }

    // The folder cannot be created.
    testsupport::WriteFileBytes(dir.File("file"), "x");
    std::string error;
    // "file" is a regular file, so the folder file/sub cannot be made. The save must fail with a
    // message and leave Modified set.
    EXPECT_FALSE(map.SaveToFile(dir.File("file/sub/m.wmt"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(map.Modified);

    // A write that falls short: the file size limit stops it mid-way.
    const std::string name = dir.File("m.wmt");
    testsupport::WriteFileBytes(name, "old contents");
    // RLIMIT_FSIZE at 16384 bytes makes writes past that size fail. SIGXFSZ is ignored because by
    // default it would end the test process. Both are restored right after the save, before any
    // check could return early.
    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    rlimit small = old;
    small.rlim_cur = 16384;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    error.clear();
    const bool saved = map.SaveToFile(name, &error);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(map.Modified);
    // The old contents are intact, and the folder holds only the two files written by the test, so
    // nothing is left behind by the failed save.
    EXPECT_EQ("old contents", testsupport::ReadFileBytes(name));
    EXPECT_EQ((std::vector<std::string>{"file", "m.wmt"}), FolderEntries(dir.Path()));

    // With the limit lifted, the retry through SaveIfModified succeeds, clears Modified and writes
    // the full walk text to the file.
    EXPECT_TRUE(map.SaveIfModified(&error)) << error;
    EXPECT_FALSE(map.Modified);
    EXPECT_EQ(WalkText(map), testsupport::ReadFileBytes(name));
}

// Each of the 100 lines is one host. The first Status call must be (3, 20) and the last (3, 0).
// Every call between them has 4 first and a strictly rising second value ending at 19 or 20.
// ProcessMessages runs once per line.
TEST(SiteMapTest, LoadReportsProgressAndStopsOnAbort) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        bytes += "http://h" + std::to_string(i) + "|1|129\r\n";
    }
    TListObj map("x.wmt");
    RecordingEvents events;
    events.map = &map;
    map.LoadFromBytes(&events, bytes);
    ASSERT_GE(events.calls.size(), 3U);
    EXPECT_EQ(std::make_pair(3, 20), events.calls.front());
    EXPECT_EQ(std::make_pair(3, 0), events.calls.back());
    int last = 0;
    for (std::size_t i = 1; i + 1 < events.calls.size(); ++i) {
        EXPECT_EQ(4, events.calls[i].first);
        EXPECT_GT(events.calls[i].second, last);
        last = events.calls[i].second;
    }
    EXPECT_LE(last, 20);
    EXPECT_GE(last, 19);
    EXPECT_EQ(100, events.processed);
    EXPECT_EQ(100, map.HostCount());
    EXPECT_FALSE(map.LoadStopped);

    // The stopper sets Abort on the third ProcessMessages call, so three hosts load. The count of
    // 3, not 103, shows the load replaced the map; it also clears Modified and sets LoadStopped.
    RecordingEvents stopper;
    stopper.map = &map;
    stopper.abortAfter = 3;
    map.Modified = true;
    map.LoadFromBytes(&stopper, bytes);
    EXPECT_EQ(3, map.HostCount());
    EXPECT_FALSE(map.Modified);
    EXPECT_TRUE(map.LoadStopped);
}

// Loading a path that does not exist still returns true. It empties the map and its queue, clears
// Modified and keeps the earlier FileName.
TEST(SiteMapTest, MissingFileGivesAnEmptyMap) {
    TListObj map("none.wmt");
    tNodeObj* node = map.AddUrl(0, "http://h/a");
    map.Queue.Append(node);
    EXPECT_TRUE(map.LoadFromFile(nullptr, "/nonexistent/folder/none.wmt"));
    EXPECT_EQ(0, map.HostCount());
    EXPECT_EQ(0, map.Queue.Pending);
    EXPECT_EQ(nullptr, map.NextQueued(3));
    EXPECT_FALSE(map.Modified);
    EXPECT_EQ("none.wmt", map.FileName);
}

TEST(SiteMapTest, HostInScope) {
    TListObj map("x.wmt");
    // Host() marks the page's host node; the next two calls mark the node AddUrl returns for a
    // bare host.
    map.AddUrl(0, "http://www.a.b.c/start.htm")->Host()->MarkHost(0);
    map.AddUrl(0, "https://secure.example/")->MarkHost(1);
    map.AddUrl(0, "http://dev:8080/")->MarkHost(0);
    map.AddUrl(0, "http://unmarked.org/");

    struct Case {
        bool exact;
        std::string url;
        int set;
        bool want;
    };
    const Case cases[] = {
        {false, "http://x.b.c/page", 0, true},      {true, "http://x.b.c/page", 0, false},
        {true, "http://WWW.A.B.C/other", 0, true},  {false, "www.a.b.c", 0, true},
        {false, "https://x.b.c/", 0, true},  // http and https are one host
        {true, "https://www.a.b.c:443/", 0, true},  {true, "http://www.a.b.c:8080/", 0, false},
        {true, "http://dev:8080/x", 0, true},       {true, "http://dev/x", 0, false},
        {true, "https://dev:8080/x", 0, true},      {true, "http://secure.example/", 1, true},
        {true, "http://secure.example/", 0, false}, {false, "http://unmarked.org/", 0, false},
        {false, "ftp://x.b.c/", 0, false},          {false, "http://x.b.c/", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.exact ? " exact" : ""));
        EXPECT_EQ(c.want, map.HostInScope(c.exact, c.url, c.set));
    }
}

TEST(SiteMapTest, DirInScopeUsesWwwEquivalence) {
    TListObj map("x.wmt");
    map.AddUrl(0, "http://h/docs/start.htm")->MarkDir(0);
    EXPECT_TRUE(map.DirInScope("http://h/docs/sub/x.htm", 0));
    EXPECT_TRUE(map.DirInScope("https://h/docs/x.htm", 0));
    EXPECT_FALSE(map.DirInScope("http://h/other/x.htm", 0));
    EXPECT_FALSE(map.DirInScope("http://www.h/docs/x.htm", 0));
    map.WwwEquivalent = true;
    EXPECT_TRUE(map.DirInScope("http://www.h/docs/x.htm", 0));
}

TEST(SiteMapTest, PastSubtreeAndNodeForTreeNode) {
    TListObj map("x.wmt");
    map.AddUrl(0, "http://a/x/1.htm");
    map.AddUrl(0, "http://a/2.htm");
    map.AddUrl(0, "http://b");
    map.AddUrl(0, "http://c/3.htm");
    map.Root.SortTree();
    // Folder-like hosts first: a, c, then the childless b.
    tNodeObj* a = map.Root.Child(0);
    tNodeObj* c = map.Root.Child(1);
    tNodeObj* b = map.Root.Child(2);
    ASSERT_EQ("http://b", b->Name());
    tNodeObj* leaf = a->FindChild("2.htm");

    struct Case {
        tNodeObj* from;
        tNodeObj* want;
    };
    const Case cases[] = {
        {a, c},                     // past the host's subtree
        {a->FindChild("x"), leaf},  // past the folder's subtree
        {leaf, c},                  // a leaf below a host: past its parent's subtree
        {c->Child(0), b},
        {b, nullptr},  // a host without children: the next node, here none
        {nullptr, c},  // no cursor: from the first host
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from != nullptr ? k.from->Url() : "none");
        map.Current = k.from;
        EXPECT_EQ(k.want, map.PastSubtree());
        EXPECT_EQ(k.want, map.Current);
        // A separate TSiteWalk moved to the same node must reach the same node as the map's
        // cursor, and must report EndOfWalk when nothing follows.
        TSiteWalk walk(map);
        walk.MoveTo(k.from);
        EXPECT_EQ(k.want, walk.PastSubtree());
        EXPECT_EQ(k.want == nullptr, walk.EndOfWalk);
    }

    // NodeForTreeNode follows child indexes from the hosts down, so {0, 0, 0} is host a, its
    // folder x (sorted before 2.htm), then 1.htm. A path that is out of range, negative or empty
    // gives nullptr.
    EXPECT_EQ(a, map.NodeForTreeNode({0}));
    EXPECT_EQ(a->FindChild("x")->Child(0), map.NodeForTreeNode({0, 0, 0}));
    EXPECT_EQ(leaf, map.NodeForTreeNode({0, 1}));
    EXPECT_EQ(c->Child(0), map.NodeForTreeNode({1, 0}));
    EXPECT_EQ(nullptr, map.NodeForTreeNode({0, 2}));
    EXPECT_EQ(nullptr, map.NodeForTreeNode({3}));
    EXPECT_EQ(nullptr, map.NodeForTreeNode({-1}));
    EXPECT_EQ(nullptr, map.NodeForTreeNode({2, 0}));
    EXPECT_EQ(nullptr, map.NodeForTreeNode({}));
}

// A walk of its own goes where the map's cursor goes and is not moved by what moves that cursor.
TEST(SiteMapTest, AWalkOfItsOwnKeepsItsPlaceThroughSavesAndOtherWalks) {
    testsupport::TempDir dir;
    TListObj map(dir.File("x.wmt"));
    for (int i = 0; i < 60; ++i) {  // long lists, whose order is settled as it is read
        map.AddUrl(1, "http://h" + std::to_string(i % 3) + "/d" + std::to_string(i % 7) + "/p" +
                          std::to_string(i) + ".htm");
    }
    std::vector<std::string> expected;
    for (map.First(); !map.EndOfWalk; map.Next()) {
        expected.push_back(map.CurrentUrl);
    }
    std::vector<std::string> walked;
    TSiteWalk walk(map);
    // Every tenth page the map is saved and its own cursor moved, yet this walk must still visit
    // the same URLs in the same order.
    for (walk.First(); !walk.EndOfWalk; walk.Next()) {
        walked.push_back(walk.CurrentUrl());
        if (walked.size() % 10 == 0) {
            ASSERT_TRUE(map.SaveToFile(map.FileName));  // resets the map's own cursor
            map.First();
            map.Next();
        }
    }
    EXPECT_EQ(expected, walked);
}

TEST(SiteMapTest, DeleteNodeAndClearAllLeaveNoDanglingCursor) {
    TListObj map("x.wmt");
    map.AddUrl(0, "http://a/x/1.htm");
    map.AddUrl(0, "http://b/2.htm");
    map.Modified = false;
    map.First();
    map.Next();
    map.Next();  // inside host a
    // Deleting the host that holds the cursor marks the map as modified, sets Current to null and
    // ends the walk, so no cursor points at a freed node.
    map.DeleteNode(map.Root.Child(0));
    EXPECT_TRUE(map.Modified);
    EXPECT_EQ(nullptr, map.Current);
    EXPECT_TRUE(map.EndOfWalk);
    EXPECT_EQ((std::vector<std::string>{"http://b/", "http://b/2.htm"}), WalkUrls(map));

    map.First();
    map.DeleteNode(map.Root.Child(0)->Child(0));  // elsewhere: the cursor stays
    EXPECT_EQ(map.Root.Child(0), map.Current);
    // A null node must be accepted without crashing.
    map.DeleteNode(nullptr);

    map.Queue.Append(map.Root.Child(0));
    map.Modified = false;
    // ClearAll empties the hosts and the queue and ends the walk, and leaves the map unmodified.
    map.ClearAll();
    EXPECT_EQ(0, map.HostCount());
    EXPECT_EQ(0, map.Queue.Pending);
    EXPECT_EQ(nullptr, map.Current);
    EXPECT_TRUE(map.EndOfWalk);
    EXPECT_FALSE(map.Modified);
}

// The main thread holds the lock, and TSiteMapLock on the same thread enters again without
// blocking. The worker's lock blocks until Unlock, so shared = 1 is written first and the worker's
// 2 comes after; join then sees 2. If the lock were not exclusive, the worker could write first
// and the check could fail.
TEST(SiteMapTest, LockIsReentrantAndExclusive) {
    TListObj map("x.wmt");
    map.Lock();
    {
        TSiteMapLock again(map);  // the holder takes it again
    }
    int shared = 0;
    std::thread worker([&] {
        TSiteMapLock lock(map);
        shared = 2;
    });
    shared = 1;  // the worker cannot write before the lock is released
    map.Unlock();
    worker.join();
    EXPECT_EQ(2, shared);
}

}  // namespace
}  // namespace core
