// Scheduled and batched runs with a clock the test sets: the schedule timer's ticks are called
// directly instead of waiting for them.

#include <atomic>
#include <chrono>
#include <thread>

#include <httplib.h>

#include "engine_fixture.h"
#include "support/loopback_server.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// The site is an index linking 30 leaf pages whose answers wait pageDelayMs. The controller's
// clock returns this fixture's fixed time, the schedule is enabled with defaults for that time,
// and two connections are used.
class TScheduleRunTest : public TEngineTest {
protected:
    void SetUp() override {
        routes.Get("/index.html", [](const httplib::Request&, httplib::Response& res) {
            std::string body = "<html><body>";
            for (int i = 0; i < 30; ++i) {
                body += "<a href=\"p" + std::to_string(i) + ".html\">p</a>";
            }
            res.set_content(body + "</body></html>", "text/html");
        });
        routes.Get(R"(/p\d+\.html)", [this](const httplib::Request&, httplib::Response& res) {
            // The delay is read on every request, so a test can slow pages for one batch and speed
            // them up before the next.
            std::this_thread::sleep_for(std::chrono::milliseconds(pageDelayMs.load()));
            res.set_content("<html><body>leaf</body></html>", "text/html");
        });
        server = std::make_unique<LoopbackServer>(routes);
        ctl.StartList = {server->Url("/index.html")};
        // The lambda captures this and returns the member, so the clock reads whatever `now` holds
        // at the time of each call.
        ctl.Now = [this] { return now; };
        ctl.Project.Schedule.SetDefaults(now);
        ctl.Project.Schedule.Enabled = true;
        ctl.Project.Connections = 2;
    }

    // Noon on 11 December 2026.
    core::TDateTime now = core::EncodeDateTime({2026, 12, 11, 12, 0, 0, 0});
    // Atomic because the server's handler threads read it while the test thread changes it.
    std::atomic<int> pageDelayMs{0};
    httplib::Server routes;
    std::unique_ptr<LoopbackServer> server;
};

// A due tick starts a run with RunState 2. When the run completes, RunState is 0, RunCount is 1,
// LastStarted is the injected time, and the timer is back to tag 1 at the check interval.
TEST_F(TScheduleRunTest, ADueScheduleRunsAndCountsTheRunAsCompleted) {
    ctl.EnableScheduleTimer();
    EXPECT_TRUE(ctl.SchActive());
    // Cleared before each run whose end the test then waits for.
    view.Ended = false;
    ctl.TimerSchTimer();
    EXPECT_TRUE(ctl.Has(app::flags::Running));
    EXPECT_EQ(2, ctl.Project.Schedule.RunState);
    ASSERT_TRUE(Wait(60s));
    EXPECT_EQ(0, ctl.Project.Schedule.RunState);
    EXPECT_EQ(1, ctl.Project.Schedule.RunCount);
    // LastStarted comes from ctl.Now, so it equals the fixture's time exactly.
    EXPECT_EQ(now, ctl.Project.Schedule.LastStarted);
    EXPECT_TRUE(ctl.SchActive());
    EXPECT_EQ(1, ctl.SchTag());
    EXPECT_EQ(app::kScheduleCheckMs, ctl.SchInterval());
    // A scheduled run that completed shows the completion message too.
    ASSERT_FALSE(view.Infos.empty());
    EXPECT_EQ("The process has been completed", view.Infos.back());

    // Done for today: the next check starts nothing.
    ctl.TimerSchTimer();
    EXPECT_FALSE(ctl.Has(app::flags::Running));
}

// A start date one day after the clock leaves the timer checking at its usual interval without
// starting anything.
TEST_F(TScheduleRunTest, ANotDueScheduleKeepsChecking) {
    ctl.Project.Schedule.StartDate = now + 1;  // tomorrow
    ctl.EnableScheduleTimer();
    ctl.TimerSchTimer();
    EXPECT_FALSE(ctl.Has(app::flags::Running));
    EXPECT_TRUE(ctl.SchActive());
    EXPECT_EQ(app::kScheduleCheckMs, ctl.SchInterval());
}

