/*
 * Builds the site map panel's toolbar buttons, the tree's context menu, and the start list's
 * header buttons and popup. Each QAction is bound to a slot that passes the work to the window's
 * crawl controller or to the start-list editor. Every action comes from Action and is parented to
 * this object, which is itself a child of the form. That lets pmGoToPopup and AfterRefresh find
 * actions again by object name through a recursive findChild on the form, so the names given here
 * are what those lookups depend on. searching_ and searched_ hold the search state: sbSearchClick
 * sets them, and AfterRefresh reads them to enable or disable Search and Find next.
 */
#include "gui/sitemapcommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeView>

#include "app/crawl.h"
#include "app/project.h"
#include "app/sitemapmodel.h"
#include "app/sitemaptools.h"
#include "core/projectfile.h"
#include "core/sitemap/sitemap.h"
#include "gui/dialogs.h"
#include "gui/icons.h"
#include "gui/mainwindow.h"
#include "gui/qtext.h"

namespace gui {

namespace {

// A small button of a panel's header strip.
void HeaderButton(QWidget* header, QAction* action, bool textOnly) {
    // The button is parented to the header and appended to the header's existing layout, so the
    // header must already have one. Through setDefaultAction the button follows the action's
    // enabled state, text, icon and tooltip.
    auto* b = new QToolButton(header);
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setToolButtonStyle(textOnly ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    b->setIconSize(QSize(16, 16));
    header->layout()->addWidget(b);
}

}  // namespace

// Order matters here: the toolbar actions come first because the menu items below copy their
// icons, and every action goes through Action so it becomes a named child of this object.
TSiteMapCommands::TSiteMapCommands(TMainForm& form)
    : QObject(&form), form_(form), levelCaption_(QStringLiteral("Level")) {
    setObjectName(QStringLiteral("SiteMapCommands"));
    using S = TSiteMapCommands;
    const auto icon = [](const char* theme, QStyle::StandardPixmap fallback) {
        return ThemeIcon(QString::fromLatin1(theme), fallback);
    };

    // The site map's toolbar.
    QAction* search =
        Action("sbSearch", QStringLiteral("Search"), QStringLiteral("Search URL"), &S::SearchFirst);
    search->setIcon(icon("edit-find", QStyle::SP_FileDialogContentsView));
    search->setShortcut(QKeySequence::Find);
    QAction* next = Action("sbNext", QStringLiteral("Find next"),
                           QStringLiteral("Find the next matching URL"), &S::SearchNext);
    next->setIcon(icon("go-down", QStyle::SP_ArrowDown));
    next->setShortcut(QKeySequence(Qt::Key_F3));
    // Search and Find next are added to the form with a window-wide context, so Ctrl+F and F3 work
    // wherever the focus is in the window, not only through the header buttons.
    for (QAction* a : {search, next}) {
        a->setShortcutContext(Qt::WindowShortcut);
        form_.addAction(a);
    }
    QAction* copyNd = Action("sbCopyND", QStringLiteral("Copy link"),
                             QStringLiteral("Copy link to clipboard"), &S::sbCopyNDClick);
    copyNd->setIcon(icon("edit-copy", QStyle::SP_FileDialogContentsView));
    QAction* pasteNd = Action("sbPasteND", QStringLiteral("Paste link"),
                              QStringLiteral("Paste link from clipboard"), &S::sbPasteNDClick);
    pasteNd->setIcon(icon("edit-paste", QStyle::SP_FileDialogNewFolder));
    QAction* deleteNd = Action("sbDeleteNd", QStringLiteral("Delete"),
                               QStringLiteral("Delete selected URL"), &S::sbDeleteNdClick);
    deleteNd->setIcon(icon("edit-delete", QStyle::SP_TrashIcon));
    QAction* refresh = Action("sbRefresh", QStringLiteral("Refresh"),
                              QStringLiteral("Refresh Site Map"), &S::miRefreshClick);
    refresh->setIcon(icon("view-refresh", QStyle::SP_BrowserReload));
    QAction* import =
        Action("sbImport", QStringLiteral("Import"),
               QStringLiteral("Import links from html or text file"), &S::sbImportClick);
    import->setIcon(icon("document-import", QStyle::SP_ArrowRight));
    QAction* exportAll =
        Action("sbExport", QStringLiteral("Export"),
               QStringLiteral("Export all links into a text file"), &S::sbExportClick);
    exportAll->setIcon(icon("document-export", QStyle::SP_DialogSaveButton));
    // The buttons go into Panel19's header in this order and show only icons, so their tooltips
    // carry the text.
    for (QAction* a : {search, next, copyNd, pasteNd, deleteNd, refresh, import, exportAll}) {
        HeaderButton(form_.Panel19, a, false);
    }

    // The tree's context menu.
    pmGoTo = new QMenu(&form_);
    pmGoTo->setObjectName(QStringLiteral("pmGoTo"));
    connect(pmGoTo, &QMenu::aboutToShow, this, &S::pmGoToPopup);
    // Search1 and Next1 have no slot and are never shown; they stay in the menu as named children
    // of this object.
    for (const char* hidden : {"Search1", "Next1"}) {
        QAction* a = Action(hidden, QString::fromLatin1(hidden), QString(), nullptr);
        a->setVisible(false);
        pmGoTo->addAction(a);
    }
    QAction* copyItem = Action("CopytoClipBoard1", QStringLiteral("&Copy link to clipboard"),
                               QString(), &S::sbCopyNDClick);
    copyItem->setShortcut(QKeySequence::Copy);
    QAction* pasteItem = Action("PastefromClipboard1", QStringLiteral("&Paste link from clipboard"),
                                QString(), &S::sbPasteNDClick);
    pasteItem->setShortcut(QKeySequence::Paste);
    QAction* deleteItem =
        Action("MenuItem6", QStringLiteral("&Delete link"), QString(), &S::sbDeleteNdClick);
    deleteItem->setShortcut(QKeySequence::Delete);
    // The tree's own keys: Ctrl+C and Ctrl+V keep their meaning in the start list.
    for (QAction* a : {copyItem, pasteItem, deleteItem}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        // The actions are added to the tree itself, so with the widget-wide context these
        // shortcuts fire only while the tree has the focus.
        form_.tvURL->addAction(a);
    }
    // The menu items borrow the toolbar icons, which is why copyNd, pasteNd and deleteNd must
    // already exist at this point.
    copyItem->setIcon(copyNd->icon());
    pasteItem->setIcon(pasteNd->icon());
    deleteItem->setIcon(deleteNd->icon());
    QAction* deleteAll = Action("miDeleteAllLinks", QStringLiteral("Delete &All Links"), QString(),
                                &S::miDeleteAllLinksClick);
    QAction* reload =
        Action("miReLoad", QStringLiteral("&Redownload link"), QString(), &S::miReLoadClick);
    reload->setIcon(icon("view-refresh", QStyle::SP_BrowserReload));
    QAction* replace =
        Action("ReplaceADA1", QStringLiteral("Replace A->DA"), QString(), &S::ReplaceADA1Click);
    QAction* refreshItem =
        Action("miRefresh", QStringLiteral("Re&fresh"), QString(), &S::miRefreshClick);
    // miLvl has no slot. Its text is rebuilt from levelCaption_ each time the menu opens, in
    // pmGoToPopup.
    QAction* level = Action("miLvl", levelCaption_, QString(), nullptr);
    pmGoTo->addAction(copyItem);
    pmGoTo->addAction(pasteItem);
    pmGoTo->addSeparator();
    pmGoTo->addAction(deleteItem);
    pmGoTo->addAction(deleteAll);
    pmGoTo->addSeparator();
    pmGoTo->addAction(reload);
    pmGoTo->addAction(replace);
    pmGoTo->addAction(refreshItem);
    pmGoTo->addSeparator();
    pmGoTo->addAction(level);
    form_.tvURL->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_.tvURL, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeView* tree = form_.tvURL;
        const QModelIndex hit = tree->indexAt(at);
        // A right click focuses the row under it; a selection that holds it stays.
        if (hit.isValid() && hit != tree->currentIndex()) {
            const bool inSelection = tree->selectionModel()->isSelected(hit);
            // Right-clicking a row inside a multi-row selection only moves the current index, so
            // the whole selection survives for the menu's commands. Right-clicking any other row
            // makes it the sole selected row.
            tree->selectionModel()->setCurrentIndex(
                hit, inSelection ? QItemSelectionModel::NoUpdate
                                 : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // The click point is in viewport coordinates, so it is mapped from the viewport, not from
        // the tree, to place the popup at the cursor.
        pmGoTo->popup(tree->viewport()->mapToGlobal(at));
    });

    // The start list.
    QAction* load = Action("sbLoad", QStringLiteral("Load"),
                           QStringLiteral("Load the start URLs from a text file"), &S::sbLoadClick);
    load->setIcon(icon("document-open", QStyle::SP_DialogOpenButton));
    QAction* save = Action("sbSaveURL", QStringLiteral("Save"), QStringLiteral("Save to text file"),
                           &S::sbSaveURLClick);
    save->setIcon(icon("document-save", QStyle::SP_DialogSaveButton));
    HeaderButton(form_.Panel8, load, true);
    HeaderButton(form_.Panel8, save, true);
    apuURL = new QMenu(&form_);
    apuURL->setObjectName(QStringLiteral("apuURL"));
    QAction* loadItem = Action("miLoadURL", QStringLiteral("&Load"), QString(), &S::sbLoadClick);
    QAction* saveItem =
        Action("miSaveUrl", QStringLiteral("&Save to text file"), QString(), &S::sbSaveURLClick);
    QAction* copyUrl =
        Action("miCopyURL", QStringLiteral("&Copy to clipboard"), QString(), nullptr);
    QAction* pasteUrl =
        Action("miPasteURL", QStringLiteral("&Paste from clipboard"), QString(), nullptr);
    // The start list's Copy and Paste entries act directly on the editor's own clipboard handling,
    // with no controller call.
    connect(copyUrl, &QAction::triggered, form_.richURL, &QPlainTextEdit::copy);
    connect(pasteUrl, &QAction::triggered, form_.richURL, &QPlainTextEdit::paste);
    loadItem->setIcon(load->icon());
    saveItem->setIcon(save->icon());
    apuURL->addAction(loadItem);
    apuURL->addAction(saveItem);
    apuURL->addSeparator();
    apuURL->addAction(copyUrl);
    apuURL->addAction(pasteUrl);
    form_.richURL->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_.richURL, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        apuURL->popup(form_.richURL->viewport()->mapToGlobal(at));
    });
}

