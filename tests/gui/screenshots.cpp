// Pictures of the window for the user guide and for review: the first start, a project during
// a crawl and after it, each of the eight layouts, the site map's context menu, an import of
// links, the small dialogs, the window and its small dialogs in German, the options dialog,
// and a page previewed offline and online. Usage: gui_screenshots FOLDER
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEngineView>

#include "app/crawl.h"
#include "app/sitemapmodel.h"
#include "core/appfiles.h"
#include "core/sitemap/sitemap.h"
#include "gui/dialogs.h"
#include "gui/mainwindow.h"
#include "gui/optionsdialog.h"
#include "gui/preview.h"
#include "gui/sitemapcommands.h"
#include "gui/smalldialogs.h"

#include "preview_site.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace {

// Absolute output folder, set once in main before any picture is taken; every saved picture is
// joined onto it.
QString gOut;

// Writes the picture as gOut/name.png and prints "wrote" or "FAILED" with the path, so a run's log
// lists each picture; the returned result is folded into main's ok.
bool Save(const QPixmap& picture, const char* name) {
    const QString file =
        gOut + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    const bool saved = picture.save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

bool Shoot(QWidget& w, const char* name) {
    // Gives pending layout and paint events 150 ms to land, so the grab shows the state just set
    // up and not the one before it.
    QTest::qWait(150);
    return Save(w.grab(), name);
}

// A window with a popup open: the popup is a window of its own, drawn over the shot.
bool ShootWithPopup(QWidget& w, QWidget& popup, const char* name) {
    QTest::qWait(150);
    // The popup is a top-level window of its own, so grabbing w leaves it out; it is grabbed
    // separately and painted over this shot.
    QPixmap shot = w.grab();
    QPainter painter(&shot);
    // popup.pos() is in screen coordinates; mapFromGlobal turns it into w's coordinates, so the
    // menu lands where it sits on screen.
    painter.drawPixmap(w.mapFromGlobal(popup.pos()), popup.grab());
    painter.end();
    return Save(shot, name);
}

void Trigger(gui::TMainForm& w, const char* name) {
    // Expects an action of exactly this object name among the window's children; the found action
    // is triggered as a menu or toolbar click would.
    w.findChild<QAction*>(QString::fromLatin1(name))->trigger();
}

// Takes a picture of the next modal dialog once it is up, then closes it.
void ShootNextDialog(const char* name, bool* ok) {
    // Must be called before the call that opens the dialog, because that call blocks in the
    // dialog's own event loop; this timer fires inside that loop every 20 ms. It has no parent and
    // deletes itself once the shot is taken, and `ok` must outlive it.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, name, ok] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Until the dialog is up and shown there is nothing to grab, so early ticks do nothing and
        // the next tick tries again.
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        // Stopped before the shot so a later tick cannot take a second picture of the same dialog.
        poll->stop();
        poll->deleteLater();
        *ok &= Shoot(*dialog, name);
        // Rejecting closes the dialog and ends its event loop, so the blocking call that opened it
        // returns and main goes on.
        dialog->reject();
    });
    poll->start();
}

// A grab of the preview once its browser has painted the page: right after loading it is blank.
QImage GrabPainted(QWidget& panel, QWidget& view) {
    // Samples every 7th pixel in each direction and compares it with the top-left one; any
    // different pixel means the page has drawn something over the background. A 700 by 500 view
    // gives 100 by 72 samples per check.
    const bool painted = QTest::qWaitFor(
        [&] {
            const QImage shown = view.grab().toImage();
            for (int y = 0; y < shown.height(); y += 7) {
                for (int x = 0; x < shown.width(); x += 7) {
                    if (shown.pixel(x, y) != shown.pixel(0, 0)) {
                        return true;
                    }
                }
            }
            return false;
        },
        20000);
    // A preview still blank after 20 s is only reported; the panel is grabbed anyway and the
    // picture is still written.
    if (!painted) {
        std::fprintf(stderr, "gui_screenshots: the preview stayed blank\n");
    }
    // The first differing pixels can come before the rest of the page, so a further 300 ms passes
    // before the grab.
    QTest::qWait(300);
    // The whole right panel is grabbed, not only the browser view, so the picture also shows the
    // preview's address bar and buttons.
    return panel.grab().toImage();
}

