// Pictures of the window for the user guide and for review: the first start, a project during
// a crawl and after it, each of the eight layouts, the site map's context menu, an import of
// links, the small dialogs, and the window and its small dialogs in German.
// Usage: gui_screenshots FOLDER
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <curl/curl.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/crawl.h"
#include "app/sitemapmodel.h"
#include "core/appfiles.h"
#include "core/sitemap/sitemap.h"
#include "gui/dialogs.h"
#include "gui/mainwindow.h"
#include "gui/sitemapcommands.h"
#include "gui/smalldialogs.h"

#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace {

QString gOut;

bool Save(const QPixmap& picture, const char* name) {
    const QString file =
        gOut + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    const bool saved = picture.save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
}

bool Shoot(QWidget& w, const char* name) {
    QTest::qWait(150);
    return Save(w.grab(), name);
}

// A window with a popup open: the popup is a window of its own, drawn over the shot.
bool ShootWithPopup(QWidget& w, QWidget& popup, const char* name) {
    QTest::qWait(150);
    QPixmap shot = w.grab();
    QPainter painter(&shot);
    painter.drawPixmap(w.mapFromGlobal(popup.pos()), popup.grab());
    painter.end();
    return Save(shot, name);
}

void Trigger(gui::TMainForm& w, const char* name) {
    w.findChild<QAction*>(QString::fromLatin1(name))->trigger();
}

// Takes a picture of the next modal dialog once it is up, then closes it.
void ShootNextDialog(const char* name, bool* ok) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, name, ok] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        *ok &= Shoot(*dialog, name);
        dialog->reject();
    });
    poll->start();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_screenshots FOLDER\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    gui::SetTestMode(true);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    gOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(gOut);

    testsupport::TempDir dir;
    // A short, steady path: the window shows the project's file name.
    const std::string home = "/tmp/brannock-screenshots/home";
    std::filesystem::remove_all(home);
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
        testsupport::TNginxServer server(dir.File("site"), site.NginxExtra + "\nlimit_rate 4k;\n");
        std::string error;
        if (!server.Start(&error)) {
            std::fprintf(stderr, "gui_screenshots: %s\n", error.c_str());
            return 1;
        }
        gui::TDialogs::SetNextFileName(QString::fromStdString(home + "/Brannock/Data/example.pro"));
        Trigger(w, "SaveAs1");
        w.richURL->setPlainText(QString::fromStdString(server.Origin() + "/index.html"));
        w.Controller().Project.Connections = 4;
        w.Controller().Project.LevelLimit = 0;
        w.Controller().Project.DownloadFolder = home + "/Brannock/example/";
        w.SyncToolbar();
        // Room for a row per connection in the downloads list.
        const int total = w.Splitter3->height();
        w.Splitter3->setSizes({total - 120, 120});
        Trigger(w, "sbScan");
        ok &= QTest::qWaitFor([&] { return w.Controller().Project.ProcessedCount >= 40; }, 60000);
        // Show a folder being filled.
        auto& model = w.TreeModel();
        const QModelIndex host = model.index(0, 0, QModelIndex());
        w.tvURL->expand(host);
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

        const char* const buttons[] = {"ExplorerButton15", "ExplorerButton14", "ExplorerButton1",
                                       "ExplorerButton6",  "ExplorerButton13", "ExplorerButton16",
                                       "ExplorerButton12", "ExplorerButton17"};
        w.AdvToolBarPager2->setCurrentIndex(1);
        for (int preset = 1; preset <= 8; ++preset) {
            Trigger(w, buttons[preset - 1]);
            const std::string name = "layout-" + std::to_string(preset);
            ok &= Shoot(w, name.c_str());
        }
        Trigger(w, "ExplorerButton15");
        w.AdvToolBarPager2->setCurrentIndex(0);
        QTest::qWait(100);

        // The tree's context menu on a stored page, with its details line.
        for (int i = 0; i < model.rowCount(host); ++i) {
            const QModelIndex child = model.index(i, 0, host);
            const core::tNodeObj* node = model.NodeAt(child);
            if (node != nullptr && model.rowCount(child) == 0 && !node->File.empty()) {
                w.tvURL->selectionModel()->setCurrentIndex(
                    child, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                w.tvURL->scrollTo(child);
                QMenu* menu = w.SiteCommands().pmGoTo;
                const QRect row = w.tvURL->visualRect(child);
                menu->popup(w.tvURL->viewport()->mapToGlobal(row.center()));
                ok &= ShootWithPopup(w, *menu, "sitemap-context-menu");
                menu->hide();
                break;
            }
        }

        // The window while links are imported from a stored page.
        {
            std::string page = "<html><body>";
            for (int i = 0; i < 300000; ++i) {
                page += "<a href=\"sec" + std::to_string(i % 40) + "/page" + std::to_string(i) +
                        ".html\">" + std::to_string(i) + "</a>\n";
            }
            page += "</body></html>";
            const std::string saved = home + "/saved-page.html";
            testsupport::WriteFileBytes(saved, page);
            w.Controller().ImportLinks(saved, "http://imported.example/");
            QTest::qWait(20);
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
            ShootNextDialog("german-size-rule", &ok);
            gui::EditSizeRule(&w, ext, rule);
            std::string item = "https://example.org/";
            ShootNextDialog("german-item", &ok);
            gui::EditItem(&w, 2, item);
            std::string file;
            std::string base;
            ShootNextDialog("german-link-file", &ok);
            gui::AskLinkFile(&w, file, base);
            Trigger(w, "miEnglish");
        } else {
            std::fprintf(stderr, "gui_screenshots: the German translation is not installed\n");
            ok = false;
        }
        gui::TDialogs::Reset();
        w.close();
    }
    // The small dialogs.
    {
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
    std::filesystem::remove_all("/tmp/brannock-screenshots");
    curl_global_cleanup();
    status = ok ? 0 : 1;
    return status;
}
