// Pictures of the window for the user guide and for review: the first start, a project during
// a crawl and after it, each of the eight layouts, and the window and its small dialogs in German.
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
#include "gui/smalldialogs.h"

#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace {

QString gOut;

bool Shoot(QWidget& w, const char* name) {
    QTest::qWait(150);
    const QString file =
        gOut + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    const bool saved = w.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
    return saved;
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
        w.Controller().Project.Connections = 8;
        server.Stop();
        gui::TDialogs::Reset();
        // The rest of the site answers at full speed.
        testsupport::TNginxServer fast(dir.File("site"), site.NginxExtra);
        (void)fast;
        ok &= QTest::qWaitFor([&] { return !w.Controller().Has(app::flags::Running); }, 120000);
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
    std::filesystem::remove_all("/tmp/brannock-screenshots");
    curl_global_cleanup();
    status = ok ? 0 : 1;
    return status;
}
