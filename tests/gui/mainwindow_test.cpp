/*
 * Drives the real main window through the TWindowTest fixture: Start builds it, Trigger fires an
 * action by object name, Find fetches a widget, and Ctl() exposes the controller's project state.
 * Every file or yes/no dialog is answered in advance through gui::TDialogs, whose Shown() log is
 * then read to check what was asked. Projects and a saved reopen.ini are written to disk before
 * Start, so the window opens the newest listed project. Restart and ReadProject check what a close
 * or a switch of projects wrote back.
 */
#include "gui/mainwindow.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/project.h"
#include "app/reopen.h"
#include "core/params.h"
#include "core/projectfile.h"
#include "core/sitemap/sitemap.h"
#include "gui/statusbar.h"

#include "window_fixture.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// A saved project with its start list, as another session left it.
void WriteProject(const std::string& file, int layout = 1) {
    // Writes a project file and its companion .url start list as a previous session would have.
    // ASSERT_TRUE in a void helper only returns from the helper, so the calling test goes on after
    // a failed write.
    core::TParamProObj p;
    p.SetProjectFile(file);
    p.LayoutPreset = layout;
    // The project's folder is made first because test paths such as p3/p.pro point into folders
    // that do not exist yet.
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_TRUE(p.Write());
    // CompanionName swaps the extension (saved/site.pro gives saved/site.url, as the Save As test
    // shows); the list holds one CRLF-terminated address.
    WriteFileBytes(core::CompanionName(file, ".url"), "http://127.0.0.1/\r\n");
}

// Reads a stored project straight from disk, apart from the window, so a test sees what was
// persisted rather than what is on screen; the result of Read is not checked.
core::TParamProObj ReadProject(const std::string& file) {
    core::TParamProObj p;
    p.Read(file, 45000);
    return p;
}

using TWindow = TWindowTest;

// With no reopen.ini in the settings folder, the start creates noname01.pro under the work
// folder's Data directory and fills in the default start address.
TEST_F(TWindow, FirstStartWithoutReopenListOpensANewProjectInTheWorkFolder) {
    Start();
    const std::string pro = Work("Data/noname01.pro");
    EXPECT_EQ(pro, Ctl().Project.ProjectFile);
    EXPECT_TRUE(fs::exists(pro));  // a new project is written at once
    EXPECT_EQ(QStringLiteral("https://www.debian.org/"),
              Find<QPlainTextEdit>("richURL")->toPlainText());
    EXPECT_TRUE(Find<QWidget>("pnlData")->isVisible());
    EXPECT_TRUE(Ctl().Has(app::flags::SiteMapReady));
    // The open project is entry 0 of the Reopen menu, and disabled.
    const QList<QAction*> entries = window->ReopenMenu->actions();
    // The "&" before the digit makes it the entry's keyboard accelerator in the Qt menu.
    ASSERT_EQ(1, entries.size());
    EXPECT_EQ(QStringLiteral("&0. ") + QString::fromStdString(pro), entries[0]->text());
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_TRUE(Action("sbScan")->isEnabled());
    EXPECT_FALSE(Action("sbStop")->isEnabled());
    EXPECT_FALSE(Action("miStop")->isEnabled());

    // Nothing of the user's lands beside the program.
    EXPECT_TRUE(CloseWindow());
    EXPECT_TRUE(fs::exists(Settings("default.txt")));
    // Exact bytes: a section line, the entry count, then each index with a space after "=", all
    // CRLF-terminated.
    EXPECT_EQ("[REOPEN]\r\nCOUNT=1\r\n0= " + pro + "\r\n", ReadFileBytes(Settings("reopen.ini")));
    EXPECT_FALSE(fs::exists(core::ExecutableFolder() + "reopen.ini"));

    // A second new project takes the next free number.
    window.reset();
    Start();
    EXPECT_EQ(pro, Ctl().Project.ProjectFile);
    // noname01.pro already exists on disk, so the next new project is numbered 02.
    Trigger("mmNew");
    EXPECT_EQ(Work("Data/noname02.pro"), Ctl().Project.ProjectFile);
}

