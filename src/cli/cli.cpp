/*
 * Runs one crawl without a window: it reads the arguments, loads the project into a
 * TCrawlController, and starts a Download or Resume. It then pumps Qt events until the view's
 * RunEnded marks the end. TCliView receives the controller's progress and messages and prints
 * them, throttled, to the terminal or a log. SIGINT and SIGTERM go through a self-pipe to a
 * QSocketNotifier, so the stop command runs on the event loop and not in the handler. The signal
 * count gSignals is shared by the handler, the view and RunCli. Together with the save result and
 * the start outcomes, it picks the exit status.
 */
#include "cli/cli.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "app/crawl.h"
#include "core/text.h"
#include "fetch/linkpass.h"

namespace cli {

namespace {

constexpr const char* kUsage =
    "usage: brannock-cli PROJECT.pro [--resume] [URL...]\n"
    "  Downloads the project's start URLs (the URLs given, else PROJECT.url) with the project's\n"
    "  rules, or with --resume continues the project's last crawl. A missing project file\n"
    "  becomes a new project from the default options. Ctrl-C stops the crawl and saves;\n"
    "  a second Ctrl-C quits at once.\n"
    "  Exit status: 0 the run went to its end, 3 it was stopped, 4 its files could not be\n"
    "  saved, 5 nothing could be fetched from the start URLs, 1 the project cannot be opened,\n"
    "  2 usage, 130 a second Ctrl-C.\n";

// Read end watched by the notifier, write end used by OnSignal. Both stay -1 until pipe2 succeeds,
// and the handlers are installed only after that.
int gSignalPipe[2] = {-1, -1};

// Every start URL the run fetched failed and the run stored nothing else.
bool NothingFetched(const app::TCrawlController& ctl) {
    // No start outcomes means no start URL was tried, and that is not counted as "nothing
    // fetched".
    return !ctl.StartOutcomes.empty() && ctl.StoredInRun == 0 &&
           std::none_of(ctl.StartOutcomes.begin(), ctl.StartOutcomes.end(),
                        [](const auto& start) { return start.Stored; });
}
std::atomic<int> gSignals{0};  // lock-free, so safe in a signal handler

void OnSignal(int) {
    // The first signal only writes a byte, since the stop work cannot run inside a handler. Any
    // later signal ends the process at once with kExitQuit, skipping the save.
    if (gSignals.fetch_add(1) > 0) {
        ::_exit(kExitQuit);
    }
    const char byte = 1;
    // The pipe is non-blocking, so a full pipe makes the write fail rather than hang the handler.
    // The byte's value is not read.
    [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &byte, 1);
}

// Shows the run on a terminal as one line that updates, elsewhere as a line now and then.
class TCliView final : public app::TCrawlView {
public:
    explicit TCliView(bool tty) : tty_(tty) {}
    app::TCrawlController* Ctl = nullptr;
    bool Ended = false;
    bool Completed = false;
    int Queued = 0;  // URLs left in the queue when the run ended

    void CountersChanged(int queued, int processed, std::int64_t bytes) override {
        const auto now = std::chrono::steady_clock::now();
        const auto every = tty_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(5000);
        // Updates come at most every 200 ms on a terminal and every 5 s elsewhere. Skipped updates
        // are dropped, and RunEnded prints the final counts regardless.
        if (now - last_ < every) {
            return;
        }
        last_ = now;
        Print(queued, processed, bytes);
    }
    void ShowInfo(const std::string& text, const std::string&) override {
        const bool completed = text == "The process has been completed";
        // The window shows that text after a stop too; here a stopped run never claims it, nor
        // one that could fetch nothing.
        if (completed && (gSignals.load() > 0 || (Ctl != nullptr && NothingFetched(*Ctl)))) {
            return;
        }
        EndLine();
        std::printf("%s\n", text.c_str());
        // Stays true once set, so a later message cannot clear it.
        Completed = Completed || completed;
    }
    void ShowError(const std::string& text, const std::string&) override {
        EndLine();
        std::fprintf(stderr, "brannock-cli: %s\n", text.c_str());
    }
    void RunEnded() override {
        if (Ctl != nullptr && Ctl->SiteMap) {
            // The queue count is kept for the "was stopped" line RunCli prints after the project
            // is closed.
            Queued = Ctl->SiteMap->Queue.Pending;
            Print(Queued, Ctl->Project.ProcessedCount, Ctl->Project.BytesLoaded);
        }
        EndLine();
        if (Ctl != nullptr && Ctl->LastLinkPass) {
            const fetch::TLinkPassStats& pass = *Ctl->LastLinkPass;
            std::printf(
                "Link pass: %zu pages read, %zu links changed, %zu pages linking online, "
                "processor %.3f s, %.3f s\n",
                pass.PagesRead, pass.LinksChanged, pass.Pending, pass.CpuSeconds, pass.Seconds);
        }
        Ended = true;
    }

private:
    void Print(int queued, int processed, std::int64_t bytes) {
        const int active = Ctl != nullptr ? Ctl->WorkerCount : 0;
        const std::string kb = core::KiloBytesText(true, bytes);
        if (tty_) {
            std::printf(
                "\rFiles in queue: %d  Downloaded files: %d  Total downloaded (in Kb): %s  "
                "Active: %d   ",
                queued, processed, kb.c_str(), active);
            // On a terminal the line is rewritten in place with "\r". The trailing blanks cover
            // the end of a longer previous line, and `open_` makes the next message start on a new
            // line.
            open_ = true;
        } else {
            std::printf(
                "Files in queue: %d  Downloaded files: %d  Total downloaded (in Kb): %s  "
                "Active: %d\n",
                queued, processed, kb.c_str(), active);
        }
        std::fflush(stdout);
    }
    void EndLine() {
        if (open_) {
            std::printf("\n");
            open_ = false;
        }
    }

