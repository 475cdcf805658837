// A whole crawl at scale: 500 connections against a loopback nginx serving 5,000 pages. The
// run must complete, never have more worker threads than Connections, and keep its memory
// bounded. It takes several seconds; its name (LoadTest.*) lets a quick run leave it out.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "engine_fixture.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kMaxRssMb = 2048;
#else
constexpr long kMaxRssMb = 512;
#endif

int TaskCount() {
    int n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++n;
    }
    return n;
}

// A field of /proc/self/status in kilobytes ("VmHWM", "VmRSS"); 0 when absent.
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return 0;
}

// Counts the process's threads every millisecond while it lives; the sampler is one of them.
class TThreadSampler {
public:
    TThreadSampler() : thread_([this] { Loop(); }) {
        while (samples_.load() == 0) {
            std::this_thread::yield();
        }
    }
    ~TThreadSampler() {
        stop_ = true;
        thread_.join();
    }
    int Max() const { return max_.load(); }

private:
    void Loop() {
        while (!stop_) {
            const int n = TaskCount();
            if (n > max_) {
                max_ = n;
            }
            ++samples_;
            std::this_thread::sleep_for(1ms);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> max_{0};
    std::atomic<int> samples_{0};
    std::thread thread_;
};

class LoadTest : public TEngineTest {
protected:
    void SetUp() override {
        // Every connection is a socket here and in nginx (which inherits the limit), plus the
        // file a worker writes.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < 4096) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        site = GenerateSite(dir.File("site"), TSiteShape{50, 33, 200});
        // nginx answers a small page faster than a worker starts; a slow send rate keeps each
        // page in flight for about a second, so the connection limit is actually reached.
        server = std::make_unique<TNginxServer>(dir.File("site"),
                                                site.NginxExtra + "    limit_rate 512;\n");
        NGINX_START_OR_SKIP(*server);
        origin = server->Origin();
        ctl.StartList = {origin + "/index.html"};
    }

    TGeneratedSite site;
    std::unique_ptr<TNginxServer> server;
    std::string origin;
};

TEST_F(LoadTest, FiveHundredConnectionsMirrorFiveThousandPages) {
    ASSERT_GE(site.PageCount, 5000);
    ctl.Project.Connections = 500;
    ctl.Project.Retries = 2;  // a loopback refusal under a burst is retried, not lost
    const int baseline = TaskCount();
    const auto started = std::chrono::steady_clock::now();
    int maxThreads = 0;
    {
        TThreadSampler sampler;
        ASSERT_TRUE(Run(0, 120s));
        maxThreads = sampler.Max() - 1;  // without the sampler itself
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long hwmKb = StatusKb("VmHWM");
    std::printf(
        "load: %zu files, %d connections: %.1f s, %d worker threads at most "
        "(engine counted %d), peak RSS %ld MB\n",
        site.Reachable.size(), ctl.Project.Connections, seconds, maxThreads - baseline,
        view.MaxWorkers, hwmKb / 1024);
    RecordProperty("Seconds", std::to_string(seconds));
    RecordProperty("MaxWorkerThreads", maxThreads - baseline);
    RecordProperty("PeakRssMb", static_cast<int>(hwmKb / 1024));

    EXPECT_TRUE(view.Errors.empty()) << view.Errors.front();
    ASSERT_FALSE(view.Infos.empty());
    EXPECT_EQ("The process has been completed", view.Infos.back());
    int missing = 0;
    for (const auto& [path, level] : site.Reachable) {
        if (!std::filesystem::is_regular_file(StoredPage(origin + path))) {
            ADD_FAILURE() << path << " was not stored";
            if (++missing == 10) {
                break;
            }
        }
    }
    // The requests the server answered at once, from its log.
    const int atOnce = MostAtOnce(server->AccessLog());
    // A worker that has handed over its page frees its slot before its thread has quite gone,
    // so the process may briefly hold a few more threads than slots; a leak or a missing limit
    // shows as hundreds. The connections themselves are held to the limit, as the log shows.
    constexpr int kExitingThreads = 8;
    EXPECT_LE(maxThreads - baseline, ctl.Project.Connections + kExitingThreads);
    EXPECT_LE(atOnce, ctl.Project.Connections);
    // With so many pages at once the workers must pile up well past any small pool, or the
    // test shows nothing. How close they come to the limit depends on the machine's speed
    // (a sanitizer build on a busy machine reached 186 of 500), so the bar is a fifth.
    EXPECT_GT(atOnce, ctl.Project.Connections / 5);
    // A worker keeps one small page and the map holds 5,000 nodes: a plain build peaks near
    // 50 MB, ASan (shadow memory, quarantine) near 650 MB. The bound catches documents or
    // threads piling up, not small growth.
    EXPECT_LT(hwmKb, kMaxRssMb * 1024);
}

}  // namespace
}  // namespace testsupport
