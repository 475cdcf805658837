/*
 * Exercises one page fetch by a `thGetUrl` worker from start to end, against local HTTP and HTTPS
 * servers and raw socket servers. Each test builds a `TrcHttp` record for a node in a shared site
 * map, runs a worker on it and waits for it to finish. It then checks the node's state and sizes,
 * the files written below the temporary download folder and what the worker reported through its
 * window callbacks. The fixture's sink collects statuses, progress texts, handed-over link lists
 * and end notices into `TSeen` under a mutex. Tests that loop over cases clear that record between
 * cases.
 */
#include "fetch/worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/certificate.h"
#include "support/compress.h"
#include "support/loopback_server.h"
#include "support/raw_server.h"
#include "support/tempdir.h"

namespace fetch {
namespace {

using testsupport::LoopbackServer;
using testsupport::RawConnection;
using testsupport::RawServer;

// A page with three links the scanner should find: a relative page, a relative image and an
// absolute link to another host.
constexpr const char* kPage =
    "<html><head><title>t</title></head><body>"
    "<a href=\"next.htm\">next</a> <img src=\"pic.gif\"> "
    "<a href=\"http://other.test/far.htm\">far</a></body></html>";
constexpr std::int64_t kPageDate = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr const char* kPageDateText = "Sun, 06 Nov 1994 08:49:37 GMT";

// Builds a raw HTTP message from a status line, headers that each already end in CRLF, an empty
// line and the body. For example, ("HTTP/1.0 304 Not Modified", "", "") gives "HTTP/1.0 304 Not
// Modified\r\n\r\n".
std::string Response(std::string_view statusLine, std::string_view headers, std::string_view body) {
    return std::string(statusLine) + "\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

// What the window saw of one worker, in order.
struct TSeen {
    // Every status code reported, oldest first; the tests read the last one as the outcome.
    std::vector<int> statuses;
    // Progress texts as reported. With an announced length they are "%10d <%10d>"; without one
    // they are "%10d ".
    std::vector<std::string> progress;
    // One entry per hand-over. The int is the import mark (0 for a fetch, 1 for a local import).
    // The list starts with a head entry (cookie text or final location) followed by the links.
    std::vector<std::pair<int, TResultList>> found;
    // How many times the worker reported its end; one per run is expected.
    int ended = 0;
};

// Gives each test a temporary download folder, project parameters, a site map and a sink wired to
// record into `seen_`.
class WorkerTest : public ::testing::Test {
protected:
    // The sink callbacks can run on worker threads while the test thread reads, so each one
    // appends under `mu_`.
    WorkerTest() {
        params_->DownloadFolder = dir_.Folder();
        params_->Agent = "Brannock-Test";
        sink_.OnStatus = [this](int, int status) {
            std::scoped_lock lock(mu_);
            seen_.statuses.push_back(status);
        };
        sink_.OnProgress = [this](int, const std::string& text) {
            std::scoped_lock lock(mu_);
            seen_.progress.push_back(text);
        };
        sink_.OnLinksFound = [this](int imported, const TResultList& links) {
            std::scoped_lock lock(mu_);
            seen_.found.emplace_back(imported, links);
        };
        // Only counts ends; the worker reference is not kept, since the test owns and joins the
        // worker itself.
        sink_.OnWorkerEnded = [this](thGetUrl&) {
            std::scoped_lock lock(mu_);
            ++seen_.ended;
        };
    }

    // The record the dispatch pass fills for a queued node.
    TrcHttp Record(const std::string& url, int level = 0) {
        // The node is created in the fixture's map, so the worker's updates land where the tests
        // look.
        core::tNodeObj* node = map_.AddUrl(level, url);
        node->State = static_cast<std::uint8_t>((node->State & core::tNodeObj::Dir) |
                                                core::tNodeObj::Loading);
        // Level limit and agent are copied from the parameters now. Tests that change them
        // afterwards must set the record field too (as ScanOnlyWithinLimitsAndFlags does).
        TrcHttp rec;
        rec.Window = &sink_;
        rec.Node = node;
        rec.Url = url;
        rec.Level = level;
        rec.LevelLimit = params_->LevelLimit;
        rec.Agent = params_->Agent;
        rec.ListItem = 0;
        return rec;
    }

    // Runs the fetch synchronously: after `Join` returns, every callback for this worker has been
    // recorded and the node holds its final state.
    std::unique_ptr<thGetUrl> Run(const TrcHttp& rec) {
        auto worker = std::make_unique<thGetUrl>(params_, rec);
        // Set before `Start` so the thread sees the map from its first step; the folder-page case
        // relies on it to add the index child.
        worker->SiteMap = &map_;
        worker->Start();
        worker->Join();
        return worker;
    }

    // The stored file of a path below the host folder of a loopback port.
    std::filesystem::path Stored(int port, const std::string& path) const {
        return dir_.Path() / ("127.0.0.1_" + std::to_string(port)) / path;
    }

    static int LastStatus(const TSeen& seen) {
        // -1 stands for "nothing reported", which matches no status constant the tests compare
        // against.
        return seen.statuses.empty() ? -1 : seen.statuses.back();
    }

    TSeen Seen() {
        // Returns a copy so assertions read a snapshot that later callbacks cannot change.
        std::scoped_lock lock(mu_);
        return seen_;
    }

    // The links handed over, without the head entry; empty when nothing was handed over.
    std::vector<std::pair<std::string, int>> Links() {
        // Only the last hand-over is read; the tests that use this expect at most one.
        std::vector<std::pair<std::string, int>> out;
        const TSeen seen = Seen();
        if (!seen.found.empty()) {
            const TResultList& list = seen.found.back().second;
            // Starts at 1 because entry 0 is the head entry (cookie text or final location), not a
            // link; each pair is (URL, level).
            for (std::size_t i = 1; i < list.size(); ++i) {
                out.emplace_back(list[i].Text, list[i].Value);
            }
        }
        return out;
    }

    // Declared first so it outlives nothing that writes into it; `params_` points the download
    // folder here.
    testsupport::TempDir dir_;
    // Shared with every worker the fixture creates, so a change between cases affects the next
    // run.
    std::shared_ptr<core::TParamProObj> params_ = std::make_shared<core::TParamProObj>();
    core::TListObj map_{""};
    // The sink handed to records from `Record`; StopEndsASilentFetch swaps in its own.
    TDirectSink sink_;
    // Guards `seen_` only.
    std::mutex mu_;
    TSeen seen_;  // guarded by mu_
};

// Node state values compared whole. A stored page must end exactly `Loaded`, with no `Loading` bit
// left.
constexpr std::uint8_t kLoaded = core::tNodeObj::Loaded;
constexpr std::uint8_t kError = core::tNodeObj::Error;

// A page is fetched with the project's identification, stored under its host folder with the
// port, dated, scanned, and its links handed over with their levels.
TEST_F(WorkerTest, FetchesStoresAndHandsOverLinks) {
    // The server compresses the body, so the announced length differs from the stored size.
    httplib::Server routes;
    routes.Get("/dir/page.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Last-Modified", kPageDateText);
        res.set_header("Set-Cookie", "sid=42");
        res.set_content(kPage, "text/html");
    });
    // Atomic because the logger runs on the server thread while the test thread reads it after the
    // run.
    std::atomic<std::int64_t> announced{-1};  // the server compresses the page
    routes.set_logger([&announced](const httplib::Request&, const httplib::Response& res) {
        announced = std::atoll(res.get_header_value("Content-Length").c_str());
    });
    LoopbackServer server(routes);
    // Level 1, so the expected link levels below show how levels step from the page.
    TrcHttp rec = Record(server.Url("/dir/page.htm"), 1);
    rec.Reference = "http://ref.test/";
    rec.Sender = "crawler@example.org";
    // Run returns only after the worker thread ends.
    const auto worker = Run(rec);