TEST_F(TWindow, ReopenListKeepsTheNewestFirstAndTenAtMost) {
    app::TReopenList list;
    // Counting down adds p9 first and p0 last, so p0 is the newest entry and the one Start opens.
    for (int i = 9; i >= 0; --i) {
        const std::string file = dir.File("p" + std::to_string(i) + "/p.pro");
        WriteProject(file);
        list.Add(file);
    }
    fs::create_directories(dir.File("settings"));
    ASSERT_TRUE(list.Save(Settings("reopen.ini")));
    Start();
    EXPECT_EQ(dir.File("p0/p.pro"), Ctl().Project.ProjectFile);

    // A listed project moves up; the entries are renumbered.
    window->ReopenMenu->actions()[4]->trigger();
    EXPECT_EQ(dir.File("p4/p.pro"), Ctl().Project.ProjectFile);
    EXPECT_EQ(QStringLiteral("&1. ") + QString::fromStdString(dir.File("p0/p.pro")),
              window->ReopenMenu->actions()[1]->text());

    // An eleventh project pushes the oldest out.
    const std::string eleventh = dir.File("eleven/e.pro");
    WriteProject(eleventh);
    gui::TDialogs::SetNextFileName(QString::fromStdString(eleventh));
    Trigger("OpenProject1");
    EXPECT_EQ(eleventh, Ctl().Project.ProjectFile);
    ASSERT_EQ(10u, window->ReopenList().Entries().size());
    EXPECT_EQ(dir.File("p8/p.pro"), window->ReopenList().Entries().back());

    // The order survives a restart: the eleventh project opens and p4 is still second.
    Restart();
    EXPECT_EQ(eleventh, Ctl().Project.ProjectFile);
    EXPECT_EQ(dir.File("p4/p.pro"), window->ReopenList().Entries()[1]);

    // A cancelled open dialog changes nothing.
    gui::TDialogs::SetNextFileName(QString());
    Trigger("sbOpen");
    EXPECT_EQ(eleventh, Ctl().Project.ProjectFile);
}

TEST_F(TWindow, SaveAsAppendsTheExtensionAndMovesANewProject) {
    Start();
    const std::string old = Ctl().Project.ProjectFile;
    // Its own name without the extension is still the open project: a plain save that
    // leaves every file of the untitled project where it is.
    Ctl().SiteMap->AddUrl(0, "http://127.0.0.1:1/kept.html");
    ASSERT_TRUE(Ctl().SiteMap->SaveToFile(Ctl().SiteMap->FileName));
    // Cutting the four characters ".pro" and letting Save As add the extension again gives the
    // open project's own name.
    gui::TDialogs::SetNextFileName(QString::fromStdString(old.substr(0, old.size() - 4)));
    Trigger("SaveAs1");
    EXPECT_EQ(old, Ctl().Project.ProjectFile);
    for (const char* ext : {".url", ".wmt"}) {
        EXPECT_TRUE(fs::exists(core::CompanionName(old, ext))) << ext;
    }
    // Two lines in the start list are written to the .url file as CRLF lines.
    Find<QPlainTextEdit>("richURL")->setPlainText(QStringLiteral("http://127.0.0.1:1/a\nb"));
    // No extension is given, so ".pro" is appended and the project moves into a new folder named
    // saved.
    gui::TDialogs::SetNextFileName(QString::fromStdString(dir.File("saved/site")));
    Trigger("SaveAs1");
    const std::string pro = dir.File("saved/site.pro");
    EXPECT_EQ(pro, Ctl().Project.ProjectFile);
    EXPECT_TRUE(fs::exists(pro));
    EXPECT_EQ("http://127.0.0.1:1/a\r\nb\r\n", ReadFileBytes(dir.File("saved/site.url")));
    EXPECT_TRUE(fs::exists(dir.File("saved/site.wmt")));
    // The untitled project it was is gone, from the disk and from the list.
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(core::CompanionName(old, ".url")));
    EXPECT_EQ(std::vector<std::string>{pro}, window->ReopenList().Entries());
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("site.pro")));

    // The moved project is saved at its close like any other.
    Find<QPlainTextEdit>("richURL")->setPlainText(QStringLiteral("http://127.0.0.1:1/c"));
    Restart();
    EXPECT_EQ(pro, Ctl().Project.ProjectFile);
    EXPECT_EQ(QStringLiteral("http://127.0.0.1:1/c"),
              Find<QPlainTextEdit>("richURL")->toPlainText());

    // Save As to its own name is a plain save.
    gui::TDialogs::SetNextFileName(QString::fromStdString(pro));
    Trigger("sbSaveAs");
    EXPECT_EQ(pro, Ctl().Project.ProjectFile);
    EXPECT_TRUE(fs::exists(pro));
}

