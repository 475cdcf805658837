/*
 * Builds the main window and ties it to an app::TCrawlController it owns. The window holds named
 * actions, menus, a tabbed toolbar in the menu-widget slot, and splitters holding the start list,
 * site tree, preview and downloads table. The controller calls back through TWindowView, which
 * forwards each call to the form while the form is not being destroyed, throttles redraws of the
 * downloads table and defers message boxes to the event loop. Menus, toolbar and panels find their
 * actions by object name, so BuildActions runs first. Panel sizes, the layout preset and the view
 * menu marks live in the controller's Project: StoreLayout writes them and ApplyLayout reads them.
 */
#include "gui/mainwindow.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/commandstates.h"
#include "app/crawl.h"
#include "app/downloadsmodel.h"
#include "app/messages.h"
#include "app/sitemapmodel.h"
#include "app/sitemaptools.h"
#include "core/appfiles.h"
#include "core/projectfile.h"
#include "core/sitemap/sitemap.h"
#include "gui/aboutbox.h"
#include "gui/dialogs.h"
#include "gui/icons.h"
#include "gui/optionsdialog.h"
#include "gui/preview.h"
#include "gui/qtext.h"
#include "gui/sitemapcommands.h"
#include "gui/smalldialogs.h"
#include "gui/statusbar.h"
#include "gui/translate.h"
#include "gui/waitbox.h"

namespace gui {

namespace {

// These are the ranges of the Connections and Time-out spinners; TUpDown clamps to them and
// EditChange passes them to app::EditValue.
constexpr int kLinkMin = 1;
constexpr int kLinkMax = 999;
constexpr int kTimeOutMin = 1;
constexpr int kTimeOutMax = 32767;
// Shortest gap between two redraws of the downloads table while rows keep changing.
constexpr int kRowsRefreshMs = 100;

// The engine's "Caption (*.txt)|*.txt|All files (*.*)|*.*" as Qt name filters; "*.*" means
// every file, also one without a dot.
QString QtNameFilter(const std::string& pairs) {
    return ToQ(app::QtNameFilter(pairs));
}

// The extension of the first filter's first pattern ("*.pro" gives "pro").
QString DefaultSuffix(const std::string& pairs) {
    // The pairs alternate caption and pattern, so parts[1] is the first filter's pattern list.
    const QStringList parts = ToQ(pairs).split(QLatin1Char('|'));
    if (parts.size() < 2) {
        return {};
    }
    // "Project (*.pro)|*.pro;*.bak|All files (*.*)|*.*" gives "*.pro", then the suffix "pro".
    const QString first = parts[1].split(QLatin1Char(';')).first().trimmed();
    const QString suffix = first.mid(2);
    // "*.*" yields the suffix "*" and "*" lacks "*.", so both give no suffix. "*.PRO" gives "pro"
    // after the lowering below.
    if (!first.startsWith(QStringLiteral("*.")) || suffix.isEmpty() ||
        suffix.contains(QLatin1Char('*'))) {
        return {};
    }
    return suffix.toLower();
}

// A titled group of a toolbar page, with its caption under the controls.
QWidget* Group(QWidget* parent, const char* name, const QString& title,
               const QList<QWidget*>& controls) {
    // The group is a frame holding the controls in a row, with a small caption under them.
    auto* group = new QFrame(parent);
    group->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(6, 2, 6, 0);
    column->setSpacing(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (QWidget* w : controls) {
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    column->addLayout(row, 1);
    auto* caption = new QLabel(title, group);
    caption->setObjectName(QString::fromLatin1(name));
    caption->setTextFormat(Qt::PlainText);
    caption->setAlignment(Qt::AlignHCenter);
    // The caption is drawn in the placeholder colour at 85% of the font size, so it reads as a
    // label and not as a control.
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    column->addWidget(caption);
    return group;
}

QFrame* Separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QToolButton* BigButton(QWidget* parent, QAction* action) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    // The 58-unit minimum keeps every big button the same width whatever its text.
    button->setMinimumWidth(58);
    return button;
}

QLabel* Caption(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// A panel's header strip.
QWidget* Header(QWidget* parent, const char* name, const QString& text) {
    // Callers append their own widgets after the stretch, which puts them at the right end. The
    // caption is the header's only QLabel, so findChild<QLabel*> finds it.
    auto* header = new QFrame(parent);
    header->setObjectName(QString::fromLatin1(name));
    header->setFrameShape(QFrame::StyledPanel);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::AlternateBase);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 2, 2, 2);
    row->addWidget(Caption(header, text));
    row->addStretch(1);
    return header;
}

}  // namespace

// What the engine tells the window, forwarded to it. Message boxes are queued, so that no box
// runs a nested event loop in the middle of an engine handler.
class TWindowView final : public app::TCrawlView {
public:
    // The view holds only a reference to the form. The form owns the view and the controller and
    // resets both in its destructor.
    explicit TWindowView(TMainForm& form) : form_(form) {}

    // Every forwarding call checks Live, so callbacks made while the form is being destroyed do
    // nothing.
    void RefreshCommands() override {
        if (Live()) {
            form_.RefreshCommandStates();
        }
    }
    // A row changes with every status word of its worker and every fetch ends one row and
    // adds another: the list is drawn at once, then at most every kRowsRefreshMs.
    void StatusRowAdded(int /*id*/) override { RowsChanged(); }
    // The id is collected and sent once at the next flush, however often the row changes in
    // between.
    void StatusRowChanged(int id) override {
        changedRows_.insert(id);
        RowsChanged();
    }
    // A removed row's id is dropped, so the flush never reports a change for a row that is gone.
    void StatusRowRemoved(int id) override {
        changedRows_.erase(id);
        RowsChanged();
    }
    // This runs at once from RowsChanged when the timer is idle, and again from the timer's
    // timeout. A timeout with nothing pending returns without restarting the timer, so the next
    // change is drawn at once.
    void FlushRows() {
        if (!rowsPending_) {
            return;
        }
        // Changes at 0, 30 and 60 ms are drawn at 0 ms, then together at 100 ms. If the next
        // change comes at 250 ms, the 200 ms timeout finds nothing pending and the change is drawn
        // at once.
        rowsPending_ = false;
        if (Live() && form_.rowsTimer_ != nullptr) {
            // Sync runs first, so the model takes in added and removed rows before single rows are
            // redrawn.
            form_.downloadsModel_->Sync();
            for (const int id : changedRows_) {
                form_.downloadsModel_->RowChanged(id);
            }
            // Restarting the timer opens a new window in which further changes only collect.
            form_.rowsTimer_->start();
        }
        changedRows_.clear();
    }
    void CountersChanged(int queued, int processed, std::int64_t bytes) override {
        if (Live()) {
            form_.advStb->SetCounters(queued, processed, bytes);
        }
    }
    void ProgressRange(int maximum) override {
        if (Live()) {
            form_.advStb->SetProgressRange(maximum);
        }
    }
    void ProgressPosition(int position) override {
        if (Live()) {
            form_.advStb->SetProgressPosition(position);
        }
    }
    void SiteMapChanged() override {
        if (Live()) {
            form_.treeModel_->SiteMapChanged();
        }
    }
    void NodeChanged(core::tNodeObj* node) override {
        if (Live()) {
            form_.treeModel_->NodeChanged(node);
        }
    }
    void NodeAboutToBeDeleted(core::tNodeObj* node) override {
        if (Live()) {
            form_.treeModel_->NodeAboutToBeDeleted(node);
        }
    }
    void SiteMapAboutToBeReset() override {
        if (Live()) {
            form_.treeModel_->SiteMapAboutToBeReset();
        }
    }
    void SiteMapReset() override {
        if (Live()) {
            form_.treeModel_->SiteMapReset();
        }
    }
    void RebuildTree(core::tNodeObj* focus) override {
        if (Live()) {
            form_.RebuildTree(focus);
        }
    }
    void SelectNode(core::tNodeObj* node) override {
        if (Live()) {
            form_.SelectNode(node);
        }
    }
    std::vector<int> FocusedTreePath() override {
        return Live() ? form_.FocusedTreePath() : std::vector<int>();
    }
    void ResumeCaption(const std::string& caption) override {
        if (Live()) {
            // Only the toolbar action named sbResume is renamed; the menu item miResume keeps its
            // text.
            form_.findChild<QAction*>(QStringLiteral("sbResume"))->setText(ToQ(caption));
        }
    }
    void ShowInfo(const std::string& text, const std::string& caption) override {
        // Info and error boxes are deferred, so the engine handler returns before a box runs its
        // own event loop.
        Queue(false, text, caption);
    }
    void ShowError(const std::string& text, const std::string& caption) override {
        Queue(true, text, caption);
    }
    void RunEnded() override {
        if (Live()) {
            form_.RefreshCommandStates();
            form_.siteCommands_->RunEnded();
        }
    }
    bool AskImportSource(std::string& file, std::string& baseUrl) override {
        return Live() && AskLinkFile(&form_, file, baseUrl);
    }
    bool AskSearchText(std::string& text) override { return Live() && EditItem(&form_, 2, text); }
    void StartListChanged() override {
        if (Live()) {
            form_.ShowStartList();
        }
    }
    void StoreProjectState() override {
        if (Live()) {
            form_.PullStartList();
            form_.StoreLayout();
        }
    }
    void ProjectOpened() override {
        if (Live()) {
            form_.ShowProject();
        }
    }
    void ReopenChanged(const std::vector<std::string>& /*entries*/) override {
        if (Live()) {
            form_.RebuildReopenMenu();
        }
    }
    void SyncToolbar(int /*connections*/, int /*timeOutSeconds*/, bool /*follow*/) override {
        if (Live()) {
            form_.SyncToolbar();
        }
    }
    void SiteMapPartial(bool partial) override {
        if (Live()) {
            form_.advStb->SetMessage(partial ? QStringLiteral("Site map partly loaded")
                                             : QString());
        }
    }
    // The run has stopped after a close request: the window closes now, asking again.
    void CloseWindow() override {
        if (Live()) {
            // The close is deferred to the event loop, and closeEvent asks the controller's
            // CloseQuery again. The run has ended by then, so that query can let the window close.
            QTimer::singleShot(0, &form_, [form = &form_] { form->close(); });
        }
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        // No is the default button, so pressing Enter declines.
        return Live() && TDialogs::Question(&form_, ToQ(caption), ToQ(text), QMessageBox::No) ==
                             QMessageBox::Yes;
    }
    bool AskFile(app::TFileQuestion& question, std::string& chosen) override {
        if (!Live()) {
            return false;
        }
        const QString filter = QtNameFilter(question.Filter);
        const QString title = ToQ(question.Title);
        const QString preset = ToQ(question.Preset);
        const QString suffix = DefaultSuffix(question.Filter);
        // The filter index goes both ways: the last choice selects the filter, and the dialog
        // reports the one used.
        int index = question.FilterIndex;
        const QString name =
            question.Save ? TDialogs::SaveFileName(&form_, title, preset, filter, suffix, &index)
                          : TDialogs::OpenFileName(&form_, title, preset, filter, suffix, &index);
        if (name.isEmpty()) {
            return false;
        }
        // The index and name are stored only for a chosen name, so a cancelled dialog keeps the
        // earlier filter choice.
        question.FilterIndex = index;
        chosen = FromQ(name);
        return true;
    }
    void Retranslate(int wParam) override {
        if (Live()) {
            // A wParam of 1 becomes true. miEnglishClick sends 1 and an activated options dialog
            // posts 0.
            RetranslateAll(wParam == 1);
        }
    }
    void OpenOptions(bool project) override {
        if (Live()) {
            form_.ShowOptions(project);
        }
    }
    void CloseOptions() override {
        if (Live()) {
            form_.CloseProjectOptions();
        }
    }

private:
    // The form's destructor sets destroying_ before it resets the controller, so this turns false
    // before teardown calls arrive.
    bool Live() const { return !form_.destroying_; }
    void RowsChanged() {
        rowsPending_ = true;
        // The timer is null until the constructor makes it. Changes before then only set
        // rowsPending_ and are drawn at the first later change.
        if (Live() && form_.rowsTimer_ != nullptr && !form_.rowsTimer_->isActive()) {
            FlushRows();
        }
    }
    void Queue(bool error, const std::string& text, const std::string& caption) {
        if (!Live()) {
            return;
        }
        // The texts are turned into QStrings now and the lambda holds copies, because the
        // std::string arguments are not kept.
        QTimer::singleShot(0, &form_, [form = &form_, error, t = ToQ(text), c = ToQ(caption)] {
            if (error) {
                // An empty error caption falls back to the engine's message text Ml[1]. An empty
                // info caption falls back to the program's name.
                TDialogs::Error(form, c.isEmpty() ? ToQ(form->Controller().Ml[1]) : c, t);
            } else {
                TDialogs::Information(form, c.isEmpty() ? QStringLiteral("Brannock") : c, t);
            }
        });
    }

