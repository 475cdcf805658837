#pragma once

// The widget side of the language files. A window's table of texts is built once from its
// widgets' objectNames (names matched without regard to case) and kept in a child object of the
// window, so every window, whoever wrote it, joins the language files with one ApplyLanguage
// call when it is created. UI thread only.
//
//   Caption   QLabel, QAbstractButton and QGroupBox text or title, QAction and QMenu text,
//             a tab page's tab text; "Self.Caption" is the window title
//   Hint      tool tip (an action's status tip follows)
//   TextHint  the grey text an empty edit shows
//   Text      a read-only line edit's text; an edit the user types into holds data, not a text
//   Items.N   combo box, list widget and tree widget items; message lists
//   Columns.N.Caption   the header of a list or table view
//   Panels.N.Text       a status bar's panels (QLabels named "<bar>Panel<N>")
//
// Tool buttons that show an action are left to the action, which they take their texts from.

#include <functional>
#include <string>
#include <string_view>

#include <QObject>

#include "core/langfile.h"
#include "core/params.h"

class QWidget;

namespace gui {

// A widget that shows a live value (a counter, the clock) sets this property to true: language
// files leave its text alone, and the template lists it empty.
inline constexpr char kLiveText[] = "brannockLiveText";

// The language state every window follows: the default options' [LANGUAGE] state, which the
// main window owns. Null until it is set; then no window is translated.
void SetLanguageState(core::tLang* lang);
core::tLang* LanguageState();

// A window's table of texts, a child of the window.
class TFormLanguage final : public QObject {
    Q_OBJECT

public:
    // The window's table, built from its widgets the first time it is asked for. The section is
    // the window's objectName (its class name) in upper case.
    static TFormLanguage& Of(QWidget& window);
    // The table when the window has one, else null.
    static TFormLanguage* Find(QWidget& window);

    core::TLangForm& Form() { return form_; }

    // A text the window composes at run time (a title with the project's name): the language
    // file sets the part it owns, and the window shows it its own way. Replaces the binding the
    // widget walk made for the same key, or adds one.
    void Bind(std::string_view component, std::string_view property, core::TLangForm::TGet get,
              core::TLangForm::TSet set);

private:
    explicit TFormLanguage(QWidget& window);

    QWidget& window_;
    core::TLangForm form_;
};

// A window as it is created (or a small dialog before it is shown): its table is built when it
// has none, the template written when asked for, then the window translated when a language is
// active. `ml` is the window's message list, registered as "ml.Items.N" the first time.
void ApplyLanguage(QWidget& window, core::TMsgLanguage* ml = nullptr);
// Every open window that has a table, the main window last (the language menu, and the options
// dialog when it becomes active). With no language active only a forced call acts.
void RetranslateAll(bool force);

}  // namespace gui
