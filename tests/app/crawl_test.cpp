// Whole crawls on a real event loop: nginx over a generated site, and scripted loopback servers
// for the behaviour nginx cannot show (failing once, slow answers, concurrency).

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/cli.h"
#include "core/projectfile.h"

#include "engine_fixture.h"
#include "support/local_links.h"
#include "support/loopback_server.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// Serves a generated site from nginx and starts every crawl at its index page. Reachable maps each
// served path to its link level, and Missing lists linked paths the server does not have.
class TSiteTest : public TEngineTest {
protected:
    void SetUp() override {
        // The site is generated before the server is made, because nginx is pointed at that folder
        // and takes the generator's extra configuration with it.
        site = GenerateSite(dir.File("site"), shape);
        server = std::make_unique<TNginxServer>(dir.File("site"), site.NginxExtra);
        NGINX_START_OR_SKIP(*server);
        origin = server->Origin();
        // Only the index page is given, so every other page must be found by following links.
        ctl.StartList = {origin + "/index.html"};
    }

    // First request of each path, in the order nginx answered them.
    std::vector<std::string> FirstRequests() const {
        // seen.insert reports whether a target is new, so repeats such as retries keep only their
        // first place: a log of A, B, A, C gives A, B, C.
        std::vector<std::string> order;
        std::set<std::string> seen;
        for (const TAccessRecord& r : server->AccessLog()) {
            if (seen.insert(r.Target).second) {
                order.push_back(r.Target);
            }
        }
        return order;
    }
    std::map<std::string, int> RequestCounts() const {
        // A path that was never requested has no key here, which lets the level-limit test use
        // count() to prove a page was not fetched.
        std::map<std::string, int> counts;
        for (const TAccessRecord& r : server->AccessLog()) {
            ++counts[r.Target];
        }
        return counts;
    }

    TSiteShape shape;
    TGeneratedSite site;
    std::unique_ptr<TNginxServer> server;
    std::string origin;
};

TEST_F(TSiteTest, MirrorsTheWholeSiteIntoABrowsableCopy) {
    ASSERT_TRUE(Run(0));
    // The streamed message is evaluated only when the expectation fails, so front() is reached
    // only when Errors is not empty.
    EXPECT_TRUE(view.Errors.empty()) << view.Errors.front();
    ASSERT_FALSE(view.Infos.empty());
    // The last info message must be the completion message, not just any message.
    EXPECT_EQ("The process has been completed", view.Infos.back());

    // Every reachable page must be stored on disk and marked Loaded in the site map.
    for (const auto& [path, level] : site.Reachable) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(std::filesystem::is_regular_file(StoredPage(origin + path)))
            << StoredPage(origin + path);
        core::tNodeObj* node = FindNode(origin + path);
        ASSERT_NE(nullptr, node);
        // Only the Loaded bit is compared, so other state bits may also be set.
        EXPECT_EQ(core::tNodeObj::Loaded, node->State & core::tNodeObj::Loaded);
    }
    // Pages the server lacks must still be in the map, marked with the Error bit.
    for (const std::string& path : site.Missing) {
        core::tNodeObj* node = FindNode(origin + path);
        ASSERT_NE(nullptr, node) << path;
        EXPECT_EQ(core::tNodeObj::Error, node->State & core::tNodeObj::Error) << path;
    }

    // Links to pages the server does not have cannot lead anywhere offline either.
    std::set<std::string> dead;
    // Only file names are kept, because the broken links found offline may reach the same page
    // through a different relative folder.
    for (const std::string& path : site.Missing) {
        dead.insert(path.substr(path.rfind('/') + 1));
    }
    // Any link in the stored copy that leads nowhere must point at one of the pages the server
    // never had.
    for (const TBrokenLink& b : BrokenLocalLinks(dir.Path() / "dl")) {
        const std::string name = b.Link.substr(b.Link.rfind('/') + 1);
        EXPECT_TRUE(dead.count(name)) << b.Page << " links to missing " << b.Link;
    }

    // The project's three files are written at the end of the run.
    for (const char* ext : {".pro", ".url", ".wmt"}) {
        // The project file is p.pro in the fixture's folder, so its companion files take the same
        // stem.
        EXPECT_TRUE(std::filesystem::exists(dir.File(std::string("p") + ext))) << ext;
    }
    // The access log shows how many requests overlapped; that count must never exceed the
    // configured connections.
    EXPECT_LE(MostAtOnce(server->AccessLog()), ctl.Project.Connections);
}