    EXPECT_TRUE(worker->Succeeded);
    EXPECT_FALSE(worker->Settings.IsFolderPage);
    // Exactly one request proves the worker neither retried nor fetched the linked pages itself.
    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET", requests[0].Method);
    EXPECT_EQ("HTTP/1.1", requests[0].Version);
    EXPECT_EQ("Brannock-Test", requests[0].Header("User-Agent"));
    EXPECT_EQ("http://ref.test/", requests[0].Header("Referer"));
    EXPECT_EQ("crawler@example.org", requests[0].Header("From"));
    // No site login was set on the record, so no credentials may be sent.
    EXPECT_FALSE(requests[0].Has("Authorization"));

    // Shows the stored path keeps the URL's folder below the host folder.
    const auto stored = Stored(server.Port(), "dir/page.htm");
    ASSERT_TRUE(std::filesystem::exists(stored));
    const std::string body = testsupport::ReadFileBytes(stored);
    const core::tNodeObj& node = *rec.Node;
    // Only `Loaded` remains: the `Loading` bit that `Record` set is cleared and no `Dir` bit was
    // set.
    EXPECT_EQ(kLoaded, node.State);
    EXPECT_EQ(static_cast<std::int64_t>(body.size()), node.Size);
    // `SizeOrig` is the length on the wire as the server logged it, while `Size` is the stored
    // (decoded) length.
    EXPECT_EQ(announced.load(), node.SizeOrig);
    // A page with an extension records no file name; compare the folder page, which records
    // "index.htm".
    EXPECT_EQ("", node.File);
    // The Last-Modified header becomes both the node date and the stored file's modification time.
    EXPECT_EQ(kPageDate, core::DateTimeToUnix(node.Date));
    // Converts the file clock to system time so it compares to the Unix seconds of the header.
    EXPECT_EQ(kPageDate,
              std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(std::filesystem::last_write_time(stored))
                      .time_since_epoch())
                  .count());
    // Translation points the page's links at the stored names.
    EXPECT_NE(std::string::npos, body.find("href=\"next.htm\"")) << body;

    // Takes a copy once so all later checks see the same record.
    const TSeen seen = Seen();
    ASSERT_EQ(1u, seen.found.size());
    // 0 marks a fetched page, not an imported list.
    EXPECT_EQ(0, seen.found[0].first);
    const TResultList& list = seen.found[0].second;
    ASSERT_FALSE(list.empty());
    // The cookie set by the server travels as the head entry's text.
    EXPECT_EQ("sid=42", list[0].Text);
    EXPECT_EQ(1, list[0].Value);
    // Links to pages go one level deeper (1 to 2); the image stays at the page's level; the
    // foreign host's page is still handed over.
    const std::vector<std::pair<std::string, int>> want = {
        {server.Url("/dir/next.htm"), 2},
        {server.Url("/dir/pic.gif"), 1},
        {"http://other.test/far.htm", 2},
    };
    // Both sides are sorted because the scan order of links is not what is under test.
    auto links = Links();
    std::sort(links.begin(), links.end());
    auto sortedWant = want;
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(sortedWant, links);
    ASSERT_FALSE(seen.statuses.empty());
    // "Ok" is the last status even though other statuses came before it.
    EXPECT_EQ(kStatusOk, LastStatus(seen));
    EXPECT_EQ(1, seen.ended);
    // The worker passes through download, extraction, adding and the client's body-waiting step.
    // Client states are reported offset by `kStatusClientBase`.
    for (int s : {kStatusDownLoad, kStatusExtraction, kStatusAdding,
                  kStatusClientBase + THttpCli::httpWaitingBody}) {
        EXPECT_NE(seen.statuses.end(), std::find(seen.statuses.begin(), seen.statuses.end(), s))
            << s;
    }
    // The first progress text is taken, which arrives while the body is still coming in.
    const std::string last = seen.progress.empty() ? "" : seen.progress.front();
    // Ten digits, a space, "<", ten digits and ">" add up to 23 characters.
    EXPECT_EQ(23u, last.size()) << last;  // "%10d <%10d>" while the body comes in
}

