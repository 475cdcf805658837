// The site-map model at crawl size: the time from opening a project whose site map holds
// 1,000,000 nodes to the model answering for its hosts; the cost of merging 1,000 links into a
// 100,000-node map with the model attached (and a view that keeps folders open) against no
// model (each merge followed by a whole sync of the model, which it otherwise batches); and
// opening a folder of 100,000 children to its first rows. Goals: the model's own share of
// opening is a few milliseconds (it never walks the map), and its syncs take no more than 10%
// of the UI thread during a crawl.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <curl/curl.h>

#include <QCoreApplication>
#include <QTimer>

#include "app/crawl.h"
#include "app/sitemapmodel.h"
#include "core/sitemap/sitemap.h"
#include "fetch/messages.h"

#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// URLs as a crawl of a few sites meets them: folders from a small vocabulary, documents with ids.
// `open` keeps to the folders right below a host, which the benchmark's view shows.
std::string MakeUrl(std::mt19937& rng, int id, bool open = false) {
    static const char* const kHosts[] = {"http://www.example.org",   "https://docs.example.org",
                                         "http://forum.example.net", "https://shop.example.com",
                                         "http://127.0.0.1:8080",    "https://cdn.example.com",
                                         "http://blog.example.io",   "https://wiki.example.edu"};
    static const char* const kFolders[] = {
        "docs",  "api",    "reference", "2019",   "2020",    "2021",   "images", "static",
        "forum", "thread", "users",     "en",     "de",      "v1",     "v2",     "assets",
        "css",   "js",     "products",  "search", "archive", "topics", "news",   "media"};
    std::string url = kHosts[open ? 0 : rng() % 8];
    const int depth = open ? 1 : 1 + static_cast<int>(rng() % 3);
    for (int d = 0; d < depth; ++d) {
        url += '/';
        url += kFolders[rng() % 24];
    }
    url += "/page" + std::to_string(id) + ".html";
    return url;
}

// Tells the model what the controller tells a window, or nothing at all.
class TBenchView final : public app::TCrawlView {
public:
    app::TSiteMapModel* Tree = nullptr;
    void SiteMapChanged() override {
        if (Tree != nullptr) {
            Tree->SiteMapChanged();
        }
    }
    void NodeChanged(core::tNodeObj* node) override {
        if (Tree != nullptr) {
            Tree->NodeChanged(node);
        }
    }
    void NodeAboutToBeDeleted(core::tNodeObj* node) override {
        if (Tree != nullptr) {
            Tree->NodeAboutToBeDeleted(node);
        }
    }
    void SiteMapAboutToBeReset() override {
        if (Tree != nullptr) {
            Tree->SiteMapAboutToBeReset();
        }
    }
    void SiteMapReset() override {
        if (Tree != nullptr) {
            Tree->SiteMapReset();
        }
    }
    void RunEnded() override { Ended = true; }
    bool Ended = false;
};

// Opens more than a user would: every host and every folder right below it.
void OpenView(app::TSiteMapModel& tree) {
    for (int h = 0; h < tree.rowCount(); ++h) {
        const QModelIndex host = tree.index(h, 0);
        for (int f = 0; f < tree.rowCount(host); ++f) {
            const QModelIndex folder = tree.index(f, 0, host);
            for (int i = 0; i < tree.rowCount(folder); ++i) {
                tree.hasChildren(tree.index(i, 0, folder));
            }
        }
    }
}

void OpenBigProject(const std::filesystem::path& folder) {
    constexpr int kNodes = 1000000;
    const std::string project = (folder / "big.pro").string();
    {
        core::TListObj map((folder / "big.wmt").string());
        std::mt19937 rng(12345);
        for (int i = 0; map.Root.ChildCount() == 0 || i < kNodes; ++i) {
            map.AddUrl(1, MakeUrl(rng, i));
        }
        map.SaveToFile(map.FileName);
    }
    TBenchView view;
    app::TCrawlController ctl(view);
    app::TSiteMapModel tree(ctl);
    view.Tree = &tree;
    const auto start = Clock::now();
    ctl.LoadProject(project, false);
    const double loaded = Ms(start);
    const auto asked = Clock::now();
    int texts = 0;
    for (int h = 0; h < tree.rowCount(); ++h) {
        const QModelIndex host = tree.index(h, 0);
        texts += host.data().toString().isEmpty() ? 0 : 1;
        texts += tree.hasChildren(host) ? 1 : 0;
        static_cast<void>(host.data(Qt::DecorationRole));
    }
    const double answered = Ms(asked);
    std::printf(
        "open 1,000,000-node project: load %.0f ms, then the model answers for its %d hosts "
        "in %.3f ms (%d answers); total %.0f ms\n",
        loaded, tree.rowCount(), answered, texts, Ms(start));
}