// With one connection the crawl is breadth-first, so the first request of each reachable page must
// never come at a lower level than one already seen.
TEST_F(TSiteTest, OneConnectionWalksTheSiteLevelByLevel) {
    ctl.Project.Connections = 1;
    ctl.Project.Retries = 0;
    ASSERT_TRUE(Run(0));
    int last = 0;
    std::string lastPath;
    for (const std::string& target : FirstRequests()) {
        const auto it = site.Reachable.find(target);
        if (it == site.Reachable.end()) {
            continue;  // redirects and missing pages
        }
        EXPECT_GE(it->second, last) << target << " (level " << it->second << ") came after "
                                    << lastPath << " (level " << last << ")";
        // last keeps the highest level so far, so a page out of order is reported against the
        // deepest level reached before it.
        last = std::max(last, it->second);
        lastPath = target;
    }
}

TEST_F(TSiteTest, LevelLimitStopsTheCrawl) {
    ctl.Project.LevelLimit = 2;
    ASSERT_TRUE(Run(0));
    const auto counts = RequestCounts();
    for (const auto& [path, level] : site.Reachable) {
        SCOPED_TRACE(path);
        // Pages within the limit must be stored; deeper ones must never have been requested at
        // all.
        if (level <= 2) {
            EXPECT_TRUE(std::filesystem::is_regular_file(StoredPage(origin + path)));
        } else {
            EXPECT_EQ(0u, counts.count(path)) << "level " << level << " was fetched";
        }
    }
}

// Starting in /sec1/ with StayInDirectory on, and with a filter excluding "deep" in
// ExcludeFilters[1], every request must stay under /sec1/ and avoid any "/deep" folder.
TEST_F(TSiteTest, ScopeAndFiltersKeepTheCrawlInside) {
    ctl.StartList = {origin + "/sec1/index.html"};
    ctl.Project.SetFlag(core::TParamProObj::StayInDirectory, true);
    ctl.Project.ExcludeFilters[1] = {"+deep"};
    ASSERT_TRUE(Run(0));
    int inside = 0;
    for (const auto& [target, n] : RequestCounts()) {
        SCOPED_TRACE(target);
        EXPECT_EQ(0u, target.rfind("/sec1/", 0)) << "outside the start folder";
        EXPECT_EQ(std::string::npos, target.find("/deep")) << "excluded folder";
        ++inside;
    }
    // More distinct targets than one section has pages shows the crawl really went on inside the
    // folder, so the checks above did not pass on a run that barely started.
    EXPECT_GT(inside, shape.PagesPerSection);
}

// A run stopped midway is reopened from its files and resumed; the resumed run must not request
// any page the first run had already stored.
TEST_F(TSiteTest, StopThenResumeCompletesWithoutFetchingAgain) {
    ctl.Project.Connections = 2;
    // The run is started by hand so it can be stopped partway; Ended is cleared first so that Wait
    // below waits for this run.
    view.Ended = false;
    ctl.sbScanClick(0);
    // Sixty processed URLs lets some pages be stored before the stop.
    ASSERT_TRUE(WaitFor([&] { return ctl.Project.ProcessedCount >= 60; }));
    ctl.sbStopClick();
    ASSERT_TRUE(Wait(60s));
    EXPECT_FALSE(ctl.Has(app::flags::Running));
    // Requests after this index belong to the resumed run.
    const std::size_t firstRun = server->AccessLog().size();
    std::set<std::string> stored;
    for (const auto& [path, level] : site.Reachable) {
        core::tNodeObj* node = FindNode(origin + path);
        if (node != nullptr && (node->State & core::tNodeObj::Loaded) != 0) {
            stored.insert(path);
        }
    }
    // If every page was already stored, the check for refetches would prove nothing.
    ASSERT_LT(stored.size(), site.Reachable.size()) << "the stop came too late to show anything";

    // Reopen the project as a new session would, then resume.
    ctl.CloseProject();
    ctl.LoadProject(dir.File("p.pro"), false);
    // The downloads folder must come back from the project file, or the resume would store
    // elsewhere and fetch again.
    EXPECT_EQ(dir.Folder() + "dl/", ctl.Project.DownloadFolder);
    ASSERT_TRUE(Run(1));
    const auto log = server->AccessLog();
    for (std::size_t i = firstRun; i < log.size(); ++i) {
        // Each request in the resumed run must be for a page the first run had not marked Loaded.
        EXPECT_EQ(0u, stored.count(log[i].Target)) << log[i].Target << " was fetched again";
    }
    for (const auto& [path, level] : site.Reachable) {
        EXPECT_TRUE(std::filesystem::is_regular_file(StoredPage(origin + path))) << path;
    }
}

