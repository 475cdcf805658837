// The window under load, offscreen: how late a 10 ms timer on the UI thread runs during a crawl
// of a generated site served by nginx (8 connections), the crawl's wall time with the window
// against the engine alone on the same site, the time from start to a 1,000,000-node project's
// hosts on screen with the event loop answering, and the first rows of a 100,000-child folder.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <time.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/crawl.h"
#include "app/reopen.h"
#include "app/sitemapmodel.h"
#include "core/appfiles.h"
#include "core/params.h"
#include "core/projectfile.h"
#include "core/sitemap/sitemap.h"
#include "gui/dialogs.h"
#include "gui/mainwindow.h"

#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Records how late each tick of a 10 ms timer comes.
class TLateness {
public:
    TLateness() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (last_ != Clock::time_point{}) {
                late_.push_back(std::chrono::duration<double, std::milli>(now - last_).count() -
                                10.0);
            }
            last_ = now;
        });
        timer_.start();
    }
    double Max() const { return late_.empty() ? 0 : *std::max_element(late_.begin(), late_.end()); }
    double Percentile(double p) {
        if (late_.empty()) {
            return 0;
        }
        std::sort(late_.begin(), late_.end());
        return late_[static_cast<std::size_t>(p * static_cast<double>(late_.size() - 1))];
    }

private:
    QTimer timer_;
    Clock::time_point last_{};
    std::vector<double> late_;
};

void SetUpProject(core::TParamProObj& p, const std::string& copy) {
    p.DownloadFolder = copy;
    p.Connections = 8;
    p.LevelLimit = 0;
    p.Retries = 0;
}

// CPU seconds of the calling thread: the UI thread's own work, whatever else loads the machine.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TRun {
    double Wall = 0;
    double UiCpu = 0;
    double MaxLate = 0;
    double P99 = 0;
};

// The run with the median wall time.
TRun Median(std::vector<TRun> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const TRun& a, const TRun& b) { return a.Wall < b.Wall; });
    return runs[runs.size() / 2];
}

