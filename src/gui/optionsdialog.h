#pragma once

// The options dialog: every parameter of one parameter set (the open project's or the default
// options) on seven pages chosen from a tree. Modeless; the main window keeps at most one per
// mode. It edits the set in place and owns nothing of it; what the controls mean and how they
// go back is app/options. Controls carry the names the language files address. UI thread only.

#include <functional>
#include <string>

#include <QDialog>

#include "app/options.h"
#include "core/langfile.h"
#include "core/params.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace gui {

class TFormLanguage;

class TFOptions final : public QDialog {
    Q_OBJECT

public:
    enum : int {
        DefaultMode = 1,
        ProjectMode = 2,
    };

    TFOptions(QWidget* mainWindow, int mode);

    int Mode() const { return mode_; }
    core::TParamProObj* Params() const { return params_; }

    // Loads `params` into the controls (unsaved edits are dropped), shows the dialog on its
    // first page and tells the main window it is open.
    void ShowOptions(core::TParamProObj& params);
    void Load();
    // The controls into the parameter set.
    void Store();
    // The main window's Save while the dialog is open: Store, and with `write` the file too.
    // False with a message when the file could not be written.
    bool SaveRequest(bool write);
    // Save: Store, write the file, tell the main window, close. A failed write keeps the
    // dialog open with a message.
    void SBSaveClick();
    // The project is being closed: the dialog goes without storing.
    void CloseRequest();
    // The title: the translated caption with the file of the parameter set.
    void ShowCaption();
    // The texts the dialog composes with live values, bound into its language table.
    void BindComposedTexts(TFormLanguage& table);
    void ShowTime();

    // Test views of the grid and the current lists.
    int CurrentFileType() const { return fileType_; }
    int CurrentFilterKind() const { return filterKind_; }
    const app::TSizeGrid& Grid() const { return grid_; }

    core::TMsgLanguage ml;

    QLineEdit* Edit15 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QPushButton* SBSave = nullptr;
    QPushButton* SBCancel = nullptr;
    // Folders.
    QLineEdit* Edit7 = nullptr;
    QPushButton* SpeedButton9 = nullptr;
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbNew = nullptr;
    QRadioButton* rbSkip = nullptr;
    QCheckBox* cbNewSize = nullptr;
    QCheckBox* cbInDom = nullptr;
    QCheckBox* cbInSubDom = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* chbAdd = nullptr;
    QCheckBox* CheckBox21 = nullptr;
    QCheckBox* cbExtLinks = nullptr;
    QLineEdit* Edit8 = nullptr;
    QSpinBox* UpDown2 = nullptr;
    QCheckBox* cbConvert = nullptr;
    QCheckBox* CheckBox19 = nullptr;
    QCheckBox* cbWWW = nullptr;
    QCheckBox* cbResumeAll = nullptr;
    QLineEdit* Edit11 = nullptr;
    QLineEdit* Edit12 = nullptr;
    // General.
    QLineEdit* Edit16 = nullptr;
    QSpinBox* UpDown4 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QSpinBox* UpDown3 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QSpinBox* UpDown5 = nullptr;
    QLineEdit* Edit18 = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QLineEdit* Edit14 = nullptr;
    QLineEdit* eSender = nullptr;
    QLineEdit* eReference = nullptr;
    QCheckBox* cbAutoRef = nullptr;
    QCheckBox* cbUser = nullptr;
    QWidget* pnlUser = nullptr;
    QLineEdit* eUserName = nullptr;
    QLineEdit* eUserPsw = nullptr;
    QCheckBox* cbVisi = nullptr;
    QCheckBox* cbPromptExit = nullptr;
    // Proxy.
    QCheckBox* cbProxy = nullptr;
    QWidget* pnlProxy = nullptr;
    QLineEdit* eProxy = nullptr;
    QLineEdit* eProxyPort = nullptr;
    QLineEdit* eProxyUN = nullptr;
    QLineEdit* eProxyPsw = nullptr;
    QCheckBox* cbMask = nullptr;
    // File types.
    QLabel* lFF = nullptr;
    QTableWidget* sgSize = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    QPushButton* SpeedButton8 = nullptr;
    QPushButton* SpeedButton11 = nullptr;
    QPushButton* SpeedButton4 = nullptr;
    QPushButton* SpeedButton5 = nullptr;
    QCheckBox* cbAllOther = nullptr;
    QWidget* pnlSizes = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit2 = nullptr;
    // Filters.
    QLabel* Label17 = nullptr;
    QListWidget* CheckListBox9 = nullptr;
    QListWidget* CheckListBox10 = nullptr;
    QCheckBox* cbIE = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QPushButton* SpeedButton6 = nullptr;
    QPushButton* SpeedButton7 = nullptr;
    QPushButton* SpeedButton12 = nullptr;
    QPushButton* SpeedButton13 = nullptr;
    QPushButton* SpeedButton14 = nullptr;
    QPushButton* SpeedButton15 = nullptr;
    // Domains.
    QListWidget* cblUE = nullptr;
    QCheckBox* cbAll = nullptr;
    QLineEdit* eCol = nullptr;
    QSpinBox* udCol = nullptr;
    // Schedule.
    QCheckBox* cbEnabled = nullptr;
    QDateEdit* dpStart = nullptr;
    QTimeEdit* dpStartTime = nullptr;
    QDateEdit* dpEnd = nullptr;
    QTimeEdit* dpEndTm = nullptr;
    QTabWidget* pgSh = nullptr;
    QSpinBox* seDaily = nullptr;
    QListWidget* clbWeekly = nullptr;
    QSpinBox* seDayOfMonth = nullptr;
    QListWidget* clbM = nullptr;
    QDateEdit* dpOnce = nullptr;
    QLineEdit* eStarted = nullptr;
    QLineEdit* eLastCnt = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QCheckBox* cbSeries = nullptr;
    QSpinBox* seMailCount = nullptr;
    QSpinBox* seMailPause = nullptr;
    QLabel* lblTime = nullptr;

