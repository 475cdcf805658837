#pragma once

// Answers a modal dialog from a test: the dialog's own event loop runs the answer.

#include <functional>

#include <QApplication>
#include <QTimer>

namespace testsupport {

// Runs `act` on the next modal dialog of type T once it is up; the dialog must be closed by
// `act` or by the caller's later steps.
template <typename T>
void OnDialog(std::function<void(T&)> act) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start();
}

}  // namespace testsupport