// The batch tick switches the timer to tag 2 for BatchMinutes, 2*60000 = 120000 ms. Ending the
// batch sets RunState 5 while it stops, then 3 with tag 3 for PauseMinutes, 3*60000 = 180000 ms.
// RunCount only rises once the resumed batch finishes the site.
TEST_F(TScheduleRunTest, BatchesStopForAPauseAndResume) {
    pageDelayMs = 100;
    ctl.Project.Connections = 1;
    ctl.Project.Retries = 3;  // the page cut off by the batch's end fails and is retried
    ctl.Project.Schedule.Batches = true;
    ctl.Project.Schedule.BatchMinutes = 2;
    ctl.Project.Schedule.PauseMinutes = 3;
    ctl.EnableScheduleTimer();
    ctl.TimerSchTimer();  // due: the first batch starts
    ASSERT_TRUE(ctl.Has(app::flags::Running));
    EXPECT_EQ(2, ctl.SchTag());
    EXPECT_EQ(2 * 60000, ctl.SchInterval());
    EXPECT_TRUE(ctl.SchActive());

    // Waiting for three processed pages makes sure the batch is at work when its end is forced.
    ASSERT_TRUE(WaitFor([&] { return ctl.Project.ProcessedCount >= 3; }));
    view.Ended = false;
    ctl.TimerSchTimer();  // the batch's time is over
    EXPECT_EQ(5, ctl.Project.Schedule.RunState);
    ASSERT_TRUE(Wait(30s));
    EXPECT_EQ(3, ctl.Project.Schedule.RunState);
    EXPECT_EQ(3, ctl.SchTag());
    EXPECT_EQ(3 * 60000, ctl.SchInterval());
    EXPECT_TRUE(ctl.SchActive());
    EXPECT_EQ(0, ctl.Project.Schedule.RunCount);
    const int afterFirstBatch = ctl.Project.ProcessedCount;
    // The index plus 30 leaves make 31 nodes, so fewer shows that the batch stopped before the
    // site was done.
    EXPECT_LT(afterFirstBatch, 31);

    // With no delay, the resumed batch can finish every remaining page within its time.
    pageDelayMs = 0;
    view.Ended = false;
    ctl.TimerSchTimer();  // the pause is over: resume
    EXPECT_EQ(2, ctl.Project.Schedule.RunState);
    // The resumed batch runs with ResumeRun, continuing the same map instead of starting over.
    EXPECT_TRUE(ctl.Has(app::flags::ResumeRun));
    ASSERT_TRUE(Wait(60s));
    EXPECT_EQ(1, ctl.Project.Schedule.RunCount);
    EXPECT_EQ(0, ctl.Project.Schedule.RunState);
    EXPECT_EQ(1, ctl.SchTag());
    // Every leaf ends Loaded, including the one cut off when the batch ended, which is fetched
    // again through the retries.
    for (int i = 0; i < 30; ++i) {
        core::tNodeObj* node = FindNode(server->Url("/p" + std::to_string(i) + ".html"));
        ASSERT_NE(nullptr, node);
        EXPECT_EQ(core::tNodeObj::Loaded, node->State) << i;
    }
}

TEST_F(TScheduleRunTest, AfterRunByRunState) {
    // The queue decides the last case: one node still waiting, or none.
    struct Case {
        int runState;
        bool batches;
        bool queued;
        bool showIn;
        int wantState;
        int wantTag;
        bool wantActive;
        bool wantShow;
        int wantRunCount;
    };
    // For example, RunState 5 with batches and a queued node becomes 3 with the pause timer (tag
    // 3) active, while the same row without batches leaves the timer off. RunState 2 with an empty
    // queue counts a completed run and returns true to show it.
    const Case cases[] = {
        {6, false, false, true, 6, 1, true, true, 0},     // by hand: untouched
        {4, false, false, false, 0, 1, false, false, 0},  // stopped: the schedule is off
        {5, true, true, false, 3, 3, true, false, 0},     // batch over: pause
        {5, false, true, false, 3, 3, false, false, 0},   // ... no timer without batches
        {2, false, true, false, 0, 1, true, false, 0},    // work left: check again
        {2, false, false, false, 0, 1, true, true, 1},    // nothing left: completed
        {0, false, false, false, 0, 1, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runState);
        SCOPED_TRACE(c.queued);
        // The map is cleared in each row so that one row's queued node does not decide the next
        // row's case.
        ctl.SiteMap->ClearAll();
        if (c.queued) {
            ctl.SiteMap->Queue.Append(ctl.SiteMap->AddUrl(0, server->Url("/index.html")));
        }
        ctl.Project.Schedule.RunCount = 0;
        ctl.Project.Schedule.RunState = static_cast<std::uint8_t>(c.runState);
        ctl.Project.Schedule.Batches = c.batches;
        // The timer is armed again in each row, so the row's expected tag and activity reflect
        // only what AfterRun did.
        ctl.EnableScheduleTimer();
        const bool show = ctl.AfterRun(false, c.showIn);
        EXPECT_EQ(c.wantState, ctl.Project.Schedule.RunState);
        EXPECT_EQ(c.wantTag, ctl.SchTag());
        EXPECT_EQ(c.wantActive, ctl.SchActive());
        EXPECT_EQ(c.wantShow, show);
        EXPECT_EQ(c.wantRunCount, ctl.Project.Schedule.RunCount);
    }
    // A single-node run that completes the schedule shows nothing.
    ctl.SiteMap->ClearAll();
    ctl.Project.Schedule.RunState = 2;
    // The first argument marks a single-node run.
    EXPECT_FALSE(ctl.AfterRun(true, false));
}

// Stopping a scheduled run by hand leaves RunState 0 and the timer off, and RunCount unchanged.
TEST_F(TScheduleRunTest, StopOfAScheduledRunSwitchesTheScheduleOff) {
    pageDelayMs = 100;
    ctl.Project.Connections = 1;
    ctl.EnableScheduleTimer();
    ctl.TimerSchTimer();
    ASSERT_TRUE(ctl.Has(app::flags::Running));
    view.Ended = false;
    ctl.sbStopClick();
    ASSERT_TRUE(Wait(30s));
    EXPECT_EQ(0, ctl.Project.Schedule.RunState);
    EXPECT_FALSE(ctl.SchActive());
    EXPECT_EQ(0, ctl.Project.Schedule.RunCount);
}

// A run started by hand sets RunState 6 and stops the schedule timer, so a later tick starts
// nothing.
TEST_F(TScheduleRunTest, ARunByHandKeepsTheScheduleFromFiring) {
    ASSERT_TRUE(Run(0));
    EXPECT_EQ(6, ctl.Project.Schedule.RunState);
    EXPECT_FALSE(ctl.SchActive());
    ctl.TimerSchTimer();
    EXPECT_FALSE(ctl.Has(app::flags::Running));
}

}  // namespace
}  // namespace testsupport
