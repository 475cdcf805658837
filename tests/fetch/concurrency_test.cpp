// Many fetch workers at once over one site map, the way the crawl controller runs them but
// without Qt, so the thread sanitizer sees every access: 16 workers against a loopback nginx
// site of about 300 pages. A small driver plays the controller: it takes queued nodes, starts
// workers up to the limit, reads the tree while they run, joins them as they end and merges
// their links. Workers talk to it through TDirectSink, whose lock stands for the UI thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/params.h"
#include "core/sitemap/sitemap.h"
#include "fetch/messages.h"
#include "fetch/naming.h"
#include "fetch/worker.h"

#include "support/local_links.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace fetch {
namespace {

using namespace std::chrono_literals;
using testsupport::TGeneratedSite;
using testsupport::TNginxServer;

constexpr int kWorkers = 16;

class ConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        site = testsupport::GenerateSite(dir.File("site"), testsupport::TSiteShape{4, 24, 20});
        server = std::make_unique<TNginxServer>(dir.File("site"), site.NginxExtra);
        NGINX_START_OR_SKIP(*server);
        origin = server->Origin();
        auto p = std::make_shared<core::TParamProObj>();
        p->DownloadFolder = dir.Folder() + "dl/";
        p->LevelLimit = 0;
        params = p;

        sink.OnStatus = [this](int, int) { ++statusCount; };
        sink.OnProgress = [this](int, const std::string&) { ++progressCount; };
        sink.OnLinksFound = [this](int, const TResultList& links) { MergeLinks(links); };
        sink.OnWorkerEnded = [this](thGetUrl& worker) {
            std::scoped_lock lock(mu);
            ended.push_back(&worker);
            wake.notify_one();
        };
    }

    // The controller's merge: links of the site's own host enter the map and the queue.
    void MergeLinks(const TResultList& links) {
        core::TSiteMapLock lock(map);
        for (std::size_t i = 1; i < links.size(); ++i) {
            if (links[i].Text.rfind(origin + "/", 0) != 0) {
                continue;
            }
            if (core::tNodeObj* node = map.AddUrl(links[i].Value, links[i].Text)) {
                map.Queue.Append(node);
            }
        }
    }

    // Starts a worker for the next queued node; false when the queue has none.
    bool StartNext() {
        TrcHttp rec;
        {
            core::TSiteMapLock lock(map);
            core::tNodeObj* node = map.NextQueued(0);
            if (node == nullptr) {
                return false;
            }
            map.Current = node;
            map.RefreshCurrent();
            node->State = static_cast<std::uint8_t>(core::tNodeObj::Loading |
                                                    (node->State & core::tNodeObj::Dir));
            ++node->CountRetry;
            rec.Node = node;
            rec.Url = map.CurrentUrl;
            rec.Level = node->Level;
        }
        rec.Window = &sink;
        rec.Agent = params->Agent;
        rec.ListItem = nextRow++;
        auto worker = std::make_unique<thGetUrl>(params, rec);
        worker->SiteMap = &map;
        worker->Start();
        running.push_back(std::move(worker));
        maxRunning = std::max(maxRunning, static_cast<int>(running.size()));
        return true;
    }

    // The completion handler: joins the worker and settles its node.
    void Finished(thGetUrl* worker) {
        const auto it = std::find_if(running.begin(), running.end(),
                                     [worker](const auto& w) { return w.get() == worker; });
        ASSERT_NE(running.end(), it);
        std::unique_ptr<thGetUrl> owned = std::move(*it);
        running.erase(it);
        owned->Join();
        core::TSiteMapLock lock(map);
        core::tNodeObj* node = owned->Settings.Node;
        EXPECT_EQ(0, node->State & core::tNodeObj::Loading) << owned->Settings.Url;
        if ((node->State & core::tNodeObj::Loaded) != 0) {
            map.Queue.Remove(node);
            if (owned->Settings.IsFolderPage) {
                if (core::tNodeObj* index = node->Add(node->File, false)) {
                    index->State = core::tNodeObj::Loaded;
                }
            }
            ++loaded;
        }
        ++finished;
    }

    // What a view does while workers run: walks the tree and reads every node's record.
    void ReadTree() {
        core::TSiteMapLock lock(map);
        std::int64_t bytes = 0;
        for (map.First(); !map.EndOfWalk; map.Next()) {
            bytes += static_cast<std::int64_t>(map.CurrentRecord.size()) + map.Current->Size;
        }
        treeBytes += bytes;
    }

    // Runs the crawl from `start` until the queue is empty and no worker runs, or until
    // `stopAfter` workers have finished: then every running worker is told to stop.
    bool Crawl(const std::string& start, int stopAfter = -1) {
        {
            core::TSiteMapLock lock(map);
            map.Queue.Append(map.AddUrl(0, start));
        }
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        bool stopping = false;
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<thGetUrl*> done;
            {
                std::unique_lock lock(mu);
                wake.wait_for(lock, 20ms, [&] { return !ended.empty(); });
                done.swap(ended);
            }
            for (thGetUrl* w : done) {
                Finished(w);
            }
            if (!stopping && stopAfter >= 0 && finished >= stopAfter) {
                stopping = true;
                for (auto& w : running) {
                    w->SetState(thGetUrl::StopRequested);
                    w->Terminate();
                }
            }
            while (!stopping && static_cast<int>(running.size()) < kWorkers && StartNext()) {
            }
            ReadTree();
            if (running.empty()) {
                return true;
            }
        }
        return false;
    }

    testsupport::TempDir dir;
    TGeneratedSite site;
    std::unique_ptr<TNginxServer> server;
    std::string origin;
    std::shared_ptr<const core::TParamProObj> params;
    core::TListObj map{""};
    TDirectSink sink;

    std::mutex mu;
    std::condition_variable wake;
    std::vector<thGetUrl*> ended;  // guarded by mu

    // Driver thread only.
    std::vector<std::unique_ptr<thGetUrl>> running;
    int nextRow = 0;
    int maxRunning = 0;
    int finished = 0;
    int loaded = 0;
    std::int64_t treeBytes = 0;
    // Sink handlers, under the sink's lock.
    int statusCount = 0;
    int progressCount = 0;
};

