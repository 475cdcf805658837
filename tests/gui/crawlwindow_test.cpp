// The window driven through whole crawls of a generated site served by nginx, and through the
// load of a large site map.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/reopen.h"
#include "core/params.h"
#include "core/projectfile.h"
#include "core/sitemap/sitemap.h"
#include "gui/statusbar.h"

#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "window_fixture.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Counts the regular files anywhere under `folder`. The error_code constructor means a folder that
// cannot be opened gives 0 instead of throwing.
int StoredFiles(const std::string& folder) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

// Counts `node` and all nodes below it, recursively. For example, a root with two childless
// children gives 1 + 1 + 1 = 3.
int CountNodes(const core::tNodeObj& node) {
    int count = 1;
    for (int i = 0; i < node.ChildCount(); ++i) {
        count += CountNodes(*node.Child(i));
    }
    return count;
}

class TCrawlWindow : public TWindowTest {
protected:
    // Each test gets a generated site of 3 sections with 6 pages each plus 6 images, served by
    // nginx from the test folder. If the server does not start, the test stops here and reports
    // the server's error text.
    void SetUp() override {
        TSiteShape shape;
        shape.Sections = 3;
        shape.PagesPerSection = 6;
        shape.Images = 6;
        site = GenerateSite(dir.File("site"), shape);
        server = std::make_unique<TNginxServer>(dir.File("site"), site.NginxExtra);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
    }

    // Opens the window on a fresh project whose copy goes to the test's folder.
    void StartProject(int connections) {
        Start();
        Ctl().Project.DownloadFolder = dir.File("copy") + "/";
        Ctl().Project.LevelLimit = 0;
        Ctl().Project.Retries = 0;
        // The connection count is typed into the field after a select-all, so it replaces the
        // shown value the way a user's edit would, instead of being set on the project directly.
        auto* elink = Find<QLineEdit>("elink");
        elink->selectAll();
        QTest::keyClicks(elink, QString::number(connections));
        // The start URL reaches the crawl the same way, replacing whatever the URL list held.
        auto* list = Find<QPlainTextEdit>("richURL");
        list->selectAll();
        QTest::keyClicks(list, QString::fromStdString(server->Origin() + "/index.html"));
    }

    TGeneratedSite site;
    std::unique_ptr<TNginxServer> server;
};

TEST_F(TCrawlWindow, DownloadedSiteGrowsInTheTreeAndComesBackWithTheProject) {
    StartProject(4);
    const std::string pro = Ctl().Project.ProjectFile;
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(Ctl().Has(app::flags::Running));
    EXPECT_TRUE(Action("sbStop")->isEnabled());
    EXPECT_FALSE(Action("sbScan")->isEnabled());
    EXPECT_FALSE(Action("mmNew")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>("elink")->isEnabled());

    // The tree grows while the crawl runs.
    int seenWhileRunning = 0;
    // Polls until the crawl ends and keeps the largest row count seen while it was still running.
    // A tree that filled only at the end would leave this at 1 or less and fail the check below.
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (Ctl().Has(app::flags::Running)) {
                seenWhileRunning =
                    std::max<int>(seenWhileRunning, static_cast<int>(AllRows().size()));
            }
            return !Ctl().Has(app::flags::Running);
        },
        60000));
    EXPECT_GT(seenWhileRunning, 1);
    EXPECT_TRUE(Action("sbScan")->isEnabled());
    EXPECT_FALSE(Action("miStop")->isEnabled());

    // The counters reach what was stored.
    const int stored = StoredFiles(dir.File("copy"));
    EXPECT_GE(stored, site.PageCount);
    // What stays queued for a Resume is the pages the server did not have.
    const int missing = static_cast<int>(site.Missing.size());
    // The status bar may catch up after the Running flag clears, so this waits for it. Going by
    // the failure message, panel 3 shows processed items and panel 1 shows queued ones.
    ASSERT_TRUE(WaitUntil([&] {
        return window->advStb->PanelText(3).toInt() >= stored &&
               window->advStb->PanelText(1).toInt() == missing;
    })) << window->advStb->PanelText(3).toStdString()
        << " processed, " << window->advStb->PanelText(1).toStdString() << " queued";
    EXPECT_EQ(Ctl().Project.ProcessedCount, window->advStb->PanelText(3).toInt());
    // Either no dialog was shown, or the last one was the completion notice.
    EXPECT_TRUE(gui::TDialogs::Shown().isEmpty() ||
                gui::TDialogs::Shown().back().Text ==
                    QStringLiteral("The process has been completed"));

    const QStringList rows = AllRows();
    EXPECT_EQ(QStringList{QString::fromStdString(server->Origin())}, Hosts());
    EXPECT_TRUE(rows.contains(QString::fromStdString(server->Origin() + "/index.html")));
    // Restart reopens the window. The same project, tree rows and URL list must come back from
    // what was saved.
    Restart();
    EXPECT_EQ(pro, Ctl().Project.ProjectFile);
    EXPECT_EQ(rows, AllRows());
    EXPECT_EQ(QString::fromStdString(server->Origin() + "/index.html"),
              Find<QPlainTextEdit>("richURL")->toPlainText());
}

