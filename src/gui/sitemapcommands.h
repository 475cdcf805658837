#pragma once

// The main window's commands on the site map and the start list: search and find next, copy,
// paste, delete, redownload, line-end conversion, refresh, the node's details line in the tree's
// context menu `pmGoTo`, Load / Save / Copy / Paste of the start list with its popup `apuURL`,
// and import and export of links. The engine decides; this binds actions and menus to it.
// UI thread only; owned by the window.

#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QAction;
class QMenu;

namespace core {
class tNodeObj;
}

namespace gui {

class TMainForm;

class TSiteMapCommands final : public QObject {
    Q_OBJECT

public:
    explicit TSiteMapCommands(TMainForm& form);

    QMenu* pmGoTo = nullptr;  // the tree's context menu
    QMenu* apuURL = nullptr;  // the start list's popup menu

    // -- Site map.
    // Search (false) asks for a text; Find next (true) goes on after the focused node.
    void sbSearchClick(bool next);
    void sbCopyNDClick();
    void sbPasteNDClick();
    void sbDeleteNdClick();
    void miDeleteAllLinksClick();
    void miReLoadClick();
    void ReplaceADA1Click();
    void miRefreshClick();
    // Enables the menu's entries and builds the details line of `miLvl`.
    void pmGoToPopup();
    // -- Start list and links.
    void sbLoadClick();
    void sbSaveURLClick();
    void sbImportClick();
    void sbExportClick();
    // The start URL the commands fall back on (the caret's line, else the first usable one).
    std::string CurrentStartUrl() const;

    // -- Hooks of the window.
    // After every command-state refresh: Find next stays off until a search ran, and both search
    // commands stay off while one runs.
    void AfterRefresh();
    // The end of every run: the tree gets the keyboard focus back.
    void RunEnded();

    // The details entry's built-in caption, taken before any translation.
    const QString& LevelCaption() const { return levelCaption_; }

private:
    void SearchFirst();
    void SearchNext();
    QAction* Action(const char* name, const QString& text, const QString& hint,
                    void (TSiteMapCommands::*run)());
    core::tNodeObj* FocusedNode() const;
    std::vector<std::string> EditorLines() const;

    TMainForm& form_;
    QString levelCaption_;
    bool searching_ = false;
    bool searched_ = false;  // a search or find next ran since the last refresh
};

}  // namespace gui
