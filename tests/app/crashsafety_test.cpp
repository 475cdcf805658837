// The runner killed at random moments of a crawl: whatever a kill leaves on disk must load, and
// a later run must still complete the offline copy. Kills are SIGKILL (nothing is saved on the
// way out), at seeded moments: while starting, after some requests, and while the site map is
// being written at the end of a run. What a run has learnt reaches the site map's journal as each
// fetch ends, so a Resume after a kill goes on where the killed run was.

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/project.h"
#include "cli/cli.h"
#include "core/params.h"
#include "core/sitemap/sitemap.h"
#include "fetch/naming.h"

#include "support/delay_relay.h"
#include "support/local_links.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// When a run is ended from outside.
enum class TEndAt {
    Delay,       // a random moment while the runner starts (loading, first fetches)
    Requests,    // after a random number of requests reached the server
    SaveBegins,  // as soon as the site map's temporary file appears
    LinkPass,    // as the end-of-run link pass replaces its journal, its pages rewritten
    Never,       // the run ends by itself
};

struct TStep {
    const char* What;
    bool Resume;
    TEndAt At;
    int Signal;      // SIGKILL, or SIGTERM for a graceful stop
    int Spread = 0;  // the most milliseconds (Delay) or requests (Requests) before the end
};

// How a runner process ended.
struct TRunEnd {
    bool Sent = false;        // our signal was sent before the runner ended by itself
    bool Killed = false;      // the runner died of SIGKILL
    int ExitStatus = -1;      // when it exited
    bool SaveCaught = false;  // the kill came as the site map's temporary file appeared
    int OpenAtKill = 0;       // connections open through the relay when the signal went
};

// "p.pro", "p.url", "p.wmt", "p.wmj", "p.links", or one of them with ".tmp" and digits: a
// save's temporary file.
bool IsProjectFileOrItsTemp(const std::string& name) {
    for (const std::string file : {"p.pro", "p.url", "p.wmt", "p.wmj", "p.links"}) {
        if (name.rfind(file, 0) != 0) {
            continue;
        }
        const std::string rest = name.substr(file.size());
        return rest.empty() || (rest.size() > 4 && rest.rfind(".tmp", 0) == 0 &&
                                rest.find_first_not_of("0123456789", 4) == std::string::npos);
    }
    return false;
}

class TCrashSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        site = GenerateSite(dir.File("site"), shape);
        // Behind the relay a redirect must not name nginx's own port: that would be another host.
        const std::string extra =
            site.NginxExtra + (relayDelay.count() > 0 ? "    absolute_redirect off;\n" : "");
        server = std::make_unique<TNginxServer>(dir.File("site"), extra);
        NGINX_START_OR_SKIP(*server);
        std::string error;
        origin = server->Origin();
        if (relayDelay.count() > 0) {
            relay = std::make_unique<TDelayRelay>(server->Port(), relayDelay);
            ASSERT_TRUE(relay->Start(&error)) << error;
            origin = relay->Origin();
        }
        start = origin + "/index.html";
        fs::create_directories(dir.Path() / "project");
        pro = dir.File("project/p.pro");
        params.SetProjectFile(pro);
        params.DownloadFolder = dir.Folder() + "dl/";
        params.Connections = connections;
        params.LevelLimit = 0;
        params.Retries = 1;
        ASSERT_TRUE(params.Write());
    }

    std::string Companion(const char* ext) const {
        return dir.File(std::string("project/p") + ext);
    }

    int RequestCount() const { return static_cast<int>(server->AccessLog().size()); }

    // Starts the runner; its output goes to a log of its own.
    pid_t Spawn(bool resume, int runNumber) {
        std::vector<std::string> args = {BRANNOCK_CLI_PATH, pro};
        if (resume) {
            args.push_back("--resume");
        } else {
            args.push_back(start);
        }
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::string log = dir.File("run" + std::to_string(runNumber) + ".log");
        // The runner keeps its settings under the home folder: give it one of its own.
        const std::string home = "HOME=" + dir.Folder();
        const std::string xdg = "XDG_DATA_HOME=" + dir.Folder() + "share";
        char* const env[] = {const_cast<char*>(home.c_str()), const_cast<char*>(xdg.c_str()),
                             nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::execve(argv[0], argv.data(), env);
            ::_exit(127);
        }
        return pid;
    }

    // Runs one step: the runner until `at` says, then `signal`; a run that ends first simply ends.
    TRunEnd RunStep(const TStep& step, int runNumber, std::mt19937& rng) {
        const int requestsBefore = RequestCount();
        const int mostRequests = step.Spread > 0 ? step.Spread : 120;
        const int extraRequests = std::uniform_int_distribution<int>(20, mostRequests)(rng);
        const int mostMs = step.Spread > 0 ? step.Spread : 60;
        const auto delay =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(mostMs / 10, mostMs)(rng));

        // Watch the project folder for the site map's temporary file.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(watch, (dir.Path() / "project").c_str(), IN_CREATE);

        TRunEnd end;
        const pid_t pid = Spawn(step.Resume, runNumber);
        EXPECT_GT(pid, 0);
        const auto started = std::chrono::steady_clock::now();
        const auto deadline = started + 180s;
        while (true) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                end.Killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                end.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            bool fire = false;
            switch (step.At) {
                case TEndAt::Delay:
                    fire = std::chrono::steady_clock::now() - started >= delay;
                    break;
                case TEndAt::Requests:
                    fire = RequestCount() - requestsBefore >= extraRequests;
                    break;
                case TEndAt::SaveBegins:
                    fire = TempAppeared(watch, "p.wmt.tmp");
                    end.SaveCaught = end.SaveCaught || (fire && !end.Sent);
                    break;
                case TEndAt::LinkPass:
                    fire = TempAppeared(watch, "p.links.tmp");
                    break;
                case TEndAt::Never:
                    break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << step.What << ": the runner did not end in time";
                fire = true;
            }
            if (fire && !end.Sent) {
                end.OpenAtKill = relay ? relay->Open() : 0;
                ::kill(pid, step.At == TEndAt::Never ? SIGKILL : step.Signal);
                end.Sent = true;
            }
            if (!end.Sent) {
                pollfd p{watch, POLLIN, 0};
                ::poll(&p, 1, step.At == TEndAt::SaveBegins || step.At == TEndAt::LinkPass ? 1 : 2);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        ::close(watch);
        return end;
    }

    bool TempAppeared(int watch, const std::string& prefix) {
        alignas(inotify_event) char buf[4096];
        bool seen = false;
        while (true) {
            const ssize_t n = ::read(watch, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                if (ev->len > 0 && std::string(ev->name).rfind(prefix, 0) == 0) {
                    seen = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        return seen;
    }

    // The stored copy of a reachable path is there and whole.
    void ExpectStoredWhole(const std::string& path) {
        SCOPED_TRACE(path);
        const fs::path stored = fetch::LocalPageName(params, origin + path).Path();
        const std::string bytes = ReadFileBytes(stored);
        ASSERT_FALSE(bytes.empty()) << stored;
        std::string served = path.substr(0, path.find('?'));
        if (served.ends_with(".png") || served.ends_with(".gif")) {
            EXPECT_EQ(ReadFileBytes(dir.Path() / "site" / served.substr(1)), bytes) << stored;
        } else if (served.ends_with(".html") || served.ends_with(".php")) {
            EXPECT_TRUE(bytes.ends_with("</html>\r\n")) << stored << " is cut short";
        }
    }

    // What every kill must leave: files that load, a sane tree, and no page the map calls
    // loaded that is missing or cut short on disk. Returns the loaded reachable pages.
    int CheckProjectFiles() {
        core::TParamProObj read;
        read.Read(pro, 0);
        EXPECT_EQ(params.DownloadFolder, read.DownloadFolder);
        EXPECT_EQ(connections, read.Connections);

        if (fs::exists(Companion(".url"))) {
            std::vector<std::string> lines;
            EXPECT_TRUE(app::ReadStartListFile(Companion(".url"), lines));
            for (const std::string& line : lines) {
                EXPECT_EQ(start, line);
            }
        }

        core::TListObj map(Companion(".wmt"));
        EXPECT_TRUE(map.LoadFromFile(nullptr));
        int loaded = 0;
        int nodes = 0;
        for (map.First(); !map.EndOfWalk && nodes < 100000; map.Next(), ++nodes) {
            const std::string url = map.Current->Url();
            EXPECT_EQ(0u, url.rfind(origin, 0)) << url;
            if ((map.Current->State & core::tNodeObj::Loaded) == 0 || url.size() <= origin.size()) {
                continue;
            }
            const std::string path = url.substr(origin.size());
            if (site.Reachable.count(path) != 0) {
                ExpectStoredWhole(path);
                ++loaded;
            }
        }
        EXPECT_LT(nodes, 100000) << "the walk does not end";

        // Temporary files of a save cut short are left beside the project; they must never be
        // taken for the files themselves.
        leftovers = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path() / "project")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(IsProjectFileOrItsTemp(name)) << name;
            leftovers += name.find(".tmp") != std::string::npos ? 1 : 0;
        }
        return loaded;
    }

    TempDir dir;
    TSiteShape shape{4, 25, 30};
    std::chrono::milliseconds relayDelay{0};  // each direction, when the site is behind a relay
    int connections = 4;
    TGeneratedSite site;
    std::unique_ptr<TNginxServer> server;
    std::unique_ptr<TDelayRelay> relay;
    std::string origin;
    std::string start;
    std::string pro;
    core::TParamProObj params;
    int leftovers = 0;
};

