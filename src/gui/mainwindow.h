#pragma once

// The main window: one open project at a time, its start-URL list, the site tree, the preview
// area, the list of active downloads, the toolbar pager, menus and status bar. It binds the
// controls to the crawl controller it owns and draws what the controller tells it; decisions
// (command states, layouts, the recent-projects list) are the engine's. UI thread only.

#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "app/i18n.h"
#include "app/layout.h"
#include "app/reopen.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;

namespace core {
class tNodeObj;
}

namespace app {
class TCrawlController;
class TDownloadsModel;
class TSiteMapModel;
}  // namespace app

namespace gui {

class TSiteMapCommands;
class TStatusBar;
class TUpDown;
class TWaitBox;
class TWindowView;

class TMainForm final : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    app::TCrawlController& Controller() { return *ctl_; }
    const app::TReopenList& ReopenList() const;
    app::TSiteMapModel& TreeModel() { return *treeModel_; }
    TSiteMapCommands& SiteCommands() { return *siteCommands_; }
    bool StartupDone() const { return startupDone_; }

    // -- Project handling.
    void Startup();
    bool LoadProject(const std::string& fileName, bool isNew);
    void mmNewClick();
    void OpenProject1Click();
    void ReopenClick(int index);
    // 0 Save, 1 Save As.
    void SaveProject1Click(int tag);
    void sbDeleteClick();
    void Preferences12Click();
    void ProjectOptionsClick();

    // -- Runs: 0 Download, 1 Resume.
    void sbScanClick(int tag);
    void sbStopClick();

    // -- Layout.
    void ExplorerButton15Click(int preset);
    void ApplyLayout();
    void RefreshCommandStates();
    void SyncToolbar();
    void ShowWait(bool show);
    bool WaitShown() const { return waitBox_ != nullptr; }

    // -- Language: the menu's entry `item` (0 "Default (English)") was chosen.
    void miEnglishClick(int item);
    const app::TLanguageMenu& LanguageMenu() const { return langMenu_; }

    // -- Help.
    void Help2Click();
    void Support1Click();
    void Aboutprogram1Click();
    void About1Click();

signals:
    // A project has been opened and shown (its site map loaded into the tree).
    void projectShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class TWindowView;
    friend class TSiteMapCommands;

    void BuildActions();
    void BuildMenus();
    void BuildToolbar();
    void BuildPanels();
    QAction* NewAction(const char* name, const QString& text, const QString& hint);

    // The start list between the editor and the engine.
    void PullStartList();
    void ShowStartList();
    // Layout values and View menu marks into the project, as far as the layout allows.
    void StoreLayout();
    std::int32_t ViewMenuMask() const;
    void SetViewMenuMask(std::int32_t mask);
    void RebuildReopenMenu();
    void ShowProjectName();
    // An opened project's start list, layout and toolbar values into the window.
    void ShowProject();
    void elinkChange();
    void eTimeOutChange();
    void EditChange(QLineEdit* edit, TUpDown* upDown, void (app::TCrawlController::*set)(int));

    // The tree: every host expanded and a node focused, as after a run.
    void RebuildTree(core::tNodeObj* focus);
    void SelectNode(core::tNodeObj* node);
    std::vector<int> FocusedTreePath() const;
    // The window's texts join the language files; the language menu is filled.
    void SetupLanguage();
    void BuildLanguageMenu();

    std::unique_ptr<TWindowView> view_;
    std::unique_ptr<app::TCrawlController> ctl_;
    app::TLayout layout_;
    bool startupDone_ = false;
    bool destroying_ = false;
    QString previewCaption_ = QStringLiteral("Preview:");
    QString caption_ = QStringLiteral("Brannock");  // the title after the project's name
    app::TLanguageMenu langMenu_;

    app::TSiteMapModel* treeModel_ = nullptr;
    app::TDownloadsModel* downloadsModel_ = nullptr;
    QTimer* rowsTimer_ = nullptr;  // changed cells of the downloads list are redrawn together
    TWaitBox* waitBox_ = nullptr;
    TSiteMapCommands* siteCommands_ = nullptr;

public:
    // Controls, named after the design's components (objectName = member name).
    QTabWidget* AdvToolBarPager2 = nullptr;
    QWidget* pnlData = nullptr;
    QSplitter* Splitter3 = nullptr;
    QWidget* pnlPro = nullptr;
    QSplitter* Splitter4 = nullptr;
    QWidget* pnlLeft = nullptr;
    QWidget* Panel8 = nullptr;
    QSplitter* Splitter5 = nullptr;
    QPlainTextEdit* richURL = nullptr;
    QWidget* Panel16 = nullptr;
    QWidget* Panel19 = nullptr;
    QWidget* Middlepanel2 = nullptr;
    QTreeView* tvURL = nullptr;
    QWidget* pnlRight = nullptr;
    QLabel* PreviewTitle = nullptr;
    QTabWidget* pgPreview = nullptr;
    QWidget* pnlOn = nullptr;
    QWidget* pnlOff = nullptr;
    QStatusBar* StatusBar2 = nullptr;
    QStatusBar* StatusBar3 = nullptr;
    QTableView* lvState = nullptr;
    TStatusBar* advStb = nullptr;
    QLineEdit* elink = nullptr;
    TUpDown* udLink = nullptr;
    QLineEdit* eTimeOut = nullptr;
    TUpDown* udTimeOut = nullptr;
    QCheckBox* cbURL = nullptr;
    QToolButton* ExplorerButton5 = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QMenu* AdvviewMenu1 = nullptr;
    QMenu* ReopenMenu = nullptr;
    QMenu* pmAbort = nullptr;
};

// An up-down control paired with an edit: its arrows step the edit's number within a range.
class TUpDown final : public QWidget {
    Q_OBJECT

public:
    TUpDown(QLineEdit* buddy, int min, int max, QWidget* parent = nullptr);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    // Sets the position (clamped) and writes it into the edit.
    void SetPosition(int position);
    // Only the position, as when the edit already shows the value.
    void KeepPosition(int position) { position_ = position; }

private:
    QLineEdit* buddy_;
    int min_;
    int max_;
    int position_;
};

}  // namespace gui