// Up to five 301/302 responses are followed; the sixth is aborted and the fetch fails. The final
// location is handed over first after the cookie text either way.
TEST_F(WorkerTest, RedirectChains) {
    // A chain of numbered hops: /hopN redirects to /hop(N-1), and /hop0 serves the page.
    httplib::Server routes;
    // The regex capture gives the hop number, so one handler serves the whole chain.
    routes.Get(R"(/hop(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::atoi(req.matches[1].str().c_str());
        if (n == 0) {
            res.set_content(kPage, "text/html");
            return;
        }
        // Even numbers answer 301 and odd ones 302, so each chain mixes both codes.
        res.status = n % 2 == 0 ? 301 : 302;
        res.set_header("Location", "/hop" + std::to_string(n - 1));
    });
    LoopbackServer server(routes);
    struct Case {
        int hops;
        bool ok;
    };
    // Starting at /hop5 takes five redirects to reach /hop0; /hop6 takes six.
    for (const Case c : {Case{5, true}, Case{6, false}}) {
        SCOPED_TRACE(c.hops);
        {
            // Clears the previous case's record so counts and last status belong to this case
            // only.
            std::scoped_lock lock(mu_);
            seen_ = TSeen();
        }
        // Removes what the previous case stored so the existence check below reflects this case.
        std::filesystem::remove_all(dir_.Path());
        const TrcHttp rec = Record(server.Url("/hop" + std::to_string(c.hops)));
        const auto worker = Run(rec);
        EXPECT_EQ(c.ok, worker->Succeeded);
        // The node ends `Loaded` after an allowed chain and `Error` after an aborted one.
        EXPECT_EQ(c.ok ? kLoaded : kError, rec.Node->State);
        const TSeen seen = Seen();
        ASSERT_EQ(1u, seen.found.size());
        const TResultList& list = seen.found[0].second;
        ASSERT_GE(list.size(), 2u);
        // Even the aborted chain hands over /hop0 as the final location, in the entry after the
        // head.
        EXPECT_EQ(server.Url("/hop0"), list[1].Text);
        EXPECT_EQ(c.ok ? kStatusOk : kStatusError, LastStatus(seen));
        // /hop0 has no extension and is served as HTML, so it is stored as its folder's index
        // page.
        EXPECT_EQ(c.ok, std::filesystem::exists(Stored(server.Port(), "hop0/index.htm")));
    }
}

// A redirected fetch leaves a stub at the old URL's local name that leads to the stored
// document; an old stub is brought up to date, a real page stored there is never replaced.
TEST_F(WorkerTest, RedirectLeavesAStubAtTheOldName) {
    // /old.html moves to a page in another folder, so the stub must point across folders.
    httplib::Server routes;
    routes.Get("/old.html", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "/new/page.html");
    });
    // /same moves to /same/; both local names resolve to same/index.htm.
    routes.Get("/same", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/same/");
    });
    const std::string moved = "<html>moved here</html>";
    // One handler serves both redirect targets with the same body.
    routes.Get(R"(/(new/page\.html|same/))", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(moved, "text/html");
    });
    LoopbackServer server(routes);
    const std::string realPage = "<html>a page of its own</html>";
    struct Case {
        const char* name;
        std::string before;  // the file at the old name before the fetch; empty: none
        bool stubAfter;
    };
    // The cases are: no file at the old name, a stub from an earlier redirect (pointing
    // elsewhere), and a real page that must survive.
    const Case cases[] = {
        {"nothing there", "", true},
        {"an old stub", RedirectStubPage("elsewhere.html"), true},
        {"a real page", realPage, false},
    };
    // The old URL's local name, where the stub is written.
    const auto oldName = Stored(server.Port(), "old.html");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.Path());
        // An empty `before` means the case starts with no file at the old name.
        if (!c.before.empty()) {
            testsupport::WriteFileBytes(oldName, c.before);
        }
        const TrcHttp rec = Record(server.Url("/old.html"));
        const auto worker = Run(rec);
        EXPECT_TRUE(worker->Succeeded);
        EXPECT_EQ(moved, testsupport::ReadFileBytes(Stored(server.Port(), "new/page.html")));
        const std::string after = testsupport::ReadFileBytes(oldName);
        if (c.stubAfter) {
            // The stub is rebuilt with the helper and the relative name of the stored document, so
            // an old stub is replaced rather than left pointing elsewhere.
            EXPECT_EQ(RedirectStubPage("new/page.html"), after);
        } else {
            // A real page at the old name is kept byte for byte.
            EXPECT_EQ(c.before, after);
        }
    }

    // A redirect that ends at the same stored name needs no stub: the page itself is there.
    std::filesystem::remove_all(dir_.Path());
    // /same is a redirect whose target has the same stored name as the source.
    const auto worker = Run(Record(server.Url("/same")));
    EXPECT_TRUE(worker->Succeeded);
    EXPECT_EQ(moved, testsupport::ReadFileBytes(Stored(server.Port(), "same/index.htm")));
    // Counts regular files only; the host and folder directories do not count.
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    // One file: the page itself, with no stub beside it.
    EXPECT_EQ(1, files);
}

// Responses that store nothing: the node ends Error (or Loaded when the filters refused it) and
// nothing is written.
TEST_F(WorkerTest, ResponsesThatStoreNothing) {
    // Each case is a raw reply, sent byte for byte by a socket server, so broken or partial
    // replies can be tested.
    struct Case {
        const char* name;
        std::string response;
        std::uint8_t state;
        bool handsOverLocation;  // also: the fetch completed
    };
    // Cases in order: 304, 404, 500, a body shorter than its Content-Length (6 of 500 bytes), and
    // a reply with no HTTP status line.
    const Case cases[] = {
        // A 304 completes: Succeeded and "Ok", yet with no document the node is an Error.
        {"not modified", Response("HTTP/1.0 304 Not Modified", "", ""), kError, true},
        {"not found", Response("HTTP/1.0 404 Not Found", "Content-Length: 9\r\n", "not found"),
         kError, false},
        {"server error", Response("HTTP/1.0 500 Oops", "", "oops"), kError, false},
        {"cut short", Response("HTTP/1.0 200 OK", "Content-Length: 500\r\n", "<html>"), kError,
         false},
        {"garbage", "this is not HTTP at all", kError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::scoped_lock lock(mu_);
            seen_ = TSeen();
        }
        // Each case gets a new server on its own port, so the host folder checked below is this
        // case's alone.
        RawServer server(RawServer::Reply(c.response));
        const TrcHttp rec = Record(server.Url("/p.htm"));
        const auto worker = Run(rec);
        // `Succeeded` is true only for the 304, which completes the exchange even though it stores
        // nothing.
        EXPECT_EQ(c.handsOverLocation, worker->Succeeded);
        EXPECT_EQ(c.state, rec.Node->State);
        // Not even the host folder is created when nothing is stored.
        EXPECT_FALSE(
            std::filesystem::exists(dir_.Path() / ("127.0.0.1_" + std::to_string(server.Port()))));
        const TSeen seen = Seen();
        EXPECT_EQ(c.handsOverLocation ? kStatusOk : kStatusError, LastStatus(seen));
        if (c.handsOverLocation) {
            ASSERT_EQ(1u, seen.found.size());
            ASSERT_EQ(2u, seen.found[0].second.size());
            // The 304 still hands over the requested URL as the final location, after the head
            // entry.
            EXPECT_EQ(server.Url("/p.htm"), seen.found[0].second[1].Text);
        } else {
            EXPECT_TRUE(seen.found.empty());
        }
    }
}