TEST_F(TCrashSafetyTest, KilledRunsLeaveLoadableFilesAndAResumeCompletes) {
    const TStep steps[] = {
        {"download killed while starting", false, TEndAt::Delay, SIGKILL},
        {"resume without a site map", true, TEndAt::Never, 0},
        {"download killed mid-crawl", false, TEndAt::Requests, SIGKILL},
        {"download stopped mid-crawl", false, TEndAt::Requests, SIGTERM},
        {"resume killed while starting", true, TEndAt::Delay, SIGKILL},
        {"resume killed mid-crawl", true, TEndAt::Requests, SIGKILL},
        {"resume killed mid-crawl", true, TEndAt::Requests, SIGKILL},
        {"resume killed mid-crawl", true, TEndAt::Requests, SIGKILL},
        {"resume killed mid-crawl", true, TEndAt::Requests, SIGKILL},
        {"resume killed while saving", true, TEndAt::SaveBegins, SIGKILL},
        {"download killed as its link pass ends", false, TEndAt::LinkPass, SIGKILL},
        {"resume to the end", true, TEndAt::Never, 0},
    };
    std::mt19937 rng(20240611);
    int run = 0;
    int savesCaught = 0;
    for (const TStep& step : steps) {
        SCOPED_TRACE(std::to_string(run) + ": " + step.What);
        const bool hadSiteMap = fs::exists(Companion(".wmt"));
        const bool hadJournal = fs::exists(Companion(".wmj"));
        const int requestsBefore = RequestCount();
        const int leftoversBefore = leftovers;
        const std::string siteMapBefore = ReadFileBytes(Companion(".wmt"));
        const TRunEnd end = RunStep(step, run++, rng);
        savesCaught += end.SaveCaught ? 1 : 0;
        if (!end.Killed) {
            // A run to its end exits cleanly; a stop says so in its status.
            EXPECT_EQ(step.Signal == SIGTERM && end.Sent ? cli::kExitStopped : cli::kExitCompleted,
                      end.ExitStatus);
        }
        const int loaded = CheckProjectFiles();
        if (HasFatalFailure()) {
            return;
        }

        if (step.Resume && !hadSiteMap && !hadJournal && step.At == TEndAt::Never) {
            // A resume knows only what the site map and its journal know: with neither (a kill
            // before the Download's start reached the journal) it fetches nothing.
            EXPECT_EQ(requestsBefore, RequestCount());
        }
        if (step.Signal == SIGTERM && end.Sent) {
            // A stop saves what the run has so far.
            EXPECT_TRUE(fs::exists(Companion(".wmt")));
            EXPECT_GT(loaded, 0);
        }
        if (end.Killed && step.At != TEndAt::SaveBegins) {
            // The site map is written only at the end of a run (and by the autosave, minutes
            // apart): a kill before that leaves the previous file, or none, as it was; what the
            // run learnt is in the journal.
            EXPECT_EQ(siteMapBefore, ReadFileBytes(Companion(".wmt")));
            EXPECT_EQ(hadSiteMap, fs::exists(Companion(".wmt")));
        }
        if (step.At == TEndAt::Requests) {
            // Mid-crawl nothing is being saved, so a kill there leaves no temporary file.
            EXPECT_EQ(leftoversBefore, leftovers);
        }
    }

    // Whatever the kills cut short, the last run's pass leaves no link leading nowhere.
    for (const TBrokenLink& b : BrokenLocalLinks(dir.Path() / "dl")) {
        ADD_FAILURE() << b.Page << " links to missing " << b.Link;
    }
    // After the last run every reachable page is stored whole and the map says so.
    EXPECT_EQ(static_cast<int>(site.Reachable.size()), CheckProjectFiles());
    for (const auto& [path, level] : site.Reachable) {
        ExpectStoredWhole(path);
    }
    EXPECT_NE(std::string::npos, ReadFileBytes(dir.File("run" + std::to_string(run - 1) + ".log"))
                                     .find("The process has been completed"));
    RecordProperty("SiteMapSavesCaught", savesCaught);
    RecordProperty("TempFilesLeft", leftovers);
}

}  // namespace
}  // namespace testsupport