    TMainForm& form_;
    std::set<int> changedRows_;
    bool rowsPending_ = false;
};

// Draws the tree's icon kinds as the window's pictures.
class TNodeIconDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The model gives a TNodeIcon value as an int under IconKindRole. An index without that
        // value keeps the default decoration.
        const QVariant kind = index.data(app::TSiteMapModel::IconKindRole);
        if (kind.isValid()) {
            option->icon = NodeIcon(static_cast<TNodeIcon>(kind.toInt()));
            // HasDecoration has to be set, or the style ignores an icon the model did not give
            // through DecorationRole.
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationSize = QSize(16, 16);
        }
    }
};

// The position starts at `min`. The buddy's text is not written until SetPosition is first called.
TUpDown::TUpDown(QLineEdit* buddy, int min, int max, QWidget* parent)
    : QWidget(parent), buddy_(buddy), min_(min), max_(max), position_(min) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const bool up : {true, false}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        // Auto-repeat sends a click at each repeat while an arrow is held; each click moves one
        // step.
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(16, 12);
        arrow->setObjectName(up ? QStringLiteral("up") : QStringLiteral("down"));
        // Each click moves one step from the current position, and SetPosition clamps it. At 999
        // of 1..999, Up stays at 999.
        connect(arrow, &QToolButton::clicked, this,
                [this, up] { SetPosition(position_ + (up ? 1 : -1)); });
        column->addWidget(arrow);
    }
}

void TUpDown::SetPosition(int position) {
    // The buddy's text is written even when the clamped value is unchanged. Once Startup has
    // connected its textChanged, a changed text reaches the form's EditChange.
    position_ = std::clamp(position, min_, max_);
    buddy_->setText(QString::number(position_));
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(QStringLiteral("Brannock"));
    setWindowIcon(ProgramIcon());
    // The view is made first, because the controller takes a reference to it. Both models need the
    // controller.
    view_ = std::make_unique<TWindowView>(*this);
    ctl_ = std::make_unique<app::TCrawlController>(*view_);
    treeModel_ = new app::TSiteMapModel(*ctl_, this);
    downloadsModel_ = new app::TDownloadsModel(*ctl_, this);

    // This order is needed: menus, toolbar and panels look up the actions by object name, and the
    // panels make preview_, which is used just below.
    BuildActions();
    BuildMenus();
    BuildToolbar();
    BuildPanels();
    // The site map commands are made after the panels. Their Go To menu then gets the preview's
    // tree actions, after a separator.
    siteCommands_ = new TSiteMapCommands(*this);
    preview_->CurrentStartUrl = [this] { return siteCommands_->CurrentStartUrl(); };
    siteCommands_->pmGoTo->addSeparator();
    siteCommands_->pmGoTo->addActions(preview_->TreeMenuActions());

    // The timer is single-shot; FlushRows restarts it only when it has drawn something.
    rowsTimer_ = new QTimer(this);
    rowsTimer_->setSingleShot(true);
    rowsTimer_->setInterval(kRowsRefreshMs);
    connect(rowsTimer_, &QTimer::timeout, this, [this] { view_->FlushRows(); });

    resize(1180, 760);
    // This first refresh enables and disables commands for the state before any project is opened.
    RefreshCommandStates();
    // Start-up runs once the window is on screen, so panel sizes apply to real geometry.
    QTimer::singleShot(0, this, &TMainForm::Startup);
}

TMainForm::~TMainForm() {
    // Set first, so controller callbacks made during teardown are ignored and RefreshCommandStates
    // returns at once.
    destroying_ = true;
    for (QPointer<TFOptions>& dialog : options_) {
        // Both slots are QPointers; a dialog already gone gives null, and deleting null does
        // nothing.
        delete dialog.data();
    }
    // The language hooks are cleared only if they still point at this controller's language state.
    if (LanguageState() == &ctl_->Defaults.Language) {
        SetLanguageState(nullptr);
        SetSmallDialogTranslator(nullptr);
        SetOptionsTranslator(nullptr);
    }
    // The controller goes before the view, because it holds a reference to the view.
    ctl_.reset();
    view_.reset();
}

QAction* TMainForm::NewAction(const char* name, const QString& text, const QString& hint) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    // Keep the designed hint: an action without one falls back to its text.
    action->setToolTip(hint.isEmpty() ? QString(text).remove(QLatin1Char('&')) : hint);
    // The status tip repeats the tooltip, so "&New" without a hint shows "New" in both.
    action->setStatusTip(action->toolTip());
    return action;
}