// Each mode is tried on a finished copy: a marker overwrites one stored page, and a second run
// shows whether it replaced that page.
TEST_F(TSiteTest, SecondRunHonoursTheDownloadMode) {
    ASSERT_TRUE(Run(0));
    const auto page = StoredPage(origin + "/sec2/p3.html");
    const std::string marker = "<!-- edited offline -->";
    struct Case {
        int mode;
        bool keepsEdit;
    };
    // 3 skips existing files, 1 takes only pages newer than the stored copy, 0 overwrites.
    for (const Case c : {Case{3, true}, Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.mode);
        // The marker is written again before each run, so each case starts from an edited file
        // whatever the previous mode did.
        WriteFileBytes(page, marker);
        ctl.Project.DownloadMode = static_cast<std::uint8_t>(c.mode);
        ASSERT_TRUE(Run(0));
        // Under mode 1 the edit survives because the marker file was just written and so is newer
        // than the server's page.
        EXPECT_EQ(c.keepsEdit, ReadFileBytes(page) == marker);
    }
}

TEST_F(TSiteTest, RunnerMirrorsAndResumesFromTheCommandLine) {
    // The runner is called in process through RunCli with a project file written beforehand.
    const std::string pro = dir.File("cli/site.pro");
    {
        core::TParamProObj params;
        params.SetProjectFile(pro);
        params.DownloadFolder = dir.Folder() + "cli-dl/";
        params.Connections = 8;
        params.LevelLimit = 0;
        // The folder must exist before Write, since the project file goes into it.
        std::filesystem::create_directories(dir.Path() / "cli");
        ASSERT_TRUE(params.Write());
    }
    const std::string start = origin + "/index.html";
    // The arguments are the program name, the project file and the start URL.
    std::vector<std::string> args = {"brannock-cli", pro, start};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    ASSERT_EQ(0, cli::RunCli(static_cast<int>(argv.size()), argv.data()));
    // The start list file holds the start URL ending in CRLF.
    EXPECT_EQ(start + "\r\n", ReadFileBytes(dir.File("cli/site.url")));
    core::TListObj map(dir.File("cli/site.wmt"));
    ASSERT_TRUE(map.LoadFromFile(nullptr));
    EXPECT_GT(map.HostCount(), 0);
    // The start page is stored under the project's downloads folder, at the path the naming code
    // gives for it.
    EXPECT_TRUE(std::filesystem::is_regular_file(
        dir.Path() / "cli-dl" / fetch::LocalPageName(ctl.Project, start).RelPath()));

    // A resume of a finished crawl fetches nothing again.
    const std::size_t before = server->AccessLog().size();
    args = {"brannock-cli", pro, "--resume"};
    argv.clear();
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    ASSERT_EQ(0, cli::RunCli(static_cast<int>(argv.size()), argv.data()));
    std::size_t refetched = 0;
    const auto log = server->AccessLog();
    for (std::size_t i = before; i < log.size(); ++i) {
        // Only answers with status 200 count as refetches, so requests answered otherwise, such as
        // the missing pages' 404s, do not fail the test.
        refetched += log[i].Status == 200 ? 1 : 0;
    }
    EXPECT_EQ(0u, refetched);
}

// A regular file stands where the project's folder would have to go, so dir/file/sub cannot be
// made and RunCli must return nonzero.
TEST(RunnerTest, RefusesAProjectWhoseFolderCannotBeMade) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "file", "x");
    std::string pro = (dir.Path() / "file" / "sub" / "p.pro").string();
    std::string name = "brannock-cli";
    char* argv[] = {name.data(), pro.data()};
    EXPECT_NE(0, cli::RunCli(2, argv));
}

