// What the site map's journal costs a crawl: one generated site of about 2,000 pages served by
// nginx on loopback, mirrored in-process with 8 connections with the journal on and off in turn,
// three times each. Prints each run and the difference of the medians. Target: at most 5%.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <curl/curl.h>

#include <QCoreApplication>

#include "app/crawl.h"

#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A view that records only the end of a run; the crawl waits on that flag.
class TQuietView final : public app::TCrawlView {
public:
    bool Ended = false;
    void RunEnded() override { Ended = true; }
};

struct TCrawl {
    double Seconds = 0;
    int Processed = 0;
};

// Each run gets a fresh folder and project, so no run finds another's download. The journal switch
// and the settings are applied after loading and before the run starts.
TCrawl Crawl(bool journal, const std::string& start, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    TQuietView view;
    app::TCrawlController ctl(view);
    ctl.LoadProject((folder / "p.pro").string(), true);
    ctl.SiteMap->Journal.Enabled = journal;
    ctl.Project.DownloadFolder = (folder / "dl").string() + "/";
    ctl.Project.Connections = 8;
    ctl.Project.LevelLimit = 0;
    ctl.Project.Retries = 0;
    ctl.StartList = {start};
    const auto begin = Clock::now();
    // The run is started here. The event loop then runs in waits of up to 50 ms until the view
    // reports the end, so the time includes the event that ends the run.
    ctl.sbScanClick(0);
    while (!view.Ended) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    TCrawl result;
    result.Seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // The number of fetches is printed beside the time, to show that the runs did the same work.
    result.Processed = ctl.Project.ProcessedCount;
    ctl.CloseProject();
    return result;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // The middle value after sorting. With three runs each way, this is the second fastest.
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QCoreApplication app(argc, argv);
    testsupport::TempDir dir;
    const testsupport::TGeneratedSite site =
        testsupport::GenerateSite(dir.File("site"), testsupport::TSiteShape{8, 80, 40});
    testsupport::TNginxServer server(dir.File("site"), site.NginxExtra);
    std::string error;
    // A server that cannot start skips the benchmark with exit 0 instead of failing it.
    if (!server.Start(&error)) {
        std::printf("bench_journal: skipped (%s)\n", error.c_str());
        return 0;
    }
    const std::string start = server.Origin() + "/index.html";
    std::printf("journal cost: %d pages, %d files, 8 connections, loopback\n", site.PageCount,
                site.FileCount);
    // The result of this warm-up run is discarded.
    Crawl(false, start, dir.Path() / "warm");  // fills the page cache and nginx's
    std::vector<double> off;
    std::vector<double> on;
    for (int round = 0; round < 3; ++round) {
        // Off and on alternate within each round, so a change in load on the machine hits both
        // sides.
        for (const bool journal : {false, true}) {
            const TCrawl c = Crawl(journal, start,
                                   dir.Path() / ((journal ? "on" : "off") + std::to_string(round)));
            (journal ? on : off).push_back(c.Seconds);
            std::printf("  journal %-3s  %7.3f s  %d fetches\n", journal ? "on" : "off", c.Seconds,
                        c.Processed);
            std::fflush(stdout);
        }
    }
    const double a = Median(off);
    const double b = Median(on);
    // The cost is the ratio of the medians. For example, 2.000 s off and 2.060 s on prints +3.0%.
    std::printf("  median off %.3f s, on %.3f s: the journal adds %+.1f%%\n", a, b,
                (b / a - 1) * 100);
    curl_global_cleanup();
    return 0;
}