TEST_F(TWindow, DeleteAsksFirstThenOpensTheNextProjectOrANewOne) {
    struct Case {
        const char* name;
        bool other;
    };
    for (const Case c : {Case{"with another entry", true}, Case{"alone", false}}) {
        SCOPED_TRACE(c.name);
        // The settings and work folders are wiped so each case starts from its own reopen.ini
        // alone.
        fs::remove_all(dir.File("settings"));
        fs::remove_all(dir.File("work"));
        const std::string doomed = dir.File("doomed/d.pro");
        const std::string other = dir.File("other/o.pro");
        WriteProject(doomed);
        WriteProject(other);
        app::TReopenList list;
        if (c.other) {
            list.Add(other);
        }
        // doomed is added last, so it is the newest entry and the one Start opens.
        list.Add(doomed);
        fs::create_directories(dir.File("settings"));
        ASSERT_TRUE(list.Save(Settings("reopen.ini")));
        Start();
        ASSERT_EQ(doomed, Ctl().Project.ProjectFile);

        // A No to the question must leave the project open and its file on disk.
        gui::TDialogs::SetNextAnswer(QMessageBox::No);
        Trigger("sbDelete");
        EXPECT_EQ(doomed, Ctl().Project.ProjectFile);
        EXPECT_TRUE(fs::exists(doomed));

        // Every file of the project goes, the site map's journal and the link record too:
        // left behind, they would come back into the next project of that name.
        for (const std::string& file : app::ProjectFiles(doomed)) {
            if (!fs::exists(file)) {
                WriteFileBytes(file, "");
            }
        }
        gui::TDialogs::SetNextAnswer(QMessageBox::Yes);
        Trigger("Delete1");
        ASSERT_FALSE(gui::TDialogs::Shown().isEmpty());
        EXPECT_EQ(QStringLiteral("Delete Project"), gui::TDialogs::Shown().back().Caption);
        for (const std::string& file : app::ProjectFiles(doomed)) {
            EXPECT_FALSE(fs::exists(file)) << file;
        }
        // With another entry, that project opens next; alone, a new untitled project is made in
        // the work folder.
        EXPECT_EQ(c.other ? other : Work("Data/noname01.pro"), Ctl().Project.ProjectFile);
        for (const std::string& entry : window->ReopenList().Entries()) {
            EXPECT_NE(doomed, entry);
        }
        EXPECT_TRUE(CloseWindow());
        window.reset();
        // The deleted project is not written back at the close.
        EXPECT_FALSE(fs::exists(doomed));
        // The dialog state is reset between cases, because each case reads the newest entry of
        // Shown().
        gui::TDialogs::Reset();
    }
}

TEST_F(TWindow, AProjectWhoseFolderCannotBeMadeLeavesTheOpenOne) {
    Start();
    const std::string open = Ctl().Project.ProjectFile;
    // A file where the folder would have to be.
    WriteFileBytes(dir.File("blocker"), "x");
    gui::TDialogs::SetNextFileName(QString::fromStdString(dir.File("blocker/sub/p.pro")));
    Trigger("OpenProject1");
    EXPECT_EQ(open, Ctl().Project.ProjectFile);
    // The error box is waited for rather than checked at once, since it may appear after Trigger
    // has returned.
    ASSERT_TRUE(WaitUntil([] {
        return !gui::TDialogs::Shown().isEmpty() &&
               gui::TDialogs::Shown().back().Kind == QStringLiteral("error");
    }));
    EXPECT_TRUE(gui::TDialogs::Shown().back().Text.startsWith(
        QStringLiteral("-Directory does not exist : ")));
    EXPECT_EQ(QStringLiteral("Attention"), gui::TDialogs::Shown().back().Caption);
    EXPECT_TRUE(Action("sbScan")->isEnabled());
    // A failed open adds nothing to the reopen list.
    EXPECT_EQ(1u, window->ReopenList().Entries().size());
}

