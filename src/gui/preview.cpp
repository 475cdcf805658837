/*
 * Shows the live site and the stored copy side by side on two tabs, each with its own toolbar,
 * address box and status bar. The browsers are made lazily in Browser(), with one profile for each
 * side. The offline profile carries a TOfflineGuard interceptor and a TOfflinePage, so requests
 * and link navigation leaving the downloads folder are refused. The preview commands ask the
 * window's callbacks for a focused node or a start URL, resolve it through the app layer and end
 * in ShowInBrowser. Load events then toggle the toolbar buttons and record each loaded address in
 * the box. The guard's root and request log are shared with Qt's request thread under a mutex.
 */
#include "gui/preview.h"

#include <mutex>
#include <optional>

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "app/crawl.h"
#include "app/offlinepath.h"
#include "core/sitemap/sitemap.h"
#include "core/text.h"
#include "fetch/naming.h"
#include "gui/dialogs.h"
#include "gui/icons.h"
#include "gui/qtext.h"

namespace gui {

// Keeps the offline browser inside the copy: it may read files of the downloads folder (and
// inline data), nothing from the web and nothing else on disk, so what it shows is what was
// stored. Records every request for the window's tests. Qt may ask on any thread.
class TOfflineGuard final : public QWebEngineUrlRequestInterceptor {
public:
    // Called by ShowInBrowser before every offline load, so the guard follows the project that is
    // currently open.
    void SetRoot(std::string root) {
        std::scoped_lock lock(mu_);
        root_ = std::move(root);
    }
    // Data and blob URLs and about:blank pass. Any other non-file scheme, such as http, is
    // refused. A local file passes only when it lies inside the root.
    bool Allowed(const QUrl& url) const {
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
            url.toString() == QLatin1String("about:blank")) {
            return true;
        }
        if (!url.isLocalFile()) {
            return false;
        }
        // The root is copied under the lock so InsideFolder runs without holding the mutex.
        std::string root;
        {
            std::scoped_lock lock(mu_);
            root = root_;
        }
        return app::InsideFolder(root, FromQ(url.toLocalFile()));
    }
    // Every request is logged, allowed or not. A refused one is blocked and counted.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const bool allowed = Allowed(info.requestUrl());
        if (!allowed) {
            info.block(true);
        }
        // The lock is taken only after Allowed returns, because Allowed locks mu_ itself and
        // std::mutex is not recursive, so holding it across the call would deadlock.
        std::scoped_lock lock(mu_);
        requests_.push_back(info.requestUrl());
        refused_ += allowed ? 0 : 1;
    }
    // ShowInBrowser calls this before each offline load, so Requests and Refused describe only the
    // latest navigation.
    void Forget() {
        std::scoped_lock lock(mu_);
        requests_.clear();
        refused_ = 0;
    }
    // Returns the list by value under the lock, so the UI thread can read it while Qt's thread may
    // still be appending.
    QList<QUrl> Requests() const {
        std::scoped_lock lock(mu_);
        return requests_;
    }
    int Refused() const {
        std::scoped_lock lock(mu_);
        return refused_;
    }

private:
    mutable std::mutex mu_;
    std::string root_;      // guarded by mu_
    QList<QUrl> requests_;  // guarded by mu_
    int refused_ = 0;       // guarded by mu_
};

namespace {

// The offline browser's page: a link out of the copy is not followed.
class TOfflinePage final : public QWebEnginePage {
public:
    // Holds the guard by reference. TPreview owns the guard and deletes its browsers and profiles
    // before it, so the reference outlives the page.
    TOfflinePage(const TOfflineGuard& guard, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), guard_(guard) {}

protected:
    // The navigation type and main-frame flag are ignored. The rule is the same one requests face,
    // so a clicked link out of the copy is refused before any request is made.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return guard_.Allowed(url);
    }

private:
    const TOfflineGuard& guard_;
};

}  // namespace

// One per tab. Online selects the object names and handlers in BuildPage. Placeholder and View are
// never both set, because Browser() swaps one for the other.
struct TPreview::TSide {
    bool Online = false;
    QWidget* Page = nullptr;
    QWidget* Tools = nullptr;
    QVBoxLayout* Layout = nullptr;
    QWidget* Placeholder = nullptr;  // stands where the browser goes until it is made
    QComboBox* Box = nullptr;
    QStatusBar* Status = nullptr;
    QToolButton* Reload = nullptr;
    QToolButton* Stop = nullptr;
    QToolButton* Back = nullptr;
    QToolButton* Forward = nullptr;
    QWebEngineView* View = nullptr;
};