void TMainForm::BuildActions() {
    const auto icon = [](const char* theme, QStyle::StandardPixmap fallback) {
        return ThemeIcon(QString::fromLatin1(theme), fallback);
    };
    // Each command becomes two actions that run the same function: a toolbar button and a menu
    // item.
    struct TCommand {
        const char* button;
        const char* item;
        const char* text;
        const char* hint;
        const char* theme;
        QStyle::StandardPixmap fallback;
        QKeySequence key;
        std::function<void()> run;
    };
    const TCommand commands[] = {
        {"sbNew", "mmNew", "&New", "Create a new project", "document-new", QStyle::SP_FileIcon,
         QKeySequence::New, [this] { mmNewClick(); }},
        {"sbOpen", "OpenProject1", "&Open...", "Open a project", "document-open",
         QStyle::SP_DialogOpenButton, QKeySequence::Open, [this] { OpenProject1Click(); }},
        {"sbSave", "SaveProject1", "&Save", "Save the project", "document-save",
         QStyle::SP_DialogSaveButton, QKeySequence::Save, [this] { SaveProject1Click(0); }},
        {"sbSaveAs", "SaveAs1", "Save &As...", "Save the project under another name",
         "document-save-as", QStyle::SP_DialogSaveButton,
         QKeySequence(QStringLiteral("Ctrl+Shift+S")), [this] { SaveProject1Click(1); }},
        {"sbDelete", "Delete1", "&Delete", "Delete the project and its files", "edit-delete",
         QStyle::SP_TrashIcon, QKeySequence(), [this] { sbDeleteClick(); }},
        {"sbProOptions", "ProjectOptions1", "Project &Options...", "Options of the current project",
         "document-properties", QStyle::SP_FileDialogDetailedView, QKeySequence(),
         [this] { ProjectOptionsClick(); }},
        {"SpeedButton1", "Preferences1", "&Default Options...", "Options for new projects",
         "preferences-system", QStyle::SP_FileDialogInfoView, QKeySequence(),
         [this] { Preferences12Click(); }},
        {"sbScan", "miScan", "&Download", "Download the site from the start URLs",
         "media-playback-start", QStyle::SP_MediaPlay, QKeySequence(Qt::Key_F5),
         [this] { sbScanClick(0); }},
        {"sbResume", "miResume", "&Resume", "Continue the last download", "media-seek-forward",
         QStyle::SP_MediaSeekForward, QKeySequence(), [this] { sbScanClick(1); }},
        {"sbStop", "miStop", "S&top", "Stop the download", "media-playback-stop",
         QStyle::SP_MediaStop, QKeySequence(Qt::Key_Escape), [this] { sbStopClick(); }},
    };
    for (const TCommand& c : commands) {
        const QString text = QString::fromLatin1(c.text);
        const QString hint = QString::fromLatin1(c.hint);
        // The button drops mnemonics and ellipses: "Save &As..." becomes "Save As" on the toolbar,
        // while the menu item keeps "Save &As...".
        QAction* button = NewAction(
            c.button, QString(text).remove(QLatin1Char('&')).remove(QStringLiteral("...")), hint);
        QAction* item = NewAction(c.item, text, hint);
        const QIcon pic = icon(c.theme, c.fallback);
        button->setIcon(pic);
        item->setIcon(pic);
        // Only the menu item carries the shortcut, so a key is not bound twice. F5 starts a
        // download and Escape stops it.
        item->setShortcut(c.key);
        // WindowShortcut makes the keys work wherever focus is in the window, also while the menu
        // is closed.
        item->setShortcutContext(Qt::WindowShortcut);
        connect(button, &QAction::triggered, this, c.run);
        connect(item, &QAction::triggered, this, c.run);
    }
    // Project Options has a second button on the options page.
    QAction* glow = NewAction("AdvGlowButton1", QStringLiteral("Project Options"),
                              QStringLiteral("Options of the current project"));
    // The options page's second Project Options button has its own action, with the same icon and
    // handler as sbProOptions.
    glow->setIcon(icon("document-properties", QStyle::SP_FileDialogDetailedView));
    connect(glow, &QAction::triggered, this, [this] { ProjectOptionsClick(); });

    QAction* exit = NewAction("Exit1", QStringLiteral("E&xit"), QStringLiteral("Quit Brannock"));
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    exit->setIcon(icon("application-exit", QStyle::SP_DialogCloseButton));
    // Exit goes through close, so closeEvent's checks also apply to it.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    const struct {
        const char* name;
        const char* text;
        const char* theme;
        QStyle::StandardPixmap fallback;
        void (TMainForm::*run)();
    } help[] = {
        {"Help2", "&User Guide", "help-contents", QStyle::SP_DialogHelpButton,
         &TMainForm::Help2Click},
        {"Support1", "&Support", "help-faq", QStyle::SP_MessageBoxQuestion,
         &TMainForm::Support1Click},
        {"Aboutprogram1", "Brannock &Home Page", "go-home", QStyle::SP_DirHomeIcon,
         &TMainForm::Aboutprogram1Click},
        {"About1", "&About Brannock", "help-about", QStyle::SP_MessageBoxInformation,
         &TMainForm::About1Click},
    };
    for (const auto& h : help) {
        QAction* a = NewAction(h.name, QString::fromLatin1(h.text), QString());
        a->setIcon(icon(h.theme, h.fallback));
        // Pointers to member functions connect each help action to its handler.
        connect(a, &QAction::triggered, this, h.run);
    }
    // Help2 is found by name after the loop to add the platform's help key.
    findChild<QAction*>(QStringLiteral("Help2"))->setShortcut(QKeySequence::HelpContents);

    // The eight layouts, one button each.
    const char* const layoutNames[] = {"ExplorerButton15", "ExplorerButton14", "ExplorerButton1",
                                       "ExplorerButton6",  "ExplorerButton13", "ExplorerButton16",
                                       "ExplorerButton12", "ExplorerButton17"};
    const char* const layoutHints[] = {
        "Start list, site map, preview and downloads",
        "Preview with its toolbars",
        "Preview only",
        "Start list and downloads",
        "Site map and preview",
        "Start list, site map and preview without browser toolbars",
        "Start list, site map and preview",
        "Start list, site map and downloads",
    };
    // QActionGroup is exclusive by default, so checking one layout unchecks the others.
    auto* layouts = new QActionGroup(this);
    for (int i = 0; i < 8; ++i) {
        QAction* a =
            NewAction(layoutNames[i], QString::number(i + 1), QString::fromLatin1(layoutHints[i]));
        a->setIcon(LayoutIcon(i + 1));
        a->setCheckable(true);
        // The action's data is its preset number 1..8; ApplyLayout finds the action to check by
        // that number.
        a->setData(i + 1);
        layouts->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { ExplorerButton15Click(i + 1); });
    }

    // The site map's and start list's small commands.
    QAction* copy =
        NewAction("sbCopy", QStringLiteral("Copy"), QStringLiteral("Copy the selected start URLs"));
    copy->setIcon(icon("edit-copy", QStyle::SP_FileDialogContentsView));
    // Copy and paste act on the start list's text edit.
    connect(copy, &QAction::triggered, this, [this] { richURL->copy(); });
    QAction* paste = NewAction("sbPaste", QStringLiteral("Paste"),
                               QStringLiteral("Paste start URLs from the clipboard"));
    paste->setIcon(icon("edit-paste", QStyle::SP_FileDialogNewFolder));
    connect(paste, &QAction::triggered, this, [this] { richURL->paste(); });
}

