#pragma once

// The private message protocol on the Qt event loop: each numbered message is a Qt event whose
// type is QEvent::User + its number, posted to (or sent to) the crawl controller; and the worker
// sink that carries a worker's sends to the UI thread as blocking queued calls.

#include <QEvent>
#include <QObject>

#include <cstdint>

#include "fetch/messages.h"

namespace app {

class TCrawlController;

// One message: its number and two machine-word parameters.
class TMsgEvent final : public QEvent {
public:
    TMsgEvent(int number, std::intptr_t wParam, std::intptr_t lParam);

    static QEvent::Type TypeOf(int number) { return static_cast<QEvent::Type>(QEvent::User + number); }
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

// A worker's view of the controller. Sends from a worker thread block the worker until the UI
// thread has run the handler; the worker's end is posted, so its completion handler runs after
// the thread body has returned.
class TQtSink final : public fetch::TWorkerSink {
public:
    explicit TQtSink(TCrawlController& controller) : ctl_(controller) {}

    void SendStatus(int listItem, int status) override;
    void SendProgress(int listItem, const std::string& text) override;
    void Synchronize(const std::function<void()>& call) override;
    void SendLinksFound(int imported, const fetch::TResultList& links) override;
    void PostWorkerEnded(fetch::thGetUrl& worker) override;

private:
    void RunOnUiThread(const std::function<void()>& call);

    TCrawlController& ctl_;
};

}  // namespace app
