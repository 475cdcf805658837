// The site-map commands on large maps, in the window offscreen: a search through 1,000,000
// nodes to "Not found" (with how late a 10 ms timer on the UI thread runs meanwhile), the export
// of 1,000,000 URLs, and the delete of a host of 100,000 nodes shown expanded in the tree.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <curl/curl.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/crawl.h"
#include "app/sitemapmodel.h"
#include "core/appfiles.h"
#include "core/sitemap/sitemap.h"
#include "gui/dialogs.h"
#include "gui/mainwindow.h"

#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The largest gap between two ticks of a 10 ms timer, beyond its 10 ms.
class TLateness {
public:
    TLateness() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (last_ != Clock::time_point{}) {
                max_ = std::max(
                    max_, std::chrono::duration<double, std::milli>(now - last_).count() - 10.0);
                ++ticks_;
            }
            last_ = now;
        });
        timer_.start();
    }
    double Max() const { return max_; }
    int Ticks() const { return ticks_; }

private:
    QTimer timer_;
    Clock::time_point last_{};
    double max_ = 0;
    int ticks_ = 0;
};

// 1,000,000 nodes: 10 hosts of folders of 1,000 pages, and one host of 100,000 pages.
void Fill(core::TListObj& map) {
    for (int i = 0; i < 100000; ++i) {
        map.AddUrl(1, "http://wide.example/all/p" + std::to_string(i) + ".html");
    }
    for (int i = 0; i < 900000; ++i) {
        map.AddUrl(1, "http://h" + std::to_string(i % 10) + ".example/d" + std::to_string(i % 900) +
                          "/page" + std::to_string(i) + ".html");
    }
}

int CountNodes(const core::tNodeObj& node) {
    int count = 1;
    for (int i = 0; i < node.ChildCount(); ++i) {
        count += CountNodes(*node.Child(i));
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gui::SetTestMode(true);
    QApplication app(argc, argv);
    testsupport::TempDir dir;
    core::SetAppFoldersForTest("", dir.File("settings"), dir.File("work"));
    {
        gui::TMainForm w;
        w.resize(1280, 800);
        w.show();
        if (!QTest::qWaitFor([&] { return w.StartupDone(); }, 10000)) {
            return 1;
        }
        app::TCrawlController& ctl = w.Controller();
        Fill(*ctl.SiteMap);
        w.TreeModel().SiteMapChanged();
        w.TreeModel().SyncNow();
        const int nodes = CountNodes(ctl.SiteMap->Root) - 1;

        // Search: the walk serves the window's events as it goes.
        {
            TLateness lateness;
            QTest::qWait(50);
            const auto t0 = Clock::now();
            core::tNodeObj* found = ctl.SearchFrom(nullptr, "no-such-name");
            const double s = Seconds(t0);
            QApplication::processEvents();
            std::printf(
                "search of %d nodes to \"Not found\": %.2f s (%s), UI timer at most %.1f ms late, "
                "%d ticks\n",
                nodes, s, found == nullptr ? "not found" : "found?", lateness.Max(),
                lateness.Ticks());
        }

        // Export of every URL.
        {
            const auto t0 = Clock::now();
            const bool written = ctl.ExportUrls(dir.File("all.txt"));
            std::printf("export of %d URLs: %.2f s%s\n", nodes, Seconds(t0),
                        written ? "" : " (failed)");
        }

        // Delete of the host of 100,000 pages, expanded in the tree.
        {
            core::tNodeObj* wide = ctl.FindUrl("http://wide.example/");
            const QModelIndex host = w.TreeModel().IndexOf(wide);
            w.tvURL->expand(host);
            w.tvURL->expand(w.TreeModel().index(0, 0, host));
            w.tvURL->viewport()->repaint();
            const int before = w.TreeModel().rowCount();
            const auto t0 = Clock::now();
            ctl.DeleteNodes({wide});
            w.TreeModel().SyncNow();
            w.tvURL->viewport()->repaint();
            std::printf("delete of a host of 100,001 nodes: %.2f s, tree rows %d -> %d\n",
                        Seconds(t0), before, w.TreeModel().rowCount());
        }
        gui::TDialogs::Reset();
        ctl.SiteMap->Modified = false;
        w.close();
    }
    curl_global_cleanup();
    return 0;
}