void TMainForm::BuildMenus() {
    const auto act = [this](const char* name) {
        return findChild<QAction*>(QString::fromLatin1(name));
    };
    // The menu bar goes into the holder widget made in BuildToolbar and not into setMenuBar, so
    // the toolbar pager can sit under it.
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MainMenu"));
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->addAction(act("mmNew"));
    file->addAction(act("OpenProject1"));
    // The Reopen submenu is kept in ReopenMenu; RebuildReopenMenu fills it with the recent
    // projects.
    ReopenMenu = file->addMenu(QStringLiteral("&Reopen..."));
    ReopenMenu->setObjectName(QStringLiteral("ReopenMenu"));
    ReopenMenu->menuAction()->setObjectName(QStringLiteral("Reopen1"));
    ReopenMenu->setIcon(
        ThemeIcon(QStringLiteral("document-open-recent"), QStyle::SP_DialogOpenButton));
    file->addSeparator();
    file->addAction(act("SaveProject1"));
    file->addAction(act("SaveAs1"));
    file->addAction(act("Delete1"));
    file->addSeparator();
    file->addAction(act("ProjectOptions1"));
    file->addAction(act("Preferences1"));
    file->addSeparator();
    file->addAction(act("Exit1"));

    QMenu* run = menuBar_->addMenu(QStringLiteral("&Download"));
    run->setObjectName(QStringLiteral("Download1"));
    run->addAction(act("miScan"));
    run->addAction(act("miResume"));
    run->addAction(act("miStop"));

    AdvviewMenu1 = menuBar_->addMenu(QStringLiteral("&View"));
    AdvviewMenu1->setObjectName(QStringLiteral("AdvviewMenu1"));
    // The order of these entries, with the separator, sets the bits of ViewMenuMask: entry i is
    // bit i, and the separator keeps bit 6 free.
    const struct {
        const char* name;
        const char* text;
        bool shown;
        bool enabled;
    } items[] = {
        {"TopPanel1", "Top Panel", false, true},
        {"TopToolbar1", "Top Toolbar", false, false},
        {"CheckboxPanel2", "Checkbox Panel", false, true},
        {"MiddlePanel1", "Middle Panel", true, true},
        {"RightPanel2", "Right Panel", false, false},
        {"BottomPanel1", "Bottom Panel", true, true},
        {nullptr, nullptr, true, true},
        {"Toolbar1", "Browser &Toolbar", true, true},
        {"StatusBar1", "Status Bar", true, true},
    };
    for (const auto& item : items) {
        if (item.name == nullptr) {
            AdvviewMenu1->addSeparator();
            continue;
        }
        QAction* a = NewAction(item.name, QString::fromLatin1(item.text), QString());
        a->setCheckable(true);
        // Hidden and disabled entries still count in ViewMenuMask, so each bit keeps its place.
        a->setVisible(item.shown);
        a->setEnabled(item.enabled);
        AdvviewMenu1->addAction(a);
    }
    // Middle, Bottom, Toolbar and StatusBar show or hide their panels; the others only keep
    // their mark.
    connect(act("MiddlePanel1"), &QAction::toggled, this,
            [this](bool on) { Middlepanel2->setVisible(on); });
    // Hiding only hides the table. Showing also restores the stored height within the splitter.
    connect(act("BottomPanel1"), &QAction::toggled, this, [this](bool on) {
        lvState->setVisible(on);
        if (on) {
            // With a splitter 600 high and a 5-pixel handle, total is 595. A stored 150 stays 150,
            // giving sizes {445, 150}. A total of 50 gives an upper bound of max(20, 10) = 20, so
            // the table gets 20.
            const int total = Splitter3->height() - Splitter3->handleWidth();
            const int h = std::clamp(ctl_->Project.StateListHeight, 20, std::max(20, total - 40));
            Splitter3->setSizes({total - h, h});
        }
    });
    // The browser toolbar and status items show or hide the widgets of both browser pages
    // together.
    connect(act("Toolbar1"), &QAction::toggled, this, [this](bool on) {
        pnlOn->setVisible(on);
        pnlOff->setVisible(on);
    });
    connect(act("StatusBar1"), &QAction::toggled, this, [this](bool on) {
        StatusBar2->setVisible(on);
        StatusBar3->setVisible(on);
    });
    AdvviewMenu1->addSeparator();
    QMenu* layouts = AdvviewMenu1->addMenu(QStringLiteral("&Layout"));
    layouts->setObjectName(QStringLiteral("LayoutMenu"));
    for (const char* name :
         {"ExplorerButton15", "ExplorerButton14", "ExplorerButton1", "ExplorerButton6",
          "ExplorerButton13", "ExplorerButton16", "ExplorerButton12", "ExplorerButton17"}) {
        QAction* a = act(name);
        // Each layout entry reads "number  hint", for example "3  Preview only".
        QAction* entry =
            layouts->addAction(a->icon(), QStringLiteral("%1  %2").arg(a->text(), a->toolTip()));
        entry->setCheckable(true);
        // Marks go one way only, from button to entry. Each entry is checkable but not grouped, so
        // its mark comes from the button group's toggles.
        connect(a, &QAction::toggled, entry, &QAction::setChecked);
        // A language change renames the button; the entry follows.
        connect(a, &QAction::changed, entry, [a, entry] {
            // The entry's text is rebuilt from the button, so a translated button renames it too.
            entry->setText(QStringLiteral("%1  %2").arg(a->text(), a->toolTip()));
        });
        // Choosing an entry triggers the button, which runs the same layout change.
        connect(entry, &QAction::triggered, a, &QAction::trigger);
    }

    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->addAction(act("Help2"));
    help->addAction(act("Support1"));
    help->addAction(act("Aboutprogram1"));
    help->addSeparator();
    // The language files fill this menu; until then it is hidden, as in the first layout.
    QMenu* lang = help->addMenu(QStringLiteral("Language"));
    // BuildLanguageMenu finds this submenu by the name miLang and shows it when languages exist.
    lang->menuAction()->setObjectName(QStringLiteral("miLang"));
    lang->menuAction()->setVisible(false);
    QAction* english = NewAction("miEnglish", QStringLiteral("Default (English)"), QString());
    english->setCheckable(true);
    english->setChecked(true);
    // The default entry's data is -1, apart from the 1-based indexes of the added languages.
    english->setData(-1);
    lang->addAction(english);
    help->addAction(act("About1"));

    // This is the context menu of the downloads table. Its row id is taken when it opens, in
    // menuRowId_.
    pmAbort = new QMenu(this);
    pmAbort->setObjectName(QStringLiteral("pmAbort"));
    QAction* abort =
        NewAction("abort1", QStringLiteral("Abort"), QStringLiteral("Stop this download"));
    QAction* copy = NewAction("Copy1", QStringLiteral("Copy"), QStringLiteral("Copy the URL"));
    QAction* resume = NewAction("Resume2", QStringLiteral("Resume"), QString());
    pmAbort->addAction(abort);
    pmAbort->addAction(copy);
    pmAbort->addSeparator();
    pmAbort->addAction(resume);
    // The menu acts on the download it was opened on: by then its row may show another.
    connect(abort, &QAction::triggered, this, [this] { ctl_->AbortRow(menuRowId_); });
    connect(copy, &QAction::triggered, this, [this] {
        // A download that ended while the menu was open has no row any more, so nothing is copied.
        if (const app::TStatusRow* row = ctl_->FindStatusRow(menuRowId_)) {
            QApplication::clipboard()->setText(ToQ(row->Caption));
        }
    });
    // Workers are never suspended, so Resume has nothing to resume.
}

void TMainForm::BuildToolbar() {
    const auto act = [this](const char* name) {
        return findChild<QAction*>(QString::fromLatin1(name));
    };
    AdvToolBarPager2 = new QTabWidget(this);
    AdvToolBarPager2->setObjectName(QStringLiteral("AdvToolBarPager2"));
    AdvToolBarPager2->setDocumentMode(true);
    // The pager takes its height from its pages and only grows in width.
    AdvToolBarPager2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* extract = new QWidget(AdvToolBarPager2);
    extract->setObjectName(QStringLiteral("AdvPage1"));
    auto* row = new QHBoxLayout(extract);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    QList<QWidget*> project;
    for (const char* name : {"sbNew", "sbOpen", "sbSave", "sbSaveAs", "sbDelete", "sbProOptions"}) {
        project << BigButton(extract, act(name));
    }
    // Each group gets an object name for its caption label.
    row->addWidget(Group(extract, "tbProject", QStringLiteral("Project"), project));
    row->addWidget(Separator(extract));
    QList<QWidget*> run;
    for (const char* name : {"sbScan", "sbResume", "sbStop"}) {
        run << BigButton(extract, act(name));
    }
    row->addWidget(Group(extract, "tbDownload", QStringLiteral("Download"), run));
    row->addWidget(Separator(extract));

    auto* connections = new QWidget(extract);
    auto* grid = new QVBoxLayout(connections);
    grid->setContentsMargins(4, 0, 4, 0);
    grid->setSpacing(2);
    // Each row is a label, an edit and a TUpDown. The references give the new edit and spinner
    // back to the form's members.
    const auto editRow = [&](const char* labelName, const QString& label, const char* editName,
                             const char* upDownName, int min, int max, const QString& hint,
                             QLineEdit*& edit, TUpDown*& upDown) {
        auto* line = new QHBoxLayout;
        line->setSpacing(2);
        auto* text = new QLabel(label, connections);
        text->setObjectName(QString::fromLatin1(labelName));
        text->setTextFormat(Qt::PlainText);
        edit = new QLineEdit(connections);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setToolTip(hint);
        edit->setFixedWidth(56);
        edit->setAlignment(Qt::AlignRight);
        upDown = new TUpDown(edit, min, max, connections);
        upDown->setObjectName(QString::fromLatin1(upDownName));
        upDown->setToolTip(hint);
        // The buddy lets the label's mnemonic move focus to the edit.
        text->setBuddy(edit);
        line->addWidget(text, 1);
        line->addWidget(edit);
        line->addWidget(upDown);
        grid->addLayout(line);
    };
    editRow("lblLink", QStringLiteral("Connections:"), "elink", "udLink", kLinkMin, kLinkMax,
            QStringLiteral("Number of connections"), elink, udLink);
    editRow("lblTimeOut", QStringLiteral("Time-out (s):"), "eTimeOut", "udTimeOut", kTimeOutMin,
            kTimeOutMax, QStringLiteral("Time out after (sec.)"), eTimeOut, udTimeOut);
    // These start values are written before Startup connects textChanged, so they do not reach the
    // controller.
    udLink->SetPosition(10);
    udTimeOut->SetPosition(50);
    cbURL = new QCheckBox(QStringLiteral("Follow new links"), connections);
    cbURL->setObjectName(QStringLiteral("cbURL"));
    cbURL->setToolTip(QStringLiteral("Follow and extract new links"));
    grid->addWidget(cbURL);
    // clicked fires only on a user's click, so SyncToolbar's setChecked does not write the flag
    // back into the project.
    connect(cbURL, &QCheckBox::clicked, this,
            [this](bool on) { ctl_->Project.SetFlag(core::TParamProObj::FollowNewLinks, on); });
    row->addWidget(Group(extract, "tbConnections", QStringLiteral("Connections"), {connections}));
    row->addStretch(1);
    ExplorerButton5 = BigButton(extract, act("Exit1"));
    ExplorerButton5->setObjectName(QStringLiteral("ExplorerButton5"));
    // The button's own text is set here and replaces the action's "E&xit".
    ExplorerButton5->setText(QStringLiteral("Exit"));
    row->addWidget(ExplorerButton5, 0, Qt::AlignTop);
    row->addSpacing(5);
    AdvToolBarPager2->addTab(extract, QStringLiteral("Extract Website"));

    auto* tools = new QWidget(AdvToolBarPager2);
    tools->setObjectName(QStringLiteral("AdvPage2"));
    auto* row2 = new QHBoxLayout(tools);
    row2->setContentsMargins(2, 2, 2, 2);
    row2->setSpacing(0);
    auto* viewButton = new QToolButton(tools);
    viewButton->setObjectName(QStringLiteral("sbView"));
    viewButton->setText(QStringLiteral("View"));
    viewButton->setToolTip(QStringLiteral("Show or hide panels"));
    viewButton->setIcon(
        ThemeIcon(QStringLiteral("view-list-details"), QStyle::SP_FileDialogListView));
    viewButton->setIconSize(QSize(24, 24));
    viewButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    viewButton->setAutoRaise(true);
    viewButton->setMinimumWidth(58);
    // InstantPopup opens the View menu on a plain click. It is the same menu the menu bar shows,
    // so marks agree.
    viewButton->setPopupMode(QToolButton::InstantPopup);
    viewButton->setMenu(AdvviewMenu1);
    row2->addWidget(Group(tools, "tbView", QStringLiteral("View"), {viewButton}));
    row2->addWidget(Separator(tools));
    row2->addWidget(
        Group(tools, "tbOptions", QStringLiteral("Options"),
              {BigButton(tools, act("SpeedButton1")), BigButton(tools, act("AdvGlowButton1"))}));
    row2->addWidget(Separator(tools));
    QList<QWidget*> layoutButtons;
    for (const char* name :
         {"ExplorerButton15", "ExplorerButton14", "ExplorerButton1", "ExplorerButton6",
          "ExplorerButton13", "ExplorerButton16", "ExplorerButton12", "ExplorerButton17"}) {
        QToolButton* b = BigButton(tools, act(name));
        // Layout buttons are narrower than other big buttons, with 32-unit icons.
        b->setMinimumWidth(40);
        b->setIconSize(QSize(32, 32));
        layoutButtons << b;
    }
    row2->addWidget(Group(tools, "tbLayouts", QStringLiteral("Layouts"), layoutButtons));
    row2->addStretch(1);
    AdvToolBarPager2->addTab(tools, QStringLiteral("View && Tools"));

    // The pager sits under the menu bar, above the panels.
    auto* holder = new QWidget(this);
    // The holder replaces the menu bar slot, so the menu bar and the tabbed toolbar stay above the
    // central widget and the status bar.
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    holderLayout->addWidget(menuBar_);
    holderLayout->addWidget(AdvToolBarPager2);
    setMenuWidget(holder);
}