// A host refused by an active exclude filter: aborted after the header, final status Error, the
// node Loaded without a file name, nothing written.
TEST_F(WorkerTest, FilteredHostIsAbortedButLoaded) {
    // A valid 200 reply, so only the filter can explain the abort.
    RawServer server(
        RawServer::Reply(Response("HTTP/1.0 200 OK", "Content-Length: 6\r\n", "<html>")));
    // The first exclude filter list gets an entry naming the loopback host.
    params_->ExcludeFilters[0] = {"+127.0.0.1"};
    const TrcHttp rec = Record(server.Url("/p.htm"));
    const auto worker = Run(rec);
    // Unlike other aborted fetches, a refusal by the filters leaves the node `Loaded`, which keeps
    // it from being fetched again.
    EXPECT_EQ(kLoaded, rec.Node->State);
    EXPECT_EQ("", rec.Node->File);
    EXPECT_EQ(kStatusError, LastStatus(Seen()));
    // An empty path checks the host folder itself: nothing was written for this host.
    EXPECT_FALSE(std::filesystem::exists(Stored(server.Port(), "")));
}

// The download modes against a stored copy, dated one day before or after the server's date.
TEST_F(WorkerTest, DownloadModes) {
    // The two bodies carry different links, so the handed-over link shows which copy ended up on
    // disk and was scanned.
    const std::string fresh = "<html><a href=\"fresh.htm\">x</a></html>";
    const std::string old = "<html><a href=\"stored.htm\">y</a></html>";
    httplib::Server routes;
    routes.Get("/page.htm", [&fresh](const httplib::Request&, httplib::Response& res) {
        res.set_header("Last-Modified", kPageDateText);
        res.set_content(fresh, "text/html");
    });
    LoopbackServer server(routes);
    // `storedAge` is positive when the stored copy is older than the server's date and negative
    // when it is newer.
    struct Case {
        const char* name;
        int mode;
        int storedAge;          // seconds the stored file is older than the server's date
        std::int64_t sizeOrig;  // the node's announced size from an earlier run
        bool download;
    };
    // What a first run records as the announced size (the server compresses the page).
    std::int64_t same = 0;
    {
        // A first run in mode 0 always downloads, which gives the announced size that later cases
        // compare against.
        params_->DownloadMode = 0;
        const TrcHttp first = Record(server.Url("/page.htm"));
        Run(first);
        // Read after the run; the test requires a positive value before using it as the "same
        // size".
        same = first.Node->SizeOrig;
        ASSERT_GT(same, 0);
    }
    // Mode 0 downloads even over a newer copy. Mode 1 downloads only when the server's date is
    // later, not on the same second. Mode 2 with an older server date downloads only when the
    // announced size changed. Mode 3 keeps any existing file.
    const Case cases[] = {
        {"overwrite all", 0, -86400, same, true},
        {"new: server newer", 1, 86400, same, true},
        {"new: server older", 1, -86400, same, false},
        {"new: same second", 1, 0, same, false},
        {"size: older, same size", 2, -86400, same, false},
        {"size: older, size changed", 2, -86400, same + 1, true},
        {"skip existing", 3, 86400, same, false},
    };
    // Each case rewrites the stored file, so cases do not depend on what the previous one left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::scoped_lock lock(mu_);
            seen_ = TSeen();
        }
        // Parameters are shared with the worker, so the mode must be set before `Run`.
        params_->DownloadMode = static_cast<std::uint8_t>(c.mode);
        const auto stored = Stored(server.Port(), "page.htm");
        // The stored copy always holds the old body, so a download is seen as a body change.
        testsupport::WriteFileBytes(stored, old);
        // Dates the stored file `storedAge` seconds before the server's Last-Modified. For
        // example, 86400 gives one day earlier, so the server is newer.
        std::filesystem::last_write_time(
            stored, std::chrono::file_clock::from_sys(
                        std::chrono::sys_seconds{std::chrono::seconds{kPageDate - c.storedAge}}));
        TrcHttp rec = Record(server.Url("/page.htm"));
        // Stands in for the size recorded by an earlier run, which mode 2 compares with the new
        // announced size.
        rec.Node->SizeOrig = c.sizeOrig;
        // Cleared so the size the node ends with comes from this run.
        rec.Node->Size = 0;
        const auto worker = Run(rec);
        EXPECT_TRUE(worker->Succeeded);
        EXPECT_EQ(kLoaded, rec.Node->State);
        const std::string body = testsupport::ReadFileBytes(stored);
        // Skipped downloads still succeed and leave the node `Loaded`, with the old body
        // untouched.
        EXPECT_EQ(c.download ? fresh : old, body);
        // The stored copy is scanned even when it was not downloaded, so its link is handed over.
        const auto links = Links();
        ASSERT_EQ(1u, links.size());
        // The link resolves against the page URL, so "fresh.htm" becomes the server's /fresh.htm.
        EXPECT_EQ(server.Url(c.download ? "/fresh.htm" : "/stored.htm"), links[0].first);
    }
}

