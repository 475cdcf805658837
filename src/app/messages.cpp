/*
 * Carries numbered messages as Qt events, and carries worker requests to the UI thread. Workers
 * put calls, ended workers and display updates into TQtSink's lists, then write the eventfd. The
 * socket notifier then runs Serve on the controller's thread. Serve shows queued updates, runs the
 * calls and releases their waiting workers, and finally completes the ended workers.
 */
#include "app/messages.h"

#include <stdexcept>

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include "app/crawl.h"

namespace app {

TMsgEvent::TMsgEvent(int number, std::intptr_t wParam, std::intptr_t lParam)
    : QEvent(TypeOf(number)), Number(number), WParam(wParam), LParam(lParam) {}

int TMsgEvent::NumberOf(const QEvent& event) {
    const int n = static_cast<int>(event.type()) - static_cast<int>(QEvent::User);
    // User events outside WM_DISPATCH..WM_STATUS give 0, so other user events are not taken for
    // messages.
    return n >= fetch::WM_DISPATCH && n <= fetch::WM_STATUS ? n : 0;
}

void PostToWindow(QObject* target, int number, std::intptr_t wParam, std::intptr_t lParam) {
    QCoreApplication::postEvent(target, new TMsgEvent(number, wParam, lParam));
}

void SendToWindow(QObject* target, int number, std::intptr_t wParam, std::intptr_t lParam) {
    // A blocking queued call made on the target's own thread would wait on itself, so that case
    // sends directly.
    if (QThread::currentThread() == target->thread()) {
        TMsgEvent event(number, wParam, lParam);
        QCoreApplication::sendEvent(target, &event);
        return;
    }
    QMetaObject::invokeMethod(
        target,
        [target, number, wParam, lParam] {
            TMsgEvent event(number, wParam, lParam);
            QCoreApplication::sendEvent(target, &event);
        },
        Qt::BlockingQueuedConnection);
}

TQtSink::TQtSink(TCrawlController& controller) : ctl_(controller) {
    // The eventfd counter adds up writes, so several Wakes before Serve runs lead to one read.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        throw std::runtime_error("cannot create the workers' wake-up descriptor");
    }
    notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    // Using ctl_ as the context makes Serve run on the controller's thread.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &ctl_, [this] { Serve(); });
}

TQtSink::~TQtSink() {
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    ::close(wakeFd_);
}

void TQtSink::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
}

void TQtSink::Serve() {
    std::uint64_t count = 0;
    // Reading resets the counter to zero, so the notifier stays quiet until the next Wake.
    [[maybe_unused]] const auto n = ::read(wakeFd_, &count, sizeof count);
    FlushDisplay();
    // Workers may queue new calls while a batch runs, so batches are taken until the list is
    // empty.
    for (;;) {
        std::vector<TCall*> calls;
        {
            std::scoped_lock lock(mu_);
            calls.swap(calls_);
        }
        if (calls.empty()) {
            break;
        }
        for (TCall* call : calls) {
            try {
                (*call->Call)();
            } catch (const std::exception&) {
                // The worker waits for the call to end, whatever happened in it.
            }
            // Done is set under mu_ because the waiting worker tests it under the same lock.
            std::scoped_lock lock(mu_);
            call->Done = true;
        }
        done_.notify_all();
    }
    std::vector<fetch::thGetUrl*> ended;
    {
        std::scoped_lock lock(mu_);
        ended.swap(ended_);
    }
    // Updates a worker queued before it ended are shown before WorkerFinished handles it.
    FlushDisplay();  // a worker's last words before its end
    for (fetch::thGetUrl* worker : ended) {
        ctl_.WorkerFinished(worker);
    }
}

void TQtSink::RunOnUiThread(const std::function<void()>& call) {
    // Only this thread serves calls_, so waiting here would never end.
    if (QThread::currentThread() == ctl_.thread()) {
        call();
        return;
    }
    // The request lives on this thread's stack. The function returns only after Serve has set
    // Done.
    TCall request;
    request.Call = &call;
    {
        std::scoped_lock lock(mu_);
        calls_.push_back(&request);
    }
    Wake();
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return request.Done; });
}

void TQtSink::QueueDisplay(fetch::TDisplayQueue::TUpdate update) {
    if (QThread::currentThread() == ctl_.thread()) {
        // Queued updates are shown first, so a direct one cannot overtake them.
        FlushDisplay();  // keep the order of what was queued before
        if (update.Status >= 0) {
            ctl_.WorkerStatus(update.ListItem, update.Status);
        } else {
            ctl_.WorkerProgress(update.ListItem, update.Text);
        }
        return;
    }
    if (display_.Push(std::move(update))) {
        Wake();
    }
}

void TQtSink::FlushDisplay() {
    for (const fetch::TDisplayQueue::TUpdate& u : display_.Take()) {
        if (u.Status >= 0) {
            ctl_.WorkerStatus(u.ListItem, u.Status);
        } else {
            ctl_.WorkerProgress(u.ListItem, u.Text);
        }
    }
}

void TQtSink::SendStatus(int listItem, int status) {
    if (status < 0) {
        // A Status of -1 marks a progress text in QueueDisplay, so a negative status is dropped
        // here rather than shown as progress.
        return;  // the window ignores a negative index
    }
    QueueDisplay({listItem, status, {}});
}

void TQtSink::SendProgress(int listItem, const std::string& text) {
    QueueDisplay({listItem, -1, text});
}

void TQtSink::Synchronize(const std::function<void()>& call) {
    RunOnUiThread(call);
}

void TQtSink::SendLinksFound(int imported, const fetch::TResultList& links) {
    // Capturing by reference holds because RunOnUiThread returns only after the call has run.
    RunOnUiThread([&] { ctl_.MergeLinks(links, imported == 1); });
}

void TQtSink::PostWorkerEnded(fetch::thGetUrl& worker) {
    {
        std::scoped_lock lock(mu_);
        ended_.push_back(&worker);
    }
    Wake();
}

}  // namespace app
