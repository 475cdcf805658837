#pragma once

// The private message protocol on the Qt event loop: each numbered message is a Qt event whose
// type is QEvent::User + its number, posted to (or sent to) the crawl controller; and the worker
// sink that carries a worker's sends to the UI thread as blocking queued calls.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QEvent>
#include <QObject>
#include <QSocketNotifier>

#include "fetch/messages.h"

namespace app {

class TCrawlController;

// One message: its number and two machine-word parameters.
class TMsgEvent final : public QEvent {
public:
    TMsgEvent(int number, std::intptr_t wParam, std::intptr_t lParam);

    static QEvent::Type TypeOf(int number) {
        return static_cast<QEvent::Type>(QEvent::User + number);
    }
    // The message number of an event, or 0 when it is not one of ours.
    static int NumberOf(const QEvent& event);

    int Number;
    std::intptr_t WParam;
    std::intptr_t LParam;
};

// Queues a message behind everything already pending for `target`; any thread may post.
void PostToWindow(QObject* target, int number, std::intptr_t wParam, std::intptr_t lParam);
// Runs the handler of a message now when called on the target's thread, else waits until the
// target's thread has run it.
void SendToWindow(QObject* target, int number, std::intptr_t wParam, std::intptr_t lParam);

// A worker's view of the controller. The hand-over runs on the UI thread while the worker
// waits; the worker's end is posted, so its completion handler runs after the thread body has
// returned. Status words and progress texts only change what a row shows: they are queued in
// order and shown together at the UI thread's next turn, so a worker never waits for the window
// to repaint a cell (each wait costs two thread switches, several per fetch).
//
// What a worker hands over travels in this object's own lists under a std::mutex, and the
// worker waits on a std::condition_variable; Qt only wakes the UI thread (an eventfd watched
// by a socket notifier) and carries no data across threads. So every edge between a worker and
// the UI thread is one that ThreadSanitizer sees, although Qt itself is not instrumented.
class TQtSink final : public fetch::TWorkerSink {
public:
    // On the UI thread, which serves the workers from then on.
    explicit TQtSink(TCrawlController& controller);
    ~TQtSink() override;
    TQtSink(const TQtSink&) = delete;
    TQtSink& operator=(const TQtSink&) = delete;

    void SendStatus(int listItem, int status) override;
    void SendProgress(int listItem, const std::string& text) override;
    void Synchronize(const std::function<void()>& call) override;
    void SendLinksFound(int imported, const fetch::TResultList& links) override;
    void PostWorkerEnded(fetch::thGetUrl& worker) override;

    // Runs what the workers handed over: queued status words and progress texts, the calls
    // they wait for, then the completion of the workers that ended. UI thread.
    void Serve();
    // Shows the queued status words and progress texts; UI thread.
    void FlushDisplay();

private:
    struct TCall {
        const std::function<void()>* Call = nullptr;
        bool Done = false;  // guarded by mu_
    };

    void RunOnUiThread(const std::function<void()>& call);
    void QueueDisplay(fetch::TDisplayQueue::TUpdate update);
    void Wake();

    TCrawlController& ctl_;
    fetch::TDisplayQueue display_;
    int wakeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mu_;
    std::condition_variable done_;
    std::vector<TCall*> calls_;            // guarded by mu_
    std::vector<fetch::thGetUrl*> ended_;  // guarded by mu_
};

}  // namespace app
