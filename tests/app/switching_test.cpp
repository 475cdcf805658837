// The joints where a window drives the engine in ways the headless runner never does: a
// controller destroyed with live workers, another project opened or a run started while
// workers still hold the map, a close during a site-map load, walks that let messages run,
// a second finish, and message boxes inside handlers.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include <QTimer>

#include "core/appfiles.h"
#include "core/projectfile.h"

#include "engine_fixture.h"
#include "support/loopback_server.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// A site whose pages answer slowly, with the number of requests the server is answering.
class TSlowServer {
public:
    explicit TSlowServer(std::chrono::milliseconds delay) {
        routes_.Get("/index.html", [](const httplib::Request&, httplib::Response& res) {
            std::string body = "<html><body>";
            for (int i = 0; i < 20; ++i) {
                body += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
            }
            res.set_content(body + "</body></html>", "text/html");
        });
        routes_.Get(R"(/p\d+\.html)", [this, delay](const httplib::Request&,
                                                    httplib::Response& res) {
            ++InFlight;
            std::this_thread::sleep_for(delay);
            --InFlight;
            res.set_content("<html><body><a href=\"index.html\">up</a></body></html>", "text/html");
        });
        server_ = std::make_unique<LoopbackServer>(routes_);
    }
    std::string Url(const std::string& path) const { return server_->Url(path); }

    std::atomic<int> InFlight{0};

private:
    httplib::Server routes_;
    std::unique_ptr<LoopbackServer> server_;
};

// Counts the nodes whose download is still under way.
int LoadingNodes(core::TListObj& map) {
    int loading = 0;
    core::TSiteWalk walk(map);
    for (walk.First(); !walk.EndOfWalk; walk.Next()) {
        loading += (walk.Current->State & core::tNodeObj::Loading) != 0 ? 1 : 0;
    }
    return loading;
}

using TSwitchingTest = TEngineTest;