void TMainForm::BuildPanels() {
    const auto act = [this](const char* name) {
        return findChild<QAction*>(QString::fromLatin1(name));
    };
    // The nesting runs: pnlData, then vertical Splitter3 [pnlPro, lvState], then horizontal
    // Splitter4 [pnlLeft, pnlRight], then vertical Splitter5 [richURL, Panel16] on the left.
    // ApplyLayout and StoreLayout work on these three splitters.
    pnlData = new QWidget(this);
    pnlData->setObjectName(QStringLiteral("pnlData"));
    auto* dataLayout = new QVBoxLayout(pnlData);
    dataLayout->setContentsMargins(4, 2, 4, 0);
    Splitter3 = new QSplitter(Qt::Vertical, pnlData);
    Splitter3->setObjectName(QStringLiteral("Splitter3"));
    // Children cannot collapse to zero, so a panel is hidden only through setVisible, which
    // StoreLayout and ApplyLayout check.
    Splitter3->setChildrenCollapsible(false);
    dataLayout->addWidget(Splitter3);

    pnlPro = new QWidget(Splitter3);
    pnlPro->setObjectName(QStringLiteral("pnlPro"));
    auto* proLayout = new QHBoxLayout(pnlPro);
    proLayout->setContentsMargins(0, 0, 0, 0);
    Splitter4 = new QSplitter(Qt::Horizontal, pnlPro);
    Splitter4->setObjectName(QStringLiteral("Splitter4"));
    Splitter4->setChildrenCollapsible(false);
    proLayout->addWidget(Splitter4);

    // Left: the start list over the site map.
    pnlLeft = new QWidget(Splitter4);
    pnlLeft->setObjectName(QStringLiteral("pnlLeft"));
    auto* leftLayout = new QVBoxLayout(pnlLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    Panel8 = Header(pnlLeft, "Panel8", QStringLiteral("Enter URL below:"));
    for (const char* name : {"sbPaste", "sbCopy"}) {
        auto* b = new QToolButton(Panel8);
        b->setDefaultAction(act(name));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Added after the header's stretch, so Paste and Copy sit at its right end.
        Panel8->layout()->addWidget(b);
    }
    leftLayout->addWidget(Panel8);
    Splitter5 = new QSplitter(Qt::Vertical, pnlLeft);
    Splitter5->setObjectName(QStringLiteral("Splitter5"));
    Splitter5->setChildrenCollapsible(false);
    leftLayout->addWidget(Splitter5, 1);
    richURL = new QPlainTextEdit(Splitter5);
    richURL->setObjectName(QStringLiteral("richURL"));
    richURL->setPlaceholderText(
        QStringLiteral("One start URL per line, e.g. https://example.org/"));
    // No wrap, so each URL stays on one visual line. PullStartList splits the text on newlines.
    richURL->setLineWrapMode(QPlainTextEdit::NoWrap);
    richURL->setMinimumHeight(30);
    // Copy's enabled state depends on whether the start list has a selection.
    connect(richURL, &QPlainTextEdit::selectionChanged, this, &TMainForm::RefreshCommandStates);

    Panel16 = new QWidget(Splitter5);
    Panel16->setObjectName(QStringLiteral("Panel16"));
    auto* siteLayout = new QVBoxLayout(Panel16);
    siteLayout->setContentsMargins(0, 2, 0, 0);
    siteLayout->setSpacing(0);
    Panel19 = Header(Panel16, "Panel19", QStringLiteral("Site Map"));
    siteLayout->addWidget(Panel19);
    auto* treeRow = new QHBoxLayout;
    treeRow->setSpacing(2);
    siteLayout->addLayout(treeRow, 1);
    Middlepanel2 = new QWidget(Panel16);
    Middlepanel2->setObjectName(QStringLiteral("Middlepanel2"));
    auto* middle = new QVBoxLayout(Middlepanel2);
    middle->setContentsMargins(0, 2, 0, 2);
    middle->setSpacing(2);
    const struct {
        const char* name;
        const char* text;
        const char* hint;
        int tab;
    } previewButtons[] = {
        {"sbViewSite", "View\nsite", "Show the selected page in the preview", -1},
        {"BrowseButton1", "Online", "Preview link online", 0},
        {"BrowseButton2", "Offline", "Preview link offline", 1},
    };
    for (const auto& p : previewButtons) {
        auto* b = new QToolButton(Middlepanel2);
        b->setObjectName(QString::fromLatin1(p.name));
        b->setText(QString::fromLatin1(p.text));
        b->setToolTip(QString::fromLatin1(p.hint));
        b->setFixedWidth(52);
        b->setAutoRaise(true);
        // A tab of -1 marks a button with no handler, and it is disabled.
        if (p.tab < 0) {
            b->setEnabled(false);
        } else {
            // Tab 0 opens the link online and tab 1 offline.
            connect(b, &QToolButton::clicked, this, [this, online = p.tab == 0] {
                online ? preview_->BrowseButton1Click() : preview_->BrowseButton2Click();
            });
        }
        middle->addWidget(b);
    }
    middle->addStretch(1);
    treeRow->addWidget(Middlepanel2);
    tvURL = new QTreeView(Panel16);
    tvURL->setObjectName(QStringLiteral("tvURL"));
    tvURL->setModel(treeModel_);
    tvURL->setItemDelegate(new TNodeIconDelegate(tvURL));
    tvURL->setHeaderHidden(true);
    tvURL->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvURL->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvURL->setUniformRowHeights(true);
    tvURL->setAnimated(true);
    tvURL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Commands that need a focused node are refreshed whenever the tree's current index moves.
    connect(tvURL->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TMainForm::RefreshCommandStates);
    // After a model reset the same connection is asked for again; with UniqueConnection this does
    // nothing while it still stands.
    connect(treeModel_, &QAbstractItemModel::modelReset, this, [this] {
        connect(tvURL->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &TMainForm::RefreshCommandStates, Qt::UniqueConnection);
    });
    treeRow->addWidget(tvURL, 1);

    // Right: the preview area with its two browsers.
    pnlRight = new QWidget(Splitter4);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    auto* rightLayout = new QVBoxLayout(pnlRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    // The header starts with previewCaption_; ShowProjectName later adds the project's file.
    auto* previewHeader = Header(pnlRight, "pnlPreviewCaption", previewCaption_);
    PreviewTitle = previewHeader->findChild<QLabel*>();
    PreviewTitle->setObjectName(QStringLiteral("PreviewTitle"));
    rightLayout->addWidget(previewHeader);
    // The preview is made here and owns the browser pages. The form keeps pointers to their
    // toolbar and status widgets so that layouts and View items can hide them.
    preview_ = new TPreview(*ctl_, pnlRight);
    rightLayout->addWidget(preview_, 1);
    pgPreview = preview_->pcWB;
    pnlOn = preview_->pnlOn;
    pnlOff = preview_->pnlOff;
    StatusBar2 = preview_->StatusBar2;
    StatusBar3 = preview_->StatusBar3;
    // These callbacks let the preview read the tree's focused node and the start list's focus, and
    // move focus to the first node.
    preview_->FocusedNode = [this] { return treeModel_->NodeAt(tvURL->currentIndex()); };
    preview_->StartListFocused = [this] { return richURL->hasFocus(); };
    preview_->FocusFirstNode = [this] {
        const QModelIndex first = treeModel_->index(0, 0);
        if (first.isValid()) {
            tvURL->setCurrentIndex(first);
        }
    };
    // Each shown project clears the preview's addresses.
    connect(this, &TMainForm::projectShown, preview_, &TPreview::ClearAddresses);

    Splitter4->addWidget(pnlLeft);
    Splitter4->addWidget(pnlRight);
    // Window resizes go to the preview, to the site map under the start list, and to the upper
    // area over the downloads.
    Splitter4->setStretchFactor(1, 1);
    Splitter5->setStretchFactor(1, 1);

    // Bottom: the active downloads.
    lvState = new QTableView(Splitter3);
    lvState->setObjectName(QStringLiteral("lvState"));
    lvState->setModel(downloadsModel_);
    lvState->setShowGrid(true);
    lvState->setSortingEnabled(false);
    lvState->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvState->setSelectionMode(QAbstractItemView::SingleSelection);
    lvState->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvState->verticalHeader()->hide();
    // Rows are one text line plus 6 pixels high.
    lvState->verticalHeader()->setDefaultSectionSize(lvState->fontMetrics().height() + 6);
    lvState->horizontalHeader()->setSectionsClickable(false);
    lvState->horizontalHeader()->setHighlightSections(false);
    lvState->horizontalHeader()->setStretchLastSection(true);
    lvState->setColumnWidth(0, 450);
    lvState->setColumnWidth(1, 150);
    lvState->setColumnWidth(2, 100);
    lvState->setMinimumHeight(20);
    lvState->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvState, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex row = lvState->indexAt(at);
        // menuRowId_ is set on every request, even when the click is outside any row.
        menuRowId_ = downloadsModel_->RowIdAt(row.row());
        // The menu opens only on a valid row with a nonzero download id, and that row is made
        // current first.
        if (row.isValid() && menuRowId_ != 0) {
            lvState->setCurrentIndex(row);
            pmAbort->popup(lvState->viewport()->mapToGlobal(at));
        }
    });
    Splitter3->addWidget(pnlPro);
    Splitter3->addWidget(lvState);
    Splitter3->setStretchFactor(0, 1);

    // The central widget stays hidden until ApplyLayout shows it, or until Startup finds no
    // project. StoreLayout stores nothing while it is hidden.
    setCentralWidget(pnlData);
    // Hidden until the first layout of an opened project.
    pnlData->hide();

    advStb = new TStatusBar(this);
    setStatusBar(advStb);
    connect(advStb, &TStatusBar::stopClicked, this, [this] {
        // Stop asks a loaded site map to stop by setting its Abort flag; with no site map it does
        // nothing.
        if (ctl_->SiteMap) {
            ctl_->SiteMap->Abort = true;
        }
    });
}