TRun EngineAlone(const std::string& folder, const std::string& start) {
    app::TCrawlView view;
    app::TCrawlController ctl(view);
    ctl.LoadProject(folder + "engine.pro", true);
    SetUpProject(ctl.Project, folder + "engine-copy/");
    ctl.StartList = {start};
    TLateness lateness;
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    ctl.sbScanClick(0);
    while (ctl.Has(app::flags::Running)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    TRun run{Seconds(t0), ThreadCpuSeconds() - cpu0, lateness.Max(), lateness.Percentile(0.99)};
    ctl.CloseProject();
    return run;
}

// The same crawl started from the window as a user would, with the site and one of its
// folders open in the tree.
TRun WindowCrawl(const std::string& copy, const std::string& start) {
    gui::TMainForm w;
    w.resize(1280, 800);
    w.show();
    if (!QTest::qWaitFor([&] { return w.StartupDone(); }, 10000)) {
        std::fprintf(stderr, "bench_window: the window did not start\n");
        std::exit(1);
    }
    SetUpProject(w.Controller().Project, copy);
    w.richURL->setPlainText(QString::fromStdString(start));
    TLateness lateness;
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    w.findChild<QAction*>(QStringLiteral("sbScan"))->trigger();
    bool opened = false;
    while (w.Controller().Has(app::flags::Running)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        auto* model = w.tvURL->model();
        if (!opened && model->rowCount(QModelIndex()) > 0) {
            const QModelIndex host = model->index(0, 0, QModelIndex());
            if (model->rowCount(host) > 3) {
                w.tvURL->expand(host);
                w.tvURL->expand(model->index(3, 0, host));
                opened = true;
            }
        }
    }
    TRun run{Seconds(t0), ThreadCpuSeconds() - cpu0, lateness.Max(), lateness.Percentile(0.99)};
    gui::TDialogs::Reset();
    w.close();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gui::SetTestMode(true);
    QApplication app(argc, argv);
    testsupport::TempDir dir;
    core::SetAppFoldersForTest("", dir.File("settings"), dir.File("work"));

    testsupport::TSiteShape shape;
    shape.Sections = 20;
    shape.PagesPerSection = 33;
    shape.Images = 2000;
    const testsupport::TGeneratedSite site = testsupport::GenerateSite(dir.File("site"), shape);
    testsupport::TNginxServer server(dir.File("site"), site.NginxExtra);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "bench_window: %s\n", error.c_str());
        return 1;
    }
    const std::string start = server.Origin() + "/index.html";
    std::printf("site: %d pages, %d files\n", site.PageCount, site.FileCount);

    // A first run warms the server and the disk cache. Then the engine alone and the window
    // take turns, into fresh folders each time, so that a machine whose load changes meets both
    // alike; the medians are compared.
    // For a profiler: BENCH_WINDOW_CRAWL_ONLY=1 runs one crawl with the window and nothing else.
    const bool crawlOnly = std::getenv("BENCH_WINDOW_CRAWL_ONLY") != nullptr;
    const int turns = crawlOnly ? 1 : 3;
    if (!crawlOnly) {
        EngineAlone(dir.Folder() + "warm-", start);
    }
    std::vector<TRun> alone;
    std::vector<TRun> window;
    for (int turn = 0; turn < turns; ++turn) {
        const std::string n = std::to_string(turn);
        if (!crawlOnly) {
            alone.push_back(EngineAlone(dir.Folder() + "alone" + n + "-", start));
        }
        window.push_back(WindowCrawl(dir.File("window" + n + "-copy") + "/", start));
    }
    const TRun withWindow = Median(window);
    if (crawlOnly) {
        std::printf("crawl with the window %.2f s, UI thread CPU %.2f s\n", withWindow.Wall,
                    withWindow.UiCpu);
        return 0;
    }
    const TRun a = Median(alone);
    std::printf(
        "crawl at 8 connections (median of %d): engine alone %.2f s, with the window "
        "%.2f s (%+.0f%%)\n",
        turns, a.Wall, withWindow.Wall, 100.0 * (withWindow.Wall - a.Wall) / a.Wall);
    std::printf("UI thread CPU during the crawl: engine alone %.2f s, with the window %.2f s\n",
                a.UiCpu, withWindow.UiCpu);
    double maxLate = 0;
    double maxAlone = 0;
    double p99 = 0;
    for (const TRun& r : window) {
        maxLate = std::max(maxLate, r.MaxLate);
        p99 = std::max(p99, r.P99);
    }
    for (const TRun& r : alone) {
        maxAlone = std::max(maxAlone, r.MaxLate);
    }
    std::printf(
        "UI timer lateness during the crawls: max %.1f ms, 99th percentile %.1f ms "
        "(engine alone: max %.1f ms)\n",
        maxLate, p99, maxAlone);

    // A project whose site map holds 1,000,000 nodes: 20 hosts, one folder of 100,000.
    const std::string big = dir.File("big/big.pro");
    {
        std::filesystem::create_directories(dir.File("big"));
        core::TParamProObj p;
        p.SetProjectFile(big);
        p.Write();
        core::TListObj map(core::CompanionName(big, ".wmt"));
        for (int i = 0; i < 100000; ++i) {
            map.AddUrl(1, "http://wide.example/all/p" + std::to_string(i) + ".html");
        }
        for (int i = 0; i < 900000; ++i) {
            map.AddUrl(1, "http://h" + std::to_string(i % 19) + ".example/d" +
                              std::to_string(i % 500) + "/p" + std::to_string(i) + ".html");
        }
        map.SaveToFile(map.FileName);
        app::TReopenList list;
        list.Add(big);
        std::filesystem::create_directories(dir.File("settings"));
        list.Save(dir.File("settings/reopen.ini"));
    }
    {
        const auto t0 = Clock::now();
        gui::TMainForm w;
        w.resize(1280, 800);
        w.show();
        bool shown = false;
        QObject::connect(&w, &gui::TMainForm::projectShown, [&] { shown = true; });
        if (!QTest::qWaitFor([&] { return shown; }, 120000)) {
            return 1;
        }
        w.tvURL->viewport()->repaint();
        // Input is answered once a fresh event runs.
        bool answered = false;
        QTimer::singleShot(0, [&] { answered = true; });
        while (!answered) {
            QCoreApplication::processEvents();
        }
        const double open = Seconds(t0);
        std::printf("1,000,000-node project: %d hosts shown, input answered %.2f s after start\n",
                    w.tvURL->model()->rowCount(QModelIndex()), open);

        auto* model = w.tvURL->model();
        QModelIndex wide;
        for (int i = 0; i < model->rowCount(QModelIndex()); ++i) {
            if (model->index(i, 0, QModelIndex())
                    .data()
                    .toString()
                    .contains(QStringLiteral("wide"))) {
                wide = model->index(i, 0, QModelIndex());
            }
        }
        w.tvURL->expand(wide);
        const QModelIndex folder = model->index(0, 0, wide);
        const auto t1 = Clock::now();
        w.tvURL->expand(folder);
        w.tvURL->scrollTo(folder, QAbstractItemView::PositionAtTop);
        w.tvURL->viewport()->repaint();
        std::printf("folder of %d children: first rows shown %.1f ms after expanding\n",
                    model->rowCount(folder), 1000.0 * Seconds(t1));
        w.close();
    }
    curl_global_cleanup();
    return 0;
}