TEST_F(TWindow, LocateSelectsTheDeepestNodeOnTheUrlAndShowsIt) {
    const std::string pro = dir.File("many/m.pro");
    WriteProject(pro);
    {
        // This overwrites the companion site map with 400 pages under one folder, enough rows that
        // a located one can lie off screen.
        core::TListObj map(core::CompanionName(pro, ".wmt"));
        for (int i = 0; i < 400; ++i) {
            map.AddUrl(1, "http://h.example/d/p" + std::to_string(1000 + i) + ".html");
        }
        ASSERT_TRUE(map.SaveToFile(map.FileName));
    }
    app::TReopenList list;
    list.Add(pro);
    fs::create_directories(dir.File("settings"));
    ASSERT_TRUE(list.Save(Settings("reopen.ini")));
    Start();
    // A load that ended leaves nothing of its progress in the status bar.
    EXPECT_FALSE(window->advStb->ProgressShown());
    EXPECT_EQ(QString(), window->advStb->PanelText(6));
    // The window is activated so the focus check below can find the tree focused.
    window->activateWindow();
    auto* tree = Find<QTreeView>("tvURL");
    struct Case {
        const char* url;
        const char* row;  // the name of the row that ends selected
    };
    const Case cases[] = {
        {"http://h.example/d/p1350.html", "p1350.html"},
        {"http://h.example/d/p1350.html?x=1", "d"},  // another name: the deepest match
        {"http://h.example/d/missing.html", "d"},
        {"http://h.example/d/p1003.html", "p1003.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_NE(nullptr, Ctl().LocateUrl(c.url));
        const QModelIndex current = tree->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(QString::fromLatin1(c.row), current.data().toString());
        EXPECT_TRUE(tree->selectionModel()->isSelected(current));
        EXPECT_EQ(1, tree->selectionModel()->selectedRows().size());
        // The selected row lies inside the viewport, so the tree scrolled to it among the 400
        // rows.
        EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(current)));
        EXPECT_EQ(tree, QApplication::focusWidget());
    }
    // A host the map does not hold changes nothing.
    EXPECT_EQ(nullptr, Ctl().LocateUrl("http://other.example/d/p1350.html"));
    EXPECT_EQ(QStringLiteral("p1003.html"), tree->currentIndex().data().toString());
}

