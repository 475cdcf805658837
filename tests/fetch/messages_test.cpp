// The queue of status words and progress texts between the workers and the UI thread, under
// the same threading as in the program: many workers push, one thread takes when asked.

#include "fetch/messages.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fetch {
namespace {

TEST(DisplayQueueTest, EveryUpdateReachesTheUiThreadOnceAndInOrder) {
    constexpr int kWorkers = 6;
    constexpr int kUpdates = 3000;
    TDisplayQueue queue;

    // The UI thread's event queue: posted "take" requests, run one after another.
    std::mutex mu;
    std::condition_variable cv;
    int posted = 0;
    int served = 0;
    bool done = false;
    std::vector<std::vector<int>> seen(kWorkers);
    std::thread ui([&] {
        std::unique_lock lock(mu);
        for (;;) {
            cv.wait(lock, [&] { return served < posted || done; });
            if (served == posted && done) {
                return;
            }
            ++served;
            lock.unlock();
            for (const TDisplayQueue::TUpdate& u : queue.Take()) {
                seen[static_cast<std::size_t>(u.ListItem)].push_back(u.Status);
            }
            lock.lock();
        }
    });

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kUpdates; ++i) {
                TDisplayQueue::TUpdate update;
                update.ListItem = w;
                update.Status = i;
                if (queue.Push(std::move(update))) {
                    std::scoped_lock lock(mu);
                    ++posted;
                    cv.notify_one();
                }
            }
        });
    }
    for (std::thread& t : workers) {
        t.join();
    }
    {
        std::scoped_lock lock(mu);
        done = true;
        cv.notify_one();
    }
    ui.join();

    // Nothing is left behind without a take asked for it.
    EXPECT_TRUE(queue.Take().empty());
    for (int w = 0; w < kWorkers; ++w) {
        SCOPED_TRACE(w);
        const std::vector<int>& got = seen[static_cast<std::size_t>(w)];
        ASSERT_EQ(static_cast<std::size_t>(kUpdates), got.size());
        for (int i = 0; i < kUpdates; ++i) {
            ASSERT_EQ(i, got[static_cast<std::size_t>(i)]);
        }
    }
    EXPECT_GE(posted, 1);
    EXPECT_LT(posted, kWorkers * kUpdates) << "one take serves a whole batch";
}

}  // namespace
}  // namespace fetch