// Every action is owned by this object. With an empty hint, the tooltip and status tip fall back
// to the text without its mnemonic marks, so "&Delete link" gives "Delete link". A null run leaves
// the action unconnected.
QAction* TSiteMapCommands::Action(const char* name, const QString& text, const QString& hint,
                                  void (TSiteMapCommands::*run)()) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    const QString tip = hint.isEmpty() ? QString(text).remove(QLatin1Char('&')) : hint;
    action->setToolTip(tip);
    action->setStatusTip(tip);
    if (run != nullptr) {
        connect(action, &QAction::triggered, this, run);
    }
    return action;
}

// Returns the node behind the tree's current index, which need not be one of the selected rows.
// The callers here that dereference it check for null first.
core::tNodeObj* TSiteMapCommands::FocusedNode() const {
    return form_.TreeModel().NodeAt(form_.tvURL->currentIndex());
}

// Splits the editor on newlines and drops only trailing empty lines. For example, "a\n\nb\n\n"
// gives "a", "", "b", and an empty editor gives no lines at all.
std::vector<std::string> TSiteMapCommands::EditorLines() const {
    std::vector<std::string> lines;
    for (const QString& line : form_.richURL->toPlainText().split(QLatin1Char('\n'))) {
        lines.push_back(FromQ(line));
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// ---- The site map

void TSiteMapCommands::SearchFirst() {
    sbSearchClick(false);
}

void TSiteMapCommands::SearchNext() {
    sbSearchClick(true);
}

// searching_ refuses a second search while one is walking the tree. It is set before AfterRefresh
// so that call turns both search commands off for the duration of the walk.
void TSiteMapCommands::sbSearchClick(bool next) {
    app::TCrawlController& ctl = form_.Controller();
    if (searching_ || !ctl.SiteMap) {
        return;
    }
    searching_ = true;
    AfterRefresh();
    // The walk lets the window run between nodes; the window may close meanwhile.
    QPointer<QObject> alive(this);
    core::tNodeObj* found = next ? ctl.FindNext(FocusedNode()) : ctl.Search();
    // If this object was destroyed during the walk, none of its members are touched again.
    if (alive.isNull()) {
        return;
    }
    searching_ = false;
    // Find next becomes available only when the controller holds a search text, so a search that
    // ended with no text leaves it off.
    searched_ = !ctl.SearchText.empty();
    form_.RefreshCommandStates();
    // Only on a hit does the tree take the focus; without one the focus stays where it was.
    if (found != nullptr) {
        form_.tvURL->setFocus();
    }
}

void TSiteMapCommands::sbCopyNDClick() {
    if (const core::tNodeObj* node = FocusedNode()) {
        QApplication::clipboard()->setText(ToQ(node->Url()));
    }
}

void TSiteMapCommands::sbPasteNDClick() {
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) {
        form_.Controller().PasteUrl(FromQ(text));
    }
}

void TSiteMapCommands::sbDeleteNdClick() {
    QTreeView* tree = form_.tvURL;
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    // selectedRows gives one index per selected row, so an empty list means there is nothing to
    // delete.
    if (rows.isEmpty()) {
        return;
    }
    std::vector<core::tNodeObj*> nodes;
    // With exactly one selected row and a valid current index, the focused node is taken rather
    // than that row's own node. With several rows, each row's node is passed on in the selection
    // model's order.
    if (rows.size() == 1 && tree->currentIndex().isValid()) {
        nodes.push_back(FocusedNode());
    } else {
        for (const QModelIndex& row : rows) {
            nodes.push_back(form_.TreeModel().NodeAt(row));
        }
    }
    form_.Controller().DeleteNodes(nodes);
}

void TSiteMapCommands::miDeleteAllLinksClick() {
    form_.Controller().DeleteAllLinks();
}

void TSiteMapCommands::miReLoadClick() {
    form_.PullStartList();
    // The window's start list is pulled before the controller redownloads, the same order
    // sbImportClick uses, and command states are refreshed afterwards.
    form_.Controller().Redownload(FocusedNode());
    form_.RefreshCommandStates();
}

void TSiteMapCommands::ReplaceADA1Click() {
    const core::tNodeObj* node = FocusedNode();
    if (node != nullptr) {
        // Fails silently, as a missing or empty file has nothing to convert.
        app::ConvertFileLineEnds(app::StoredFileOf(form_.Controller().Project, *node));
    }
}

void TSiteMapCommands::miRefreshClick() {
    app::TSiteMapModel& model = form_.TreeModel();
    QTreeView* tree = form_.tvURL;
    core::tNodeObj* node = FocusedNode();
    // With no focused node, the first top-level row stands in, so Refresh still works on a tree
    // that has rows but no current index.
    if (node == nullptr && model.rowCount() > 0) {
        node = model.NodeAt(model.index(0, 0));
    }
    if (node == nullptr) {
        return;
    }
    // The node pointer, not a model index, is kept across SyncNow. IndexOf then finds its row
    // again, and an invalid index means the node is no longer shown, so nothing is selected.
    model.SyncNow();
    const QModelIndex index = model.IndexOf(node);
    if (!index.isValid()) {
        return;
    }
    // Each ancestor is expanded so the row is visible before it is selected and scrolled to the
    // center.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        tree->expand(up);
    }
    tree->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TSiteMapCommands::pmGoToPopup() {
    const app::TCrawlController& ctl = form_.Controller();
    const auto find = [this](const char* name) {
        return form_.findChild<QAction*>(QString::fromLatin1(name));
    };
    const bool ready = ctl.Has(app::flags::SiteMapReady);
    const bool running = ctl.Has(app::flags::Running);
    const bool focused = form_.tvURL->currentIndex().isValid();
    // The menu's paste and copy entries copy whatever enabled state the toolbar's paste and copy
    // actions hold at the moment the menu opens.
    find("PastefromClipboard1")->setEnabled(find("sbPasteND")->isEnabled());
    find("CopytoClipBoard1")->setEnabled(find("sbCopyND")->isEnabled());
    // These four entries need a ready site map, no running crawl and a focused row. Each name here
    // must match one given in the constructor, because the result of find is used directly.
    for (const char* name : {"MenuItem6", "miReLoad", "miLvl", "ReplaceADA1"}) {
        find(name)->setEnabled(ready && !running && focused);
    }
    find("miDeleteAllLinks")->setEnabled(ready && !ctl.Busy());
    QAction* level = find("miLvl");
    // The caption is reset first, so without a node or site map the entry shows the plain caption
    // rather than a previous node's details.
    level->setText(levelCaption_);
    const core::tNodeObj* node = FocusedNode();
    if (node != nullptr && ctl.SiteMap) {
        level->setText(ToQ(
            app::NodeDetailsWithReason(ctl.Project, *ctl.SiteMap, *node, FromQ(levelCaption_))));
    }
}

// ---- The start list, import and export

void TSiteMapCommands::sbLoadClick() {
    app::TCrawlController& ctl = form_.Controller();
    // The filter is written as pipe-separated pairs and turned into Qt's form by QtNameFilter. The
    // suggested file is the project file's companion with the .url ending.
    const std::string filter = ctl.Ml2[17] + "(*.txt)|*.TXT|(*.url)|*.URL";
    int filterIndex = 1;
    const QString chosen =
        TDialogs::OpenFileName(&form_, QStringLiteral("Load start URLs"),
                               ToQ(core::CompanionName(ctl.Project.ProjectFile, ".url")),
                               ToQ(app::QtNameFilter(filter)), QString(), &filterIndex);
    if (chosen.isEmpty()) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The editor is cleared before reading and then shows whatever lines were read, even when the
    // read fails and the error dialog follows.
    form_.richURL->clear();
    std::vector<std::string> lines;
    const bool read = app::ReadStartListFile(FromQ(chosen), lines);
    QStringList text;
    for (const std::string& line : lines) {
        text << ToQ(line);
    }
    form_.richURL->setPlainText(text.join(QLatin1Char('\n')));
    // repaint draws the new text at once, while the wait cursor is still up.
    form_.richURL->repaint();
    QApplication::restoreOverrideCursor();
    if (!read) {
        TDialogs::Error(&form_, ToQ(ctl.Ml2[21]),
                        ToQ(ctl.Ml2[30]) + QStringLiteral(" : ") + chosen);
    }
}

void TSiteMapCommands::sbSaveURLClick() {
    app::TCrawlController& ctl = form_.Controller();
    const std::string filter = ctl.Ml2[17] + " (*.txt)|*.TXT|" + ctl.Ml2[27] + " (*.*)|*.*";
    int filterIndex = 1;
    const QString chosen =
        TDialogs::SaveFileName(&form_, QStringLiteral("Save to text file"),
                               ToQ(core::CompanionName(ctl.Project.ProjectFile, ".url")),
                               ToQ(app::QtNameFilter(filter)), QString(), &filterIndex);
    if (chosen.isEmpty()) {
        return;
    }
    std::string why;
    // The lines written come from EditorLines, so trailing blank lines are left out. On failure,
    // why holds the writer's reason, which the error shows under the file name.
    if (!app::WriteStartListFile(FromQ(chosen), EditorLines(), &why)) {
        TDialogs::Error(
            &form_, ToQ(ctl.Ml2[21]),
            ToQ(ctl.Ml2[33]) + QStringLiteral(" : ") + chosen + QStringLiteral("\n") + ToQ(why));
    }
}

void TSiteMapCommands::sbImportClick() {
    form_.PullStartList();
    form_.Controller().ImportLinksClick();
    form_.RefreshCommandStates();
}

void TSiteMapCommands::sbExportClick() {
    form_.Controller().ExportUrlsClick();
}

std::string TSiteMapCommands::CurrentStartUrl() const {
    std::vector<std::string> lines;
    // Unlike EditorLines, every line is kept here, blank or not. That way each entry's position
    // matches the editor's block numbers, and the caret's blockNumber picks the right line.
    for (const QString& line : form_.richURL->toPlainText().split(QLatin1Char('\n'))) {
        lines.push_back(FromQ(line));
    }
    return app::CurrentStartUrl(lines, form_.richURL->textCursor().blockNumber());
}

// ---- Hooks

void TSiteMapCommands::AfterRefresh() {
    // The actions are found by the names the constructor gave them; if Search or Find next is not
    // found, nothing is updated.
    QAction* search = form_.findChild<QAction*>(QStringLiteral("sbSearch"));
    QAction* next = form_.findChild<QAction*>(QStringLiteral("sbNext"));
    QAction* deleteAll = form_.findChild<QAction*>(QStringLiteral("miDeleteAllLinks"));
    if (search == nullptr || next == nullptr) {
        return;
    }
    const app::TCrawlController& ctl = form_.Controller();
    if (deleteAll != nullptr) {
        deleteAll->setEnabled(ctl.Has(app::flags::SiteMapReady) && !ctl.Busy());
    }
    // While a search walks the tree, both commands stay off whatever their earlier state.
    if (searching_) {
        search->setEnabled(false);
        next->setEnabled(false);
        return;
    }
    // Find next goes on from the focused node, so moving in the tree keeps it available.
    next->setEnabled(search->isEnabled() && searched_);
}

void TSiteMapCommands::RunEnded() {
    form_.tvURL->setFocus();
}

}  // namespace gui