TEST_F(TWindow, ToolbarEditsClampWhatIsTypedAndChangeTheProject) {
    Start();
    struct Case {
        const char* edit;
        const char* typed;
        const char* shown;
    };
    // Keys go in one at a time: "1000" reaches 999 at its fourth digit, letters are refused and
    // the old text stays, "0" rises to 1, and 40000 falls to 32767.
    const Case cases[] = {
        {"elink", "1000", "999"},       {"elink", "7", "7"},
        {"elink", "abc", "7"},          {"elink", "0", "1"},
        {"eTimeOut", "40000", "32767"}, {"eTimeOut", "x", "32767"},
        {"eTimeOut", "30", "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
        auto* edit = Find<QLineEdit>(c.edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(QString::fromLatin1(c.shown), edit->text());
    }
    // The last elink case left 1 and the last eTimeOut case left 30, and both reach the project.
    EXPECT_EQ(1, Ctl().Project.Connections);
    EXPECT_EQ(30, Ctl().Project.TimeoutSeconds);
    // The controller's own copy must follow the edit too, not only the project.
    EXPECT_EQ(30, Ctl().TimeOutSeconds);  // what a running crawl's time-out tick reads

    // Letters typed after a number leave the number.
    auto* elink = Find<QLineEdit>("elink");
    elink->selectAll();
    QTest::keyClicks(elink, QStringLiteral("12"));
    // A letter after digits is refused, so "12" stays and becomes the project's value.
    QTest::keyClicks(elink, QStringLiteral("q"));
    EXPECT_EQ(QStringLiteral("12"), elink->text());
    EXPECT_EQ(12, Ctl().Project.Connections);
    // The arrows step within the range.
    auto* up = Find<gui::TUpDown>("udLink")->findChild<QToolButton*>(QStringLiteral("up"));
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(13, Ctl().Project.Connections);

    // The values are the project's: they come back with it.
    Restart();
    EXPECT_EQ(QStringLiteral("13"), Find<QLineEdit>("elink")->text());
    EXPECT_EQ(QStringLiteral("30"), Find<QLineEdit>("eTimeOut")->text());
}

TEST_F(TWindow, LayoutsShowTheirPanelsAndKeepTheStoredSizes) {
    Start();
    const std::string pro = Ctl().Project.ProjectFile;
    // Sizes the user set in layout 1 (wider than the start list's toolbar needs).
    auto* splitter4 = Find<QSplitter>("Splitter4");
    auto* splitter5 = Find<QSplitter>("Splitter5");
    // Splitter4 splits the width and Splitter5 the height; later checks read them back as
    // LeftPanelWidth and UrlListHeight.
    splitter4->setSizes({420, splitter4->width() - 420});
    splitter5->setSizes({120, splitter5->height() - 120});
    // The index is the preset number minus one: buttons[0] chooses layout 1, buttons[7] layout 8.
    const char* const buttons[] = {"ExplorerButton15", "ExplorerButton14", "ExplorerButton1",
                                   "ExplorerButton6",  "ExplorerButton13", "ExplorerButton16",
                                   "ExplorerButton12", "ExplorerButton17"};
    int width = 0;
    int height = 0;
    for (int preset = 1; preset <= 8; ++preset) {
        SCOPED_TRACE("layout " + std::to_string(preset));
        Trigger(buttons[preset - 1]);
        EXPECT_EQ(preset, Ctl().Project.LayoutPreset);
        // Only layouts 1, 4 and 8 show the bottom list, and its menu mark follows.
        const bool bottom = preset == 1 || preset == 4 || preset == 8;
        EXPECT_EQ(bottom, Find<QTableView>("lvState")->isVisible());
        EXPECT_EQ(preset != 2 && preset != 3, Find<QWidget>("pnlLeft")->isVisible());
        EXPECT_EQ(preset != 4 && preset != 8, Find<QWidget>("pnlRight")->isVisible());
        EXPECT_EQ(preset != 2 && preset != 3 && preset != 4, Find<QWidget>("tvURL")->isVisible());
        EXPECT_EQ(preset != 5 && preset != 2 && preset != 3, Find<QWidget>("richURL")->isVisible());
        EXPECT_EQ(bottom, Action("BottomPanel1")->isChecked());

        // Switching projects stores the layout; reopening shows it again.
        Trigger("mmNew");
        ASSERT_NE(pro, Ctl().Project.ProjectFile);
        window->ReopenMenu->actions()[1]->trigger();
        ASSERT_EQ(pro, Ctl().Project.ProjectFile);
        EXPECT_EQ(preset, Ctl().Project.LayoutPreset);
        EXPECT_EQ(bottom, Find<QTableView>("lvState")->isVisible());
        const core::TParamProObj saved = ReadProject(pro);
        // The sizes are taken once in layout 1, within 2 pixels of what was set; each later layout
        // must leave them stored unchanged.
        if (preset == 1) {
            width = saved.LeftPanelWidth;
            height = saved.UrlListHeight;
            EXPECT_NEAR(420, width, 2);
            EXPECT_NEAR(120, height, 2);
        }
        // Layout 4 stretches the start list over the whole area: its sizes are not the user's.
        EXPECT_EQ(width, saved.LeftPanelWidth);
        EXPECT_EQ(height, saved.UrlListHeight);
    }
    // Back in layout 1 the panels have their sizes again.
    Trigger("ExplorerButton15");
    // Returning to layout 1 restores the stored sizes on screen.
    EXPECT_NEAR(420, Find<QWidget>("pnlLeft")->width(), 2);
    EXPECT_NEAR(120, Find<QWidget>("richURL")->height(), 2);
}

TEST_F(TWindow, ViewMenuTogglesPanelsAndTheMarksAreStored) {
    Start();
    Trigger("ExplorerButton15");
    auto* middle = Find<QWidget>("Middlepanel2");
    ASSERT_TRUE(middle->isVisible());
    Trigger("MiddlePanel1");
    EXPECT_FALSE(middle->isVisible());
    Trigger("BottomPanel1");
    EXPECT_FALSE(Find<QWidget>("lvState")->isVisible());
    ASSERT_TRUE(Action("Toolbar1")->isChecked());
    Trigger("Toolbar1");
    // isHidden is checked, not isVisible, because Qt's isHidden is true only for a widget hidden
    // itself, not one hidden through a parent.
    EXPECT_TRUE(Find<QWidget>("pnlOn")->isHidden());
    EXPECT_TRUE(Find<QWidget>("pnlOff")->isHidden());
    Trigger("StatusBar1");
    EXPECT_TRUE(Find<QWidget>("StatusBar2")->isHidden());
    const std::string pro = Ctl().Project.ProjectFile;
    Restart();
    const core::TParamProObj saved = ReadProject(pro);
    // The view menu marks are stored as bits of ViewMenuMask, tested with MaskHas.
    EXPECT_FALSE(app::MaskHas(saved.ViewMenuMask, app::viewmenu::MiddlePanel));
    EXPECT_FALSE(app::MaskHas(saved.ViewMenuMask, app::viewmenu::BrowserToolbar));
    // Layout 1 shows the bottom list and both browser bars whatever the marks said; the
    // middle panel keeps its mark.
    EXPECT_FALSE(Find<QWidget>("Middlepanel2")->isVisible());
    EXPECT_TRUE(Find<QWidget>("lvState")->isVisible());
}

TEST_F(TWindow, HelpSupportAndAboutGoThroughTheOpener) {
    Start();
    Trigger("Help2");
    // The opener records each URL instead of starting a browser, so exactly one entry means one
    // open.
    ASSERT_EQ(1, gui::TOpener::Opened().size());
    const QUrl guide = gui::TOpener::Opened().back();
    EXPECT_TRUE(guide.isLocalFile());
    EXPECT_TRUE(guide.toLocalFile().endsWith(QStringLiteral("guide/index.html")));
    EXPECT_TRUE(fs::exists(guide.toLocalFile().toStdString()));

    // Support opens the guide's own section on trouble, which the guide has.
    Trigger("Support1");
    const QUrl support = gui::TOpener::Opened().back();
    EXPECT_EQ(guide.toLocalFile(), support.toLocalFile());
    EXPECT_EQ(QStringLiteral("support"), support.fragment());
    EXPECT_NE(std::string::npos,
              ReadFileBytes(guide.toLocalFile().toStdString()).find("id=\"support\""));

    // A browser that cannot be started is said so.
    gui::TOpener::SetHandler([](const QUrl&) { return false; });
    Trigger("Aboutprogram1");
    // The default handler comes back before any ASSERT, so a failure here cannot leave later
    // triggers failing.
    gui::TOpener::SetHandler(nullptr);
    ASSERT_FALSE(gui::TDialogs::Shown().isEmpty());
    EXPECT_EQ(QStringLiteral("No Internet connection.."), gui::TDialogs::Shown().back().Text);

    QString aboutText;
    // The About box is modal and blocks inside Trigger, so a zero-time timer runs in its event
    // loop, collects every label's text and accepts the box to let Trigger return.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(nullptr, box);
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            aboutText += label->text() + QLatin1Char('\n');
        }
        static_cast<QDialog*>(box)->accept();
    });
    Trigger("About1");
    EXPECT_TRUE(aboutText.contains(QStringLiteral("Brannock")));
    EXPECT_TRUE(aboutText.contains(QStringLiteral("Version ")));
    EXPECT_TRUE(aboutText.contains(QStringLiteral("guide/index.html")));
}

