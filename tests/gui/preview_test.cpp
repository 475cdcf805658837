// The preview through the window: a crawled page shown from the copy with everything it needs
// read from stored files, the same page from the server, history and address lists, the
// offline browser kept inside the copy, and the desktop's browser never started by a test.
#include "gui/preview.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/offlinepath.h"
#include "core/sitemap/sitemap.h"
#include "gui/qtext.h"
#include "gui/sitemapcommands.h"

#include "preview_site.h"
#include "support/nginx_server.h"
#include "window_fixture.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using gui::FromQ;

class TPreviewWindow : public TWindowTest {
protected:
    ~TPreviewWindow() override { gui::TOpener::SetHandler(nullptr); }

    gui::TPreview& Preview() { return *window->findChild<gui::TPreview*>(); }
    QWebEngineView* Browser(bool online) {
        return online ? Preview().WebBrowser1 : Preview().WebBrowser2;
    }
    // Waits until the browser has finished loading a page of this title.
    bool Shows(bool online, const QString& title) {
        return WaitUntil(
            [&] {
                QWebEngineView* view = Browser(online);
                QToolButton* stop = online ? Preview().sbStopOn : Preview().sbStopOff;
                return view != nullptr && view->title() == title && !stop->isEnabled();
            },
            30000);
    }
    // The offline requests once no new one has come for a while (pictures come late).
    QList<QUrl> SettledRequests() {
        qsizetype count = -1;
        for (int quiet = 0; quiet < 8;) {
            QTest::qWait(100);
            const qsizetype now = Preview().OfflineRequests().size();
            quiet = now == count ? quiet + 1 : 0;
            count = now;
        }
        return Preview().OfflineRequests();
    }
    void Click(const char* name) { QTest::mouseClick(Find<QToolButton>(name), Qt::LeftButton); }
    void TypeAddress(QComboBox* box, const std::string& text) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QString::fromStdString(text));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
    QStringList Items(QComboBox* box) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) {
            items << box->itemText(i);
        }
        return items;
    }
};

TEST_F(TPreviewWindow, ACrawledPageShowsFromTheCopyAndFromTheServer) {
    WritePreviewSite(dir.Path() / "site");
    TNginxServer server(dir.File("site"));
    NGINX_START_OR_SKIP(server);
    const std::string origin = server.Origin();
    Start();
    Ctl().Project.DownloadFolder = dir.File("copy") + "/";
    Ctl().Project.LevelLimit = 0;
    Ctl().Project.Retries = 0;
    auto* list = Find<QPlainTextEdit>("richURL");
    list->selectAll();
    QTest::keyClicks(list, QString::fromStdString(origin + "/index.html"));
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return !Ctl().Has(app::flags::Running); }, 60000));

    // The start list has the focus: Offline takes its URL and focuses the page's node.
    list->setFocus();
    Click("BrowseButton2");
    ASSERT_TRUE(Shows(false, QString::fromLatin1(kPreviewHomeTitle)));
    gui::TPreview& p = Preview();
    EXPECT_EQ(p.tsOff, p.pcWB->currentWidget());
    core::tNodeObj* home = window->TreeModel().NodeAt(window->tvURL->currentIndex());
    ASSERT_NE(nullptr, home);
    EXPECT_EQ(origin + "/index.html", home->Url());
    const std::string stored = app::NodeOfflinePath(Ctl().Project, *home);
    EXPECT_EQ(QStringList{QString::fromStdString(stored)}, Items(p.Urls2));
    EXPECT_EQ(QString::fromStdString(stored), p.Urls2->currentText());

    // Every subresource came from a stored file, none from the web.
    QStringList names;
    for (const QUrl& url : SettledRequests()) {
        SCOPED_TRACE(url.toString().toStdString());
        ASSERT_TRUE(url.isLocalFile());
        EXPECT_TRUE(fs::is_regular_file(url.toLocalFile().toStdString()));
        EXPECT_TRUE(app::InsideDownloads(Ctl().Project, url.toLocalFile().toStdString()));
        names << url.fileName();
    }
    EXPECT_EQ(0, p.OfflineRefused());
    for (const char* want : {"site.css", "logo.png", "band.png", "beds.png"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(want))) << want;
    }

    // A web address typed offline shows its stored copy; history goes both ways and the
    // address list keeps each address once.
    TypeAddress(p.Urls2, origin + "/about.html");
    ASSERT_TRUE(Shows(false, QString::fromLatin1(kPreviewAboutTitle)));
    EXPECT_EQ(2, p.Urls2->count());
    Click("sbBackOff");
    ASSERT_TRUE(Shows(false, QString::fromLatin1(kPreviewHomeTitle)));
    Click("sbForwardOff");
    ASSERT_TRUE(Shows(false, QString::fromLatin1(kPreviewAboutTitle)));
    Click("sbBackOff");
    ASSERT_TRUE(Shows(false, QString::fromLatin1(kPreviewHomeTitle)));
    EXPECT_EQ(2, p.Urls2->count());
    EXPECT_EQ(QString::fromStdString(stored), p.Urls2->currentText());

    // Online, the focused node's page comes from the server; its address lacks the scheme
    // and the browser puts it back.
    window->tvURL->setFocus();
    Click("BrowseButton1");
    EXPECT_EQ(origin.substr(7) + "/index.html", p.PreviewUrl());
    ASSERT_TRUE(Shows(true, QString::fromLatin1(kPreviewHomeTitle)));
    EXPECT_EQ(p.tsOn, p.pcWB->currentWidget());
    EXPECT_EQ(QStringList{QString::fromStdString(origin + "/index.html")}, Items(p.URLs));
    bool served = false;
    for (const TAccessRecord& r : server.AccessLog()) {
        served = served || (r.Target == "/img/beds.png" && r.Protocol != "HTTP/1.0");
    }
    EXPECT_TRUE(served) << "the online page's pictures come from the server";
    TypeAddress(p.URLs, origin.substr(7) + "/about.html");
    ASSERT_TRUE(Shows(true, QString::fromLatin1(kPreviewAboutTitle)));
    EXPECT_EQ(2, p.URLs->count());
}