// Size rules per file type decide once the length is announced; a type without a rule, or an
// unannounced length, is taken.
TEST_F(WorkerTest, SizeRulesPerFileType) {
    // Serves as many bytes as the number in the file name. For example, /1500.gif returns 1500
    // bytes.
    httplib::Server routes;
    // `\w+` on both sides of the dot captures the number and ignores the extension.
    routes.Get(R"(/(\w+)\.(\w+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t n = static_cast<std::size_t>(std::atoi(req.matches[1].str().c_str()));
        res.set_content(std::string(n, 'x'), "application/octet-stream");
    });
    LoopbackServer server(routes);
    // Checks size with bounds of 1 KB and 2 KB. The cases show both bounds are inclusive: 1024 × 1
    // and 1024 × 2 = 2048 bytes pass.
    core::TFileTypeEntry gif{"gif", {}};
    gif.Rule.CheckSize = true;
    gif.Rule.LoadFile = true;
    gif.Rule.MinKB = 1;
    gif.Rule.MaxKB = 2;
    // A rule that loads without a size check; its upper-case name still matches the lower-case
    // ".zip" path in the case below.
    core::TFileTypeEntry zip{"ZIP", {}};
    zip.Rule.LoadFile = true;
    // The two rules sit in different lists, and both are consulted.
    params_->FileTypeLists[1] = {gif};
    params_->FileTypeLists[3] = {zip};
    struct Case {
        std::string path;
        bool stored;
    };
    // 500 bytes is under 1 KB, 1500 and 2048 are inside the range, and 2049 is one byte over 2 KB.
    // The 9000-byte zip has no size check, and ".dat" has no rule at all.
    const Case cases[] = {
        {"/500.gif", false},  {"/1500.gif", true}, {"/2048.gif", true},
        {"/2049.gif", false}, {"/9000.zip", true}, {"/9000.dat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TrcHttp rec = Record(server.Url(c.path));
        Run(rec);
        // `substr(1)` drops the leading slash to form the path below the host folder.
        EXPECT_EQ(c.stored, std::filesystem::exists(Stored(server.Port(), c.path.substr(1))));
        EXPECT_EQ(c.stored ? kLoaded : kError, rec.Node->State);
    }
}

// The files of the downloads folder, temporary ones included.
std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
    std::vector<std::string> names;
    // The `error_code` form makes a missing root yield an empty list instead of throwing.
    std::error_code ec;
    // Recursive, so temporary files left anywhere below the root are listed too.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
        if (e.is_regular_file()) {
            names.push_back(std::filesystem::relative(e.path(), root).string());
        }
    }
    // Sorted so whole lists compare regardless of directory order.
    std::sort(names.begin(), names.end());
    return names;
}

// Documents that are not scanned go to disk as they arrive, so the size cap of scanned pages
// does not hold them; one that is cut off leaves nothing behind, under its name or beside it.
TEST_F(WorkerTest, DocumentsThatAreNotScannedStreamToDisk) {
    // Three MiB of varied bytes, so the stored file must match byte for byte and cannot pass by
    // chance.
    const std::string blob = [] {
        std::string b(3 << 20, '\0');
        for (std::size_t i = 0; i < b.size(); ++i) {
            b[i] = static_cast<char>((i * 7919) >> 3);
        }
        return b;
    }();
    // 300 << 20 = 314572800 bytes, announced as the length but never sent.
    const std::string huge = std::to_string(std::int64_t{300} << 20);  // beyond the page cap
    struct Case {
        const char* name;
        std::string path;
        std::string response;
        bool stored;
        bool bodyRead;  // the body was taken (not refused at the header)
    };
    // Cases: a whole binary; a video that announces 300 MiB but sends only 1 MiB; an HTML page
    // announcing 300 MiB; and a gzip-compressed PDF with no length.
    const Case cases[] = {
        {"whole file", "/blob.bin",
         Response("HTTP/1.1 200 OK",
                  "Content-Type: application/octet-stream\r\nContent-Length: " +
                      std::to_string(blob.size()) + "\r\n",
                  blob),
         true, true},
        {"file cut off", "/cut.bin",
         Response("HTTP/1.1 200 OK", "Content-Type: video/mp4\r\nContent-Length: " + huge + "\r\n",
                  blob.substr(0, 1 << 20)),
         false, true},
        {"page beyond the cap", "/huge.htm",
         Response("HTTP/1.1 200 OK", "Content-Type: text/html\r\nContent-Length: " + huge + "\r\n",
                  "<html>"),
         false, false},
        {"compressed file", "/text.pdf",
         Response("HTTP/1.1 200 OK", "Content-Type: application/pdf\r\nContent-Encoding: gzip\r\n",
                  testsupport::Compress(blob, 31)),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::scoped_lock lock(mu_);
            seen_ = TSeen();
        }
        // A fresh server per case keeps each case's host folder separate for cleanup.
        RawServer server(RawServer::Reply(c.response));
        const TrcHttp rec = Record(server.Url(c.path));
        const auto worker = Run(rec);
        // Only complete documents count as a success; the cut-off and refused cases fail.
        EXPECT_EQ(c.stored, worker->Succeeded);
        EXPECT_EQ(c.stored ? kLoaded : kError, rec.Node->State);
        const std::string file = "127.0.0.1_" + std::to_string(server.Port()) + c.path;
        if (c.stored) {
            // Exactly one file and no leftover temporary file beside it.
            EXPECT_EQ(std::vector<std::string>{file}, FilesBelow(dir_.Path()));
            EXPECT_TRUE(blob == testsupport::ReadFileBytes(dir_.Path() / file));
            EXPECT_EQ(static_cast<std::int64_t>(blob.size()), rec.Node->Size);
        } else {
            EXPECT_EQ(std::vector<std::string>{}, FilesBelow(dir_.Path()));
        }
        // Progress texts appear only when the body was read. The oversized page is refused at the
        // header, so it reports none.
        EXPECT_EQ(c.bodyRead, !Seen().progress.empty());
        // Removes this case's host folder so the next case's file list starts empty.
        std::filesystem::remove_all(dir_.Path() / ("127.0.0.1_" + std::to_string(server.Port())));
    }
}