// A start that fetches nothing is no success: the runner says so with the server's answer and
// the URL, never claims that the process completed, and exits with its own status.
TEST(RunnerTest, AStartThatFetchesNothingFails) {
    // The real runner binary is started in a child process once per case, and its exit status and
    // captured output are checked.
    TempDir dir;
    WriteFileBytes(dir.Path() / "site" / "ok.html", "<a href=\"x.html\">x</a>");
    // nginx answers 403 for this one page, which gives a refused start without a scripted server.
    TNginxServer server(dir.File("site"), "location = /forbidden.html { return 403; }\n");
    std::string error;
    if (!server.Start(&error)) {
        GTEST_SKIP() << error;
    }
    struct Case {
        std::string url, says;
        int status;
    };
    // One case each for a refused page, a missing page, a port nobody listens on and a page that
    // works; only the last may complete.
    const Case cases[] = {
        {server.Origin() + "/forbidden.html", "HTTP 403", cli::kExitNothing},
        {server.Origin() + "/missing.html", "HTTP 404", cli::kExitNothing},
        {"http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/", "no answer (",
         cli::kExitNothing},
        {server.Origin() + "/ok.html", "", cli::kExitCompleted},
    };
    const std::string home = "HOME=" + dir.Folder();
    const std::string xdg = "XDG_DATA_HOME=" + dir.Folder() + "share";
    // A home folder of its own keeps the runner's settings inside the temporary directory.
    char* const env[] = {const_cast<char*>(home.c_str()), const_cast<char*>(xdg.c_str()), nullptr};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Each case gets its own project and downloads folder, so no case sees an earlier case's
        // site map.
        const std::string pro = dir.File("p" + std::to_string(++n) + ".pro");
        core::TParamProObj params;
        params.SetProjectFile(pro);
        params.DownloadFolder = dir.Folder() + "dl" + std::to_string(n) + "/";
        params.Retries = 0;
        ASSERT_TRUE(params.Write());
        const std::string log = dir.File("run.log");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::execle(BRANNOCK_CLI_PATH, BRANNOCK_CLI_PATH, pro.c_str(), c.url.c_str(),
                     static_cast<char*>(nullptr), env);
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        std::string output = ReadFileBytes(log);
        // The server's view of the requests is added to the output, so a failure message shows
        // what the runner asked for and got.
        for (const TAccessRecord& r : server.AccessLog()) {
            output += "(served " + r.Target + " " + std::to_string(r.Status) + ")\n";
        }
        EXPECT_EQ(c.status, WEXITSTATUS(status)) << output;
        if (c.status == cli::kExitNothing) {
            // The answer and the URL are each expected on an indented line of their own in the
            // runner's output.
            EXPECT_NE(std::string::npos, output.find("\n  " + c.says)) << output;
            EXPECT_NE(std::string::npos, output.find("  " + c.url + "\n")) << output;
            EXPECT_EQ(std::string::npos, output.find("The process has been completed")) << output;
        } else {
            EXPECT_NE(std::string::npos, output.find("The process has been completed")) << output;
        }
    }
}

// A project file that is there but cannot be read is not taken for an empty one (which the end
// of the run would save over): the project is refused, naming the file, and nothing is written.
TEST_F(TEngineTest, RefusesAProjectWithAnUnreadableFile) {
    // Each companion file in turn is made a directory, so it exists but cannot be read as a file.
    for (const char* ext : {".pro", ".url", ".wmt"}) {
        SCOPED_TRACE(ext);
        TempDir other;
        const std::string pro = other.File("q.pro");
        const std::string bad = core::CompanionName(pro, ext);
        std::filesystem::create_directory(bad);
        view.Errors.clear();
        std::string error;
        EXPECT_FALSE(ctl.LoadProject(pro, false, &error));
        EXPECT_NE(std::string::npos, error.find(bad)) << error;
        QCoreApplication::processEvents();  // message boxes are queued to the view
        // Exactly one error reaches the view, and it is the same text LoadProject returned.
        EXPECT_EQ(std::vector<std::string>{error}, view.Errors);
        EXPECT_EQ(dir.File("p.pro"), ctl.Project.ProjectFile) << "the open project stays open";
        const auto entries = std::distance(std::filesystem::directory_iterator(other.Path()),
                                           std::filesystem::directory_iterator());
        // The only entry in the other folder is the directory made above; no project files were
        // written.
        EXPECT_EQ(1, entries) << "nothing is written beside the refused project";

        std::string name = "brannock-cli";
        std::string arg = pro;
        char* argv[] = {name.data(), arg.data()};
        // The command-line runner refuses the same project and leaves the directory as it found
        // it.
        EXPECT_NE(0, cli::RunCli(2, argv));
        EXPECT_TRUE(std::filesystem::is_directory(bad));
    }
}