// The online side is built first, so it is tab 0 and the offline side is tab 1. The public members
// then alias the sides' widgets so that they can be found under the design's names.
TPreview::TPreview(app::TCrawlController& ctl, QWidget* parent)
    : QWidget(parent),
      ctl_(ctl),
      on_(std::make_unique<TSide>()),
      off_(std::make_unique<TSide>()),
      guard_(std::make_unique<TOfflineGuard>()) {
    setObjectName(QStringLiteral("Preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pcWB = new QTabWidget(this);
    pcWB->setObjectName(QStringLiteral("pcWB"));
    pcWB->setDocumentMode(true);
    layout->addWidget(pcWB);
    // BuildPage reads Online for names and handlers, so it must be set before the call.
    on_->Online = true;
    BuildPage(*on_);
    BuildPage(*off_);
    tsOn = on_->Page;
    tsOff = off_->Page;
    pnlOn = on_->Tools;
    pnlOff = off_->Tools;
    URLs = on_->Box;
    Urls2 = off_->Box;
    StatusBar2 = on_->Status;
    StatusBar3 = off_->Status;
    sbRefreshOn = on_->Reload;
    sbStopOn = on_->Stop;
    sbBackOn = on_->Back;
    sbForwardOn = on_->Forward;
    sbRefreshOff = off_->Reload;
    sbStopOff = off_->Stop;
    sbBackOff = off_->Back;
    sbForwardOff = off_->Forward;

    // Makes a named QAction owned by the preview and wires its triggered signal to a member
    // command.
    const auto action = [this](const char* name, const char* text, void (TPreview::*slot)()) {
        auto* a = new QAction(QString::fromLatin1(text), this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    Previewonline1 =
        action("Previewonline1", "Preview online in the program", &TPreview::BrowseButton1Click);
    Previewofflineinprogram1 = action("Previewofflineinprogram1", "Preview offline in the program",
                                      &TPreview::BrowseButton2Click);
    Loadintobrowser1 = action("Loadintobrowser1", "View link online in new window...",
                              &TPreview::Loadintobrowser1Click);
    ViewOffline1 =
        action("ViewOffline1", "View link offline in new window ...", &TPreview::ViewOffline1Click);
}

TPreview::~TPreview() {
    // Pages go before the profiles they use, and the profiles before the guard they ask.
    delete WebBrowser1;
    delete WebBrowser2;
    delete onProfile_;
    delete offProfile_;
}

void TPreview::BuildPage(TSide& side) {
    const bool online = side.Online;
    side.Page = new QWidget(pcWB);
    side.Page->setObjectName(online ? QStringLiteral("tsOn") : QStringLiteral("tsOff"));
    side.Layout = new QVBoxLayout(side.Page);
    side.Layout->setContentsMargins(0, 0, 0, 0);
    side.Layout->setSpacing(0);
    side.Tools = new QFrame(side.Page);
    side.Tools->setObjectName(online ? QStringLiteral("pnlOn") : QStringLiteral("pnlOff"));
    auto* row = new QHBoxLayout(side.Tools);
    row->setContentsMargins(2, 2, 2, 2);
    // Each entry names the TSide field it fills through a pointer to member, so one loop sets up
    // both sides' four buttons in the order Back, Forward, Reload, Stop.
    const struct {
        QToolButton* TSide::*field;
        const char* onName;
        const char* offName;
        const char* theme;
        QStyle::StandardPixmap fallback;
        const char* hint;
    } buttons[] = {
        {&TSide::Back, "sbBackOn", "sbBackOff", "go-previous", QStyle::SP_ArrowBack, "Back"},
        {&TSide::Forward, "sbForwardOn", "sbForwardOff", "go-next", QStyle::SP_ArrowForward,
         "Forward"},
        {&TSide::Reload, "sbRefreshOn", "sbRefreshOff", "view-refresh", QStyle::SP_BrowserReload,
         "Reload"},
        {&TSide::Stop, "sbStopOn", "sbStopOff", "process-stop", QStyle::SP_BrowserStop, "Stop"},
    };
    for (const auto& b : buttons) {
        auto* button = new QToolButton(side.Tools);
        button->setObjectName(QString::fromLatin1(online ? b.onName : b.offName));
        button->setIcon(ThemeIcon(QString::fromLatin1(b.theme), b.fallback));
        button->setToolTip(QString::fromLatin1(b.hint));
        button->setAutoRaise(true);
        row->addWidget(button);
        side.*b.field = button;
    }
    // Nothing is loading yet; BeforeNavigate enables Stop and DocumentComplete disables it again.
    side.Stop->setEnabled(false);
    side.Box = new QComboBox(side.Tools);
    side.Box->setObjectName(online ? QStringLiteral("URLs") : QStringLiteral("Urls2"));
    side.Box->setEditable(true);
    // The list holds the addresses loaded, not the ones typed.
    side.Box->setInsertPolicy(QComboBox::NoInsert);
    side.Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    side.Box->setMinimumContentsLength(20);
    side.Box->lineEdit()->setPlaceholderText(online ? QStringLiteral("Address")
                                                    : QStringLiteral("Stored file or address"));
    // A stretch of 1 gives the address box all of the toolbar's spare width.
    row->addWidget(side.Box, 1);
    side.Layout->addWidget(side.Tools);

    // Keeps the page's layout and background in place without starting a browser engine. Browser()
    // later puts the view into this slot.
    side.Placeholder = new QWidget(side.Page);
    side.Placeholder->setAutoFillBackground(true);
    side.Placeholder->setBackgroundRole(QPalette::Base);
    side.Layout->addWidget(side.Placeholder, 1);
    side.Status = new QStatusBar(side.Page);
    side.Status->setObjectName(online ? QStringLiteral("StatusBar2")
                                      : QStringLiteral("StatusBar3"));
    side.Status->setSizeGripEnabled(false);
    side.Layout->addWidget(side.Status);
    pcWB->addTab(side.Page, online ? QStringLiteral("Preview Site Online")
                                   : QStringLiteral("Preview Site Offine"));

    // Reload loads what the box shows rather than reloading the view. DocumentComplete sets the
    // box to the loaded address, so it normally reloads the current page. Only the offline box
    // also loads when an entry is picked from its list.
    if (online) {
        connect(side.Box->lineEdit(), &QLineEdit::returnPressed, this, &TPreview::LoadTypedOnline);
        connect(side.Reload, &QToolButton::clicked, this, &TPreview::LoadTypedOnline);
    } else {
        connect(side.Box->lineEdit(), &QLineEdit::returnPressed, this, &TPreview::LoadTypedOffline);
        connect(side.Box, &QComboBox::activated, this, &TPreview::LoadTypedOffline);
        connect(side.Reload, &QToolButton::clicked, this, &TPreview::LoadTypedOffline);
    }
    // Stop, Back and Forward do nothing until there is a browser; nothing to go back to is
    // no error.
    connect(side.Stop, &QToolButton::clicked, this, [this, online] {
        // The side is looked up at click time rather than captured, because View is still null
        // when the buttons are wired.
        if (Side(online).View != nullptr) {
            Side(online).View->stop();
        }
    });
    connect(side.Back, &QToolButton::clicked, this, [this, online] {
        if (Side(online).View != nullptr) {
            Side(online).View->back();
        }
    });
    connect(side.Forward, &QToolButton::clicked, this, [this, online] {
        if (Side(online).View != nullptr) {
            Side(online).View->forward();
        }
    });
}

// Made on the first request and reused afterwards. Each side gets its own profile parented to the
// preview. The page is parented to the view, so deleting the view frees the page as well.
QWebEngineView* TPreview::Browser(bool online) {
    TSide& side = Side(online);
    if (side.View != nullptr) {
        return side.View;
    }
    auto* view = new QWebEngineView(side.Page);
    view->setObjectName(online ? QStringLiteral("WebBrowser1") : QStringLiteral("WebBrowser2"));
    // The browsers have no context menu of their own.
    view->setContextMenuPolicy(Qt::NoContextMenu);
    QWebEnginePage* page = nullptr;
    if (online) {
        onProfile_ = new QWebEngineProfile(this);
        page = new QWebEnginePage(onProfile_, view);
        WebBrowser1 = view;
    } else {
        // Only the offline profile gets the interceptor, and it is installed before the page
        // exists, so even the first request is checked.
        offProfile_ = new QWebEngineProfile(this);
        offProfile_->setUrlRequestInterceptor(guard_.get());
        page = new TOfflinePage(*guard_, offProfile_, view);
        WebBrowser2 = view;
    }
    view->setPage(page);
    // The view takes the placeholder's place between the toolbar and the status bar. replaceWidget
    // does not delete the old widget, hence the explicit delete.
    side.Layout->replaceWidget(side.Placeholder, view);
    delete side.Placeholder;
    side.Placeholder = nullptr;
    side.View = view;
    connect(view, &QWebEngineView::loadStarted, this, [this, online] { BeforeNavigate(online); });
    connect(view, &QWebEngineView::loadFinished, this,
            [this, online](bool) { DocumentComplete(online); });
    connect(page, &QWebEnginePage::linkHovered, this,
            [this, online](const QString& text) { StatusTextChange(online, text); });
    return view;
}

void TPreview::ShowInBrowser(bool online, const std::string& address) {
    // The tab is switched first, so the user sees the side even when nothing loads.
    pcWB->setCurrentWidget(Side(online).Page);
    QWebEngineView* view = Browser(online);
    if (online) {
        view->setUrl(QUrl(ToQ(app::CompleteAddress(address))));
        return;
    }
    guard_->SetRoot(fetch::DownloadRoot(ctl_.Project));
    guard_->Forget();
    const bool inside = app::InsideDownloads(ctl_.Project, address);
    // An address outside the downloads folder loads about:blank, which the guard allows, so the
    // old document is replaced rather than left on view.
    view->setUrl(inside ? QUrl::fromLocalFile(ToQ(address)) : QUrl(QStringLiteral("about:blank")));
}

bool TPreview::OpenIndexPage(const std::string& folder) {
    // An empty answer means the folder has no index page; the browser is then left untouched.
    const std::string page = app::FolderIndexPage(folder);
    if (page.empty()) {
        return false;
    }
    ShowInBrowser(false, page);
    return true;
}

// While the start-URL list has focus, no node is returned, so the commands fall back to
// CurrentStartUrl. An unset callback counts as no focus and no node.
core::tNodeObj* TPreview::PreviewNode() {
    if (StartListFocused && StartListFocused()) {
        return nullptr;
    }
    return FocusedNode ? FocusedNode() : nullptr;
}

void TPreview::BrowseButton1Click() {
    core::tNodeObj* node = PreviewNode();
    // A node's address wins over the start URL. previewUrl_ is stored even when it is empty, so
    // PreviewUrl reports the last attempt.
    previewUrl_ = node != nullptr              ? app::TreeNodeUrl(node, app::TNodeUrlForm::Address)
                  : CurrentStartUrl != nullptr ? CurrentStartUrl()
                                               : std::string();
    if (!previewUrl_.empty()) {
        ShowInBrowser(true, previewUrl_);
    }
}

void TPreview::BrowseButton2Click() {
    core::tNodeObj* node = PreviewNode();
    // Without a node, the start URL is first passed to the controller's LocateUrl and the window
    // is asked again for the focused node. Failing that, the first node of the tree is focused.
    // previewUrl_ is not changed here.
    if (node == nullptr) {
        const std::string start = CurrentStartUrl ? CurrentStartUrl() : std::string();
        if (!start.empty() && ctl_.SiteMap) {
            ctl_.LocateUrl(start);
        }
        node = FocusedNode ? FocusedNode() : nullptr;
        if (node == nullptr && FocusFirstNode) {
            FocusFirstNode();
            node = FocusedNode ? FocusedNode() : nullptr;
        }
    }
    if (node == nullptr) {
        return;
    }
    ShowInBrowser(false, app::NodeOfflinePath(ctl_.Project, *node));
}

void TPreview::Loadintobrowser1Click() {
    core::tNodeObj* node = PreviewNode();
    previewUrl_ = node != nullptr              ? app::TreeNodeUrl(node, app::TNodeUrlForm::Address)
                  : CurrentStartUrl != nullptr ? CurrentStartUrl()
                                               : std::string();
    if (previewUrl_.empty()) {
        return;
    }
    // Opens the page outside the program. A failure shows an error whose caption and text come
    // from ctl_.Ml2.
    if (!TOpener::Open(QUrl(ToQ(app::CompleteAddress(previewUrl_))))) {
        TDialogs::Error(this, ToQ(ctl_.Ml2[38]), ToQ(ctl_.Ml2[37]));
    }
}

void TPreview::ViewOffline1Click() {
    core::tNodeObj* node = PreviewNode();
    // With a node the URL stays empty and the node decides the target. Only without a node does
    // the start URL, completed with a scheme, take its place.
    const std::string url = node != nullptr              ? std::string()
                            : CurrentStartUrl != nullptr ? CurrentStartUrl()
                                                         : std::string();
    if (node == nullptr && url.empty()) {
        return;
    }
    previewUrl_ = app::NewWindowOfflineTarget(ctl_.Project, node, app::CompleteAddress(url));
    if (!TOpener::Open(QUrl::fromLocalFile(ToQ(previewUrl_)))) {
        TDialogs::Error(this, ToQ(ctl_.Ml2[38]), ToQ(ctl_.Ml2[39]));
    }
}

void TPreview::LoadTypedOnline() {
    const std::string typed = FromQ(URLs->currentText());
    // Whitespace-only text is ignored, but the untrimmed text is what gets passed on.
    if (!core::Trim(typed).empty()) {
        ShowInBrowser(true, typed);
    }
}

std::string TPreview::OfflineTarget(const std::string& typed) {
    const std::string text(core::Trim(typed));
    if (text.empty()) {
        return {};
    }
    if (core::StartsWithText(text, "file:") || text.front() == '/') {
        const std::string path = text.front() == '/' ? text : FromQ(QUrl(ToQ(text)).toLocalFile());
        return app::InsideDownloads(ctl_.Project, path) ? path : std::string();
    }
    const std::string url = app::CompleteAddress(text);
    const core::tNodeObj* node =
        ctl_.SiteMap ? ctl_.SiteMap->Root.Find(url, ctl_.SiteMap->WwwEquivalent) : nullptr;
    if (node != nullptr) {
        return app::NodeOfflinePath(ctl_.Project, *node);
    }
    return app::OfflinePath(ctl_.Project, url, std::nullopt, url.back() == '/');
}

void TPreview::LoadTypedOffline() {
    // Always navigates, so a refused or empty entry blanks the offline browser.
    ShowInBrowser(false, OfflineTarget(FromQ(Urls2->currentText())));
}

void TPreview::ClearAddresses() {
    URLs->clear();
    Urls2->clear();
}

// The context menu shows these entries in this order.
QList<QAction*> TPreview::TreeMenuActions() const {
    return {Previewonline1, Previewofflineinprogram1, Loadintobrowser1, ViewOffline1};
}

QList<QUrl> TPreview::OfflineRequests() const {
    return guard_->Requests();
}

int TPreview::OfflineRefused() const {
    return guard_->Refused();
}

// While a page loads, only Stop is usable.
void TPreview::BeforeNavigate(bool online) {
    TSide& side = Side(online);
    side.Reload->setEnabled(false);
    side.Back->setEnabled(false);
    side.Forward->setEnabled(false);
    side.Stop->setEnabled(true);
}

// The online side records the full URL. The offline side records only local files, so about:blank
// leaves the box alone. MatchFixedString compares without case, so loading the same address twice
// leaves one entry, which is then selected.
void TPreview::DocumentComplete(bool online) {
    TSide& side = Side(online);
    const QUrl url = side.View->url();
    QString address;
    if (online) {
        address = url.toString();
    } else if (url.isLocalFile()) {
        address = url.toLocalFile();
    }
    if (!address.isEmpty()) {
        int index = side.Box->findText(address, Qt::MatchFixedString);
        if (index < 0) {
            side.Box->addItem(address);
            index = side.Box->count() - 1;
        }
        side.Box->setCurrentIndex(index);
    }
    // Back and Forward are enabled regardless of history; the button handlers accept having
    // nothing to go back to.
    side.Reload->setEnabled(true);
    side.Back->setEnabled(true);
    side.Forward->setEnabled(true);
    side.Stop->setEnabled(false);
}

void TPreview::StatusTextChange(bool online, const QString& text) {
    if (online) {
        // Addresses read better with their escapes decoded; "%20" stays as it is.
        StatusBar2->showMessage(ToQ(fetch::DecodePercent(FromQ(text), false)));
    } else {
        // Offline link texts are shown as they come.
        StatusBar3->showMessage(text);
    }
}

}  // namespace gui