TEST_F(ConcurrencyTest, SixteenWorkersMirrorTheSite) {
    ASSERT_TRUE(Crawl(origin + "/index.html"));
    EXPECT_GE(site.PageCount, 280);
    EXPECT_GE(maxRunning, kWorkers / 2) << "the workers hardly overlapped";
    EXPECT_LE(maxRunning, kWorkers);
    EXPECT_GT(statusCount, 0);
    EXPECT_GT(progressCount, 0);

    for (const auto& [path, level] : site.Reachable) {
        SCOPED_TRACE(path);
        const auto stored = LocalPageName(*params, origin + path).Path();
        EXPECT_TRUE(std::filesystem::is_regular_file(stored)) << stored;
    }
    EXPECT_GE(loaded, static_cast<int>(site.Reachable.size()));

    // The links translated by many workers at once still lead to the stored files.
    std::set<std::string> dead;
    for (const std::string& path : site.Missing) {
        dead.insert(path.substr(path.rfind('/') + 1));
    }
    for (const auto& b : testsupport::BrokenLocalLinks(dir.Path() / "dl")) {
        EXPECT_TRUE(dead.count(b.Link.substr(b.Link.rfind('/') + 1)))
            << b.Page << " links to missing " << b.Link;
    }
}

TEST_F(ConcurrencyTest, StopMidRunEndsEveryWorker) {
    ASSERT_TRUE(Crawl(origin + "/index.html", 40));
    // Nothing is left half-way: a stopped node is not Loading, and the queue still holds the
    // rest for a later resume.
    core::TSiteMapLock lock(map);
    int stillLoading = 0;
    for (map.First(); !map.EndOfWalk; map.Next()) {
        stillLoading += (map.Current->State & core::tNodeObj::Loading) != 0 ? 1 : 0;
    }
    EXPECT_EQ(0, stillLoading);
    EXPECT_LT(loaded, static_cast<int>(site.Reachable.size()));
    EXPECT_NE(nullptr, map.NextQueued(0));
}

}  // namespace
}  // namespace fetch