// One merge of 1,000 new links into a map of 100,000 nodes, with or without the model.
double MergeMs(bool withModel, bool intoOpenFolders, int rounds) {
    TBenchView view;
    app::TCrawlController ctl(view);
    app::TSiteMapModel tree(ctl);
    if (withModel) {
        view.Tree = &tree;
    }
    ctl.SiteMap = std::make_unique<core::TListObj>("");
    ctl.Project.LevelLimit = 0;
    std::mt19937 rng(777);
    int id = 0;
    for (; id < 100000; ++id) {
        ctl.SiteMap->AddUrl(1, MakeUrl(rng, id));
    }
    if (withModel) {
        OpenView(tree);
    }
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        fetch::TResultList list;
        list.push_back({"", 1});
        for (int i = 0; i < 1000; ++i) {
            list.push_back({MakeUrl(rng, id++, intoOpenFolders), 2});
        }
        const auto start = Clock::now();
        ctl.MergeLinks(list, true);
        // The model syncs a batch of merges at once; here every merge pays for a whole sync.
        tree.SyncNow();
        times.push_back(Ms(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void OpenBigFolder() {
    TBenchView view;
    app::TCrawlController ctl(view);
    app::TSiteMapModel tree(ctl);
    view.Tree = &tree;
    ctl.SiteMap = std::make_unique<core::TListObj>("");
    std::mt19937 rng(99);
    std::vector<int> ids(100000);
    for (int i = 0; i < 100000; ++i) {
        ids[static_cast<std::size_t>(i)] = i;
    }
    std::shuffle(ids.begin(), ids.end(), rng);
    for (const int i : ids) {
        ctl.SiteMap->AddUrl(1, "http://www.example.org/big/item" + std::to_string(i) + ".html");
    }
    const QModelIndex host = tree.index(0, 0);
    tree.rowCount(host);
    // A long list orders the names it took in only when its order is first read.
    const auto settle = Clock::now();
    static_cast<void>(ctl.SiteMap->Root.Child(0)->Child(0)->Child(0));
    const double settled = Ms(settle);
    const auto start = Clock::now();
    const QModelIndex folder = tree.index(0, 0, host);
    const int rows = tree.rowCount(folder);
    for (int i = 0; i < 40; ++i) {
        static_cast<void>(tree.index(i, 0, folder).data());
    }
    const double opened = Ms(start);

    // 1,000 more children arrive at sorted places while the folder is open.
    fetch::TResultList list;
    list.push_back({"", 1});
    for (int i = 0; i < 1000; ++i) {
        list.push_back({"http://www.example.org/big/item" + std::to_string(i) + "x.html", 2});
    }
    const auto merged = Clock::now();
    ctl.MergeLinks(list, true);
    tree.SyncNow();
    std::printf(
        "open a folder of %d children to its first 40 rows: %.1f ms (after %.1f ms the map "
        "takes to order the new names); 1,000 new children merged into it while open: %.1f ms\n",
        rows, opened, settled, Ms(merged));
}

// The wall time of a whole Download of a generated site on loopback, with no model or with the
// model and a view that opens every host and folder as they come.
double CrawlMs(const std::string& start, const testsupport::TempDir& dir, int run, bool withModel) {
    TBenchView view;
    app::TCrawlController ctl(view);
    app::TSiteMapModel tree(ctl);
    if (withModel) {
        view.Tree = &tree;
    }
    const std::string name = "crawl" + std::to_string(run);
    ctl.LoadProject(dir.File(name + ".pro"), true);
    ctl.Project.DownloadFolder = dir.Folder() + name + "/";
    ctl.Project.Connections = 8;
    ctl.Project.LevelLimit = 0;
    ctl.Project.Retries = 0;
    ctl.StartList = {start};
    QTimer opener;
    QObject::connect(&opener, &QTimer::timeout, [&] { OpenView(tree); });
    if (withModel) {
        opener.start(20);
    }
    const auto begun = Clock::now();
    ctl.sbScanClick(0);
    while (!view.Ended) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return Ms(begun);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto folder = std::filesystem::temp_directory_path() /
                        ("bench_models_" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(folder);
    OpenBigProject(folder);
    constexpr int kRounds = 30;
    for (const bool open : {false, true}) {
        const double without = MergeMs(false, open, kRounds);
        const double with = MergeMs(true, open, kRounds);
        std::printf(
            "merge of 1,000 links %s of a 100,000-node map (median of %d): %.2f ms without the "
            "model, %.2f ms with it (%+.1f%%)\n",
            open ? "all into open folders" : "spread over the folders", kRounds, without, with,
            (with / without - 1) * 100);
        std::printf(
            "  the model syncs at most every %d ms: at most %.1f%% of the UI thread however "
            "fast links come\n",
            app::TSiteMapModel::kSyncMs,
            std::max(0.0, with - without) / app::TSiteMapModel::kSyncMs * 100);
    }
    OpenBigFolder();

    curl_global_init(CURL_GLOBAL_DEFAULT);
    testsupport::TempDir dir;
    const auto site = testsupport::GenerateSite(dir.File("site"), testsupport::TSiteShape{});
    testsupport::TNginxServer server(dir.File("site"), site.NginxExtra);
    std::string error;
    if (server.Start(&error)) {
        std::vector<double> times[2];
        constexpr int kRuns = 5;  // each way, taken in turns, so load on the machine hits both
        for (int run = 0; run < 2 * kRuns; ++run) {
            const bool withModel = run % 2 == 1;
            times[withModel ? 1 : 0].push_back(
                CrawlMs(server.Origin() + "/index.html", dir, run, withModel));
        }
        for (auto& t : times) {
            std::sort(t.begin(), t.end());
        }
        const double without = times[0][kRuns / 2];
        const double with = times[1][kRuns / 2];
        std::printf(
            "crawl of a generated site (%zu URLs, 8 connections, nginx on loopback; median of "
            "%d): %.0f ms without the model, %.0f ms with it and a view opening every folder "
            "(%+.1f%%)\n",
            site.Reachable.size() + site.Missing.size(), kRuns, without, with,
            (with / without - 1) * 100);
    } else {
        std::printf("crawl with and without the model: skipped (%s)\n", error.c_str());
    }
    curl_global_cleanup();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