// A new project without a downloads folder gets the one that reopening it would give, so a
// Resume stores beside the first run's files instead of somewhere else.
TEST_F(TEngineTest, NewProjectStoresWhereItsReopenedSelfLooks) {
    TempDir other;
    const std::string pro = other.File("fresh.pro");
    // With no default downloads folder, the new project must derive one itself, and reopening must
    // derive the same.
    ctl.Defaults.DownloadFolder.clear();
    ASSERT_TRUE(ctl.LoadProject(pro, true));
    const std::string first = ctl.Project.DownloadFolder;
    EXPECT_FALSE(first.empty());
    ctl.CloseProject();
    ASSERT_TRUE(ctl.LoadProject(pro, false));
    EXPECT_EQ(first, ctl.Project.DownloadFolder);
}

// A scripted server for what nginx cannot do on purpose.
class TScriptedTest : public TEngineTest {
protected:
    // Routes must be added before Start, because Start builds the server from them.
    void Serve(const std::string& path, httplib::Server::Handler handler) {
        routes.Get(path, std::move(handler));
    }
    void Start() {
        server = std::make_unique<LoopbackServer>(routes);
        ctl.StartList = {server->Url("/index.html")};
    }

    httplib::Server routes;
    std::unique_ptr<LoopbackServer> server;
};

TEST_F(TScriptedTest, KeepsEveryConnectionBusyAndNoMore) {
    // inFlight counts handlers running now; maxInFlight keeps the highest value seen.
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    Serve("/index.html", [](const httplib::Request&, httplib::Response& res) {
        std::string body = "<html><body>";
        for (int i = 0; i < 40; ++i) {
            body += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
        }
        res.set_content(body + "</body></html>", "text/html");
    });
    Serve(R"(/p\d+\.html)", [&](const httplib::Request&, httplib::Response& res) {
        const int now = ++inFlight;
        int seen = maxInFlight.load();
        // compare_exchange_weak reloads seen when it fails, so the loop stops once the stored
        // maximum is at least now.
        while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
        }
        // Each page takes 30 ms, so requests sent together overlap in the handler and are counted.
        std::this_thread::sleep_for(30ms);
        --inFlight;
        res.set_content("<html><body>leaf</body></html>", "text/html");
    });
    Start();
    // As the server counts them: exactly the connections, never more.
    for (const int connections : {4, 1}) {
        SCOPED_TRACE(connections);
        maxInFlight = 0;
        ctl.Project.Connections = connections;
        // A separate downloads folder for each pass makes the second pass fetch every page again,
        // rather than find them stored.
        ctl.Project.DownloadFolder = dir.Folder() + "dl" + std::to_string(connections) + "/";
        ASSERT_TRUE(Run(app::kDownload));
        // Equality checks both sides: the crawl used every connection and never went beyond them.
        EXPECT_EQ(connections, maxInFlight.load());
        // 41 is the index page plus its 40 links.
        EXPECT_GE(ctl.Project.ProcessedCount, 41);
    }
}

TEST_F(TScriptedTest, RetriesAPageThatFailedOnce) {
    std::atomic<int> calls{0};
    Serve("/index.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"flaky.html\">f</a></body></html>", "text/html");
    });
    Serve("/flaky.html", [&](const httplib::Request&, httplib::Response& res) {
        // Only the first call fails with 500; the retry gets the page.
        if (calls++ == 0) {
            res.status = 500;
            return;
        }
        res.set_content("<html><body>fine</body></html>", "text/html");
    });
    Start();
    ctl.Project.Retries = 2;
    ASSERT_TRUE(Run(0));
    EXPECT_EQ(2, calls.load());
    core::tNodeObj* node = FindNode(server->Url("/flaky.html"));
    ASSERT_NE(nullptr, node);
    // The whole state must equal Loaded, so no error bit is left over from the failed attempt.
    EXPECT_EQ(core::tNodeObj::Loaded, node->State);
    EXPECT_TRUE(std::filesystem::is_regular_file(StoredPage(server->Url("/flaky.html"))));
}

