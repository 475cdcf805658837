#pragma once

// Every message box and file dialog of the program, and the desktop's URL opener, go through
// here, so tests can answer them in advance. In test mode (set once by the test main) a box or
// dialog without a prepared answer reports a failure and returns at once instead of blocking,
// and the opener records URLs instead of starting a browser.

#include <functional>

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

namespace gui {

void SetTestMode(bool on);
bool TestMode();

class TDialogs {
public:
    // What a test sees of every box that was shown.
    struct TShown {
        QString Kind;  // "question", "information", "error", "open", "save", "modal", "folder"
        QString Caption;
        QString Text;
    };

    // -- Test hooks: answers are used in the order they were set.
    static void SetNextAnswer(QMessageBox::StandardButton answer);
    // An empty name answers the dialog with Cancel.
    static void SetNextFileName(const QString& name);
    // The filter (1-based) the next file dialog reports as chosen; 1 when none is set.
    static void SetNextFilterIndex(int index);
    // Called with a description when a test left a box or dialog unanswered.
    static void SetFailHandler(std::function<void(const QString&)> handler);
    static QList<TShown>& Shown();
    // Forgets answers and shown boxes; true when no prepared answer was left over.
    static bool Reset();

    // Yes/No question; `defaultButton` is the one Enter presses.
    static QMessageBox::StandardButton Question(QWidget* parent, const QString& caption,
                                                const QString& text,
                                                QMessageBox::StandardButton defaultButton);
    // Boxes with only an OK button; in test mode they are recorded and need no answer.
    static void Information(QWidget* parent, const QString& caption, const QString& text);
    static void Error(QWidget* parent, const QString& caption, const QString& text);
    // `filter` is a Qt name filter list ("Project files (*.pro);;All files (*)"). Empty when
    // cancelled. `filterIndex`, when given, receives the chosen filter (1-based).
    static QString OpenFileName(QWidget* parent, const QString& title, const QString& preset,
                                const QString& filter, const QString& defaultSuffix,
                                int* filterIndex = nullptr);
    static QString SaveFileName(QWidget* parent, const QString& title, const QString& preset,
                                const QString& filter, const QString& defaultSuffix,
                                int* filterIndex = nullptr);
    // A folder chooser opened on `start` that may create new folders; empty when cancelled.
    // Tests answer it with SetNextFileName.
    static QString FolderName(QWidget* parent, const QString& title, const QString& start);
    // Runs a modal dialog of our own; tests close it from a timer.
    static int Exec(QDialog& dialog);
};

// The desktop's URL opener; tests replace it.
class TOpener {
public:
    static void SetHandler(std::function<bool(const QUrl&)> handler);
    static bool Open(const QUrl& url);
    static QList<QUrl>& Opened();
};

}  // namespace gui