TEST_F(TCrawlWindow, ClosingDuringACrawlStopsItAndClosesAfterItsLastSave) {
    StartProject(1);
    const std::string pro = Ctl().Project.ProjectFile;
    // ConfirmExit makes closing ask a question. Two Yes answers are queued because the question is
    // asked twice.
    Ctl().Project.SetFlag(core::TParamProObj::ConfirmExit, true);
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(Ctl().Has(app::flags::Running));
    // The question is asked at the close request and again once the run has ended.
    gui::TDialogs::SetNextAnswer(QMessageBox::Yes);
    gui::TDialogs::SetNextAnswer(QMessageBox::Yes);
    window->close();
    // The window is still up right after the close request, because the running crawl must stop
    // first.
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, 30000));
    EXPECT_FALSE(Ctl().Has(app::flags::Running));
    int questions = 0;
    for (const auto& shown : gui::TDialogs::Shown()) {
        questions += shown.Kind == QStringLiteral("question") ? 1 : 0;
    }
    EXPECT_EQ(2, questions);
    // What the run found was saved, and the crawl did not go on to the end.
    core::TListObj map(core::CompanionName(pro, ".wmt"));
    ASSERT_TRUE(map.LoadFromFile(nullptr));
    EXPECT_GE(map.HostCount(), 1);
    // Fewer files than the whole site (pages plus files) shows the crawl was cut short.
    EXPECT_LT(StoredFiles(dir.File("copy")), site.PageCount + site.FileCount);
    // The ".url" companion file holds the URL list as CR LF terminated lines.
    EXPECT_EQ(server->Origin() + "/index.html\r\n",
              ReadFileBytes(core::CompanionName(pro, ".url")));
}

TEST_F(TCrawlWindow, EscapeStopsTheRunAndResumeCompletesTheCopy) {
    StartProject(1);
    QTest::keyClick(window.get(), Qt::Key_F5);
    // Waiting for at least 3 processed items makes sure there is a partial copy before Escape
    // stops the run.
    ASSERT_TRUE(WaitUntil([&] { return Ctl().Project.ProcessedCount >= 3; }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !Ctl().Has(app::flags::Running); }, 30000));
    const int partial = StoredFiles(dir.File("copy"));
    EXPECT_LT(partial, site.PageCount + site.FileCount);
    EXPECT_TRUE(Action("sbResume")->isEnabled());
    // Clears the recorded dialogs so the resumed run starts from an empty record.
    gui::TDialogs::Reset();

    // Resume goes on below the focused node: the user picks the whole site.
    auto* tree = Find<QTreeView>("tvURL");
    // Row 0 at the top level is the host node. Clicking it makes it current, so Resume covers the
    // whole site.
    const QModelIndex host = tree->model()->index(0, 0, QModelIndex());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(host).center());
    ASSERT_EQ(host, tree->currentIndex());
    Trigger("sbResume");
    ASSERT_TRUE(WaitUntil([&] { return !Ctl().Has(app::flags::Running); }, 60000));
    EXPECT_GT(StoredFiles(dir.File("copy")), partial);
    EXPECT_GE(StoredFiles(dir.File("copy")), site.PageCount);
}

// A project whose site map holds 200,000 pages over 40 hosts.
void WriteLargeProject(const std::string& pro) {
    // Writes a project file first, creating its folder, then a site map saved to its ".wmt"
    // companion file.
    core::TParamProObj p;
    p.SetProjectFile(pro);
    fs::create_directories(fs::path(pro).parent_path());
    ASSERT_TRUE(p.Write());
    core::TListObj map(core::CompanionName(pro, ".wmt"));
    for (int i = 0; i < 200000; ++i) {
        map.AddUrl(1, "http://h" + std::to_string(i % 40) + ".example/d" + std::to_string(i % 97) +
                          "/p" + std::to_string(i) + ".html");
    }
    ASSERT_TRUE(map.SaveToFile(map.FileName));
}

