#pragma once

// The preview area: the live site in WebBrowser1 (page tsOn) and the stored copy in WebBrowser2
// (page tsOff) of the pager pcWB, each with Reload, Stop, Back, Forward, an address box that
// collects every address loaded, and a status bar. The offline browser loads only files of the
// downloads folder. Where a node's copy lies is the engine's answer (app/offlinepath.h); this
// binds and draws. The browsers are made on first use, so a window that never previews starts
// no browser engine. UI thread only.

#include <functional>
#include <memory>
#include <string>

#include <QList>
#include <QUrl>
#include <QWidget>

class QAction;
class QComboBox;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWebEngineProfile;
class QWebEngineView;

namespace core {
class tNodeObj;
}

namespace app {
class TCrawlController;
}

namespace gui {

class TOfflineGuard;

class TPreview final : public QWidget {
    Q_OBJECT

public:
    TPreview(app::TCrawlController& ctl, QWidget* parent);
    ~TPreview() override;
    TPreview(const TPreview&) = delete;
    TPreview& operator=(const TPreview&) = delete;

    // What the window tells the preview.
    // The focused site-map node; none when no node is focused.
    std::function<core::tNodeObj*()> FocusedNode;
    // Whether the start-URL list has the keyboard focus: the commands then take its URL.
    std::function<bool()> StartListFocused;
    // The start-URL list's current line; empty when it has none.
    std::function<std::string()> CurrentStartUrl;
    // Focuses the first node of the tree, when there is one.
    std::function<void()> FocusFirstNode;

    // Online: shows tsOn and loads the address, completed with a scheme when it has none.
    // Offline: shows tsOff and loads the local file or folder; anything outside the downloads
    // folder, and an empty path, loads an empty page.
    void ShowInBrowser(bool online, const std::string& address);
    // Shows the folder's index page offline; false when it has none.
    bool OpenIndexPage(const std::string& folder);

    // The commands (buttons BrowseButton1 and BrowseButton2, and the tree menu's entries).
    void BrowseButton1Click();
    void BrowseButton2Click();
    void Loadintobrowser1Click();
    void ViewOffline1Click();
    // Loads what the address box holds: online, or offline through the stored copy.
    void LoadTypedOnline();
    void LoadTypedOffline();
    // Empties both address boxes, as when a project closes.
    void ClearAddresses();

    // The four entries the site map's context menu shows.
    QList<QAction*> TreeMenuActions() const;
    // The preview URL the last preview command used.
    const std::string& PreviewUrl() const { return previewUrl_; }
    // A browser, made when first asked for.
    QWebEngineView* Browser(bool online);
    // Every URL the offline browser asked for since the last offline navigation, and how many
    // of them were refused as not part of the copy.
    QList<QUrl> OfflineRequests() const;
    int OfflineRefused() const;

    // Controls, named after the design's components (objectName = member name).
    QTabWidget* pcWB = nullptr;
    QWidget* tsOn = nullptr;
    QWidget* tsOff = nullptr;
    QWidget* pnlOn = nullptr;
    QWidget* pnlOff = nullptr;
    QComboBox* URLs = nullptr;
    QComboBox* Urls2 = nullptr;
    QStatusBar* StatusBar2 = nullptr;
    QStatusBar* StatusBar3 = nullptr;
    QToolButton* sbRefreshOn = nullptr;
    QToolButton* sbStopOn = nullptr;
    QToolButton* sbBackOn = nullptr;
    QToolButton* sbForwardOn = nullptr;
    QToolButton* sbRefreshOff = nullptr;
    QToolButton* sbStopOff = nullptr;
    QToolButton* sbBackOff = nullptr;
    QToolButton* sbForwardOff = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;
    QWebEngineView* WebBrowser2 = nullptr;

private:
    struct TSide;

    void BuildPage(TSide& side);
    TSide& Side(bool online) { return online ? *on_ : *off_; }
    // Browser events.
    void BeforeNavigate(bool online);
    void DocumentComplete(bool online);
    void StatusTextChange(bool online, const QString& text);
    // The node or start URL a preview command works on.
    core::tNodeObj* PreviewNode();
    // The local file of an address typed offline: a path or file URL inside the downloads
    // folder, or the stored copy of a web address.
    std::string OfflineTarget(const std::string& typed);

    app::TCrawlController& ctl_;
    std::unique_ptr<TSide> on_;
    std::unique_ptr<TSide> off_;
    std::unique_ptr<TOfflineGuard> guard_;
    QWebEngineProfile* onProfile_ = nullptr;
    QWebEngineProfile* offProfile_ = nullptr;
    std::string previewUrl_;
    QAction* Previewonline1 = nullptr;
    QAction* Previewofflineinprogram1 = nullptr;
    QAction* Loadintobrowser1 = nullptr;
    QAction* ViewOffline1 = nullptr;
};

}  // namespace gui