// ---- Project handling

const app::TReopenList& TMainForm::ReopenList() const {
    // The recent-projects list is held by the controller; the menu is built from it.
    return ctl_->Reopen;
}

void TMainForm::Startup() {
    // Startup runs once. It also does nothing if the window is being destroyed before the deferred
    // call arrives.
    if (startupDone_ || destroying_) {
        return;
    }
    // The language bindings are set up before the controller starts. The language menu is built
    // after it, once the defaults and their language have been read.
    SetupLanguage();
    ctl_->Startup();
    BuildLanguageMenu();
    ApplyLanguage(*this);
    // From now on, typing into the toolbar edits changes the project.
    connect(elink, &QLineEdit::textChanged, this, &TMainForm::elinkChange);
    // Texts that SetPosition wrote before this point, during building and start-up, did not call
    // the controller's setters.
    connect(eTimeOut, &QLineEdit::textChanged, this, &TMainForm::eTimeOutChange);
    // With no project file after start-up, no ApplyLayout will show the panels, so they are shown
    // here.
    if (ctl_->Project.ProjectFile.empty()) {
        pnlData->show();  // nothing could be opened: the panels show what there is
    }
    startupDone_ = true;
}

bool TMainForm::LoadProject(const std::string& fileName, bool isNew) {
    return ctl_->LoadProject(fileName, isNew);
}

void TMainForm::ShowProject() {
    // The progress range is reset to 0 first, so a new project does not show the last run's
    // progress.
    advStb->SetProgressRange(0);
    // The view marks are set before ApplyLayout, because ComputeLayout reads them through
    // ViewMenuMask.
    SetViewMenuMask(ctl_->Project.ViewMenuMask);
    SyncToolbar();
    ShowStartList();
    ShowProjectName();
    ApplyLayout();
    RefreshCommandStates();
    // Listeners such as the preview's ClearAddresses run after the window shows the new project.
    emit projectShown();
}

void TMainForm::mmNewClick() {
    ctl_->NewProject();
}

void TMainForm::OpenProject1Click() {
    ctl_->OpenProject();
}

void TMainForm::ReopenClick(int index) {
    const std::vector<std::string>& entries = ctl_->Reopen.Entries();
    if (index >= 0 && index < static_cast<int>(entries.size())) {
        // A copy: opening the project reorders the list.
        const std::string name = entries[static_cast<std::size_t>(index)];
        // The name is copied, because opening the project reorders the list.
        ctl_->ReopenProject(name);
    }
}

void TMainForm::SaveProject1Click(int tag) {
    // An open options dialog takes the Save: it stores and writes its own parameter set.
    for (TFOptions* dialog : {OptionsDialog(true), OptionsDialog(false)}) {
        // The project dialog is asked first, then the defaults dialog. The save request is
        // deferred to the dialog's own event turn.
        if (dialog != nullptr) {
            QTimer::singleShot(0, dialog, [dialog] { dialog->SaveRequest(true); });
            return;
        }
    }
    // Tag 1 is Save As. Either way the title is refreshed, since Save As can change the file name.
    if (tag == 1) {
        ctl_->SaveProjectAs();
    } else {
        ctl_->SaveProject();
    }
    ShowProjectName();
}

void TMainForm::sbDeleteClick() {
    ctl_->DeleteProject();
}

void TMainForm::Preferences12Click() {
    // Opening options goes through a posted message. The controller then calls OpenOptions, which
    // reaches ShowOptions with project false.
    app::PostToWindow(ctl_.get(), fetch::WM_OPEN_OPTIONS, 0, 0);
}

void TMainForm::ProjectOptionsClick() {
    // The start list's text is taken into the controller before the project options open.
    PullStartList();
    app::PostToWindow(ctl_.get(), fetch::WM_OPEN_OPTIONS, 1, 0);
}

TFOptions* TMainForm::OptionsDialog(bool project) const {
    // Slot 0 holds the defaults dialog and slot 1 the project dialog. A QPointer slot turns null
    // when its dialog is deleted.
    return options_[project ? 1 : 0].data();
}

void TMainForm::ShowOptions(bool project) {
    QPointer<TFOptions>& slot = options_[project ? 1 : 0];
    // Each dialog is made once and reused. The connections are made only when it is created.
    if (slot.isNull()) {
        slot = new TFOptions(this, project ? TFOptions::ProjectMode : TFOptions::DefaultMode);
        TFOptions* dialog = slot.data();
        connect(dialog, &TFOptions::optionsStatus, this, [this, dialog](int open) {
            // The schedule waits while any options dialog is open.
            for (const QPointer<TFOptions>& other : options_) {
                // If the project dialog closes (open 0) while the defaults dialog is visible, 1 is
                // still posted, so the schedule keeps waiting.
                if (other && other != dialog && other->isVisible()) {
                    open = 1;
                }
            }
            app::PostToWindow(ctl_.get(), fetch::WM_STATUS, fetch::kStatusOptionsOpen, open);
        });
        connect(dialog, &TFOptions::activated, this,
                [this] { app::PostToWindow(ctl_.get(), fetch::WM_RETRANSLATE, 0, 0); });
        if (project) {
            connect(dialog, &TFOptions::optionsStored, this, [this] {
                // The toolbar's copies follow what the dialog stored, so the next save keeps it;
                // a raised connection limit is filled during a run.
                ctl_->SetTimeOut(ctl_->Project.TimeoutSeconds);
                // These setters receive the values the dialog stored in Project, so the toolbar
                // and a running crawl agree with them.
                ctl_->SetConnections(ctl_->Project.Connections);
                if (ctl_->SiteMap) {
                    // A loaded site map takes the project's WwwEquivalent flag at once.
                    ctl_->SiteMap->WwwEquivalent =
                        ctl_->Project.HasFlag(core::TParamProObj::WwwEquivalent);
                }
            });
        }
    }
    slot->ShowOptions(project ? ctl_->Project : ctl_->Defaults);
}

void TMainForm::CloseProjectOptions() {
    if (TFOptions* dialog = OptionsDialog(true)) {
        // The close is deferred, so the dialog closes outside the controller call that asked for
        // it.
        QTimer::singleShot(0, dialog, [dialog] { dialog->CloseRequest(); });
    }
}

