// The commands the window calls, driven as the window drives them, with the view's questions
// answered by the test.

#include <atomic>
#include <chrono>
#include <thread>

#include <httplib.h>

#include "app/project.h"
#include "app/reopen.h"
#include "core/appfiles.h"
#include "core/projectfile.h"

#include "engine_fixture.h"
#include "support/loopback_server.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

using TCommandTest = TEngineTest;

// The URLs of the map in walk order.
std::vector<std::string> MapUrls(core::TListObj& map) {
    // The URLs are collected as the walk visits the nodes, so the list has the walk's order; later
    // tests compare deletes and exports against it.
    std::vector<std::string> urls;
    core::TSiteWalk walk(map);
    // EndOfWalk turns true after Next() passes the last node. An empty map gives an empty list.
    for (walk.First(); !walk.EndOfWalk; walk.Next()) {
        urls.push_back(walk.CurrentUrl());
    }
    return urls;
}

TEST_F(TCommandTest, DeleteNodesTakesSubtreesOutOfTheMapAndTheQueue) {
    core::TListObj& map = *ctl.SiteMap;
    core::tNodeObj* a = map.AddUrl(0, "http://a.org/docs/one.html");
    core::tNodeObj* two = map.AddUrl(1, "http://a.org/docs/two.html");
    core::tNodeObj* keep = map.AddUrl(1, "http://a.org/keep.html");
    core::tNodeObj* b = map.AddUrl(0, "http://b.org/index.html");
    // docs is the folder node created for /docs/, the parent of both a and two.
    core::tNodeObj* docs = a->Parent;
    // All four leaves are queued, so the test can check that only the surviving one stays queued.
    for (core::tNodeObj* node : {a, two, keep, b}) {
        map.Queue.Append(node);
    }
    two->Level = 4;  // queued under its old level: must still leave the queue
    // FirstStartNode points into a subtree that will be deleted; the delete must clear it.
    ctl.FirstStartNode = a;

    // A node inside another chosen one goes with it, and the selection's order does not matter.
    ASSERT_TRUE(ctl.DeleteNodes({two, docs, b->Host(), docs}));
    // The a.org host survives with keep.html under it, and all of b.org is gone.
    EXPECT_EQ((std::vector<std::string>{"http://a.org/", "http://a.org/keep.html"}), MapUrls(map));
    EXPECT_EQ(std::vector<core::tNodeObj*>{keep}, map.Queue.Entries());
    EXPECT_EQ(nullptr, ctl.FirstStartNode);
    // The view gets one name per removed top node, and nothing for two, which went with docs.
    EXPECT_EQ((std::vector<std::string>{"http://b.org", "docs"}), view.Deleted);
    EXPECT_TRUE(map.Modified);

    // While a run is flagged, the delete is refused and the map keeps both URLs.
    ctl.Set(app::flags::Running);
    EXPECT_FALSE(ctl.DeleteNodes({keep}));
    ctl.Clear(app::flags::Running);
    EXPECT_EQ(2u, MapUrls(map).size());
}

TEST_F(TCommandTest, DeleteAllLinksAsksFirstAndSavesTheEmptyMap) {
    ctl.SiteMap->AddUrl(0, "http://a.org/x.html");
    // The project is saved, closed and reloaded, so the delete acts on a map that exists on disk.
    ASSERT_TRUE(ctl.SaveProjectAs(ctl.Project.ProjectFile));
    ASSERT_TRUE(ctl.CloseProject());
    ASSERT_TRUE(ctl.LoadProject(dir.File("p.pro"), false));
    ASSERT_EQ(1, ctl.SiteMap->HostCount());

    // The first confirmation is answered No, so nothing is deleted.
    view.YesNo = {false};
    EXPECT_FALSE(ctl.DeleteAllLinks());
    EXPECT_EQ(1, ctl.SiteMap->HostCount());
    view.YesNo = {true};
    view.Resets = 0;
    EXPECT_TRUE(ctl.DeleteAllLinks());
    EXPECT_EQ(0, ctl.SiteMap->HostCount());
    // One question is asked per call, and only the accepted delete resets the view.
    EXPECT_EQ(2u, view.Questions.size());
    EXPECT_EQ(1, view.Resets);
    ASSERT_TRUE(ctl.CloseProject());
    // After the close, p.wmt holds zero bytes: the emptied map was written out.
    EXPECT_EQ("", ReadFileBytes(dir.File("p.wmt")));
}