TEST_F(TPreviewWindow, TheOfflineBrowserStaysInsideTheCopy) {
    Start();
    const std::string dl = dir.File("dl") + "/";
    Ctl().Project.DownloadFolder = dl;
    WriteFileBytes(dir.Path() / "secret.htm", "<title>Secret</title>");
    // The web address is a port where nothing listens (the browser refuses well-known ones).
    const std::string web = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    WriteFileBytes(dir.Path() / "dl/h/page.htm",
                   "<!DOCTYPE html><html><head><title>Stored</title></head><body>"
                   "<img src=\"" +
                       web +
                       "/web.png\"><img src=\"../../secret.htm\">"
                       "<img src=\"here.png\"><a id=\"out\" href=\"" +
                       web +
                       "/\">out</a>"
                       "<a id=\"up\" href=\"../../secret.htm\">up</a></body></html>");
    WriteFileBytes(dir.Path() / "dl/h/here.png", "x");
    gui::TPreview& p = Preview();
    p.ShowInBrowser(false, dl + "h/page.htm");
    ASSERT_TRUE(Shows(false, QStringLiteral("Stored")));
    // Whatever was asked for outside the copy was refused: the file above it (the engine does
    // not even ask the web for a page read from disk).
    int outside = 0;
    for (const QUrl& url : SettledRequests()) {
        outside +=
            url.isLocalFile() && app::InsideDownloads(Ctl().Project, FromQ(url.toLocalFile())) ? 0
                                                                                               : 1;
    }
    EXPECT_GE(outside, 1);
    EXPECT_EQ(outside, p.OfflineRefused());
    // Links out of the copy are not followed.
    for (const char* id : {"out", "up"}) {
        SCOPED_TRACE(id);
        p.WebBrowser2->page()->runJavaScript(
            QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
        QTest::qWait(500);
        EXPECT_EQ(QStringLiteral("Stored"), p.WebBrowser2->title());
    }
    // Addresses outside the copy, typed or given, show an empty page.
    for (const std::string& typed :
         {dir.File("secret.htm"), "file://" + dir.File("secret.htm"), dl + "../secret.htm"}) {
        SCOPED_TRACE(typed);
        TypeAddress(p.Urls2, typed);
        ASSERT_TRUE(WaitUntil([&] {
            return p.WebBrowser2->url() == QUrl(QStringLiteral("about:blank")) &&
                   !p.sbStopOff->isEnabled();
        }));
    }
    EXPECT_EQ(QStringList{QString::fromStdString(dl + "h/page.htm")}, Items(p.Urls2));
    // A new project starts with empty address lists.
    window->mmNewClick();
    ASSERT_TRUE(WaitUntil([&] { return p.Urls2->count() == 0; }));
}

TEST_F(TPreviewWindow, NewWindowsGoToTheDesktopsBrowserAndFailuresAreShown) {
    Start();
    const std::string dl = dir.File("dl") + "/";
    Ctl().Project.DownloadFolder = dl;
    WriteFileBytes(dir.Path() / "dl/example.org/a/index.htm", "<title>A</title>");
    auto* list = Find<QPlainTextEdit>("richURL");
    list->setPlainText(QStringLiteral("\n  example.org/a/  \nhttps://other.example/"));
    list->setFocus();
    gui::TPreview& p = Preview();
    EXPECT_EQ(nullptr, p.WebBrowser1) << "no browser before the first preview";
    EXPECT_EQ(nullptr, p.WebBrowser2);
    struct Case {
        void (gui::TPreview::*command)();
        bool launches;
        QUrl opened;
        QString error;
    };
    const QUrl stored = QUrl::fromLocalFile(QString::fromStdString(dl + "example.org/a/index.htm"));
    const Case cases[] = {
        {&gui::TPreview::Loadintobrowser1Click,
         true,
         QUrl(QStringLiteral("http://example.org/a/")),
         {}},
        {&gui::TPreview::Loadintobrowser1Click, false,
         QUrl(QStringLiteral("http://example.org/a/")), QStringLiteral("No internet connection..")},
        {&gui::TPreview::ViewOffline1Click, true, stored, {}},
        {&gui::TPreview::ViewOffline1Click, false, stored, QStringLiteral("View File Error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened.toString().toStdString());
        gui::TDialogs::Shown().clear();
        gui::TOpener::Opened().clear();
        gui::TOpener::SetHandler([&](const QUrl&) { return c.launches; });
        (p.*c.command)();
        EXPECT_EQ(QList<QUrl>{c.opened}, gui::TOpener::Opened());
        if (c.error.isEmpty()) {
            EXPECT_TRUE(gui::TDialogs::Shown().isEmpty());
        } else {
            ASSERT_EQ(1, gui::TDialogs::Shown().size());
            EXPECT_EQ(QStringLiteral("error"), gui::TDialogs::Shown()[0].Kind);
            EXPECT_EQ(QStringLiteral("Error"), gui::TDialogs::Shown()[0].Caption);
            EXPECT_EQ(c.error, gui::TDialogs::Shown()[0].Text);
        }
    }
    // The tree's context menu offers the four entries; the browsers have none of their own.
    QStringList entries;
    for (QAction* a : window->SiteCommands().pmGoTo->actions()) {
        entries << a->objectName();
    }
    for (const char* name :
         {"Previewonline1", "Previewofflineinprogram1", "Loadintobrowser1", "ViewOffline1"}) {
        EXPECT_TRUE(entries.contains(QString::fromLatin1(name))) << name;
    }
    EXPECT_EQ(Qt::NoContextMenu, p.Browser(true)->contextMenuPolicy());
    EXPECT_EQ(Qt::NoContextMenu, p.Browser(false)->contextMenuPolicy());
    // The status bars show the link under the mouse, online with its escapes decoded but "%20".
    emit p.Browser(true)->page()->linkHovered(QStringLiteral("http://h/%41b%20c%2Fd"));
    EXPECT_EQ(QStringLiteral("http://h/Ab%20c/d"), p.StatusBar2->currentMessage());
    emit p.Browser(false)->page()->linkHovered(QStringLiteral("file:///d/%41b"));
    EXPECT_EQ(QStringLiteral("file:///d/%41b"), p.StatusBar3->currentMessage());
}

}  // namespace
}  // namespace testsupport
