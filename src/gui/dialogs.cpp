/*
 * Routes every message box, file dialog, folder chooser, modal dialog and URL launch through
 * shared file-scope state: FIFO queues of prepared answers, file names and filter indexes, a
 * failure handler, an opener override, and the list of what was shown. Each dialog function first
 * appends a TShown record. In test mode it then pops the next prepared answer, or reports through
 * Fail and returns a neutral value. Otherwise it runs the real Qt dialog. The flag, queues and
 * handlers are plain globals, so a test sets them before the code under test runs and calls Reset
 * between cases.
 */
#include "gui/dialogs.h"

#include <deque>
#include <utility>

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>

namespace gui {

namespace {

// Each queue is read from the front and each dialog takes at most one entry, so prepared answers
// are used in the order the SetNext functions added them.
bool gTestMode = false;
std::deque<QMessageBox::StandardButton> gAnswers;
std::deque<QString> gFileNames;
std::deque<int> gFilterIndexes;
// An empty gFail makes Fail log through qCritical. A set gOpener takes over TOpener::Open even
// outside test mode.
std::function<void(const QString&)> gFail;
std::function<bool(const QUrl&)> gOpener;

// A function-local static, so the list exists on first use whatever the order of static
// initialisation; Shown, Reset and every dialog function share it.
QList<TDialogs::TShown>& ShownList() {
    static QList<TDialogs::TShown> shown;
    return shown;
}

void Fail(const QString& what) {
    if (gFail) {
        gFail(what);
    } else {
        qCritical("unanswered dialog in test mode: %s", qUtf8Printable(what));
    }
}

QString FileDialog(QWidget* parent, bool save, const QString& title, const QString& preset,
                   const QString& filter, const QString& defaultSuffix, int* filterIndex) {
    // The record is made before the test-mode check, so Shown also lists dialogs that were run for
    // real.
    ShownList().push_back({save ? QStringLiteral("save") : QStringLiteral("open"), title, preset});
    if (gTestMode) {
        // With no prepared name the failure is reported and an empty name comes back, which
        // callers read as Cancel.
        if (gFileNames.empty()) {
            Fail(QStringLiteral("file dialog \"%1\"").arg(title));
            return QString();
        }
        QString name = gFileNames.front();
        gFileNames.pop_front();
        // The filter queue runs apart from the name queue. When it is empty, index 1 is reported
        // and nothing is popped.
        const int index = gFilterIndexes.empty() ? 1 : gFilterIndexes.front();
        if (!gFilterIndexes.empty()) {
            gFilterIndexes.pop_front();
        }
        if (filterIndex != nullptr) {
            *filterIndex = index;
        }
        return name;
    }
    QFileDialog dialog(parent, title, preset, filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The suffix belongs to the first filter: a name saved under "All files" stays as typed.
    const auto suffixFor = [&dialog, defaultSuffix](const QString& chosen) {
        const QStringList filters = dialog.nameFilters();
        // With the filter "Project files (*.pro);;All files (*)" and suffix "pro", choosing the
        // first filter turns "notes" into "notes.pro", while "All files" keeps "notes".
        dialog.setDefaultSuffix(filters.isEmpty() || chosen == filters.constFirst() ? defaultSuffix
                                                                                    : QString());
    };
    // The rule runs again whenever the user switches filter. The dialog is also the context
    // object, so the connection ends with it.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, suffixFor);
    // The dialog starts on its first filter, so that filter's suffix applies before the user picks
    // anything.
    suffixFor(dialog.nameFilters().value(0));
    if (!preset.isEmpty()) {
        dialog.selectFile(preset);
    }
    if (filterIndex != nullptr) {
        const QStringList filters = dialog.nameFilters();
        // `*filterIndex` is 1-based on the way in. An index outside 1..count leaves Qt's default
        // filter selected.
        if (*filterIndex >= 1 && *filterIndex <= filters.size()) {
            dialog.selectNameFilter(filters.at(*filterIndex - 1));
            suffixFor(filters.at(*filterIndex - 1));
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    // On the way out, indexOf gives -1 for a filter not in the list, so 0 is written then.
    if (filterIndex != nullptr) {
        *filterIndex =
            static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
    }
    return dialog.selectedFiles().constFirst();
}

void Box(QWidget* parent, QMessageBox::Icon icon, const QString& kind, const QString& caption,
         const QString& text) {
    ShownList().push_back({kind, caption, text});
    if (gTestMode) {
        // Information and error boxes need no prepared answer; recording them is all a test needs.
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    // Plain text, so a message holding angle brackets or markup is shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void SetTestMode(bool on) {
    gTestMode = on;
}

bool TestMode() {
    return gTestMode;
}

void TDialogs::SetNextAnswer(QMessageBox::StandardButton answer) {
    gAnswers.push_back(answer);
}

void TDialogs::SetNextFileName(const QString& name) {
    gFileNames.push_back(name);
}

void TDialogs::SetNextFilterIndex(int index) {
    gFilterIndexes.push_back(index);
}

void TDialogs::SetFailHandler(std::function<void(const QString&)> handler) {
    gFail = std::move(handler);
}

QList<TDialogs::TShown>& TDialogs::Shown() {
    return ShownList();
}

bool TDialogs::Reset() {
    // Only leftover answers and file names make the result false. Filter indexes are cleared
    // without being checked.
    const bool clean = gAnswers.empty() && gFileNames.empty();
    gAnswers.clear();
    gFileNames.clear();
    gFilterIndexes.clear();
    ShownList().clear();
    return clean;
}

QMessageBox::StandardButton TDialogs::Question(QWidget* parent, const QString& caption,
                                               const QString& text,
                                               QMessageBox::StandardButton defaultButton) {
    ShownList().push_back({QStringLiteral("question"), caption, text});
    if (gTestMode) {
        if (gAnswers.empty()) {
            Fail(QStringLiteral("question \"%1\"").arg(text));
            // An unanswered question counts as No, so code under test takes its declining branch.
            return QMessageBox::No;
        }
        const QMessageBox::StandardButton answer = gAnswers.front();
        gAnswers.pop_front();
        return answer;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // exec returns the StandardButton of the clicked button, Yes or No here.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TDialogs::Information(QWidget* parent, const QString& caption, const QString& text) {
    Box(parent, QMessageBox::Information, QStringLiteral("information"), caption, text);
}

void TDialogs::Error(QWidget* parent, const QString& caption, const QString& text) {
    Box(parent, QMessageBox::Critical, QStringLiteral("error"), caption, text);
}

QString TDialogs::OpenFileName(QWidget* parent, const QString& title, const QString& preset,
                               const QString& filter, const QString& defaultSuffix,
                               int* filterIndex) {
    return FileDialog(parent, false, title, preset, filter, defaultSuffix, filterIndex);
}

QString TDialogs::SaveFileName(QWidget* parent, const QString& title, const QString& preset,
                               const QString& filter, const QString& defaultSuffix,
                               int* filterIndex) {
    return FileDialog(parent, true, title, preset, filter, defaultSuffix, filterIndex);
}

QString TDialogs::FolderName(QWidget* parent, const QString& title, const QString& start) {
    ShownList().push_back({QStringLiteral("folder"), title, start});
    if (gTestMode) {
        // Folder choosers take their answers from the same queue as file dialogs.
        if (gFileNames.empty()) {
            Fail(QStringLiteral("folder dialog \"%1\"").arg(title));
            return QString();
        }
        QString name = gFileNames.front();
        gFileNames.pop_front();
        return name;
    }
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    // ShowDirsOnly hides plain files so that only folders can be picked.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::LookIn, title);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

int TDialogs::Exec(QDialog& dialog) {
    // Modal dialogs are recorded under their window title, with no text.
    ShownList().push_back({QStringLiteral("modal"), dialog.windowTitle(), QString()});
    if (gTestMode) {
        // A test closes its dialog from a timer; one it forgot fails instead of hanging.
        QTimer::singleShot(10000, &dialog, [&dialog] {
            Fail(QStringLiteral("modal dialog \"%1\" left open").arg(dialog.windowTitle()));
            // Rejecting ends exec with Rejected, so the test goes on instead of hanging.
            dialog.reject();
        });
    }
    return dialog.exec();
}

void TOpener::SetHandler(std::function<bool(const QUrl&)> handler) {
    gOpener = std::move(handler);
}

bool TOpener::Open(const QUrl& url) {
    // Every URL is recorded first. A set handler then decides the result, test mode reports
    // success without launching, and otherwise the desktop opener runs.
    Opened().push_back(url);
    if (gOpener) {
        return gOpener(url);
    }
    if (gTestMode) {
        return true;
    }
    return QDesktopServices::openUrl(url);
}

QList<QUrl>& TOpener::Opened() {
    static QList<QUrl> opened;
    return opened;
}

}  // namespace gui
