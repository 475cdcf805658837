#pragma once

// The three small modal dialogs: a file type's size rule, a one-line item, and the file plus
// base URL to load links from. Each is opened through one function that builds the form, runs it
// through TDialogs::Exec and frees it. Controls carry the names the language files address; each
// form's message list is `ml`, translated by position.

#include <functional>
#include <string>

#include <QDialog>

#include "core/langfile.h"
#include "core/params.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace gui {

// "Size Constraints": true when confirmed; then `extension` and `rule` are updated.
bool EditSizeRule(QWidget* parent, std::string& extension, core::TSizerObj& rule);
// One-line item: caption index 0 "Edit", 1 "New", 2 "Search Item", 3 "Base Href Item";
// true when confirmed with a non-blank text; then `text` := the trimmed text.
bool EditItem(QWidget* parent, int captionIndex, std::string& text);
// "Load Links From File": true when confirmed and the file exists; base URL gets its "/".
bool AskLinkFile(QWidget* parent, std::string& fileName, std::string& baseUrl);

// Called for each small dialog when it is created and again just before it is shown, so the
// language adapters can translate its texts (found by objectName) and its `ml` (null for the
// link-file dialog, which has none).
using TSmallDialogTranslator = std::function<void(QDialog& dialog, core::TMsgLanguage* ml)>;
void SetSmallDialogTranslator(TSmallDialogTranslator translator);

class T_Sizer final : public QDialog {
    Q_OBJECT

public:
    explicit T_Sizer(QWidget* parent = nullptr);

    core::TMsgLanguage ml;
    QLabel* Label2;
    QLineEdit* eXt;
    QCheckBox* cb2;
    QCheckBox* cb1;
    QLabel* Label1;
    QLineEdit* eMin;  // the text part of udMin
    QSpinBox* udMin;
    QLabel* Label3;
    QLineEdit* emax;  // the text part of udMax
    QSpinBox* udMax;
    QPushButton* SpeedButton1;
    QPushButton* SpeedButton2;

    void Show(const std::string& extension, const core::TSizerObj& rule);
    void Take(std::string& extension, core::TSizerObj& rule) const;

private:
    void cbClick();
    void SpeedButton1Click();
};

class T_FIQ final : public QDialog {
    Q_OBJECT

public:
    explicit T_FIQ(QWidget* parent = nullptr);

    core::TMsgLanguage ml;
    QLabel* Label1;
    QLineEdit* eItem;
    QPushButton* SpeedButton1;
    QPushButton* SpeedButton2;
};

class T_BaseHrf final : public QDialog {
    Q_OBJECT

public:
    explicit T_BaseHrf(QWidget* parent = nullptr);

    QLabel* Label2;
    QLineEdit* eFN;
    QPushButton* sbFN;
    QLabel* Label1;
    QLineEdit* eBH;
    QPushButton* SpeedButton1;
    QPushButton* SpeedButton2;
    // od1, the open dialog of sbFN.
    QString OpenTitle;
    QString OpenFilter;

private:
    void sbFNClick();
};

}  // namespace gui