// With no answer queued, Question returns No and SaveFileName returns an empty name instead of
// waiting, and each reports to the fail handler.
TEST_F(TWindow, AQuestionNobodyAnsweredFailsInsteadOfBlocking) {
    QString failure;
    gui::TDialogs::SetFailHandler([&](const QString& what) { failure = what; });
    EXPECT_EQ(QMessageBox::No, gui::TDialogs::Question(nullptr, QStringLiteral("Attention"),
                                                       QStringLiteral("Sure?"), QMessageBox::Yes));
    EXPECT_TRUE(gui::TDialogs::SaveFileName(nullptr, QStringLiteral("Save"), QString(), QString(),
                                            QString())
                    .isEmpty());
    // The handler main installs is restored, so later unanswered dialogs fail their test again.
    gui::TDialogs::SetFailHandler(
        [](const QString& what) { ADD_FAILURE() << "left unanswered: " << what.toStdString(); });
    EXPECT_TRUE(failure.contains(QStringLiteral("Save")));
}

TEST_F(TWindow, ConfirmExitAsksAndNoKeepsTheWindow) {
    Start();
    // With ConfirmExit set, a close must ask first; No refuses the close and Yes lets it through.
    Ctl().Project.SetFlag(core::TParamProObj::ConfirmExit, true);
    gui::TDialogs::SetNextAnswer(QMessageBox::No);
    EXPECT_FALSE(CloseWindow());
    EXPECT_EQ(QStringLiteral("Do you want to quit the program?"),
              gui::TDialogs::Shown().back().Text);
    gui::TDialogs::SetNextAnswer(QMessageBox::Yes);
    EXPECT_TRUE(CloseWindow());
}

