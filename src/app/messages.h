#pragma once

// The private message protocol on the Qt event loop: each numbered message is a Qt event whose
// type is QEvent::User + its number, posted to (or sent to) the crawl controller; and the worker
// sink that carries a worker's sends to the UI thread as blocking queued calls.

#include <cstdint>
#include <string>
#include <vector>

#include <QEvent>
#include <QObject>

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
class TQtSink final : public fetch::TWorkerSink {
public:
    explicit TQtSink(TCrawlController& controller) : ctl_(controller) {}

    void SendStatus(int listItem, int status) override;
    void SendProgress(int listItem, const std::string& text) override;
    void Synchronize(const std::function<void()>& call) override;
    void SendLinksFound(int imported, const fetch::TResultList& links) override;
    void PostWorkerEnded(fetch::thGetUrl& worker) override;

    // Shows the queued status words and progress texts; UI thread.
    void FlushDisplay();

private:
    void RunOnUiThread(const std::function<void()>& call);
    void QueueDisplay(fetch::TDisplayQueue::TUpdate update);

    TCrawlController& ctl_;
    fetch::TDisplayQueue display_;
};

}  // namespace app