// A compressed page is stored, scanned and sized as a browser shows it; what the server
// announced stays the node's SizeOrig. The size rules judge the decoded page, and a body that
// does not decode is a failed fetch that stores nothing.
TEST_F(WorkerTest, CompressedPagesAreStoredDecoded) {
    // "<html><body>" (12 bytes), 4000 spaces, the 27-byte link and "</body></html>" (14 bytes)
    // give 4053 bytes. That is under 5 KB (5120) and over 3 KB (3072), while the compressed form
    // is far smaller.
    const std::string page =
        "<html><body>" + std::string(4000, ' ') + "<a href=\"next.htm\">next</a></body></html>";
    const std::string gzip = testsupport::Compress(page, 31);
    std::string corrupt = gzip;
    // Flips bits in the middle byte so the stream no longer decodes.
    corrupt[corrupt.size() / 2] ^= 0x55;
    // Checks size but sets no bounds here; each case sets `MaxKB`.
    core::TFileTypeEntry htm{"htm", {}};
    htm.Rule.CheckSize = true;
    htm.Rule.LoadFile = true;
    struct Case {
        const char* name;
        std::string body;
        int maxKB;  // the size rule of ".htm"; 0 = none
        bool stored;
    };
    // The 3 KB and 5 KB cases refuse or accept only because the decoded 4053 bytes are compared,
    // not the small compressed length.
    const Case cases[] = {
        {"gzip", gzip, 0, true},
        {"deflate", testsupport::Compress(page, 15), 0, true},
        {"decoded size within the rule", gzip, 5, true},
        {"decoded size beyond the rule", gzip, 3, false},
        {"corrupt", corrupt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::scoped_lock lock(mu_);
            seen_ = TSeen();
        }
        htm.Rule.MaxKB = c.maxKB;
        // Cleared every case so a rule from the previous case does not carry over.
        params_->FileTypeLists[0] = {};
        if (c.maxKB != 0) {
            params_->FileTypeLists[0] = {htm};
        }
        // The test pairs compression level 31 with the gzip header and 15 with deflate; the
        // corrupt body is gzip too.
        const std::string encoding = c.body == gzip || c.body == corrupt ? "gzip" : "deflate";
        RawServer server(RawServer::Reply(
            Response("HTTP/1.1 200 OK",
                     "Content-Type: text/html\r\nContent-Encoding: " + encoding +
                         "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n",
                     c.body)));
        const TrcHttp rec = Record(server.Url("/p.htm"));
        const auto worker = Run(rec);
        EXPECT_EQ(c.stored ? kLoaded : kError, rec.Node->State);
        const auto stored = Stored(server.Port(), "p.htm");
        if (c.stored) {
            EXPECT_EQ(page, testsupport::ReadFileBytes(stored));
            // `Size` is the decoded length.
            EXPECT_EQ(static_cast<std::int64_t>(page.size()), rec.Node->Size);
            // `SizeOrig` keeps the compressed length that was announced.
            EXPECT_EQ(static_cast<std::int64_t>(c.body.size()), rec.Node->SizeOrig);
            const auto links = Links();
            ASSERT_EQ(1u, links.size());
            EXPECT_EQ(server.Url("/next.htm"), links[0].first);
        } else {
            EXPECT_EQ(std::vector<std::string>{}, FilesBelow(dir_.Path()));
        }
        std::filesystem::remove_all(dir_.Path() / ("127.0.0.1_" + std::to_string(server.Port())));
    }
}

// Without an announced length the progress shows the bytes alone and the node's announced size
// becomes the document's length.
TEST_F(WorkerTest, BodyWithoutLengthTrickles) {
    // HTTP/1.0 with no Content-Length, so the body ends only when the connection closes.
    RawServer server([](RawConnection& c, const std::string&) {
        c.Send(Response("HTTP/1.0 200 OK", "Content-Type: text/html\r\n", "<html>"));
        // Three more blocks with pauses between them, so the body trickles in pieces.
        for (int i = 0; i < 3; ++i) {
            c.Pause(20);
            c.Send("<p>more</p>");
        }
    });
    const TrcHttp rec = Record(server.Url("/slow.htm"));
    const auto worker = Run(rec);
    EXPECT_TRUE(worker->Succeeded);
    // "<html>" is 6 bytes and "<p>more</p>" is 11, sent three times: 6 + 33 = 39.
    const std::int64_t length = 6 + 3 * 11;
    EXPECT_EQ(length, rec.Node->SizeOrig);
    EXPECT_EQ(length, rec.Node->Size);
    const TSeen seen = Seen();
    // "%10d " per block: no "<length>" part without an announced length.
    EXPECT_NE(seen.progress.end(),
              std::find(seen.progress.begin(), seen.progress.end(), "        39 "));
    EXPECT_EQ(seen.progress.end(),
              std::find(seen.progress.begin(), seen.progress.end(), "        39 <        39>"));
}

// Stop and time-out: a server that never answers holds the worker only until the window asks.
TEST_F(WorkerTest, StopEndsASilentFetch) {
    // `bits` are the state bits the window sets. `beforeStart` sets them before the thread runs
    // instead of during the wait.
    struct Case {
        const char* name;
        std::uint16_t bits;
        bool beforeStart;
    };
    // A time-out is a stop request plus the `TimedOut` mark; both must remain set afterwards.
    const Case cases[] = {
        {"stop", thGetUrl::StopRequested, false},
        {"time-out", thGetUrl::StopRequested | thGetUrl::TimedOut, false},
        {"stop before start", thGetUrl::StopRequested, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::scoped_lock lock(mu_);
            seen_ = TSeen();
        }
        // A server that accepts the connection and never sends a reply.
        RawServer server([](RawConnection& conn, const std::string&) { conn.Hang(); });
        const TrcHttp rec = Record(server.Url("/never.htm"));
        std::atomic<bool> waiting{false};
        TDirectSink sink;
        // Watches for the client waiting for the header, so the stop arrives while the worker is
        // blocked.
        sink.OnStatus = [&waiting](int, int status) {
            if (status == kStatusClientBase + THttpCli::httpWaitingHeader) {
                waiting = true;
            }
        };
        // A copy with its own sink; only that sink sees this worker's statuses.
        TrcHttp mine = rec;
        mine.Window = &sink;
        thGetUrl worker(params_, mine);
        const auto start = std::chrono::steady_clock::now();
        if (c.beforeStart) {
            // ORs in the bits so state bits already set are kept.
            worker.SetState(static_cast<std::uint16_t>(worker.State() | c.bits));
            worker.Start();
        } else {
            worker.Start();
            // Spins until the worker reports waiting for the header; without this the stop might
            // land before the request is sent.
            while (!waiting) {
                std::this_thread::yield();
            }
            worker.SetState(static_cast<std::uint16_t>(worker.State() | c.bits));
        }
        worker.Join();
        // Two seconds bounds the whole fetch, proving the stop ended the wait instead of a long
        // network time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_FALSE(worker.Succeeded);
        // The worker keeps the window's bits and adds `Failed`.
        EXPECT_EQ(c.bits, worker.State() & c.bits);
        EXPECT_NE(0, worker.State() & thGetUrl::Failed);
        EXPECT_EQ(kError, rec.Node->State);
    }
}

