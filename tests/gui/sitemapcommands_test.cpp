// The site-map and start-list commands driven through the window: keys, menus, the small
// dialogs and pre-answered file dialogs, and one redownload against a site served by nginx.

#include "gui/sitemapcommands.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "app/sitemaptools.h"
#include "core/projectfile.h"
#include "core/sitemap/sitemap.h"
#include "core/text.h"
#include "gui/smalldialogs.h"

#include "on_dialog.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "window_fixture.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using N = core::tNodeObj;

// Returns the file's bytes as core::ReadFileBytes leaves them; its result is not checked, so
// comparisons rest on the returned text alone.
std::string ReadBytes(const std::string& file) {
    std::string bytes;
    core::ReadFileBytes(file, bytes);
    return bytes;
}

// Counts entries of this one folder, not its subfolders, whose name contains ".tmp" anywhere; it
// checks that a save leaves no temporary file behind.
int TemporaryFiles(const std::string& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().string().find(".tmp") != std::string::npos ? 1 : 0;
    }
    return count;
}

class TSiteMapWindow : public TWindowTest {
protected:
    // The window on a new project whose site map holds `urls` (level 1 each).
    void StartWith(std::initializer_list<const char*> urls) {
        // Each URL goes into the site map at level 1; SiteMapChanged and SyncNow then build the
        // tree's rows at once, so IndexOf finds them straight away.
        Start();
        for (const char* url : urls) {
            Ctl().SiteMap->AddUrl(1, url);
        }
        window->TreeModel().SiteMapChanged();
        window->TreeModel().SyncNow();
        tree = window->tvURL;
        // The tree gets the focus so keys and commands act on the site map and not on the start
        // list.
        tree->setFocus();
    }
    // Returns nullptr when the URL is not in the map, which tests use to check that a node was
    // removed.
    core::tNodeObj* Node(const char* url) { return Ctl().SiteMap->Root.Find(url, false); }
    QModelIndex IndexOf(const char* url) { return window->TreeModel().IndexOf(Node(url)); }
    void Focus(const char* url) {
        // ClearAndSelect with Rows makes the node both the current row and the only selected one,
        // as a plain click does.
        tree->selectionModel()->setCurrentIndex(
            IndexOf(url), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    std::string FocusedUrl() {
        const core::tNodeObj* node = window->TreeModel().NodeAt(tree->currentIndex());
        return node == nullptr ? std::string() : node->Url();
    }
    // Answers the next "Search Item" dialog with `text` typed and Enter.
    void AnswerSearch(const QString& text) {
        // Must be set up before the trigger that opens the dialog; Return in the text field
        // accepts it with the typed text.
        OnDialog<gui::T_FIQ>([text](gui::T_FIQ& d) {
            EXPECT_EQ(QStringLiteral("Search Item"), d.windowTitle());
            d.eItem->setText(text);
            QTest::keyClick(d.eItem, Qt::Key_Return);
        });
    }
    QStringList Infos() {
        QStringList texts;
        for (const auto& shown : gui::TDialogs::Shown()) {
            // Only information messages count, so questions or errors recorded by TDialogs are
            // left out.
            if (shown.Kind == QLatin1String("information")) {
                texts << shown.Text;
            }
        }
        return texts;
    }
    // Opens the tree's context menu as a right click does, and closes it again.
    QString DetailsLine() {
        QMenu* menu = window->SiteCommands().pmGoTo;
        menu->popup(QPoint(10, 10));
        // The details line is read while the menu is open, as after a right click on the current
        // node.
        const QString text = Action("miLvl")->text();
        menu->hide();
        return text;
    }

    // Set by StartWith; null until a test calls it.
    QTreeView* tree = nullptr;
};

TEST_F(TSiteMapWindow, SearchAndFindNextWalkWithoutWrappingAround) {
    // Starts on an empty map: searching it must show nothing and leave Find next off.
    StartWith({});
    Trigger("sbSearch");
    QApplication::processEvents();
    EXPECT_TRUE(gui::TDialogs::Shown().isEmpty()) << "an empty map shows no dialog or message";
    EXPECT_FALSE(Action("sbNext")->isEnabled());

    for (const char* url : {"http://a.org/index.html", "http://a.org/docs/Index.htm",
                            "http://a.org/docs/other.html", "http://a.org/index-notes/x.html"}) {
        Ctl().SiteMap->AddUrl(1, url);
    }
    window->TreeModel().SiteMapChanged();
    // The two matches of "index.htm" in the walk's order.
    std::vector<std::string> matches;
    // Matches are found by walking the map with lower-cased names: "index.html" and "Index.htm"
    // match, while "x.html" under "index-notes" does not, since only the node's own name is
    // checked.
    core::TSiteWalk walk(*Ctl().SiteMap);
    for (walk.First(); !walk.EndOfWalk; walk.Next()) {
        if (core::LowerCase(walk.Current->Name()).find("index.htm") != std::string::npos) {
            matches.push_back(walk.Current->Url());
        }
    }
    ASSERT_EQ(2u, matches.size());
    // The flag is set before the search; the search is expected to clear it again.
    Ctl().Project.SetFlag(core::TParamProObj::ExpandToNode, true);
    // A leading space and capitals still find the first match, so the typed text is trimmed and
    // compared without case.
    AnswerSearch(QStringLiteral(" INDEX.HTM"));
    Trigger("sbSearch");
    EXPECT_EQ(matches[0], FocusedUrl());
    EXPECT_EQ(tree, window->focusWidget());
    EXPECT_FALSE(Ctl().Project.HasFlag(core::TParamProObj::ExpandToNode));
    ASSERT_TRUE(Action("sbNext")->isEnabled());
    EXPECT_EQ(QKeySequence(Qt::Key_F3), Action("sbNext")->shortcut());

    Trigger("sbNext");
    EXPECT_EQ(matches[1], FocusedUrl());
    EXPECT_TRUE(tree->isExpanded(tree->currentIndex().parent()));
    // There is no third match, so Find next shows "Not found" and leaves the focus on the last
    // match instead of wrapping to the first.
    Trigger("sbNext");
    EXPECT_TRUE(WaitUntil([&] { return !Infos().isEmpty(); }));
    EXPECT_EQ(QStringList{QStringLiteral("Not found")}, Infos());
    EXPECT_EQ(matches[1], FocusedUrl()) << "the focus stays";

    // Moving in the tree keeps Find next, which starts from the new place.
    Focus("http://a.org/");
    ASSERT_TRUE(Action("sbNext")->isEnabled());
    Trigger("sbNext");
    EXPECT_EQ(matches[0], FocusedUrl());
}

TEST_F(TSiteMapWindow, DeleteKeyRemovesTheSelectedNodesOrTheFocusedOne) {
    StartWith({"http://a.org/one.html", "http://a.org/two.html", "http://a.org/three.html",
               "http://a.org/keep.html", "http://b.org/x.html"});
    tree->expandAll();
    Focus("http://a.org/one.html");
    // one.html is focused and selected, and two.html and the b.org host are added to the
    // selection, so Delete acts on all three.
    for (const char* url : {"http://a.org/two.html", "http://b.org/"}) {
        tree->selectionModel()->select(IndexOf(url),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QTest::keyClick(tree, Qt::Key_Delete);
    // The host's removal takes its page with it; what remains is a.org with keep.html and
    // three.html, listed in sorted order.
    EXPECT_EQ((QStringList{QStringLiteral("http://a.org"), QStringLiteral("http://a.org/keep.html"),
                           QStringLiteral("http://a.org/three.html")}),
              AllRows());

    // With only the focused node selected, Delete removes that node and leaves its sibling.
    Focus("http://a.org/three.html");
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(nullptr, Node("http://a.org/three.html"));
    EXPECT_NE(nullptr, Node("http://a.org/keep.html"));
}

TEST_F(TSiteMapWindow, DeleteAllLinksAsksAndAnEmptyMapIsSaved) {
    StartWith({"http://a.org/one.html"});
    const std::string wmt = core::CompanionName(Ctl().Project.ProjectFile, ".wmt");
    // The first question is answered No, so the map keeps its one host; the Yes answer then
    // empties it.
    gui::TDialogs::SetNextAnswer(QMessageBox::No);
    Trigger("miDeleteAllLinks");
    EXPECT_EQ(1, Ctl().SiteMap->HostCount());
    gui::TDialogs::SetNextAnswer(QMessageBox::Yes);
    Trigger("miDeleteAllLinks");
    EXPECT_EQ(0, Ctl().SiteMap->HostCount());
    EXPECT_TRUE(AllRows().isEmpty());
    int questions = 0;
    for (const auto& shown : gui::TDialogs::Shown()) {
        questions += shown.Kind == QLatin1String("question") ? 1 : 0;
    }
    EXPECT_EQ(2, questions);
    ASSERT_TRUE(CloseWindow());
    // After closing, the project's .wmt companion file exists with zero bytes, so an empty map is
    // saved rather than skipped.
    EXPECT_EQ("", ReadBytes(wmt));
}

TEST_F(TSiteMapWindow, ContextMenuShowsTheNodesDetailsAndWhyItWasNotFetched) {
    StartWith({"http://a.org/docs/page1.html", "http://a.org/private/p.html"});
    N* page = Node("http://a.org/docs/page1.html");
    page->Level = 2;
    page->State = N::Loaded;
    page->File = "page1.html";
    page->Size = 5120;
    Focus("http://a.org/docs/page1.html");
    // The details line reads the node's fields as set above: level, state in brackets, stored file
    // name and size in bytes.
    EXPECT_EQ(QStringLiteral("Level=2; State=[Loaded]; File=page1.html; Size=5120"), DetailsLine());
    EXPECT_TRUE(Action("miLvl")->isEnabled());

    // The "+private" rule excludes the second page, and the details line then gives the reason it
    // was not fetched instead of a file and size.
    Ctl().Project.ExcludeFilters[1] = {"+private"};
    Focus("http://a.org/private/p.html");
    EXPECT_EQ(QStringLiteral("Level=1; State=[None]; Not fetched: refused by the project's scope, "
                             "filter or file type rules"),
              DetailsLine());

    // While a run goes, the node's commands are off.
    Ctl().Set(app::flags::Running);
    // Opening the menu again while the run flag is set refreshes the actions' enabled states
    // before they are checked.
    DetailsLine();
    for (const char* name : {"MenuItem6", "miReLoad", "miLvl", "ReplaceADA1"}) {
        EXPECT_FALSE(Action(name)->isEnabled()) << name;
    }
    // The flag is cleared so the fixture's teardown does not find a run in progress.
    Ctl().Clear(app::flags::Running);
}

TEST_F(TSiteMapWindow, CopyAndPasteKeysOfTheTreeLeaveTheStartListsAlone) {
    StartWith({"http://a.org/docs/page.html"});
    Focus("http://a.org/docs/page.html");
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QStringLiteral("http://a.org/docs/page.html"), QApplication::clipboard()->text());

    // Surrounding spaces and a trailing newline are trimmed, so the pasted URL is added as a node.
    QApplication::clipboard()->setText(QStringLiteral("  http://new.org/x.html \n"));
    QTest::keyClick(tree, Qt::Key_V, Qt::ControlModifier);
    EXPECT_NE(nullptr, Node("http://new.org/x.html"));
    window->TreeModel().SyncNow();
    EXPECT_TRUE(Hosts().contains(QStringLiteral("http://new.org")));
    // Text that is no URL and text of two lines both add nothing; the map keeps its two hosts,
    // a.org and new.org.
    for (const char* text : {"not a url", "http://a.org/one\nhttp://a.org/two"}) {
        QApplication::clipboard()->setText(QString::fromLatin1(text));
        QTest::keyClick(tree, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(2, Ctl().SiteMap->HostCount()) << text;
    }
    EXPECT_EQ(nullptr, Node("http://a.org/one")) << "several lines are no URL";

    // In the start list the same keys copy its own text.
    auto* list = Find<QPlainTextEdit>("richURL");
    list->setPlainText(QStringLiteral("http://start.org/"));
    list->setFocus();
    list->selectAll();
    // With the start list focused, Ctrl+C copies the list's selected text and the site map keeps
    // its two hosts.
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QStringLiteral("http://start.org/"), QApplication::clipboard()->text());
    EXPECT_EQ(2, Ctl().SiteMap->HostCount());
}

TEST_F(TSiteMapWindow, StartListLoadsAndSavesTextFilesWithItsPopupMenu) {
    StartWith({});
    const std::string in = dir.File("in.url");
    // The file starts with a UTF-8 byte order mark and mixes CRLF and LF with a blank line between
    // the URLs.
    WriteFileBytes(in, "\xEF\xBB\xBFhttp://bom.org/\r\n\r\nhttp://two.org/\n");
    gui::TDialogs::SetNextFileName(QString::fromStdString(in));
    Trigger("sbLoad");
    auto* list = Find<QPlainTextEdit>("richURL");
    list->moveCursor(QTextCursor::Start);
    EXPECT_EQ("http://bom.org/", window->SiteCommands().CurrentStartUrl());
    list->moveCursor(QTextCursor::End);
    EXPECT_EQ("http://two.org/", window->SiteCommands().CurrentStartUrl());
    list->moveCursor(QTextCursor::Start);
    // On the blank second line the current start URL is still the first one.
    list->moveCursor(QTextCursor::Down);
    EXPECT_EQ("http://bom.org/", window->SiteCommands().CurrentStartUrl()) << "a blank caret line";

    const std::string out = dir.File("out.txt");
    // The old file is longer than the new list, so the check below shows it is replaced and not
    // partly overwritten.
    WriteFileBytes(out, "an older list, longer than the new one\r\n\r\n\r\n\r\n\r\n\r\n");
    gui::TDialogs::SetNextFileName(QString::fromStdString(out));
    Trigger("miSaveUrl");
    // The saved list has no byte order mark, keeps the blank line and ends each line with CRLF.
    EXPECT_EQ("http://bom.org/\r\n\r\nhttp://two.org/\r\n", ReadBytes(out));
    EXPECT_EQ(0, TemporaryFiles(dir.Folder()));
    // The load's dialog offers the project's own list first.
    EXPECT_EQ(QString::fromStdString(core::CompanionName(Ctl().Project.ProjectFile, ".url")),
              gui::TDialogs::Shown()[0].Text);

    QStringList items;
    for (QAction* a : window->SiteCommands().apuURL->actions()) {
        if (!a->isSeparator()) {
            items << a->objectName();
        }
    }
    EXPECT_EQ((QStringList{QStringLiteral("miLoadURL"), QStringLiteral("miSaveUrl"),
                           QStringLiteral("miCopyURL"), QStringLiteral("miPasteURL")}),
              items);
}

TEST_F(TSiteMapWindow, ImportTakesTheLinkFileDialogsFileAndBaseUrl) {
    StartWith({});
    // Following new links is off, so the import only adds the listed URLs and starts no crawl of
    // them.
    Ctl().Project.SetFlag(core::TParamProObj::FollowNewLinks, false);
    const std::string list = dir.File("links.URL");
    WriteFileBytes(list, "http://a.org/one.html\r\n\r\nhttp://a.org/feed:x\r\nhttp://b.org/\r\n");
    OnDialog<gui::T_BaseHrf>([list](gui::T_BaseHrf& d) {
        d.eFN->setText(QString::fromStdString(list));
        QTest::keyClick(d.eFN, Qt::Key_Return);
    });
    Trigger("sbImport");
    QApplication::processEvents();
    // The blank line adds nothing and the feed: address is not taken, leaving a.org with one.html
    // and b.org.
    EXPECT_EQ((QStringList{QStringLiteral("http://a.org"), QStringLiteral("http://a.org/one.html"),
                           QStringLiteral("http://b.org")}),
              AllRows());

    // A stored page without a base URL: its links resolve against its bare file name, and the
    // import runs as a run until its worker is done.
    const std::string page = dir.File("saved/page.htm");
    WriteFileBytes(page, "<a href=\"http://c.org/abs.html\">a</a><a href=\"rel.html\">r</a>");
    OnDialog<gui::T_BaseHrf>([page](gui::T_BaseHrf& d) {
        d.eFN->setText(QString::fromStdString(page));
        // With the base URL cleared, links resolve against the page's bare file name; only the
        // absolute link is checked here.
        d.eBH->clear();
        QTest::keyClick(d.eFN, Qt::Key_Return);
    });
    Trigger("sbImport");
    // A stored-page import sets the run flag until its worker ends, so the test waits for that
    // before checking.
    ASSERT_TRUE(WaitUntil([&] { return !Ctl().Has(app::flags::Running); }));
    EXPECT_NE(nullptr, Node("http://c.org/abs.html"));
    EXPECT_TRUE(Action("sbImport")->isEnabled());
    EXPECT_EQ(tree, window->focusWidget()) << "the end of the run gives the tree the focus";
}

TEST_F(TSiteMapWindow, ExportWritesEveryUrlAndTheTextFilterAddsItsExtension) {
    StartWith({});
    Trigger("sbExport");
    // An empty map has nothing to export, so no file dialog is shown.
    EXPECT_TRUE(gui::TDialogs::Shown().isEmpty()) << "an empty map shows no dialog";

    Ctl().SiteMap->AddUrl(1, "http://a.org/x.html");
    Ctl().SiteMap->AddUrl(1, "http://a.org/d/");
    struct Case {
        int filter;
        std::string typed, written;
    };
    // Filter 1 adds ".txt" to a name typed without one; filter 2 writes to the name exactly as
    // typed.
    const Case cases[] = {{1, dir.File("list"), dir.File("list.txt")},
                          {2, dir.File("all"), dir.File("all")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        gui::TDialogs::SetNextFileName(QString::fromStdString(c.typed));
        gui::TDialogs::SetNextFilterIndex(c.filter);
        Trigger("sbExport");
        // The file lists the host's root URL too, then the pages in sorted order, each ending with
        // CRLF.
        EXPECT_EQ("http://a.org/\r\nhttp://a.org/d/\r\nhttp://a.org/x.html\r\n",
                  ReadBytes(c.written));
    }
}

TEST_F(TSiteMapWindow, ReplaceConvertsTheFocusedNodesStoredFile) {
    StartWith({"http://a.org/docs/page.html"});
    Ctl().Project.DownloadFolder = dir.File("copy") + "/";
    N* page = Node("http://a.org/docs/page.html");
    page->State = N::Loaded;
    const std::string stored = app::StoredFileOf(Ctl().Project, *page);
    // The stored file lies under the download folder by host and path.
    ASSERT_EQ(dir.File("copy/a.org/docs/page.html"), stored);
    WriteFileBytes(stored, "a\nb\rc\n\rd\r\ne");
    Focus("http://a.org/docs/page.html");
    Trigger("ReplaceADA1");
    // Lone LF, lone CR and an LF followed by CR each become one CRLF: "a\nb\rc\n\rd\r\ne" turns
    // into a, b, c, d, e joined by CRLF.
    EXPECT_EQ("a\r\nb\r\nc\r\nd\r\ne", ReadBytes(stored));
    Trigger("ReplaceADA1");
    // A second conversion changes nothing, since the file already uses CRLF throughout.
    EXPECT_EQ("a\r\nb\r\nc\r\nd\r\ne", ReadBytes(stored));
}

TEST_F(TSiteMapWindow, RefreshRereadsTheBranchAndKeepsTheFocus) {
    StartWith({"http://a.org/docs/one.html"});
    Focus("http://a.org/docs/one.html");
    // A node the tree has not been told about yet.
    Ctl().SiteMap->AddUrl(1, "http://a.org/docs/two.html");
    Trigger("miRefresh");
    EXPECT_TRUE(AllRows().contains(QStringLiteral("http://a.org/docs/two.html")));
    EXPECT_EQ("http://a.org/docs/one.html", FocusedUrl());
    EXPECT_TRUE(tree->isExpanded(tree->currentIndex().parent()));
}

// A whole crawl, a search, and a redownload after the server's page changed.
TEST_F(TSiteMapWindow, RedownloadAfterASearchStoresTheChangedPage) {
    TSiteShape shape;
    shape.Sections = 2;
    shape.PagesPerSection = 3;
    shape.Images = 2;
    const TGeneratedSite site = GenerateSite(dir.File("site"), shape);
    TNginxServer server(dir.File("site"), site.NginxExtra);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    StartWith({});
    Ctl().Project.DownloadFolder = dir.File("copy") + "/";
    Ctl().Project.Retries = 0;
    auto* list = Find<QPlainTextEdit>("richURL");
    list->setPlainText(QString::fromStdString(server.Origin() + "/index.html"));
    Trigger("sbScan");
    ASSERT_TRUE(WaitUntil([&] { return !Ctl().Has(app::flags::Running); }, 60000));
    gui::TDialogs::Reset();

    AnswerSearch(QStringLiteral("p1.html"));
    Trigger("sbSearch");
    const std::string url = FocusedUrl();
    ASSERT_NE("", url);
    // The URL minus the server's origin gives the path of the served file, so that file can be
    // rewritten.
    const std::string path = url.substr(server.Origin().size());
    N* node = Node(url.c_str());
    ASSERT_NE(nullptr, node);
    const std::string stored = app::StoredFileOf(Ctl().Project, *node);
    ASSERT_TRUE(fs::exists(stored));
    const std::string before = ReadBytes(stored);

    // The served page changes after the crawl, so only a real new download can put "changed" into
    // the stored copy.
    WriteFileBytes(dir.File("site" + path), "<html><body>changed</body></html>");
    Trigger("miReLoad");
    // The run flag is set as soon as the command returns, so the wait below sees the redownload
    // itself and not an earlier state.
    EXPECT_TRUE(Ctl().Has(app::flags::Running));
    ASSERT_TRUE(WaitUntil([&] { return !Ctl().Has(app::flags::Running); }, 30000));
    const std::string after = ReadBytes(stored);
    EXPECT_NE(before, after);
    EXPECT_NE(std::string::npos, after.find("changed"));
    EXPECT_EQ(url, FocusedUrl()) << "the run's end focuses the redownloaded node";
    // After the run, the focused node's row shows the loaded icon.
    EXPECT_EQ(app::TSiteMapModel::IconLoaded,
              tree->currentIndex().data(app::TSiteMapModel::IconKindRole).toInt());
}

}  // namespace
}  // namespace testsupport