void TMainForm::PullStartList() {
    // With no project open, the text stays in the edit and the controller's list is left
    // unchanged.
    if (ctl_->Project.ProjectFile.empty()) {
        return;
    }
    std::vector<std::string> lines;
    const QStringList text = richURL->toPlainText().split(QLatin1Char('\n'));
    for (const QString& line : text) {
        lines.push_back(FromQ(line));
    }
    // Trailing empty lines are dropped and inner blank lines kept: "a\n\nb\n\n" becomes ["a", "",
    // "b"].
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    ctl_->StartList = std::move(lines);
}

void TMainForm::ShowStartList() {
    QStringList lines;
    for (const std::string& line : ctl_->StartList) {
        lines << ToQ(line);
    }
    // Lines are joined with '\n', which PullStartList splits again.
    richURL->setPlainText(lines.join(QLatin1Char('\n')));
}

void TMainForm::ShowProjectName() {
    const QString file = ToQ(ctl_->Project.ProjectFile);
    if (file.isEmpty()) {
        setWindowTitle(caption_);
        PreviewTitle->setText(previewCaption_);
        return;
    }
    // For "/work/site.pro" the title reads "site.pro - " plus the caption, and the preview header
    // shows the caption and the full path.
    setWindowTitle(QStringLiteral("%1 - %2").arg(QFileInfo(file).fileName(), caption_));
    PreviewTitle->setText(QStringLiteral("%1 %2").arg(previewCaption_, file));
}

void TMainForm::SetupLanguage() {
    // The language state points into the controller's defaults. The destructor clears it only
    // while it still points there.
    SetLanguageState(&ctl_->Defaults.Language);
    SetSmallDialogTranslator(
        [](QDialog& dialog, core::TMsgLanguage* ml) { ApplyLanguage(dialog, ml); });
    // Options dialogs get their message table added and their composed texts bound before the
    // language is applied.
    SetOptionsTranslator([](TFOptions& dialog) {
        TFormLanguage& table = TFormLanguage::Of(dialog);
        table.Form().AddMessages("ml", dialog.ml);
        dialog.BindComposedTexts(table);
        ApplyLanguage(dialog);
    });
    // Built before the recent projects and the languages fill their menus: their entries are
    // file names, not texts. The language itself is known once the defaults have been read.
    TFormLanguage& table = TFormLanguage::Of(*this);
    // The engine's texts join the form's table, so one language file translates both.
    app::AddEngineTexts(table.Form(), *ctl_);
    // The title and the preview's caption carry the project's name after the translated part.
    table.Bind(
        "Self", "Caption", [this] { return FromQ(caption_); },
        [this](const std::string& v) {
            // A translated caption is stored apart and recombined with the project name, so the
            // name itself is never translated.
            caption_ = ToQ(v);
            ShowProjectName();
        });
    table.Bind(
        "PreviewTitle", "Caption", [this] { return FromQ(previewCaption_); },
        [this](const std::string& v) {
            previewCaption_ = ToQ(v);
            ShowProjectName();
        });
    for (QWidget* header : {Panel8, Panel19}) {
        // The labels are held by QPointer, so a binding used after a label is deleted does
        // nothing.
        QPointer<QLabel> label = header->findChild<QLabel*>();
        table.Bind(
            FromQ(header->objectName()), "Caption",
            [label] { return label ? FromQ(label->text()) : std::string(); },
            [label](const std::string& v) {
                if (label) {
                    label->setText(ToQ(v));
                }
            });
    }
}

void TMainForm::BuildLanguageMenu() {
    QAction* item = findChild<QAction*>(QStringLiteral("miLang"));
    QMenu* menu = item->menu();
    const QList<QAction*> entries = menu->actions();
    // Every entry after the first, including a separator, is removed and deleted later; the
    // default entry is kept.
    for (int i = 1; i < entries.size(); ++i) {
        menu->removeAction(entries[i]);
        entries[i]->deleteLater();
    }
    langMenu_ = app::BuildLanguageMenu(ctl_->Defaults.Language);
    auto* group = new QActionGroup(menu);
    group->addAction(entries[0]);
    // The separator is added only when at least one language follows the default entry.
    if (langMenu_.Items.size() > 1) {
        group->addAction(menu->addSeparator());
    }
    // Items[0] stands for the default entry already in the menu, so adding starts at 1 and the
    // entry's data is its index.
    for (std::size_t i = 1; i < langMenu_.Items.size(); ++i) {
        QAction* entry = menu->addAction(ToQ(langMenu_.Items[i]));
        entry->setObjectName(QStringLiteral("miLang_%1").arg(ToQ(langMenu_.Items[i])));
        entry->setCheckable(true);
        entry->setData(static_cast<int>(i));
        group->addAction(entry);
        connect(entry, &QAction::triggered, this,
                [this, i] { miEnglishClick(static_cast<int>(i)); });
    }
    // The old handler is disconnected first, so building the menu again does not stack handlers on
    // the default entry.
    disconnect(entries[0], &QAction::triggered, this, nullptr);
    connect(entries[0], &QAction::triggered, this, [this] { miEnglishClick(0); });
    // The choice is the user's: the menu is shown whenever there is a language to choose.
    item->setVisible(langMenu_.Items.size() > 1);
    // Marks count entries and skip separators. With Checked 2, the second added language is
    // marked; with 0, the default entry is.
    int index = 0;
    for (QAction* entry : menu->actions()) {
        if (!entry->isSeparator()) {
            entry->setChecked(index++ == langMenu_.Checked);
        }
    }
}

void TMainForm::miEnglishClick(int item) {
    // ChooseLanguage updates langMenu_.Checked, and the marks are then redrawn from it.
    app::ChooseLanguage(ctl_->Defaults.Language, langMenu_, item);
    int index = 0;
    for (QAction* entry : findChild<QAction*>(QStringLiteral("miLang"))->menu()->actions()) {
        if (!entry->isSeparator()) {
            entry->setChecked(index++ == langMenu_.Checked);
        }
    }
    // wParam 1 asks for a full translation, which reaches the view's Retranslate as true.
    app::SendToWindow(ctl_.get(), fetch::WM_RETRANSLATE, 1, 0);
}

void TMainForm::RebuildReopenMenu() {
    // The menu is rebuilt from scratch; entry names carry their index.
    ReopenMenu->clear();
    const app::TReopenList& reopen = ctl_->Reopen;
    for (int i = 0; i < static_cast<int>(reopen.Entries().size()); ++i) {
        QAction* entry = ReopenMenu->addAction(ToQ(reopen.Caption(i)));
        entry->setObjectName(QStringLiteral("Reopen1_%1").arg(i));
        // Entry 0 is the open project.
        entry->setEnabled(i != 0);
        // Each entry captures its index; ReopenClick checks it against the current list.
        connect(entry, &QAction::triggered, this, [this, i] { ReopenClick(i); });
    }
}

void TMainForm::StoreLayout() {
    app::TCrawlController& c = *ctl_;
    // Nothing is stored for a deleted or unsaved project, or before the first layout, when widget
    // sizes are not real.
    if (c.Project.IsDeleted || c.Project.ProjectFile.empty() || pnlData->isHidden()) {
        return;
    }
    // Sizes only of panels that show them: a hidden or stretched panel has no size of its own.
    if (layout_.KeepsLeftWidth() && pnlLeft->isVisible()) {
        // Only widths the layout keeps are stored; a hidden or stretched panel would write a size
        // that is not its own.
        c.Project.LeftPanelWidth = pnlLeft->width();
    }
    if (layout_.KeepsUrlListHeight() && richURL->isVisible()) {
        c.Project.UrlListHeight = richURL->height();
    }
    if (lvState->isVisible()) {
        // The downloads height is stored whenever the table is shown.
        c.Project.StateListHeight = lvState->height();
    }
    c.Project.ViewMenuMask = ViewMenuMask();
}

std::int32_t TMainForm::ViewMenuMask() const {
    std::int32_t mask = 0;
    const QList<QAction*> items = AdvviewMenu1->actions();
    // Only the first nine actions count. With Middle Panel (entry 3) and Bottom Panel (entry 5)
    // checked, the mask is 8 + 32 = 40.
    for (int i = 0; i < std::min<int>(9, static_cast<int>(items.size())); ++i) {
        if (items[i]->isChecked()) {
            mask |= 1 << i;
        }
    }
    return mask;
}

void TMainForm::SetViewMenuMask(std::int32_t mask) {
    const QList<QAction*> items = AdvviewMenu1->actions();
    for (int i = 0; i < std::min<int>(9, static_cast<int>(items.size())); ++i) {
        // The separator is not checkable, so its bit is never applied.
        if (items[i]->isCheckable()) {
            items[i]->setChecked(app::MaskHas(mask, i));
        }
    }
}

// ---- Layout

void TMainForm::ExplorerButton15Click(int preset) {
    // The sizes the user left are kept before the arrangement changes.
    StoreLayout();
    // The new preset is applied only after StoreLayout has kept the sizes the user left in the old
    // one.
    ctl_->Project.LayoutPreset = preset;
    ApplyLayout();
}