// Scanning depends on the level limit and the extraction flags; the page is stored either way.
TEST_F(WorkerTest, ScanOnlyWithinLimitsAndFlags) {
    httplib::Server routes;
    routes.Get("/p.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPage, "text/html");
    });
    LoopbackServer server(routes);
    struct Case {
        const char* name;
        int level;
        int levelLimit;
        std::int32_t flags;
        bool scanned;
    };
    // The two extraction flags this test controls; every other flag is kept from the defaults.
    const std::int32_t both =
        core::TParamProObj::ExtractLocalLinks | core::TParamProObj::ExternalLinksOnly;
    // Clears both flags so each case sets only what it needs.
    const std::int32_t base = params_->Flags & ~both;
    // Level 2 with limit 2 is scanned; level 3 is not. Limit 0 means no limit, even at level 7.
    // Without `ExtractLocalLinks` nothing is scanned, even at level 0.
    const Case cases[] = {
        {"within the limit", 2, 2, base | core::TParamProObj::ExtractLocalLinks, true},
        {"beyond the limit", 3, 2, base | core::TParamProObj::ExtractLocalLinks, false},
        {"no limit", 7, 0, base | core::TParamProObj::ExtractLocalLinks, true},
        {"extraction off", 0, 0, base, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::scoped_lock lock(mu_);
            seen_ = TSeen();
        }
        params_->Flags = c.flags;
        TrcHttp rec = Record(server.Url("/p.htm"), c.level);
        rec.LevelLimit = c.levelLimit;
        const auto worker = Run(rec);
        EXPECT_TRUE(worker->Succeeded);
        EXPECT_TRUE(std::filesystem::exists(Stored(server.Port(), "p.htm")));
        // A hand-over happens only when the page was scanned.
        EXPECT_EQ(c.scanned, !Seen().found.empty());
    }
}

// An extension-less page served as HTML is stored as its folder's index page, and the node says
// so: it records the file and gets it as a child.
TEST_F(WorkerTest, PageNamedLikeAFolderIsItsIndex) {
    httplib::Server routes;
    routes.Get("/docs", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>docs</html>", "text/html");
    });
    LoopbackServer server(routes);
    // "/docs" has no extension and is served as text/html.
    const TrcHttp rec = Record(server.Url("/docs"));
    const auto worker = Run(rec);
    EXPECT_TRUE(worker->Succeeded);
    EXPECT_TRUE(std::filesystem::exists(Stored(server.Port(), "docs/index.htm")));
    EXPECT_TRUE(worker->Settings.IsFolderPage);
    // The node records the index file name, unlike a page with its own extension.
    EXPECT_EQ("index.htm", rec.Node->File);
    EXPECT_NE(nullptr, rec.Node->FindChild("index.htm"));
}

// Login and proxy settings reach the wire: the site login only when the project uses it, the
// proxy gets the whole URL and its own login.
TEST_F(WorkerTest, LoginAndProxySettings) {
    // HTTP/1.0 with no length; the body ends when the server closes the connection.
    RawServer server(RawServer::Reply(Response("HTTP/1.0 200 OK", "", "<html>ok</html>")));
    TrcHttp rec = Record(server.Url("/a.htm"));
    rec.UseSiteLogin = true;
    rec.SiteUser = "user";
    rec.SitePassword = "pw";
    Run(rec);
    ASSERT_EQ(1u, server.Requests().size());
    // The header carries "user:pw" in Base64, ended by CRLF.
    EXPECT_NE(std::string::npos, server.Requests()[0].find("Authorization: Basic " +
                                                           Base64Encode("user:pw") + "\r\n"));

    RawServer proxy(RawServer::Reply(Response("HTTP/1.0 200 OK", "", "<html>proxied</html>")));
    // The host need not resolve: every byte goes to the proxy.
    TrcHttp viaProxy = Record("http://site.test/b.htm");
    viaProxy.UseProxy = true;
    viaProxy.ProxyHost = "127.0.0.1";
    viaProxy.ProxyPort = std::to_string(proxy.Port());
    viaProxy.ProxyUser = "pu";
    viaProxy.ProxyPassword = "pp";
    const auto worker = Run(viaProxy);
    EXPECT_TRUE(worker->Succeeded);
    ASSERT_EQ(1u, proxy.Requests().size());
    const std::string req = proxy.Requests()[0];
    // The request line starts the request and carries the absolute URL, as a proxy needs.
    EXPECT_EQ(0u, req.find("GET http://site.test/b.htm HTTP/1.1\r\n")) << req;
    EXPECT_NE(std::string::npos,
              req.find("Proxy-Authorization: Basic " + Base64Encode("pu:pp") + "\r\n"));
    // No site login was set for this record, so only the proxy gets credentials.
    EXPECT_EQ(std::string::npos, req.find("\r\nAuthorization:"));
    // Stored under the site's host folder, not the proxy's.
    EXPECT_EQ("<html>proxied</html>",
              testsupport::ReadFileBytes(dir_.Path() / "site.test" / "b.htm"));
}