    bool tty_;
    bool open_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int RunCli(int argc, char** argv) {
    std::string projectFile;
    bool resume = false;
    std::vector<std::string> urls;
    // "--resume" may appear anywhere. The first other argument is the project file and the rest
    // are start URLs. "--help" returns at once, wherever it stands.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--resume") {
            resume = true;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        } else if (projectFile.empty()) {
            projectFile = arg;
        } else {
            urls.push_back(arg);
        }
    }
    if (projectFile.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return kExitUsage;
    }
    // Cleared so a second call in the same process does not see an earlier run's signals.
    gSignals = 0;

    TCliView view(::isatty(STDOUT_FILENO) != 0);
    app::TCrawlController ctl(view);
    // The controller is built with the view, so the back pointer can only be set afterwards. It
    // must be set before any callback uses it.
    view.Ctl = &ctl;
    ctl.LoadDefaults();
    if (!ctl.LoadProject(projectFile, false)) {
        QCoreApplication::processEvents();  // the view prints why
        std::fprintf(stderr, "brannock-cli: cannot open project %s\n", projectFile.c_str());
        return kExitFailed;
    }
    if (!urls.empty()) {
        ctl.StartList = urls;
    }
    std::printf("Downloads folder: %s\n", ctl.Project.DownloadFolder.c_str());

    // Failing here returns before any handler is installed, so a signal keeps its default action.
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("brannock-cli: pipe");
        return kExitFailed;
    }
    QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
    // Runs on the event loop with `ctl` as context. It drains every pending byte, stopping when
    // the non-blocking read finds the pipe empty, so several quick signals stop the run only once.
    QObject::connect(&notifier, &QSocketNotifier::activated, &ctl, [&] {
        char buf[16];
        while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
        }
        std::fprintf(stderr, "\nbrannock-cli: stopping; press Ctrl-C again to quit at once\n");
        ctl.sbStopClick();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    ctl.StartOutcomes.clear();
    ctl.StoredInRun = 0;
    ctl.sbScanClick(resume ? app::kResume : app::kDownload);
    // A Download with nothing to fetch never starts a run, so no RunEnded would come to end the
    // loop below.
    if (!ctl.Has(app::flags::RunStarted)) {
        // Nothing to fetch: the run ends as the Stop command would end it.
        ctl.FinishStep(fetch::kFinishStopped);
        ctl.EndOfRun();
        view.Ended = true;
    }
    // Blocks in the event loop between events; only RunEnded or the branch above ends the wait.
    while (!view.Ended) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Let the last posted messages run, then save and close the project like the window does.
    QCoreApplication::processEvents();
    // The end of the run has saved, or tried to: a save that failed is said, never passed over.
    std::string why;
    // With no site map there is nothing to save. Otherwise the project file is saved only after
    // the site map saved, and `why` holds the first failure.
    const bool saved = !ctl.SiteMap || (ctl.SiteMap->SaveIfModified(&why) && ctl.SaveProject(&why));
    // After closing, the default signal actions come back before the pipe is closed, so no late
    // signal writes to a closed descriptor.
    ctl.CloseProject();
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    if (!saved) {
        std::printf("The project's files could not be saved: %s\n", why.c_str());
    }
    if (gSignals.load() > 0) {
        std::printf("The run was stopped; %d URLs wait in the queue\n", view.Queued);
    }
    // A stopped run is never reported as having fetched nothing, even when no start URL succeeded.
    const bool nothing = gSignals.load() == 0 && NothingFetched(ctl);
    if (nothing) {
        std::fprintf(stderr, "brannock-cli: nothing could be fetched from the start URLs\n");
        for (const auto& start : ctl.StartOutcomes) {
            if (start.HttpStatus > 0) {
                std::fprintf(stderr, "  HTTP %d  %s\n", start.HttpStatus, start.Url.c_str());
            } else {
                std::fprintf(stderr, "  no answer (%s)  %s\n",
                             start.FailText.empty() ? "failed" : start.FailText.c_str(),
                             start.Url.c_str());
            }
        }
    }
    std::fflush(stdout);
    // The exit status is chosen in a fixed order: a failed save first, then nothing fetched, then
    // stopped, else completed.
    if (!saved) {
        return kExitNotSaved;
    }
    if (nothing) {
        return kExitNothing;
    }
    return gSignals.load() > 0 ? kExitStopped : kExitCompleted;
}

}  // namespace cli