// A stored page in the offline preview beside the same page online, in one picture.
bool ShootPreview(gui::TMainForm& w, const std::string& home, const testsupport::TempDir& dir) {
    // The preview site gets its own nginx server; if it cannot start, no preview picture is taken
    // and main's result becomes a failure.
    testsupport::WritePreviewSite(dir.Path() / "garden");
    testsupport::TNginxServer server(dir.File("garden"));
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "gui_screenshots: %s\n", error.c_str());
        return false;
    }
    const std::string url = server.Origin() + "/index.html";
    w.richURL->setPlainText(QString::fromStdString(url));
    // The stored copy goes under the steady home path, so the offline address shown in the picture
    // stays the same from run to run.
    w.Controller().Project.DownloadFolder = home + "/Brannock/garden/";
    Trigger(w, "sbScan");
    bool ok = QTest::qWaitFor([&] { return !w.Controller().Has(app::flags::Running); }, 60000);
    gui::TDialogs::Reset();
    auto* preview = w.findChild<gui::TPreview*>();
    // Locating the crawled page and focusing the tree makes both browse buttons take the focused
    // node's page rather than a line of the start list.
    w.Controller().LocateUrl(url);
    w.tvURL->setFocus();
    const QString title = QString::fromLatin1(testsupport::kPreviewHomeTitle);
    QImage sides[2];
    // Offline first into sides[0], then online into sides[1], so the stored copy is on the left of
    // the joined picture.
    for (const bool online : {false, true}) {
        online ? preview->BrowseButton1Click() : preview->BrowseButton2Click();
        QWebEngineView* view = preview->Browser(online);
        // A page that does not reach its title within 30 s marks the run failed, but its side is
        // still grabbed.
        ok &= QTest::qWaitFor([&] { return view->title() == title; }, 30000);
        sides[online ? 1 : 0] = GrabPainted(*w.pnlRight, *view);
    }
    // The joined picture is as wide as both sides plus a 12 px gap and as tall as the taller side;
    // two 640 by 700 sides give 1292 by 700. The grey fill shows in the gap and below a shorter
    // side.
    const int gap = 12;
    QImage both(sides[0].width() + gap + sides[1].width(),
                std::max(sides[0].height(), sides[1].height()), QImage::Format_RGB32);
    both.fill(QColor(90, 90, 90));
    QPainter painter(&both);
    painter.drawImage(0, 0, sides[0]);
    painter.drawImage(sides[0].width() + gap, 0, sides[1]);
    painter.end();
    // Written here rather than through Save because the joined picture is a QImage, with the same
    // log line.
    const QString file = gOut + QStringLiteral("/preview-offline-online.png");
    const bool saved = both.save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return ok && saved;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit codes: 2 for a missing folder argument, 1 when the shot server cannot start or any
    // picture or wait failed, 0 when all went well.
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_screenshots FOLDER\n");
        return 2;
    }
    // A write to a closed socket then fails with an error instead of ending the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // Qt WebEngine needs shared OpenGL contexts, and this attribute only takes effect when set
    // before the QApplication is built.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // libcurl's global setup runs once here, before any crawl threads, and is undone by
    // curl_global_cleanup at the end.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gui::SetTestMode(true);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // A relative folder argument is made absolute against the current directory; mkpath also
    // creates missing parent folders.
    gOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(gOut);

    testsupport::TempDir dir;
    // A short, steady path: the window shows the project's file name.
    const std::string home = "/tmp/brannock-screenshots/home";
    // Leftovers from an earlier run are removed so the window starts on a fresh project and a
    // first start.
    std::filesystem::remove_all(home);
    // Settings go into the temporary folder and the program's data folder under the steady home
    // path, so no real user setup is read or changed.
    core::SetAppFoldersForTest("", dir.File("settings"), home + "/Brannock");
    bool ok = true;
    int status = 0;
    {
        gui::TMainForm w;
        w.resize(1280, 800);
        w.show();
        ok &= QTest::qWaitFor([&] { return w.StartupDone(); }, 10000);
        ok &= Shoot(w, "first-start");

        // A generated site served on loopback, slowed down so the crawl can be seen running.
        testsupport::TSiteShape shape;
        shape.Sections = 6;
        shape.PagesPerSection = 12;
        shape.Images = 20;
        const testsupport::TGeneratedSite site = testsupport::GenerateSite(dir.File("site"), shape);
        // limit_rate caps each response at 4 KB/s, so the crawl is still running when the
        // "crawl-running" picture is taken.
        testsupport::TNginxServer server(dir.File("site"), site.NginxExtra + "\nlimit_rate 4k;\n");
        std::string error;
        if (!server.Start(&error)) {
            std::fprintf(stderr, "gui_screenshots: %s\n", error.c_str());
            return 1;
        }
        // Pre-answers the Save As dialog, so the project is saved as example.pro and the title
        // shows that short file name.
        gui::TDialogs::SetNextFileName(QString::fromStdString(home + "/Brannock/Data/example.pro"));
        Trigger(w, "SaveAs1");
        w.richURL->setPlainText(QString::fromStdString(server.Origin() + "/index.html"));
        w.Controller().Project.Connections = 4;
        w.Controller().Project.LevelLimit = 0;
        w.Controller().Project.DownloadFolder = home + "/Brannock/example/";
        // The project fields were set directly, so the toolbar is brought in line with them before
        // the shots.
        w.SyncToolbar();
        // Room for a row per connection in the downloads list.
        const int total = w.Splitter3->height();
        // The downloads list gets 120 px and the rest goes above it; a 700 px splitter becomes
        // sizes {580, 120}.
        w.Splitter3->setSizes({total - 120, 120});
        Trigger(w, "sbScan");
        // Waits for 40 processed pages, so the tree and downloads list have content while the
        // crawl still runs.
        ok &= QTest::qWaitFor([&] { return w.Controller().Project.ProcessedCount >= 40; }, 60000);
        // Show a folder being filled.
        auto& model = w.TreeModel();
        const QModelIndex host = model.index(0, 0, QModelIndex());
        w.tvURL->expand(host);
        // The first folder under the first host that already has children is expanded and made
        // current, so the shot shows a folder being filled.
        for (int i = 0; i < model.rowCount(host); ++i) {
            const QModelIndex child = model.index(i, 0, host);
            if (model.rowCount(child) > 0) {
                w.tvURL->expand(child);
                w.tvURL->clearSelection();
                w.tvURL->selectionModel()->setCurrentIndex(child,
                                                           QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
        ok &= Shoot(w, "crawl-running");
        // The rest of the site comes faster with more connections.
        w.Controller().Project.Connections = 8;
        ok &= QTest::qWaitFor([&] { return !w.Controller().Has(app::flags::Running); }, 180000);
        gui::TDialogs::Reset();
        QTest::qWait(300);
        ok &= Shoot(w, "crawl-finished");

        // Preset n is shown by button n-1 of this list, on the second page of the toolbar pager.
        const char* const buttons[] = {"ExplorerButton15", "ExplorerButton14", "ExplorerButton1",
                                       "ExplorerButton6",  "ExplorerButton13", "ExplorerButton16",
                                       "ExplorerButton12", "ExplorerButton17"};
        w.AdvToolBarPager2->setCurrentIndex(1);
        for (int preset = 1; preset <= 8; ++preset) {
            Trigger(w, buttons[preset - 1]);
            const std::string name = "layout-" + std::to_string(preset);
            ok &= Shoot(w, name.c_str());
        }
        // Goes back to preset 1 and the first toolbar page, so later shots use the default layout.
        Trigger(w, "ExplorerButton15");
        w.AdvToolBarPager2->setCurrentIndex(0);
        QTest::qWait(100);

        // The tree's context menu on a stored page, with its details line.
        for (int i = 0; i < model.rowCount(host); ++i) {
            const QModelIndex child = model.index(i, 0, host);
            const core::tNodeObj* node = model.NodeAt(child);
            // Only a leaf with a stored file qualifies, so the menu's details line shows a file
            // and size; without such a leaf no menu picture is taken.
            if (node != nullptr && model.rowCount(child) == 0 && !node->File.empty()) {
                w.tvURL->selectionModel()->setCurrentIndex(
                    child, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                w.tvURL->scrollTo(child);
                QMenu* menu = w.SiteCommands().pmGoTo;
                const QRect row = w.tvURL->visualRect(child);
                // The menu opens at the row's center in screen coordinates, where a right click on
                // that row would open it.
                menu->popup(w.tvURL->viewport()->mapToGlobal(row.center()));
                ok &= ShootWithPopup(w, *menu, "sitemap-context-menu");
                menu->hide();
                break;
            }
        }

        // The window while links are imported from a stored page.
        {
            std::string page = "<html><body>";
            // 300000 links across 40 sections make the import long enough that it is still running
            // 20 ms later, when the window is grabbed.
            for (int i = 0; i < 300000; ++i) {
                page += "<a href=\"sec" + std::to_string(i % 40) + "/page" + std::to_string(i) +
                        ".html\">" + std::to_string(i) + "</a>\n";
            }
            page += "</body></html>";
            const std::string saved = home + "/saved-page.html";
            testsupport::WriteFileBytes(saved, page);
            w.Controller().ImportLinks(saved, "http://imported.example/");
            QTest::qWait(20);
            // Saved without Shoot's 150 ms wait, so the grab catches the import while it is still
            // under way.
            ok &= Save(w.grab(), "html-import");
            ok &= QTest::qWaitFor([&] { return !w.Controller().Has(app::flags::Running); }, 120000);
        }

        // The window and each small dialog in German, from the shipped translation.
        if (QAction* german = w.findChild<QAction*>(QStringLiteral("miLang_deutsch"))) {
            german->trigger();
            ok &= Shoot(w, "german-main");
            w.AdvToolBarPager2->setCurrentIndex(1);
            ok &= Shoot(w, "german-tools");
            w.AdvToolBarPager2->setCurrentIndex(0);
            std::string ext = "htm";
            core::TSizerObj rule;
            // Each dialog call below blocks until ShootNextDialog's timer has taken its picture
            // and rejected it.
            ShootNextDialog("german-size-rule", &ok);
            gui::EditSizeRule(&w, ext, rule);
            std::string item = "https://example.org/";
            ShootNextDialog("german-item", &ok);
            gui::EditItem(&w, 2, item);
            std::string file;
            std::string base;
            ShootNextDialog("german-link-file", &ok);
            gui::AskLinkFile(&w, file, base);
            // Back to English so the options dialog is pictured in English first.
            Trigger(w, "miEnglish");
        } else {
            std::fprintf(stderr, "gui_screenshots: the German translation is not installed\n");
            ok = false;
        }
        // Every page of the options dialog, with rules, filters and a schedule filled in.
        {
            core::TParamProObj& p = w.Controller().Project;
            // The project is copied before the demonstration values go in and is put back
            // afterwards, so the preview crawl runs with the earlier settings.
            const core::TParamProObj before = p;
            core::TSizerObj rule;
            rule.LoadFile = true;
            // The same rule object is changed between entries, so settings carry over: bmp is
            // loaded with a 500 KB size check, and tif keeps that check and limit, gets a 10 KB
            // minimum and is not loaded.
            p.FileTypeLists[1] = {{"gif", rule}, {"png", rule}, {"jpg", rule}};
            rule.CheckSize = true;
            rule.MaxKB = 500;
            p.FileTypeLists[1].push_back({"bmp", rule});
            rule.LoadFile = false;
            rule.MinKB = 10;
            p.FileTypeLists[1].push_back({"tif", rule});
            p.IncludeFilters[0] = {"+example.org", "+docs.example.org", "mirror.example.net"};
            p.ExcludeFilters[0] = {"+ads.", "+tracker", "cdn."};
            p.Schedule.Enabled = true;
            p.Schedule.Kind = core::TScheduleObj::Weekly;
            p.Schedule.WeekDays = 0x15;
            p.Schedule.Batches = true;
            p.Schedule.BatchMinutes = 30;
            p.Schedule.PauseMinutes = 10;
            p.Schedule.RunCount = 3;
            p.Schedule.LastStarted = core::LocalNow() - 1;
            Trigger(w, "ProjectOptions1");
            // The options dialog may appear only after the trigger returns, so this waits up to 10
            // s for it.
            ok &= QTest::qWaitFor([&] { return w.OptionsDialog(true) != nullptr; }, 10000);
            gui::TFOptions* d = w.OptionsDialog(true);
            if (d != nullptr) {
                // Each pair is the text of an item in the dialog's page tree and the picture name
                // for that page.
                const char* const pages[][2] = {
                    {"Project", "options-folders"},     {"Connection", "options-general"},
                    {"Proxy Server", "options-proxy"},  {"Image", "options-file-types"},
                    {"Domain name", "options-filters"}, {"Country", "options-domains"},
                    {"Schedule", "options-schedule"}};
                std::vector<std::pair<QTreeWidgetItem*, std::string>> shown;
                for (const auto& [node, name] : pages) {
                    // Needs at least one item with exactly this text anywhere in the tree; the
                    // last match is the page shown.
                    const auto found = d->TreeView1->findItems(
                        QString::fromLatin1(node), Qt::MatchExactly | Qt::MatchRecursive);
                    d->TreeView1->setCurrentItem(found.back());
                    ok &= Shoot(*d, name);
                    // The item pointers are kept because the German pass cannot find the pages by
                    // their English texts.
                    shown.emplace_back(found.back(), name);
                }
                // The same pages in German: the open dialog follows the language menu.
                if (QAction* german = w.findChild<QAction*>(QStringLiteral("miLang_deutsch"))) {
                    german->trigger();
                    for (const auto& [item, name] : shown) {
                        d->TreeView1->setCurrentItem(item);
                        ok &= Shoot(*d, ("german-" + name).c_str());
                    }
                    Trigger(w, "miEnglish");
                }
                d->close();
            }
            // The preview's crawl below takes the whole site.
            p = before;
        }
        // Runs with the restored project, so its crawl is not held back by the demonstration rules
        // and filters.
        ok &= ShootPreview(w, home, dir);
        gui::TDialogs::Reset();
        w.close();
    }
    // The small dialogs.
    {
        // The small dialogs are built and shown directly with sample values, outside the main
        // window.
        gui::T_Sizer sizer;
        core::TSizerObj rule;
        rule.CheckSize = true;
        rule.LoadFile = true;
        rule.MinKB = 10;
        rule.MaxKB = 2048;
        sizer.Show("pdf", rule);
        sizer.show();
        ok &= Shoot(sizer, "dialog-size-rule");
        gui::T_FIQ item;
        item.setWindowTitle(QStringLiteral("Search Item"));
        item.eItem->setText(QStringLiteral("index"));
        item.show();
        ok &= Shoot(item, "dialog-item");
        gui::T_BaseHrf links;
        links.eFN->setText(QStringLiteral("/home/user/saved/links.html"));
        links.eBH->setText(QStringLiteral("https://www.example.org/docs/"));
        links.show();
        ok &= Shoot(links, "dialog-link-file");
    }
    // Removes the whole steady folder, including the home path and the stored copies.
    std::filesystem::remove_all("/tmp/brannock-screenshots");
    curl_global_cleanup();
    status = ok ? 0 : 1;
    return status;
}