namespace testsupport {
namespace {

// A first Download of a few thousand pages behind a slow link (10 ms each way), killed again and
// again at random moments long before any autosave. Every Resume goes on from what the journal
// holds; the last one completes the copy; and no URL is fetched again except those a kill caught
// in flight (at most one per connection).
class TJournalCrashTest : public TCrashSafetyTest {
protected:
    TJournalCrashTest() {
        shape = {10, 100, 40};
        relayDelay = std::chrono::milliseconds(10);
        connections = 8;
    }
};

TEST_F(TJournalCrashTest, EveryResumeGoesOnAndNothingStoredIsFetchedAgain) {
    const TStep steps[] = {
        {"download killed mid-crawl", false, TEndAt::Requests, SIGKILL, 400},
        {"resume killed while loading", true, TEndAt::Delay, SIGKILL, 40},
        {"resume killed mid-crawl", true, TEndAt::Delay, SIGKILL, 2500},
        {"resume killed mid-crawl", true, TEndAt::Delay, SIGKILL, 2500},
        {"resume killed while starting", true, TEndAt::Delay, SIGKILL, 200},
        {"resume killed mid-crawl", true, TEndAt::Delay, SIGKILL, 2500},
        {"resume killed mid-crawl", true, TEndAt::Requests, SIGKILL, 600},
        {"resume to the end", true, TEndAt::Never, 0},
    };
    ASSERT_GE(site.PageCount, 3000);
    std::mt19937 rng(20261212);
    int run = 0;
    int kills = 0;
    int openAtKills = 0;
    for (const TStep& step : steps) {
        SCOPED_TRACE(std::to_string(run) + ": " + step.What);
        const TRunEnd end = RunStep(step, run++, rng);
        if (end.Killed) {
            ++kills;
            openAtKills += end.OpenAtKill;
        } else {
            EXPECT_EQ(cli::kExitCompleted, end.ExitStatus);
        }
        CheckProjectFiles();
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GE(kills, 5) << "most runs must be cut short, or the test proves little";

    // The copy is whole, the map says so, and the journal ended with the complete save.
    EXPECT_EQ(static_cast<int>(site.Reachable.size()), CheckProjectFiles());
    for (const auto& [path, level] : site.Reachable) {
        ExpectStoredWhole(path);
    }
    EXPECT_FALSE(fs::exists(Companion(".wmj")));
    EXPECT_NE(std::string::npos, ReadFileBytes(dir.File("run" + std::to_string(run - 1) + ".log"))
                                     .find("The process has been completed"));
    std::set<std::string> dead;
    for (const std::string& path : site.Missing) {
        dead.insert(path.substr(path.rfind('/') + 1));
    }
    for (const TBrokenLink& b : BrokenLocalLinks(dir.Path() / "dl")) {
        EXPECT_TRUE(dead.count(b.Link.substr(b.Link.rfind('/') + 1)))
            << b.Page << " links to missing " << b.Link;
    }

    // A crawl without kills asks once for every reachable page, every dead link and every folder
    // on the way (the automatic Resume pass takes those), and twice for a redirect (the redirect
    // and where it leads). Each kill may add the fetches it caught in flight.
    std::set<std::string> folders;
    std::vector<std::string> paths(site.Missing.begin(), site.Missing.end());
    for (const auto& [path, level] : site.Reachable) {
        paths.push_back(path.substr(0, path.find('?')));
    }
    for (const std::string& path : paths) {
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            folders.insert(path.substr(0, slash + 1));
        }
    }
    const int uninterrupted = static_cast<int>(site.Reachable.size() + site.Missing.size() +
                                               2 * site.Redirects.size() + folders.size());
    const int requests = RequestCount();
    EXPECT_LE(requests,
              uninterrupted + kills * connections + static_cast<int>(site.Redirects.size()))
        << kills << " kills";
    EXPECT_GE(requests, static_cast<int>(site.Reachable.size()));
    RecordProperty("Requests", requests);
    RecordProperty("Uninterrupted", uninterrupted);
    RecordProperty("OpenAtKills", openAtKills);
    std::printf("requests %d, uninterrupted crawl %d, %d kills, %d connections open at kills\n",
                requests, uninterrupted, kills, openAtKills);
}

}  // namespace
}  // namespace testsupport
