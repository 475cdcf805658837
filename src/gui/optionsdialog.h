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

    // Test views of the grid and the current lists.
    int CurrentFileType() const { return fileType_; }
    int CurrentFilterKind() const { return filterKind_; }
    const app::TSizeGrid& Grid() const { return grid_; }

    core::TMsgLanguage ml;

    QLineEdit* Edit15;
    QTreeWidget* TreeView1;
    QStackedWidget* PageControl1;
    QPushButton* SBSave;
    QPushButton* SBCancel;
    // Folders.
    QLineEdit* Edit7;
    QPushButton* SpeedButton9;
    QRadioButton* rbAll;
    QRadioButton* rbNew;
    QRadioButton* rbSkip;
    QCheckBox* cbNewSize;
    QCheckBox* cbInDom;
    QCheckBox* cbInSubDom;
    QCheckBox* CheckBox6;
    QCheckBox* chbAdd;
    QCheckBox* CheckBox21;
    QCheckBox* cbExtLinks;
    QLineEdit* Edit8;
    QSpinBox* UpDown2;
    QCheckBox* cbConvert;
    QCheckBox* CheckBox19;
    QCheckBox* cbWWW;
    QCheckBox* cbResumeAll;
    QLineEdit* Edit11;
    QLineEdit* Edit12;
    // General.
    QLineEdit* Edit16;
    QSpinBox* UpDown4;
    QLineEdit* Edit10;
    QSpinBox* UpDown3;
    QLineEdit* Edit9;
    QSpinBox* UpDown5;
    QLineEdit* Edit18;
    QSpinBox* UpDown1;
    QLineEdit* Edit14;
    QLineEdit* eSender;
    QLineEdit* eReference;
    QCheckBox* cbAutoRef;
    QCheckBox* cbUser;
    QWidget* pnlUser;
    QLineEdit* eUserName;
    QLineEdit* eUserPsw;
    QCheckBox* cbVisi;
    QCheckBox* cbPromptExit;
    // Proxy.
    QCheckBox* cbProxy;
    QWidget* pnlProxy;
    QLineEdit* eProxy;
    QLineEdit* eProxyPort;
    QLineEdit* eProxyUN;
    QLineEdit* eProxyPsw;
    QCheckBox* cbMask;
    // File types.
    QLabel* lFF;
    QTableWidget* sgSize;
    QPushButton* SpeedButton3;
    QPushButton* SpeedButton8;
    QPushButton* SpeedButton11;
    QPushButton* SpeedButton4;
    QPushButton* SpeedButton5;
    QCheckBox* cbAllOther;
    QWidget* pnlSizes;
    QCheckBox* CheckBox5;
    QLineEdit* Edit3;
    QLineEdit* Edit2;
    // Filters.
    QLabel* Label17;
    QListWidget* CheckListBox9;
    QListWidget* CheckListBox10;
    QCheckBox* cbIE;
    QCheckBox* CheckBox3;
    QPushButton* SpeedButton6;
    QPushButton* SpeedButton7;
    QPushButton* SpeedButton12;
    QPushButton* SpeedButton13;
    QPushButton* SpeedButton14;
    QPushButton* SpeedButton15;
    // Domains.
    QListWidget* cblUE;
    QCheckBox* cbAll;
    QLineEdit* eCol;
    QSpinBox* udCol;
    // Schedule.
    QCheckBox* cbEnabled;
    QDateEdit* dpStart;
    QTimeEdit* dpStartTime;
    QDateEdit* dpEnd;
    QTimeEdit* dpEndTm;
    QTabWidget* pgSh;
    QSpinBox* seDaily;
    QListWidget* clbWeekly;
    QSpinBox* seDayOfMonth;
    QListWidget* clbM;
    QDateEdit* dpOnce;
    QLineEdit* eStarted;
    QLineEdit* eLastCnt;
    QPushButton* SpeedButton1;
    QCheckBox* cbSeries;
    QSpinBox* seMailCount;
    QSpinBox* seMailPause;
    QLabel* lblTime;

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

protected:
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
    bool statusSent_ = true;  // the main window knows the dialog is no longer open
};

// The window's texts for the language files, as the small dialogs get theirs.
using TOptionsTranslator = std::function<void(TFOptions& dialog)>;
void SetOptionsTranslator(TOptionsTranslator translator);

}  // namespace gui