TEST_F(TScriptedTest, NoRetriesLeaveAFailedPageAlone) {
    std::atomic<int> calls{0};
    Serve("/index.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"down.html\">d</a></body></html>", "text/html");
    });
    Serve("/down.html", [&](const httplib::Request&, httplib::Response& res) {
        ++calls;
        res.status = 503;
    });
    Start();
    ctl.Project.Retries = 0;
    ASSERT_TRUE(Run(0));
    // With no retries the 503 page is asked for exactly once and left marked Error.
    EXPECT_EQ(1, calls.load());
    EXPECT_EQ(core::tNodeObj::Error, FindNode(server->Url("/down.html"))->State);
}

TEST_F(TScriptedTest, TimesOutASlowPageAndGoesOn) {
    Serve("/index.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><a href=\"slow.html\">s</a><a href=\"ok.html\">o</a>"
            "</body></html>",
            "text/html");
    });
    Serve("/slow.html", [](const httplib::Request&, httplib::Response& res) {
        // Four seconds is well past the one-second timeout set below.
        std::this_thread::sleep_for(4s);
        res.set_content("<html>late</html>", "text/html");
    });
    Serve("/ok.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>ok</html>", "text/html");
    });
    Start();
    ctl.Project.Retries = 0;
    ctl.TimeOutSeconds = 1;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(Run(0));
    // Finishing in under four seconds shows the crawl did not wait for the slow answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    // The mask keeps only the low seven bits, so a high bit set next to Error does not matter.
    EXPECT_EQ(core::tNodeObj::Error, FindNode(server->Url("/slow.html"))->State & 0x7F);
    EXPECT_EQ(core::tNodeObj::Loaded, FindNode(server->Url("/ok.html"))->State);
}

TEST_F(TScriptedTest, EmptyStartListSaysNothingToScan) {
    Start();
    // The start list is emptied after Start, which had filled it.
    ctl.StartList.clear();
    ctl.sbScanClick(app::kDownload);
    QCoreApplication::processEvents();  // message boxes are queued to the view
    ASSERT_EQ(1u, view.Infos.size());
    EXPECT_EQ("Nothing to scan", view.Infos[0]);
    // No run begins, so RunStarted stays off.
    EXPECT_FALSE(ctl.Has(app::flags::RunStarted));
}

TEST_F(TScriptedTest, FollowOffKeepsLinksInTheMapOnly) {
    std::atomic<int> leafCalls{0};
    Serve("/index.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"leaf.html\">l</a></body></html>", "text/html");
    });
    Serve("/leaf.html", [&](const httplib::Request&, httplib::Response& res) {
        ++leafCalls;
        res.set_content("<html>leaf</html>", "text/html");
    });
    Start();
    ctl.Project.Retries = 0;  // an automatic Resume pass would fetch what is in the map
    // With FollowNewLinks off, the leaf is recorded in the map but never requested.
    ctl.Project.SetFlag(core::TParamProObj::FollowNewLinks, false);
    ASSERT_TRUE(Run(0));
    EXPECT_EQ(0, leafCalls.load());
    EXPECT_NE(nullptr, FindNode(server->Url("/leaf.html")));
}

// A site of 30 pages that each take a while, so a run can be caught in the middle.
class TSlowSiteTest : public TScriptedTest {
protected:
    // Thirty pages of 100 ms each over one connection make a crawl of at least three seconds, long
    // enough to catch midway.
    void SetUp() override {
        Serve("/index.html", [](const httplib::Request&, httplib::Response& res) {
            std::string body = "<html><body>";
            for (int i = 0; i < 30; ++i) {
                body += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
            }
            res.set_content(body + "</body></html>", "text/html");
        });
        Serve(R"(/p\d+\.html)", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(100ms);
            res.set_content("<html><body>leaf</body></html>", "text/html");
        });
        Start();
        ctl.Project.Connections = 1;
    }
    // Counts the loaded nodes in a site map file read fresh from disk, so it shows what was saved
    // rather than what is in memory.
    int LoadedInFile(const std::string& wmt) {
        core::TListObj map(wmt);
        map.LoadFromFile(nullptr);
        int loaded = 0;
        for (map.First(); !map.EndOfWalk; map.Next()) {
            loaded += (map.CurrentState() & core::tNodeObj::Loaded) != 0 ? 1 : 0;
        }
        return loaded;
    }
};