TEST_F(TWindowTest, ClosingDuringALargeSiteMapLoadClosesWhenTheLoadHasStopped) {
    const std::string pro = dir.File("big/big.pro");
    WriteLargeProject(pro);
    const std::string before = ReadFileBytes(core::CompanionName(pro, ".wmt"));
    Start();
    bool closed = false;
    QTimer closer;
    // The zero-interval timer fires whenever the event loop runs, including while the load
    // processes events. It closes the window only once, when the load's progress is showing.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!closed && window->advStb->ProgressShown()) {
            closed = true;
            window->close();
        }
    });
    closer.start(0);
    gui::TDialogs::SetNextFileName(QString::fromStdString(pro));
    Trigger("OpenProject1");
    // Trigger returns once the open has finished. `closed` being true proves the close request
    // arrived while the load was under way.
    ASSERT_TRUE(closed);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    closer.stop();
    // A load stopped by closing leaves no site map, and the file on disk stays byte for byte as
    // written.
    EXPECT_FALSE(Ctl().SiteMap);
    EXPECT_EQ(before, ReadFileBytes(core::CompanionName(pro, ".wmt")));
}

TEST_F(TWindowTest, StopDuringALargeSiteMapLoadLeavesAPartTheFileStaysWhole) {
    const std::string pro = dir.File("big/big.pro");
    WriteLargeProject(pro);
    const std::string before = ReadFileBytes(core::CompanionName(pro, ".wmt"));
    Start();

    // Press "stop" as soon as the load shows it.
    bool pressed = false;
    QTimer presser;
    // The same zero-interval polling clicks the status bar's stop button the first time it becomes
    // visible.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        auto* stop = window->findChild<QPushButton*>(QStringLiteral("advStbStop"));
        if (!pressed && stop != nullptr && stop->isVisible()) {
            pressed = true;
            QTest::mouseClick(stop, Qt::LeftButton);
        }
    });
    presser.start(0);
    gui::TDialogs::SetNextFileName(QString::fromStdString(pro));
    Trigger("OpenProject1");
    presser.stop();
    ASSERT_TRUE(pressed);

    // A usable project with part of the map.
    EXPECT_EQ(pro, Ctl().Project.ProjectFile);
    ASSERT_TRUE(Ctl().SiteMap);
    // A partial map has more than just the root node, and fewer nodes than the 200,000 URLs
    // written.
    const int nodes = CountNodes(Ctl().SiteMap->Root);
    EXPECT_GT(nodes, 1);
    EXPECT_LT(nodes, 200000);
    EXPECT_EQ(Ctl().SiteMap->HostCount(), static_cast<int>(Hosts().size()));
    EXPECT_FALSE(window->advStb->ProgressShown());
    EXPECT_EQ(QStringLiteral("Site map partly loaded"), window->advStb->PanelText(6));
    EXPECT_TRUE(Action("sbScan")->isEnabled());
    EXPECT_FALSE(Action("sbStop")->isEnabled());

    // Neither a project switch nor the close writes the part over the whole.
    Trigger("mmNew");
    EXPECT_EQ(before, ReadFileBytes(core::CompanionName(pro, ".wmt")));
    // Reopens the project from the reopen menu; the assertion below checks that the entry chosen
    // is this project.
    window->ReopenMenu->actions()[1]->trigger();
    ASSERT_EQ(pro, Ctl().Project.ProjectFile);
    EXPECT_EQ(200000, [&] {
        int files = 0;
        std::function<void(const core::tNodeObj&)> walk = [&](const core::tNodeObj& n) {
            // Counts childless nodes with Depth above 1. The full reload must give one per URL
            // written, 200,000 in all.
            files += n.ChildCount() == 0 && n.Depth > 1 ? 1 : 0;
            for (int i = 0; i < n.ChildCount(); ++i) {
                walk(*n.Child(i));
            }
        };
        walk(Ctl().SiteMap->Root);
        return files;
    }());
    // Closing must also leave the ".wmt" file unchanged.
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(before, ReadFileBytes(core::CompanionName(pro, ".wmt")));
}

}  // namespace
}  // namespace testsupport