TEST_F(TWindow, ExitButtonStaysRightOfTheConnections) {
    Start();
    auto* exit = Find<QToolButton>("ExplorerButton5");
    auto* cb = Find<QWidget>("cbURL");
    // At each width, the exit button's left edge stays at least 5 pixels right of cbURL's right
    // edge; at 1400 it also ends within 20 pixels of the window's edge.
    for (const int width : {1400, 700, 300}) {
        SCOPED_TRACE(width);
        window->resize(width, 600);
        // The short wait lets the layout settle after the resize before positions are read.
        QTest::qWait(20);
        const int connectionsRight = cb->mapTo(window.get(), QPoint(cb->width(), 0)).x();
        const int exitLeft = exit->mapTo(window.get(), QPoint(0, 0)).x();
        EXPECT_GE(exitLeft, connectionsRight + 5);
        if (width == 1400) {
            // At the right end of the page when there is room.
            EXPECT_GE(exitLeft + exit->width(), window->width() - 20);
        }
    }
}

TEST_F(TWindow, StatusCountersShowTheLastValuesOfABurst) {
    Start();
    gui::TStatusBar& bar = *window->advStb;
    // Waiting two update periods lets the next call count as the start of a burst.
    QTest::qWait(2 * gui::TStatusBar::kCountersMs);
    // The first value of a burst shows at once, the last one shortly after; none is lost.
    bar.SetCounters(5, 1, 2048);
    EXPECT_EQ(QStringLiteral("5"), bar.PanelText(1));
    EXPECT_EQ(QStringLiteral("2.0"), bar.PanelText(5));
    for (int i = 2; i <= 1000; ++i) {
        bar.SetCounters(1000 - i, i, 1024 * i);
    }
    // Right after the loop, panel 3 still shows the burst's first second argument, 1.
    EXPECT_EQ(QStringLiteral("1"), bar.PanelText(3));
    // The last call was SetCounters(0, 1000, 1024000), so panel 3 becomes "1000" and panel 5 shows
    // 1024000/1024 as "1000.0".
    ASSERT_TRUE(WaitUntil([&] { return bar.PanelText(3) == QStringLiteral("1000"); }, 1000));
    // Zero is an empty panel.
    EXPECT_EQ(QString(), bar.PanelText(1));
    EXPECT_EQ(QStringLiteral("1000.0"), bar.PanelText(5));
}

TEST_F(TWindow, WaitBoxComesAndGoes) {
    Start();
    // The wait box is a child named Twait, shown at a fixed 230 by 59.
    window->ShowWait(true);
    auto* box = window->findChild<QWidget*>(QStringLiteral("Twait"));
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(QSize(230, 59), box->size());
    window->ShowWait(false);
    // Hiding removes the box altogether and leaves no override cursor.
    EXPECT_EQ(nullptr, window->findChild<QWidget*>(QStringLiteral("Twait")));
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

}  // namespace
}  // namespace testsupport