TEST_F(TSlowSiteTest, AutoSaveWritesTheSiteMapDuringARun) {
    // The real timer of AutoSaveMinutes, with a minute made short.
    ctl.Project.AutoSaveMinutes = 2;
    // With 100 ms standing for a minute, two minutes means a save about every 200 ms.
    ctl.AutoSaveUnit = std::chrono::milliseconds(100);
    view.Ended = false;
    ctl.sbScanClick(app::kDownload);
    ASSERT_TRUE(WaitFor([&] { return ctl.Project.ProcessedCount >= 4; }));
    // The saved file must come to hold at least four loaded pages while the run is still going.
    EXPECT_TRUE(WaitFor([&] { return LoadedInFile(dir.File("p.wmt")) >= 4; }, 10s));
    EXPECT_TRUE(std::filesystem::exists(dir.File("p.url")));
    // The run is still going, so the file came from the autosave and not from the save at the end.
    EXPECT_TRUE(ctl.Has(app::flags::Running));

    // Off (0), nothing is written during the run.
    ctl.sbStopClick();
    ASSERT_TRUE(Wait(30s));
    // The map file is removed, so any file found later must have been written during the second
    // run.
    std::filesystem::remove(dir.File("p.wmt"));
    ctl.Project.AutoSaveMinutes = 0;
    view.Ended = false;
    ctl.sbScanClick(app::kDownload);
    ASSERT_TRUE(WaitFor([&] { return ctl.Project.ProcessedCount >= 6; }));
    // Six processed URLs is past several 200 ms periods, yet no site map file may appear.
    EXPECT_FALSE(std::filesystem::exists(dir.File("p.wmt")));
}

TEST_F(TSlowSiteTest, RunnerStopsOnSigtermAndSavesWhatItHas) {
    // The runner is a separate process here, so it can be sent a real SIGTERM.
    const std::string pro = dir.File("cli/slow.pro");
    {
        core::TParamProObj params;
        params.SetProjectFile(pro);
        params.DownloadFolder = dir.Folder() + "cli-dl/";
        params.Connections = 1;
        std::filesystem::create_directories(dir.Path() / "cli");
        ASSERT_TRUE(params.Write());
    }
    const std::string url = server->Url("/index.html");
    const std::string log = dir.File("cli/run.log");
    // The runner keeps its settings under the home folder: give it one of its own.
    const std::string home = "HOME=" + dir.Folder();
    const std::string xdg = "XDG_DATA_HOME=" + dir.Folder() + "share";
    char* const env[] = {const_cast<char*>(home.c_str()), const_cast<char*>(xdg.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only stdout goes to the log, and that is where the last line is looked for.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::execle(BRANNOCK_CLI_PATH, BRANNOCK_CLI_PATH, pro.c_str(), url.c_str(),
                 static_cast<char*>(nullptr), env);
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait until a few pages were fetched, then ask the runner to stop.
    ASSERT_TRUE(WaitFor([&] { return server->Requests().size() >= 5; }, 30s));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int loaded = LoadedInFile(dir.File("cli/slow.wmt"));
    // Between three loaded pages and fewer than 31, the index plus its 30 pages: the stop saved a
    // partial map.
    EXPECT_GE(loaded, 3);
    EXPECT_LT(loaded, 31);
    // A stopped run never passes for a completed one: its last line and its exit status say
    // that it was stopped and what waits.
    EXPECT_EQ(cli::kExitStopped, WEXITSTATUS(status));
    const std::string output = ReadFileBytes(log);
    EXPECT_EQ(std::string::npos, output.find("The process has been completed")) << output;
    // The search starts two characters from the end to step over the trailing newline; for
    // "a\nb\n" it finds the first newline, giving the last line "b\n".
    const std::size_t last = output.rfind('\n', output.size() - 2);
    const std::string lastLine = output.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(0u, lastLine.rfind("The run was stopped; ", 0)) << output;
    EXPECT_NE(std::string::npos, lastLine.find(" URLs wait in the queue")) << output;
    // A stopped run must report some URLs still waiting, not zero.
    EXPECT_NE("The run was stopped; 0 URLs wait in the queue\n", lastLine) << output;
    EXPECT_EQ(url + "\r\n", ReadFileBytes(dir.File("cli/slow.url")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("cli/slow.wmj"))) << "the saved map ends it";
}

}  // namespace
}  // namespace testsupport