void TMainForm::ApplyLayout() {
    const app::TCrawlController& c = *ctl_;
    // The layout is computed from the preset and the current menu marks, and can change the marks
    // it returns.
    layout_ = app::ComputeLayout(c.Project.LayoutPreset, ViewMenuMask());
    const app::TLayout& l = layout_;
    // Updates are off while panels are shown and hidden, so the area is repainted once at the end.
    pnlPro->setUpdatesEnabled(false);
    SetViewMenuMask(l.ViewMenuMask);
    pnlLeft->setVisible(l.LeftVisible);
    Panel8->setVisible(l.UrlToolbarVisible);
    richURL->setVisible(l.UrlListVisible);
    Panel16->setVisible(l.SiteMapVisible);
    pnlRight->setVisible(l.RightVisible);
    Middlepanel2->setVisible(l.MiddleVisible);
    lvState->setVisible(l.BottomVisible);
    pnlOn->setVisible(l.BrowserToolbarsVisible);
    pnlOff->setVisible(l.BrowserToolbarsVisible);
    StatusBar2->setVisible(l.BrowserStatusVisible);
    StatusBar3->setVisible(l.BrowserStatusVisible);
    // The action whose data matches the preset and whose name starts with ExplorerButton is
    // checked; the layout menu follows through toggled.
    for (QAction* a : findChildren<QAction*>()) {
        if (a->data().toInt() == c.Project.LayoutPreset && a->isCheckable() &&
            a->objectName().startsWith(QStringLiteral("ExplorerButton"))) {
            a->setChecked(true);
        }
    }
    // The first layout also decides where focus starts.
    const bool first = pnlData->isHidden();
    pnlData->show();
    // Layouts are activated at once, so the splitters have their real sizes before place reads
    // them.
    if (QLayout* top = layout()) {
        top->activate();
    }
    pnlData->layout()->activate();
    // Panel sizes in pixels, within what the window has room for.
    const auto place = [](QSplitter* s, int size, bool first_, int minRest) {
        // With Splitter4 1000 wide and a 6-pixel handle, total is 994. A stored width of 300 stays
        // 300, giving {300, 694}. A stored 950 is cut to 874, leaving 120 for the preview.
        const int total =
            (s->orientation() == Qt::Horizontal ? s->width() : s->height()) - s->handleWidth();
        // A splitter not yet sized keeps its sizes.
        if (total <= 0) {
            return;
        }
        // The stored size is kept between 20 and the room left after minRest. When the room is too
        // small, 20 wins.
        const int fixed = std::clamp(size, 20, std::max(20, total - minRest));
        s->setSizes(first_ ? QList<int>{fixed, total - fixed} : QList<int>{total - fixed, fixed});
    };
    if (l.LeftVisible && l.RightVisible) {
        place(Splitter4, c.Project.LeftPanelWidth, true, 120);
    }
    if (l.UrlListVisible && l.SiteMapVisible) {
        place(Splitter5, c.Project.UrlListHeight, true, 60);
    }
    if (l.BottomVisible) {
        // The downloads table is the splitter's second part, so its height is placed last.
        place(Splitter3, c.Project.StateListHeight, false, 80);
    }
    pnlPro->setUpdatesEnabled(true);
    if (first) {
        if (richURL->isVisible()) {
            richURL->setFocus();
        } else if (tvURL->isVisible()) {
            tvURL->setFocus();
            // When the tree takes focus with no current node, the first host becomes current, so
            // tree commands have something to act on.
            if (!tvURL->currentIndex().isValid() && treeModel_->rowCount(QModelIndex()) > 0) {
                tvURL->setCurrentIndex(treeModel_->index(0, 0, QModelIndex()));
            }
        }
    }
}

void TMainForm::RefreshCommandStates() {
    if (destroying_) {
        return;
    }
    app::TCommandInputs in;
    in.State = ctl_->State;
    // The null checks let this run before the panels exist.
    in.StartListHasSelection = richURL != nullptr && richURL->textCursor().hasSelection();
    in.NodeFocused = tvURL != nullptr && tvURL->currentIndex().isValid();
    // CommandStates maps object names to enabled states. An action of that name is preferred; else
    // a widget of that name is enabled or disabled.
    for (const auto& [name, on] : app::CommandStates(in)) {
        const QString objectName = ToQ(name);
        if (QAction* a = findChild<QAction*>(objectName)) {
            a->setEnabled(on);
        } else if (QWidget* w = findChild<QWidget*>(objectName)) {
            w->setEnabled(on);
        }
    }
    if (siteCommands_ != nullptr) {
        // The site map commands adjust their own actions after the shared ones.
        siteCommands_->AfterRefresh();
    }
}

void TMainForm::SyncToolbar() {
    // Without a project the toolbar keeps its values.
    if (ctl_->Project.ProjectFile.empty()) {
        return;
    }
    // Once Startup has connected the edits, SetPosition's text change runs EditChange, which
    // passes the same values back to the controller.
    udTimeOut->SetPosition(ctl_->Project.TimeoutSeconds);
    udLink->SetPosition(ctl_->Project.Connections);
    cbURL->setChecked(ctl_->Project.HasFlag(core::TParamProObj::FollowNewLinks));
}

void TMainForm::elinkChange() {
    EditChange(elink, udLink, &app::TCrawlController::SetConnections);
}

void TMainForm::eTimeOutChange() {
    EditChange(eTimeOut, udTimeOut, &app::TCrawlController::SetTimeOut);
}

void TMainForm::EditChange(QLineEdit* edit, TUpDown* upDown,
                           void (app::TCrawlController::*set)(int)) {
    // Blocked, so the setText below does not run this method again.
    const QSignalBlocker detach(edit);
    // The typed text is read within the spinner's range, with its current position as fallback
    // when the text gives no value.
    const int value =
        app::EditValue(FromQ(edit->text()), upDown->Position(), upDown->Min(), upDown->Max());
    // The engine's setters act on a running crawl at once.
    ((*ctl_).*set)(value);
    // The spinner keeps the new value without writing its buddy again.
    upDown->KeepPosition(value);
    // The caret is kept within the new text: if typing gives "1234" and the value comes back as
    // 999, the caret moves from 4 to 3.
    const int caret = edit->cursorPosition();
    edit->setText(QString::number(value));
    edit->setCursorPosition(std::min(caret, static_cast<int>(edit->text().size())));
}

void TMainForm::ShowWait(bool show) {
    // A second show or hide call in a row does nothing, so the override cursor is set and restored
    // in pairs.
    if (show && waitBox_ == nullptr) {
        waitBox_ = new TWaitBox(this);
        waitBox_->show();
        // Repainted at once, so the box is drawn before the work that follows blocks the event
        // loop.
        waitBox_->repaint();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (!show && waitBox_ != nullptr) {
        delete waitBox_;
        waitBox_ = nullptr;
        QApplication::restoreOverrideCursor();
    }
}

// ---- Runs

void TMainForm::sbScanClick(int tag) {
    // The start list's current text is taken into the controller before the run reads it.
    PullStartList();
    ctl_->sbScanClick(tag);
    // Commands are refreshed at once for the new run state.
    RefreshCommandStates();
}

void TMainForm::sbStopClick() {
    ctl_->sbStopClick();
}

// ---- The tree

void TMainForm::RebuildTree(core::tNodeObj* focus) {
    // Only the hosts at the top level are expanded; deeper nodes keep their state.
    const int hosts = treeModel_->rowCount(QModelIndex());
    for (int i = 0; i < hosts; ++i) {
        tvURL->expand(treeModel_->index(i, 0, QModelIndex()));
    }
    if (focus != nullptr) {
        SelectNode(focus);
    }
}

void TMainForm::SelectNode(core::tNodeObj* node) {
    const QModelIndex index = treeModel_->IndexOf(node);
    if (!index.isValid()) {
        return;
    }
    // All ancestors are expanded first, so the node is visible before it is selected and scrolled
    // to.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        tvURL->expand(up);
    }
    // ClearAndSelect with Rows makes the node the only selected row.
    tvURL->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    tvURL->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // Keys act on the node found from here on.
    if (tvURL->isVisible()) {
        tvURL->setFocus();
    }
}

std::vector<int> TMainForm::FocusedTreePath() const {
    std::vector<int> path;
    // The path runs from the root: host row 2, child 0 and grandchild 5 give {2, 0, 5}. No current
    // index gives an empty path.
    for (QModelIndex i = tvURL->currentIndex(); i.isValid(); i = i.parent()) {
        path.insert(path.begin(), i.row());
    }
    return path;
}

// ---- Help

void TMainForm::Help2Click() {
    OpenGuide(this);
}

void TMainForm::Support1Click() {
    // The support section of the guide opens; the other help items open its start.
    OpenGuide(this, QStringLiteral("support"));
}

void TMainForm::Aboutprogram1Click() {
    OpenGuide(this);
}

void TMainForm::About1Click() {
    TAboutBox box(this);
    // The box goes through TDialogs::Exec, so tests can close it from a timer.
    TDialogs::Exec(box);
}

// ---- Closing

bool TMainForm::event(QEvent* e) {
    // Each time the window is activated after start-up, the toolbar is set again from the project.
    if (e->type() == QEvent::WindowActivate && startupDone_) {
        SyncToolbar();
    }
    return QMainWindow::event(e);
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // Before start-up has finished, the window closes without asking the controller.
    if (!startupDone_) {
        e->accept();
        return;
    }
    // During a run or a site-map load this only stops it; the engine closes the window again
    // when it has ended.
    if (ctl_->CloseQuery()) {
        // CloseQuery decides. When it stops a run instead, the close is ignored, and the view's
        // CloseWindow starts another close later.
        e->accept();
    } else {
        e->ignore();
    }
}

}  // namespace gui