TEST(ControllerLifetimeTest, DestroyingItWithLiveWorkersServesTheirHandOvers) {
    TSlowServer site(3000ms);
    TempDir dir;
    TRecordingView view;
    auto ctl = std::make_unique<app::TCrawlController>(view);
    ASSERT_TRUE(ctl->LoadProject(dir.File("p.pro"), true));
    ctl->Project.DownloadFolder = dir.Folder() + "dl/";
    ctl->Project.Connections = 3;
    ctl->StartList = {site.Url("/index.html")};
    ctl->sbScanClick(app::kDownload);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (site.InFlight < 3 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    ASSERT_EQ(3, site.InFlight.load());

    // Each stopped worker ends with a hand-over that waits for this thread; a destructor that
    // only joins them never returns.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        if (!done) {
            std::fprintf(stderr, "the controller's destructor hangs on its workers\n");
            std::_Exit(1);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    ctl.reset();
    done = true;
    watchdog.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(TSwitchingTest, NothingReplacesTheMapWhileWorkersHoldIt) {
    TSlowServer site(1000ms);
    ctl.StartList = {site.Url("/index.html")};
    ctl.Project.Connections = 2;
    view.Ended = false;
    ctl.sbScanClick(app::kDownload);
    ASSERT_TRUE(WaitFor([&] { return site.InFlight == 2; }, 30s));
    core::TListObj* map = ctl.SiteMap.get();
    const int workers = ctl.WorkerCount;

    TempDir other;
    EXPECT_FALSE(ctl.LoadProject(other.File("q.pro"), true));
    EXPECT_FALSE(ctl.StartRun(app::kDownload));
    EXPECT_FALSE(ctl.StartRun(app::kResume));
    EXPECT_EQ(map, ctl.SiteMap.get());
    EXPECT_EQ(dir.File("p.pro"), ctl.Project.ProjectFile);
    EXPECT_EQ(workers, ctl.WorkerCount);
    EXPECT_TRUE(ctl.Has(app::flags::Running));
    EXPECT_FALSE(std::filesystem::exists(other.File("q.pro")));

    // A close stops the run first and closes nothing yet.
    EXPECT_FALSE(ctl.CloseProject());
    EXPECT_EQ(map, ctl.SiteMap.get());
    ASSERT_TRUE(Wait(30s));
    EXPECT_EQ(0, LoadingNodes(*ctl.SiteMap)) << "the run ended while workers held nodes";
    EXPECT_TRUE(ctl.LoadProject(other.File("q.pro"), true));
}

// The batch timer ends a batch, and the pause ends while the batch's workers are still
// stopping: the next batch must wait for them instead of starting over their nodes.
TEST_F(TSwitchingTest, ABatchPauseEndingWhileWorkersStopWaitsForThem) {
    TSlowServer site(1500ms);
    ctl.StartList = {site.Url("/index.html")};
    ctl.Project.Connections = 2;
    ctl.Project.Schedule.SetDefaults(core::EncodeDateTime({2026, 12, 11, 12, 0, 0, 0}));
    ctl.Now = [] { return core::EncodeDateTime({2026, 12, 11, 12, 0, 0, 0}); };
    ctl.Project.Schedule.Enabled = true;
    ctl.Project.Schedule.Batches = true;
    ctl.Project.Schedule.BatchMinutes = 5;
    ctl.Project.Schedule.PauseMinutes = 5;
    int loadingAtEnd = -1;
    int lowestCount = 0;
    view.OnRunEnded = [&] {
        if (loadingAtEnd < 0) {
            loadingAtEnd = LoadingNodes(*ctl.SiteMap);
        }
    };
    ctl.EnableScheduleTimer();
    ctl.TimerSchTimer();  // due: the first batch starts
    ASSERT_EQ(2, ctl.SchTag());
    ASSERT_TRUE(WaitFor([&] { return site.InFlight == 2; }, 30s));
    view.Ended = false;
    ctl.TimerSchTimer();  // the batch's time is over
    ASSERT_EQ(3, ctl.SchTag());
    ctl.TimerSchTimer();  // ... and the pause at once
    ASSERT_TRUE(WaitFor(
        [&] {
            lowestCount = std::min(lowestCount, ctl.WorkerCount);
            return view.Ended;
        },
        30s));
    EXPECT_EQ(0, loadingAtEnd) << "the batch ended while its workers still held nodes";
    EXPECT_GE(lowestCount, 0);

    // The pause runs from the batch's real end; when it is over the next batch starts.
    EXPECT_EQ(3, ctl.SchTag());
    ctl.TimerSchTimer();
    EXPECT_TRUE(ctl.Has(app::flags::RunStarted));
    EXPECT_EQ(2, ctl.Project.Schedule.RunState);
    view.Ended = false;
    ctl.sbStopClick();
    ASSERT_TRUE(Wait(30s));
}

// Closing while the site map is read into the view stops the reader and closes when it has
// ended, instead of freeing the map under it.
TEST_F(TSwitchingTest, CloseDuringASiteMapLoadWaitsForTheLoader) {
    TempDir other;
    const std::string pro = other.File("big.pro");
    {
        core::TListObj map(core::CompanionName(pro, ".wmt"));
        for (int i = 0; i < 40000; ++i) {
            map.AddUrl(1, "http://127.0.0.1:1/d" + std::to_string(i % 50) + "/p" +
                              std::to_string(i) + ".html");
        }
        ASSERT_TRUE(map.SaveToFile(map.FileName));
    }
    const std::string before = ReadFileBytes(core::CompanionName(pro, ".wmt"));
    bool closedAtOnce = true;
    bool waitsForTheLoad = false;
    int tries = 0;
    QTimer::singleShot(0, &ctl, [&] {
        ++tries;
        closedAtOnce = ctl.CloseProject();
        waitsForTheLoad = ctl.Has(app::flags::CloseAfterLoad);
    });
    ASSERT_TRUE(ctl.LoadProject(pro, false));
    ASSERT_EQ(1, tries) << "the close came after the load";
    EXPECT_FALSE(closedAtOnce);
    EXPECT_TRUE(waitsForTheLoad);
    EXPECT_FALSE(ctl.Has(app::flags::TreeLoading));
    EXPECT_FALSE(ctl.Has(app::flags::CloseAfterLoad));
    EXPECT_TRUE(view.Partial);
    ASSERT_TRUE(WaitFor([&] { return ctl.SiteMap == nullptr; }, 10s));
    EXPECT_EQ(before, ReadFileBytes(core::CompanionName(pro, ".wmt")));
}

// A stopped load leaves part of the map: changed or not, it is never saved over the file, and
// the view is told so. Emptying the map makes it whole again.
TEST_F(TSwitchingTest, APartialSiteMapIsNeverSavedOverItsFile) {
    TempDir other;
    const std::string pro = other.File("big.pro");
    {
        core::TListObj map(core::CompanionName(pro, ".wmt"));
        for (int i = 0; i < 20000; ++i) {
            map.AddUrl(1, "http://127.0.0.1:1/p" + std::to_string(i) + ".html");
        }
        ASSERT_TRUE(map.SaveToFile(map.FileName));
    }
    const std::string wmt = core::CompanionName(pro, ".wmt");
    const std::string whole = ReadFileBytes(wmt);
    QTimer::singleShot(0, &ctl, [&] { ctl.sbStopClick(); });
    ASSERT_TRUE(ctl.LoadProject(pro, false));
    ASSERT_TRUE(ctl.SiteMapPartial());
    EXPECT_TRUE(view.Partial);
    ASSERT_NE(nullptr, ctl.PasteUrl("http://example.org/new.html"));
    EXPECT_TRUE(ctl.CloseProject());
    EXPECT_EQ(whole, ReadFileBytes(wmt));

    QTimer::singleShot(0, &ctl, [&] { ctl.sbStopClick(); });
    ASSERT_TRUE(ctl.LoadProject(pro, false));
    ASSERT_TRUE(ctl.SiteMapPartial());
    view.YesNo = {true};
    ASSERT_TRUE(ctl.DeleteAllLinks());
    EXPECT_FALSE(view.Partial);
    EXPECT_TRUE(ctl.CloseProject());
    EXPECT_EQ("", ReadFileBytes(wmt));
}

// An autosave tick inside a Resume fill must not cut the fill short: the fill lets messages
// run, and a save used to reset the walking cursor it walked with.
TEST_F(TSwitchingTest, AnAutosaveDuringAResumeFillQueuesEverything) {
    for (int i = 0; i < 20000; ++i) {
        ctl.SiteMap->AddUrl(1, "http://127.0.0.1:1/p" + std::to_string(i) + ".html");
    }
    ctl.Project.Retries = 0;
    ASSERT_TRUE(ctl.StartRun(app::kResume));
    const std::size_t queued = ctl.SiteMap->Queue.Entries().size();
    ASSERT_GE(queued, 20000u);

    // The run's autosave timer ticks every millisecond from now on.
    ctl.Project.AutoSaveMinutes = 1;
    ctl.AutoSaveUnit = 1ms;
    ctl.SiteMap->Modified = true;
    ASSERT_TRUE(ctl.StartRun(app::kResume));  // an automatic Resume pass does the same
    ctl.SiteMap->Modified = true;
    ASSERT_TRUE(ctl.StartRun(app::kResume));
    EXPECT_EQ(queued, ctl.SiteMap->Queue.Entries().size());
    EXPECT_TRUE(std::filesystem::exists(dir.File("p.wmt"))) << "the autosave never ran";
    view.Ended = false;
    ctl.sbStopClick();
    ASSERT_TRUE(Wait(60s));
}

// A Stop whose finish step runs to its end inside a dispatch pass must not let the pass start
// the heartbeat again, which would finish, save and end the run a second time.
TEST_F(TSwitchingTest, AFinishInsideADispatchPassEndsTheRunOnce) {
    for (int i = 0; i < 50; ++i) {
        ctl.SiteMap->AddUrl(5, "http://127.0.0.1:1/deep" + std::to_string(i) + ".html");
    }
    ctl.Project.LevelLimit = 0;
    ASSERT_TRUE(ctl.StartRun(app::kResume));
    ctl.Project.LevelLimit = 1;  // the pass removes every node without starting a worker
    ctl.sbStopClick();
    ctl.DispatchPass();  // the Stop's finish runs among the pass's messages
    EXPECT_EQ(1, view.RunsEnded);
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_EQ(1, view.RunsEnded);
    EXPECT_FALSE(ctl.Has(app::flags::Running));
}

// Download with an empty start list says so and changes nothing: the map of the last run is
// kept and the window goes back to idle.
TEST_F(TSwitchingTest, DownloadWithAnEmptyStartListChangesNothing) {
    ctl.SiteMap->AddUrl(0, "http://example.org/kept.html");
    ctl.SiteMap->Modified = false;
    ctl.StartList.clear();
    ctl.sbScanClick(app::kDownload);
    EXPECT_TRUE(view.Infos.empty()) << "a message box inside the command's handler";
    QCoreApplication::processEvents();
    EXPECT_EQ(std::vector<std::string>{"Nothing to scan"}, view.Infos);
    EXPECT_EQ(1, ctl.SiteMap->HostCount());
    EXPECT_FALSE(ctl.SiteMap->Modified);
    EXPECT_FALSE(ctl.Busy());
    EXPECT_FALSE(ctl.Has(app::flags::RunStarted));
}

TEST_F(TSwitchingTest, TheToolbarTimeOutIsSavedWithTheProject) {
    ctl.TimeOutSeconds = 7;
    ASSERT_TRUE(ctl.SaveProject());
    core::TParamProObj saved;
    saved.Read(dir.File("p.pro"), core::LocalNow());
    EXPECT_EQ(7, saved.TimeoutSeconds);

    ctl.SetTimeOut(0);  // clamped like the toolbar's up-down
    EXPECT_EQ(1, ctl.Project.TimeoutSeconds);
    ctl.SetConnections(5000);
    EXPECT_EQ(999, ctl.Project.Connections);
}

// Messages the window posts to itself that the engine used to drop.
TEST_F(TSwitchingTest, TheWindowsMessagesAreHandled) {
    TempDir other;
    view.Files = {other.File("moved")};
    app::PostToWindow(&ctl, fetch::WM_SAVE_PROJECT, 1, 0);
    app::PostToWindow(&ctl, fetch::WM_OPEN_OPTIONS, 1, 0);
    app::PostToWindow(&ctl, fetch::WM_OPEN_OPTIONS, 0, 0);
    app::PostToWindow(&ctl, fetch::WM_RETRANSLATE, 1, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(other.File("moved.pro"), ctl.Project.ProjectFile) << "Save As was ignored";
    EXPECT_TRUE(std::filesystem::exists(other.File("moved.pro")));
    EXPECT_TRUE(std::filesystem::exists(other.File("moved.url")));
    EXPECT_EQ(
        (std::vector<std::string>{"OpenOptions(project)", "OpenOptions(defaults)", "Retranslate"}),
        view.Calls);

    // A site-map load posted again reads the file.
    ctl.SiteMap->AddUrl(0, "http://example.org/a.html");
    ASSERT_TRUE(ctl.CloseProject());
    ASSERT_TRUE(ctl.LoadProject(other.File("moved.pro"), false));
    ctl.SiteMap->ClearAll();
    app::PostToWindow(&ctl, fetch::WM_LOAD_SITE_MAP, 1, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(1, ctl.SiteMap->HostCount());

    app::PostToWindow(&ctl, fetch::WM_CLOSE_PROJECT, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, ctl.SiteMap);
}

TEST_F(TSwitchingTest, StartupOpensTheNewestRecentProjectOrANewOne) {
    TempDir settings;
    core::SetAppFoldersForTest(settings.Folder() + "bin/", settings.Folder(), settings.Folder());
    ASSERT_TRUE(ctl.CloseProject());
    app::PostToWindow(&ctl, fetch::WM_STARTUP, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.Folder() + "Data/noname01.pro", ctl.Project.ProjectFile);
    ctl.Project.SetFlag(core::TParamProObj::ConfirmExit, false);
    ASSERT_TRUE(ctl.CloseQuery());
    EXPECT_EQ("[REOPEN]\r\nCOUNT=1\r\n0= " + settings.Folder() + "Data/noname01.pro\r\n",
              ReadFileBytes(settings.File("reopen.ini")));

    ctl.Reopen = app::TReopenList();
    ctl.Startup();
    EXPECT_EQ(settings.Folder() + "Data/noname01.pro", ctl.Project.ProjectFile);
    EXPECT_TRUE(ctl.NewProject());
    EXPECT_EQ(settings.Folder() + "Data/noname02.pro", ctl.Project.ProjectFile);
    EXPECT_EQ(settings.Folder() + "Data/noname02.pro", ctl.Reopen.Top());
    ASSERT_TRUE(ctl.CloseProject());
    core::SetAppFoldersForTest({}, {});
}

}  // namespace
}  // namespace testsupport