TEST_F(TCommandTest, PasteAddsAUrlWithoutQueueingIt) {
    // The surrounding spaces and the CR LF are trimmed before the URL is added.
    core::tNodeObj* node = ctl.PasteUrl("  http://a.org/b/c.html \r\n");
    ASSERT_NE(nullptr, node);
    EXPECT_EQ("http://a.org/b/c.html", node->Url());
    EXPECT_EQ(0, node->Level);
    // Pasting adds to the map but leaves the queue empty.
    EXPECT_TRUE(ctl.SiteMap->Queue.Entries().empty());
    EXPECT_EQ(1, view.SiteMapChanges);
    // Blank text, text that is not a URL and two lines in one paste are all refused. None of them
    // raises another map-change notice.
    for (const char* text : {"   ", "not a url", "http://a.org/x.html\nhttp://a.org/y.html"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(nullptr, ctl.PasteUrl(text));
    }
    EXPECT_EQ(1, view.SiteMapChanges);
    EXPECT_EQ(1, ctl.SiteMap->HostCount());
}

TEST_F(TCommandTest, ExportWritesEveryUrlInWalkOrder) {
    // A file answer is ready, but an empty map returns before asking, so no question is recorded.
    view.Files = {"x"};
    EXPECT_FALSE(ctl.ExportUrlsClick()) << "an empty map shows no dialog";
    EXPECT_TRUE(view.Questions.empty());

    ctl.SiteMap->AddUrl(0, "http://b.org/z.html");
    ctl.SiteMap->AddUrl(0, "http://a.org/dir/y.html");
    ctl.SiteMap->AddUrl(0, "http://a.org/dir/");
    struct Case {
        std::string answer;
        std::string written;
    };
    // Answers take the form "filter|path". Filter 1 is the text filter, which appends ".txt"
    // unless the name already has an extension.
    const Case cases[] = {
        {"1|" + dir.File("list"), dir.File("list.txt")},  // the text filter adds ".txt"
        {"2|" + dir.File("all"), dir.File("all")},        // the other one writes as typed
        {"1|" + dir.File("named.lst"), dir.File("named.lst")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The old contents are longer than the new ones, which checks that the export replaces the
        // file rather than writing over its start.
        WriteFileBytes(c.written, "old contents that are longer than the new ones\r\n");
        view.Files = {c.answer};
        ASSERT_TRUE(ctl.ExportUrlsClick());
        // Each host and folder node gets its own line, in walk order, each ending with CR LF.
        // b.org was added first, yet it comes after a.org.
        EXPECT_EQ(
            "http://a.org/\r\nhttp://a.org/dir/\r\nhttp://a.org/dir/y.html\r\n"
            "http://b.org/\r\nhttp://b.org/z.html\r\n",
            ReadFileBytes(c.written));
    }
    // Written through a temporary file: nothing else is left beside it.
    int files = 0;
    // Leftover temporary files are counted by ".tmp" anywhere in their names.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        files += entry.path().filename().string().find(".tmp") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(0, files);
    std::string error;
    // A path under a missing folder fails. The view's error list is checked only after
    // processEvents, so a queued report has been delivered.
    EXPECT_FALSE(ctl.ExportUrls(dir.File("no/such/folder/x.txt"), &error));
    QCoreApplication::processEvents();
    ASSERT_EQ(1u, view.Errors.size());
    EXPECT_EQ("Not enable save data into file : " + dir.File("no/such/folder/x.txt"),
              view.Errors[0]);
}

// Export builds each parent's URL once for its children: every line must still be the URL the
// walk gives, also where names meet with slashes or are empty.
TEST_F(TCommandTest, ExportSpellsEveryUrlAsTheWalkDoes) {
    // The cases cover doubled slashes, an empty path segment, a query holding a slash and a port,
    // each with a folder and a file under it.
    for (const char* url :
         {"http://a.org/dir/", "http://a.org/dir/x.html", "http://a.org//double/y.html",
          "http://a.org/a//b/", "http://a.org/a//b/c.html", "http://a.org/q/page?x=1&y=/z",
          "https://b.org:8080/deep/er/est/", "https://b.org:8080/deep/er/est/file.htm"}) {
        ctl.SiteMap->AddUrl(0, url);
    }
    std::string walked;
    for (const std::string& url : MapUrls(*ctl.SiteMap)) {
        walked += url + "\r\n";
    }
    ASSERT_TRUE(ctl.ExportUrls(dir.File("walk.txt")));
    // The exported file must equal the walk's own spelling, line for line.
    EXPECT_EQ(walked, ReadFileBytes(dir.File("walk.txt")));
}

TEST_F(TCommandTest, LocateFindsTheDeepestNodeOnTheUrlsPath) {
    ctl.SiteMap->AddUrl(0, "http://a.org/docs/guide/intro.html");
    ctl.SiteMap->AddUrl(0, "https://a.org/x.html");
    struct Case {
        std::string url;
        std::string found;  // Url() of the node found (a folder's ends with "/"); empty for none
    };
    // Scheme, host and path match case-insensitively. A missing segment stops at the deepest
    // existing folder, and https is a separate host from http.
    const Case cases[] = {
        {"http://a.org/docs/guide/intro.html", "http://a.org/docs/guide/intro.html"},
        {"http://a.org/docs/guide/", "http://a.org/docs/guide/"},
        {"http://a.org/docs/missing/intro.html", "http://a.org/docs/"},
        {"HTTP://A.ORG/DOCS", "http://a.org/docs/"},
        {"https://a.org/x.html", "https://a.org/x.html"},
        {"http://b.org/docs", ""},
        {"a.org/docs", ""},  // without a scheme the host's name does not match
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        core::tNodeObj* node = ctl.LocateUrl(c.url);
        EXPECT_EQ(c.found, node == nullptr ? std::string() : node->Url());
    }
}

TEST_F(TCommandTest, SearchFindsNamesInWalkOrderWithoutWrappingAround) {
    view.SearchTexts = {"index"};
    // With an empty map, Search returns null without taking the queued text.
    EXPECT_EQ(nullptr, ctl.Search()) << "an empty map shows no dialog";
    EXPECT_EQ(1u, view.SearchTexts.size());

    for (const char* url :
         {"http://a.org/index.html", "http://a.org/sub/index.htm", "http://a.org/sub/page.html"}) {
        ctl.SiteMap->AddUrl(0, url);
    }
    // ExpandToNode is set here to check that Search clears it.
    ctl.Project.SetFlag(core::TParamProObj::ExpandToNode, true);
    // The text is trimmed and kept as typed in SearchText, while matching ignores case.
    view.SearchTexts = {" INDEX "};
    core::tNodeObj* first = ctl.Search();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("http://a.org/index.html", first->Url());
    EXPECT_EQ("INDEX", ctl.SearchText);
    EXPECT_FALSE(ctl.Project.HasFlag(core::TParamProObj::ExpandToNode));
    core::tNodeObj* second = ctl.FindNext(first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("http://a.org/sub/index.htm", second->Url());
    // Past the last match FindNext returns null, and the view gets "Not found" once events are
    // processed.
    EXPECT_EQ(nullptr, ctl.FindNext(second)) << "no wrap-around";
    QCoreApplication::processEvents();
    EXPECT_EQ(std::vector<std::string>{"Not found"}, view.Infos);

    // Only a node's own name counts, not its parents' part of the URL.
    view.SearchTexts = {"sub"};
    // The folder named "sub" matches. The pages under it do not, because their own names lack
    // "sub".
    core::tNodeObj* folder = ctl.Search();
    ASSERT_NE(nullptr, folder);
    EXPECT_EQ("sub", folder->Name());
    EXPECT_EQ(nullptr, ctl.FindNext(folder));
    // An empty text returns null and leaves the previous SearchText in place.
    view.SearchTexts = {""};
    EXPECT_EQ(nullptr, ctl.Search()) << "an empty text searches nothing";
    EXPECT_EQ("sub", ctl.SearchText);
}

TEST_F(TCommandTest, ImportOfATextListAddsItsLinesAtOnce) {
    const std::string list = dir.File("links.URL");  // upper case: still a text list
    // The list holds a blank line, a URL with "feed:" in its path, a line padded with spaces and
    // ending in LF, and a repeat of the first line.
    WriteFileBytes(list,
                   "http://a.org/one.html\r\n\r\nhttp://a.org/feed:x\r\n  http://b.org/two.html  "
                   "\nhttp://a.org/one.html\n");
    ctl.Project.SetFlag(core::TParamProObj::FollowNewLinks, false);
    ASSERT_TRUE(ctl.ImportLinks(list, ""));
    // The blank line and the feed: line add no node, the repeat is added once, and each host gets
    // its own node.
    EXPECT_EQ((std::vector<std::string>{"http://a.org/", "http://a.org/one.html", "http://b.org/",
                                        "http://b.org/two.html"}),
              MapUrls(*ctl.SiteMap));
    EXPECT_GE(view.SiteMapChanges, 1);
    // The test waits for the view's end notice before checking that the controller is idle and
    // that p.wmt was written.
    EXPECT_TRUE(WaitFor([&] { return view.Ended; }, 5s));
    EXPECT_FALSE(ctl.Busy());
    EXPECT_TRUE(std::filesystem::exists(dir.File("p.wmt")));
}

class TServedCommandTest : public TEngineTest {
protected:
    void SetUp() override {
        // This route serves indexBody, which a test may change between fetches; indexCalls counts
        // each hit.
        routes.Get("/index.html", [this](const httplib::Request&, httplib::Response& res) {
            ++indexCalls;
            res.set_content(indexBody, "text/html");
        });
        // The loop raises maxInFlight to the current count with compare_exchange, retrying when
        // another handler thread changes it first.
        routes.Get(R"(/(\w+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
            const int now = ++inFlight;
            int seen = maxInFlight.load();
            while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
            }
            // The delay is read per request, so a test can slow pages down in the middle of a run.
            std::this_thread::sleep_for(std::chrono::milliseconds(pageDelayMs.load()));
            --inFlight;
            {
                std::scoped_lock lock(mu);
                // fetched is also read by the test thread through Fetched(), hence the mutex.
                fetched.push_back(req.path);
            }
            res.set_content("<html><body>leaf</body></html>", "text/html");
        });
        server = std::make_unique<LoopbackServer>(routes);
        ctl.StartList = {server->Url("/index.html")};
        ctl.Project.Retries = 0;
    }
    std::vector<std::string> Fetched() {
        std::scoped_lock lock(mu);
        return fetched;
    }

    std::string indexBody = "<html><body><a href=\"a.html\">a</a><a href=\"b.html\">b</a>";
    std::atomic<int> indexCalls{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<int> pageDelayMs{0};
    std::mutex mu;
    std::vector<std::string> fetched;
    httplib::Server routes;
    std::unique_ptr<LoopbackServer> server;
};

TEST_F(TServedCommandTest, RedownloadFetchesOneNodeAndKeepsItsNewLinksUnfetched) {
    ASSERT_TRUE(Run(app::kDownload));
    ASSERT_EQ(1, indexCalls.load());
    core::tNodeObj* index = FindNode(server->Url("/index.html"));
    ASSERT_NE(nullptr, index);
    // The node is marked failed, so the redownload can be seen to restore Loaded.
    index->State = core::tNodeObj::Error;  // as after a failed fetch
    // The new body gives the redownload a link that was never seen before, c.html.
    indexBody = "<html><body><a href=\"c.html\">c</a></body></html>";
    const auto before = Fetched().size();

    view.Ended = false;
    view.Changed.clear();
    ASSERT_TRUE(ctl.Redownload(index));
    // Redownload sets NoFollow: links found are added to the map but not fetched.
    EXPECT_TRUE(ctl.Has(app::flags::NoFollow));
    EXPECT_EQ(std::vector<std::string>{"index.html"}, view.Changed);
    EXPECT_EQ(core::tNodeObj::None, index->State & (core::tNodeObj::None | core::tNodeObj::Error));
    // A second redownload is refused while the first is still running.
    EXPECT_FALSE(ctl.Redownload(index)) << "a second redownload during the first";
    ASSERT_TRUE(Wait(30s));
    EXPECT_EQ(2, indexCalls.load());
    // No leaf was fetched, although c.html is now in the map.
    EXPECT_EQ(before, Fetched().size()) << "a link of the redownloaded page was followed";
    EXPECT_NE(nullptr, FindNode(server->Url("/c.html")));
    EXPECT_EQ(core::tNodeObj::Loaded, index->State);
    // Both follow flags are cleared once the run ends.
    EXPECT_FALSE(ctl.Has(app::flags::NoFollow));
    EXPECT_FALSE(ctl.Has(app::flags::NoFollowDispatched));
    EXPECT_EQ(server->Url("/index.html"), ctl.ResumeStartUrl);
}

TEST_F(TServedCommandTest, ImportOfAStoredPageRunsALocalFileWorker) {
    const std::string page = dir.File("saved/page.htm");
    WriteFileBytes(page,
                   "<html><body><a href=\"docs/a.html\">a</a><a href=\"/b.html\">b</a>"
                   "<img src=\"pic.png\"></body></html>");
    view.Ended = false;
    // Links of the page name this server: a fetch of any would show in its log.
    ASSERT_TRUE(ctl.ImportLinks(page, server->Url("/base/")));
    EXPECT_TRUE(ctl.Has(app::flags::Running));
    EXPECT_EQ(1, ctl.WorkerCount);
    ASSERT_TRUE(Wait(30s));
    for (const std::string& url :
         {server->Url("/base/docs/a.html"), server->Url("/b.html"), server->Url("/base/pic.png")}) {
        EXPECT_NE(nullptr, FindNode(url)) << url;
    }
    // The server saw no request at all.
    EXPECT_EQ(0, indexCalls.load());
    EXPECT_TRUE(Fetched().empty()) << "an import fetches nothing";
    EXPECT_FALSE(ctl.Busy());
    EXPECT_EQ(1, view.RunsEnded);
}

// Stop during an import of a large stored page ends the run once, and the next command works.
TEST_F(TCommandTest, StopEndsAnImportOfAStoredPage) {
    std::string page = "<html><body>";
    // 200000 links keep the import running long enough to be stopped.
    for (int i = 0; i < 200000; ++i) {
        page += "<a href=\"p" + std::to_string(i) + ".html\">x</a>\n";
    }
    WriteFileBytes(dir.File("big.html"), page);
    view.Ended = false;
    ASSERT_TRUE(ctl.ImportLinks(dir.File("big.html"), "http://a.org/"));
    ASSERT_TRUE(ctl.Has(app::flags::Running));
    ctl.sbStopClick();
    ASSERT_TRUE(Wait(30s));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ctl.Busy());
    EXPECT_EQ(0, ctl.WorkerCount);
    EXPECT_EQ(1, view.RunsEnded);
    // The stop leaves no worker rows behind.
    EXPECT_TRUE(ctl.Rows.empty());
    WriteFileBytes(dir.File("one.txt"), "http://b.org/x.html\r\n");
    // A later import of a text list is accepted.
    EXPECT_TRUE(ctl.ImportLinks(dir.File("one.txt"), ""));
}

// The toolbar acts on a running crawl at once, as the server sees it.
TEST_F(TServedCommandTest, ConnectionsAndTimeOutActOnARunningCrawl) {
    indexBody = "<html><body>";
    for (int i = 0; i < 12; ++i) {
        indexBody += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
    }
    // Each page takes 300 ms, so concurrent requests can be observed.
    pageDelayMs = 300;
    ctl.Project.Connections = 1;
    view.Ended = false;
    ctl.sbScanClick(app::kDownload);
    // With one connection, exactly one page is served at a time.
    ASSERT_TRUE(WaitFor([&] { return inFlight == 1; }, 30s));
    EXPECT_EQ(1, maxInFlight.load());
    // Raising the connections mid-run reaches three requests at once and never more.
    ctl.SetConnections(3);
    ASSERT_TRUE(WaitFor([&] { return inFlight == 3; }, 30s));
    EXPECT_LE(maxInFlight.load(), 3);

    // A time-out lowered below the pages' delay stops them.
    pageDelayMs = 5000;
    // A one-second time-out against 5-second pages ends the run well inside 20 seconds, and the
    // new value is kept in the project.
    ctl.SetTimeOut(1);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(Wait(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(1, ctl.Project.TimeoutSeconds);
}

TEST_F(TCommandTest, SaveAsMovesTheProjectWithItsCompanions) {
    ctl.StartList = {"http://a.org/"};
    ctl.SiteMap->AddUrl(0, "http://a.org/x.html");
    ASSERT_TRUE(ctl.SaveProject());
    // The project is still new after Save, so Save As moves its files: those under p.pro are gone
    // afterwards.
    ASSERT_TRUE(ctl.Project.IsNew);
    TempDir other;
    // A name without an extension gets ".pro".
    view.Files = {other.File("copy")};
    ASSERT_TRUE(ctl.SaveProjectAs());
    const std::string moved = other.File("copy.pro");
    EXPECT_EQ(moved, ctl.Project.ProjectFile);
    // The journal is gone once the whole map is saved, and no run has recorded links yet.
    for (const std::string& file : app::ProjectFiles(moved)) {
        EXPECT_EQ(!file.ends_with(".wmj") && !file.ends_with(".links"),
                  std::filesystem::exists(file))
            << file;
    }
    // The .url file holds the start list, one CR LF line per URL.
    EXPECT_EQ("http://a.org/\r\n", ReadFileBytes(other.File("copy.url")));
    EXPECT_NE(std::string::npos, ReadFileBytes(other.File("copy.wmt")).find("x.html"));
    // The new project's first name is given up.
    for (const std::string& file : app::ProjectFiles(dir.File("p.pro"))) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    // The moved project replaces the recent list's entry for the old name.
    EXPECT_EQ(moved, ctl.Reopen.Top());
    EXPECT_EQ(std::vector<std::string>{moved}, ctl.Reopen.Entries());

    // A project that was saved before keeps its old files.
    view.Files = {other.File("second.pro")};
    ASSERT_TRUE(ctl.SaveProjectAs());
    EXPECT_TRUE(std::filesystem::exists(moved));
    EXPECT_TRUE(std::filesystem::exists(other.File("second.wmt")));
    // An empty answer cancels the dialog.
    view.Files = {""};
    EXPECT_FALSE(ctl.SaveProjectAs()) << "cancelled";
}

TEST_F(TCommandTest, DeleteProjectAsksThenOpensTheNextRecentProject) {
    TempDir other;
    ASSERT_TRUE(ctl.CloseProject());
    ASSERT_TRUE(ctl.LoadProject(other.File("older.pro"), true));
    ASSERT_TRUE(ctl.CloseProject());
    ASSERT_TRUE(ctl.LoadProject(other.File("doomed.pro"), true));
    ctl.SiteMap->AddUrl(0, "http://a.org/");
    ASSERT_TRUE(ctl.SaveProjectAs(other.File("doomed.pro")));

    // Answering No keeps every file.
    view.YesNo = {false};
    EXPECT_FALSE(ctl.DeleteProject());
    EXPECT_TRUE(std::filesystem::exists(other.File("doomed.pro")));
    view.YesNo = {true};
    ASSERT_TRUE(ctl.DeleteProject());
    for (const std::string& file : app::ProjectFiles(other.File("doomed.pro"))) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    // After the delete, the next recent entry, older.pro, is opened, and doomed.pro leaves the
    // recent list.
    EXPECT_EQ(other.File("older.pro"), ctl.Project.ProjectFile);
    EXPECT_EQ(0, std::count(ctl.Reopen.Entries().begin(), ctl.Reopen.Entries().end(),
                            other.File("doomed.pro")));
}

TEST(ReopenListTest, KeepsTenNewestFirst) {
    TempDir dir;
    app::TReopenList list;
    // Of twelve adds, the newest ten are kept, Project11 down to Project2.
    for (int i = 0; i < 12; ++i) {
        list.Add("/p/Project" + std::to_string(i) + ".pro");
    }
    // Re-adding a present path moves it to the top without growing the list.
    list.Add("/p/Project5.pro");
    ASSERT_EQ(10u, list.Entries().size());
    EXPECT_EQ("/p/Project5.pro", list.Top());
    EXPECT_EQ("/p/Project11.pro", list.Entries()[1]);
    EXPECT_EQ("/p/Project2.pro", list.Entries().back());
    // Paths that differ only in case are separate entries.
    list.Add("/p/project5.pro");  // another file on this system
    EXPECT_EQ("/p/Project5.pro", list.Entries()[1]);
    list.Remove("/p/project5.pro");
    EXPECT_EQ("/p/Project5.pro", list.Top());

    ASSERT_TRUE(list.Save(dir.File("reopen.ini")));
    app::TReopenList read;
    read.Load(dir.File("reopen.ini"));
    EXPECT_EQ(list.Entries(), read.Entries());

    // A count above ten reads ten keys; blank keys are skipped.
    std::string ini = "[REOPEN]\nCOUNT=25\n";
    for (int i = 0; i < 25; ++i) {
        ini += std::to_string(i) + "=" + (i == 2 ? std::string("  ") : "/x/" + std::to_string(i)) +
               "\n";
    }
    WriteFileBytes(dir.File("many.ini"), ini);
    read.Load(dir.File("many.ini"));
    EXPECT_EQ(9u, read.Entries().size());
    EXPECT_EQ("/x/9", read.Entries().back());
    // A missing file empties the list.
    read.Load(dir.File("missing.ini"));
    EXPECT_TRUE(read.Entries().empty());
}

// Closing the window during a run stops the run, and the window is asked to close again once
// the run's finish step has run.
TEST_F(TServedCommandTest, TheCloseQueryStopsARunFirst) {
    TempDir settings;  // the recent list is written at the close
    // The app folders point at a temporary directory for this test and are reset at its end.
    core::SetAppFoldersForTest(settings.Folder(), settings.Folder());
    pageDelayMs = 2000;
    // ConfirmExit makes the close ask first.
    ctl.Project.SetFlag(core::TParamProObj::ConfirmExit, true);
    view.Ended = false;
    ctl.sbScanClick(app::kDownload);
    ASSERT_TRUE(WaitFor([&] { return inFlight > 0; }, 30s));
    view.YesNo = {false};
    // A No answer keeps the window and sets no pending close.
    EXPECT_FALSE(ctl.CloseQuery());
    EXPECT_FALSE(ctl.Has(app::flags::ClosePending));
    view.YesNo = {true};
    // A Yes during a run still returns false: the run is stopped first and ClosePending is set.
    EXPECT_FALSE(ctl.CloseQuery());
    EXPECT_TRUE(ctl.Has(app::flags::ClosePending));
    // The view is asked to close again once the run's finish step has run.
    ASSERT_TRUE(WaitFor([&] { return view.CloseWindowCalls > 0; }, 30s));
    EXPECT_FALSE(ctl.Busy());
    EXPECT_FALSE(view.Ended) << "a closing window shows no end of run";
    EXPECT_TRUE(std::filesystem::exists(dir.File("p.wmt")));
    view.YesNo = {true};
    // Now the close succeeds and drops the site map.
    EXPECT_TRUE(ctl.CloseQuery());
    EXPECT_EQ(nullptr, ctl.SiteMap);
    // Three questions were asked: two during the run and one now.
    EXPECT_EQ(3u, view.Questions.size());
    EXPECT_TRUE(std::filesystem::exists(settings.File("reopen.ini")));
    core::SetAppFoldersForTest({}, {});
}

}  // namespace
}  // namespace testsupport
