#include "app/messages.h"

#include <QCoreApplication>
#include <QThread>

#include "app/crawl.h"

namespace app {

TMsgEvent::TMsgEvent(int number, std::intptr_t wParam, std::intptr_t lParam)
    : QEvent(TypeOf(number)), Number(number), WParam(wParam), LParam(lParam) {}

int TMsgEvent::NumberOf(const QEvent& event) {
    const int n = static_cast<int>(event.type()) - static_cast<int>(QEvent::User);
    return n >= fetch::WM_DISPATCH && n <= fetch::WM_STATUS ? n : 0;
}

void PostToWindow(QObject* target, int number, std::intptr_t wParam, std::intptr_t lParam) {
    QCoreApplication::postEvent(target, new TMsgEvent(number, wParam, lParam));
}

void SendToWindow(QObject* target, int number, std::intptr_t wParam, std::intptr_t lParam) {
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

void TQtSink::RunOnUiThread(const std::function<void()>& call) {
    if (QThread::currentThread() == ctl_.thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(
        &ctl_, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void TQtSink::QueueDisplay(fetch::TDisplayQueue::TUpdate update) {
    if (QThread::currentThread() == ctl_.thread()) {
        FlushDisplay();  // keep the order of what was queued before
        if (update.Status >= 0) {
            ctl_.WorkerStatus(update.ListItem, update.Status);
        } else {
            ctl_.WorkerProgress(update.ListItem, update.Text);
        }
        return;
    }
    if (display_.Push(std::move(update))) {
        QMetaObject::invokeMethod(
            &ctl_, [this] { FlushDisplay(); }, Qt::QueuedConnection);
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
    RunOnUiThread([&] { ctl_.MergeLinks(links, imported == 1); });
}

void TQtSink::PostWorkerEnded(fetch::thGetUrl& worker) {
    TCrawlController* ctl = &ctl_;
    fetch::thGetUrl* w = &worker;
    QMetaObject::invokeMethod(
        ctl, [ctl, w] { ctl->WorkerFinished(w); }, Qt::QueuedConnection);
}

}  // namespace app