// A certificate nobody vouches for is a failed fetch; the extra trusted certificates are.
TEST_F(WorkerTest, UntrustedCertificateFails) {
    // Holds the generated certificate and key; a separate folder keeps them out of the download
    // folder.
    testsupport::TempDir keys;
    const std::string cert = keys.File("cert.pem");
    const std::string key = keys.File("key.pem");
    ASSERT_TRUE(testsupport::MakeSelfSignedCertificate(keys));
    // The server uses the self-signed pair made above.
    httplib::SSLServer routes(cert.c_str(), key.c_str());
    routes.Get("/s.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>secret</html>", "text/html");
    });
    LoopbackServer server(routes, "https");
    const TrcHttp rec = Record(server.Url("/s.htm"));
    const auto worker = Run(rec);
    EXPECT_FALSE(worker->Succeeded);
    EXPECT_EQ(kError, rec.Node->State);
    // The handshake fails before any request, so the server logs none.
    EXPECT_TRUE(server.Requests().empty());

    // Trusted through the process-wide hook, the same server is fetched and stored.
    SetExtraCaFile(cert);
    const TrcHttp again = Record(server.Url("/s.htm"));
    const auto trusted = Run(again);
    SetExtraCaFile("");
    EXPECT_TRUE(trusted->Succeeded);
    EXPECT_EQ(kLoaded, again.Node->State);
    EXPECT_EQ("<html>secret</html>", testsupport::ReadFileBytes(Stored(server.Port(), "s.htm")));
}

// Import of a local file: its links are handed over marked as an import; a missing file fails
// without a hand-over.
TEST_F(WorkerTest, ImportsALocalFile) {
    // The list holds two relative links that resolve against `BaseUrl`.
    const std::string file = dir_.File("list.htm");
    testsupport::WriteFileBytes(file, "<a href=\"a.htm\">a</a><a href=\"sub/b.zip\">b</a>");
    TrcHttp rec;
    rec.Window = &sink_;
    // 0 reads `Url` as a local file instead of fetching it.
    rec.Online = 0;
    rec.Url = file;
    // Relative links in the file resolve against this URL, not against the file's location.
    rec.BaseUrl = "http://base.test/dir/";
    rec.Level = 1;
    rec.ListItem = 3;
    auto worker = Run(rec);
    EXPECT_TRUE(worker->Succeeded);
    TSeen seen = Seen();
    ASSERT_EQ(1u, seen.found.size());
    // 1 marks the hand-over as an import.
    EXPECT_EQ(1, seen.found[0].first);
    const std::vector<std::pair<std::string, int>> want = {{"http://base.test/dir/a.htm", 2},
                                                           {"http://base.test/dir/sub/b.zip", 1}};
    // Compared unsorted: links come in file order. The page gets level 2; the zip stays at 1.
    EXPECT_EQ(want, Links());
    EXPECT_EQ(kStatusOk, LastStatus(seen));

    {
        std::scoped_lock lock(mu_);
        seen_ = TSeen();
    }
    // Same record with a file name that does not exist.
    rec.Url = dir_.File("missing.htm");
    worker = Run(rec);
    EXPECT_FALSE(worker->Succeeded);
    // The missing file sets `Failed` and hands nothing over.
    EXPECT_NE(0, worker->State() & thGetUrl::Failed);
    seen = Seen();
    EXPECT_TRUE(seen.found.empty());
    EXPECT_EQ(kStatusError, LastStatus(seen));
}

// Several workers at once against one server, the window reading their nodes meanwhile.
TEST_F(WorkerTest, WorkersRunSideBySide) {
    // One handler serves /page0.htm to /page7.htm.
    httplib::Server routes;
    routes.Get(R"(/page(\d+)\.htm)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPage, "text/html");
    });
    LoopbackServer server(routes);
    // All eight share `params_`, `map_` and `sink_`, so the sink's locking and the map lock are
    // exercised.
    std::vector<std::unique_ptr<thGetUrl>> workers;
    for (int i = 0; i < 8; ++i) {
        auto w = std::make_unique<thGetUrl>(
            params_, Record(server.Url("/page" + std::to_string(i) + ".htm")));
        w->SiteMap = &map_;
        workers.push_back(std::move(w));
    }
    for (auto& w : workers) {
        w->Start();
    }
    // Summed only so the reads are used; the value itself is not checked beyond the bound below.
    std::int64_t seenSize = 0;
    // Reads the nodes a hundred times while the workers may be writing them.
    for (int spin = 0; spin < 100; ++spin) {
        // The site map lock is held while reading every worker's node.
        core::TSiteMapLock lock(map_);
        for (auto& w : workers) {
            seenSize += w->Settings.Node->Size;
        }
    }
    for (auto& w : workers) {
        w->Join();
        EXPECT_TRUE(w->Succeeded);
        EXPECT_EQ(kLoaded, w->Settings.Node->State);
    }
    // Sizes are never negative, so the sum of all reads is at least 0.
    EXPECT_GE(seenSize, 0);
    // Every worker reported its end exactly once.
    EXPECT_EQ(8, Seen().ended);
}

// Checks the extension taken from a URL path and which extensions count as not pages.
TEST(WorkerHelpersTest, PathExtensionAndNoPageTypes) {
    struct Case {
        const char* path;
        const char* ext;
        bool noPage;
    };
    // The extension comes from the last path segment, after its last dot. Case is kept, and a
    // query is ignored ("?x=1.html" leaves "GIF"). A dot in a folder name gives none, as does a
    // trailing dot. The quote cases also give none. "gz" is taken from "tar.gz".
    const Case cases[] = {
        {"/a/b.htm", "htm", false}, {"/a/b.GIF?x=1.html", "GIF", true},
        {"/a.d/b", "", false},      {"/a/b.tar.gz", "gz", false},
        {"/x.js", "js", true},      {"/x.json", "json", true},
        {"/x.jsp", "jsp", false},   {"/q'a.b'", "", false},
        {"/q\"x.y\"z", "", false},  {"/", "", false},
        {"/page.swf", "swf", true}, {"/b.", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The extension is returned as in the path, without its dot.
        EXPECT_EQ(c.ext, PathExtension(c.path));
        // "GIF" counts as not a page, so the check ignores case. "jsp" and "gz" are not on the
        // list, while "js" and "json" are.
        EXPECT_EQ(c.noPage, IsNoPageExtension(PathExtension(c.path)));
    }
}

}  // namespace
}  // namespace fetch