    // Grid and list commands, named after their buttons.
    void SpeedButton3Click();   // Add a rule
    void SpeedButton8Click();   // Edit a rule
    void SpeedButton11Click();  // Delete a rule
    void SpeedButton4Click();   // Save the rules into a file
    void SpeedButton5Click();   // Load the rules from a file
    void FilterAdd(bool include);
    void FilterEdit(bool include);
    void FilterDelete(bool include);
    void SpeedButton1Click();  // "clear"
    void SpeedButton9Click();  // the folder chooser
    // The grid's double click or Enter on a cell; row -1 is the header.
    void sgSizeActivate(int row, int column);

signals:
    // WM_STATUS for the options dialog: 1 opened, 0 saved.
    void optionsStatus(int lParam);
    // The controls were stored into the parameter set.
    void optionsStored();
    // The dialog became the active window: texts follow a language chosen meanwhile.
    void activated();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildFolders(QWidget* page);
    void BuildGeneral(QWidget* page);
    void BuildProxy(QWidget* page);
    void BuildFiles(QWidget* page);
    void BuildFilters(QWidget* page);
    void BuildDomains(QWidget* page);
    void BuildSchedule(QWidget* page);
    void BuildTree();

    void TreeView1Change(QTreeWidgetItem* item);
    void ShowPage(int page);
    void ApplyDependentStates();
    void ShowGrid();
    void ShowFilters();
    void WriteFiltersBack();
    void SetDomainColumns(int columns);
    void MarkNumber(QLineEdit* edit, bool valid);
    core::TFileTypeList& CurrentList();

    int mode_;
    core::TParamProObj* params_ = nullptr;
    int fileType_ = 0;
    int filterKind_ = 0;
    app::TSizeGrid grid_;
    QString timeCaption_ = QStringLiteral("Current PC date and time is (");
    bool statusSent_ = true;  // the main window knows the dialog is no longer open
};

// The window's texts for the language files, as the small dialogs get theirs.
using TOptionsTranslator = std::function<void(TFOptions& dialog)>;
void SetOptionsTranslator(TOptionsTranslator translator);

}  // namespace gui
