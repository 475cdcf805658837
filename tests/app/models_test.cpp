// The tree model of the site map and the table model of the active downloads, under Qt's model
// tester (fatal on any inconsistency): on small maps changed by hand the way the controller
// changes them, and attached to a controller through whole crawls.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "app/crawl.h"
#include "app/downloadsmodel.h"
#include "app/sitemapmodel.h"

#include "support/loopback_server.h"
#include "support/nginx_server.h"
#include "support/site_generator.h"
#include "support/tempdir.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using app::TSiteMapModel;
using core::tNodeObj;

// A window's view reduced to its two models.
class TModelView final : public app::TCrawlView {
public:
    TSiteMapModel* Tree = nullptr;
    app::TDownloadsModel* List = nullptr;
    std::function<void()> AfterTreeChange;  // runs after the model took a change
    std::function<void()> AfterRowChange;
    bool Ended = false;

    void SiteMapChanged() override {
        if (Tree != nullptr) {
            Tree->SiteMapChanged();
        }
        if (AfterTreeChange) {
            AfterTreeChange();
        }
    }
    void NodeChanged(tNodeObj* node) override {
        if (Tree != nullptr) {
            Tree->NodeChanged(node);
        }
    }
    void NodeAboutToBeDeleted(tNodeObj* node) override {
        if (Tree != nullptr) {
            Tree->NodeAboutToBeDeleted(node);
        }
    }
    void SiteMapAboutToBeReset() override {
        if (Tree != nullptr) {
            Tree->SiteMapAboutToBeReset();
        }
    }
    void SiteMapReset() override {
        if (Tree != nullptr) {
            Tree->SiteMapReset();
        }
    }
    void StatusRowAdded(int id) override {
        if (List != nullptr) {
            List->RowAdded(id);
        }
        RowChange();
    }
    void StatusRowChanged(int id) override {
        if (List != nullptr) {
            List->RowChanged(id);
        }
        RowChange();
    }
    void StatusRowRemoved(int id) override {
        if (List != nullptr) {
            List->RowRemoved(id);
        }
        RowChange();
    }
    void RunEnded() override { Ended = true; }

private:
    void RowChange() {
        if (AfterRowChange) {
            AfterRowChange();
        }
    }
};

class TModelTest : public ::testing::Test {
protected:
    TModelTest() {
        view.Tree = &tree;
        view.List = &list;
        ctl.LoadProject(dir.File("p.pro"), true);
        ctl.Project.DownloadFolder = dir.Folder() + "dl/";
        ctl.Project.Connections = 4;
        ctl.Project.LevelLimit = 0;
        ctl.Project.Retries = 1;
        ctl.TimeOutSeconds = 20;
        ctl.StartList.clear();
        using Mode = QAbstractItemModelTester::FailureReportingMode;
        treeTester = std::make_unique<QAbstractItemModelTester>(&tree, Mode::Fatal);
        listTester = std::make_unique<QAbstractItemModelTester>(&list, Mode::Fatal);
    }
    ~TModelTest() override {
        if (ctl.Has(app::flags::Running)) {
            ctl.sbStopClick();
            Wait(30s);
        }
    }

    bool Run(int mode, std::chrono::seconds limit = 120s) {
        view.Ended = false;
        ctl.sbScanClick(mode);
        return Wait(limit);
    }
    bool Wait(std::chrono::seconds limit) {
        return WaitFor([this] { return view.Ended; }, limit);
    }
    template <typename F>
    bool WaitFor(F done, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return done();
    }

    // The map changed as the controller changes it, and says so.
    tNodeObj* Add(const std::string& url) { return ctl.SiteMap->AddUrl(1, url); }
    void Changed() {
        view.SiteMapChanged();
        tree.SyncNow();  // what the model does by itself a moment later
    }
    void Delete(tNodeObj* node) {
        view.NodeAboutToBeDeleted(node);
        ctl.SiteMap->DeleteNode(node);
    }
    // The node of a URL without query, found without adding anything.
    tNodeObj* Node(const std::string& url) {
        std::size_t at = url.find('/', url.find("://") + 3);
        tNodeObj* node = ctl.SiteMap->Root.FindChild(url.substr(0, at));
        while (node != nullptr && at != std::string::npos && at + 1 < url.size()) {
            const std::size_t next = url.find('/', at + 1);
            node = node->FindChild(
                url.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            at = next;
        }
        return node;
    }
    // Opens a node in the view as QTreeView does: its rows are asked for.
    QModelIndex Expand(tNodeObj* node) {
        const QModelIndex index = tree.IndexOf(node);
        EXPECT_TRUE(index.isValid()) << node->Url();
        tree.rowCount(index);
        expanded.emplace_back(index);
        return index;
    }
    // Every open node shows exactly its live children, and every row kept by the view still
    // shows the node it showed.
    void ExpectExact() {
        std::vector<QModelIndex> parents{QModelIndex()};
        for (const QPersistentModelIndex& p : expanded) {
            if (p.isValid()) {
                parents.emplace_back(p);
            }
        }
        for (const QModelIndex& parent : parents) {
            const tNodeObj* node = parent.isValid() ? tree.NodeAt(parent) : &ctl.SiteMap->Root;
            ASSERT_NE(nullptr, node);
            ASSERT_EQ(node->ChildCount(), tree.rowCount(parent)) << node->Url();
            for (int i = 0; i < node->ChildCount(); ++i) {
                ASSERT_EQ(node->Child(i), tree.NodeAt(tree.index(i, 0, parent)))
                    << node->Url() << " row " << i;
            }
        }
        for (const auto& [row, node] : kept) {
            if (row.isValid()) {
                ASSERT_EQ(node, tree.NodeAt(row)) << node->Url();
            }
        }
    }
    // Remembers every row under `parent` as a view's selection would.
    void Keep(const QModelIndex& parent) {
        for (int i = 0; i < tree.rowCount(parent); ++i) {
            const QModelIndex row = tree.index(i, 0, parent);
            kept.emplace_back(row, tree.NodeAt(row));
        }
    }
    // The (first, last) of every insert under `parent` (none: the top) that `spy` saw.
    std::vector<std::pair<int, int>> Runs(const QSignalSpy& spy, const tNodeObj* parent) const {
        std::vector<std::pair<int, int>> runs;
        for (const QList<QVariant>& args : spy) {
            if (tree.NodeAt(args.at(0).value<QModelIndex>()) == parent) {
                runs.emplace_back(args.at(1).toInt(), args.at(2).toInt());
            }
        }
        return runs;
    }
    static QString Name(const QModelIndex& index) { return index.data().toString(); }

    TempDir dir;
    TModelView view;
    app::TCrawlController ctl{view};
    TSiteMapModel tree{ctl};
    app::TDownloadsModel list{ctl};
    std::unique_ptr<QAbstractItemModelTester> treeTester;
    std::unique_ptr<QAbstractItemModelTester> listTester;
    std::vector<QPersistentModelIndex> expanded;
    std::vector<std::pair<QPersistentModelIndex, tNodeObj*>> kept;
};

TEST_F(TModelTest, NewChildrenArriveAsOneInsertPerRunAndKeptRowsStay) {
    // A short list keeps its order on insert; a long one (with a lookup table) takes new names
    // at its end and puts them in place when its order is read.
    for (const char* name : {"b", "d", "f"}) {
        Add(std::string("http://h.test/short/") + name + ".html");
    }
    for (int i = 100; i < 180; i += 2) {
        Add("http://h.test/long/p" + std::to_string(i) + ".html");
    }
    Changed();
    Expand(Node("http://h.test"));
    const QModelIndex shortIndex = Expand(Node("http://h.test/short"));
    const QModelIndex longIndex = Expand(Node("http://h.test/long"));
    Keep(shortIndex);
    Keep(longIndex);
    ExpectExact();

    QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
    for (const char* url :
         {"http://h.test/short/a.html", "http://h.test/short/c.html", "http://h.test/short/ca.html",
          "http://h.test/short/g.html", "http://h.test/long/p099.html",
          "http://h.test/long/p121.html", "http://h.test/long/p121a.html",
          "http://h.test/long/p141.html", "http://h.test/long/p999.html", "http://a.test/new.html",
          "http://h.test/middle/x.html"}) {
        Add(url);
    }
    Changed();
    ExpectExact();
    // a | c ca | g: three runs in the short list, each where the names sort.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {2, 3}, {6, 6}}),
              Runs(inserted, Node("http://h.test/short")));
    // p099 | p121 p121a | p141 | p999 in a list of p100, p102, ..., p178.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {12, 13}, {24, 24}, {44, 44}}),
              Runs(inserted, Node("http://h.test/long")));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), Runs(inserted, nullptr));
    EXPECT_EQ(QStringLiteral("http://a.test"), Name(tree.index(0, 0)));

    inserted.clear();
    Changed();  // nothing new: nothing inserted
    EXPECT_EQ(0, inserted.count());
}

TEST_F(TModelTest, ChangesAreTakenInOneBatchAMomentLater) {
    Add("http://h.test/a.html");
    Changed();
    const QModelIndex host = Expand(Node("http://h.test"));
    QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
    for (const char* url : {"http://h.test/b.html", "http://h.test/c.html"}) {
        Add(url);
        view.SiteMapChanged();
    }
    EXPECT_EQ(1, tree.rowCount(host));  // nothing moves under the view at once
    ASSERT_TRUE(inserted.wait(10 * TSiteMapModel::kSyncMs));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 2}}), Runs(inserted, Node("http://h.test")));
    ExpectExact();
}

TEST_F(TModelTest, ADeletedNodeTakesItsRowAndSubtreeAlong) {
    for (const char* url :
         {"http://h.test/a/1.html", "http://h.test/b/1.html", "http://h.test/b/deep/2.html",
          "http://h.test/c/1.html", "http://h.test/c/2.html"}) {
        Add(url);
    }
    Changed();
    const QModelIndex host = Expand(Node("http://h.test"));
    Expand(Node("http://h.test/b"));
    const QPersistentModelIndex inside = Expand(Node("http://h.test/b/deep"));
    const QModelIndex c = Expand(Node("http://h.test/c"));
    Keep(host);
    Keep(c);

    QSignalSpy removed(&tree, &QAbstractItemModel::rowsRemoved);
    Delete(Node("http://h.test/b"));
    EXPECT_EQ(1, removed.count());
    EXPECT_FALSE(inside.isValid());
    ExpectExact();
    EXPECT_EQ(QStringLiteral("c"), Name(tree.index(1, 0, host)));

    // The last child goes: the folder shows no expander any more.
    Delete(Node("http://h.test/a/1.html"));
    EXPECT_FALSE(tree.hasChildren(tree.IndexOf(Node("http://h.test/a"))));

    // New nodes may reuse the freed memory; they must still come in as new rows.
    for (const char* url : {"http://h.test/b/1.html", "http://h.test/bb/x.html",
                            "http://h.test/c/0.html", "http://h.test/a/again.html"}) {
        Add(url);
    }
    Changed();
    ExpectExact();
}

TEST_F(TModelTest, ALeafThatGainsChildrenGetsItsExpander) {
    Add("http://h.test/doc");
    Changed();
    Expand(Node("http://h.test"));
    const QModelIndex doc = tree.IndexOf(Node("http://h.test/doc"));
    ASSERT_FALSE(tree.hasChildren(doc));
    ASSERT_EQ(0, tree.rowCount(doc));
    EXPECT_EQ(TSiteMapModel::IconPending, doc.data(TSiteMapModel::IconKindRole).toInt());

    QSignalSpy inserted(&tree, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&tree, &QAbstractItemModel::dataChanged);
    Add("http://h.test/doc/index.html");
    Changed();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}),
              Runs(inserted, Node("http://h.test/doc")));
    EXPECT_TRUE(tree.hasChildren(doc));
    EXPECT_EQ(TSiteMapModel::IconFolder, doc.data(Qt::DecorationRole).toInt());
    bool redrawn = false;
    for (const QList<QVariant>& args : changed) {
        const auto first = args.at(0).value<QModelIndex>();
        const auto last = args.at(1).value<QModelIndex>();
        redrawn = redrawn || (first.parent() == doc.parent() && first.row() <= doc.row() &&
                              doc.row() <= last.row());
    }
    EXPECT_TRUE(redrawn);
}

TEST_F(TModelTest, ResetsFollowTheMapAndUnsortedListsStillInsertInPlace) {
    for (const char* url : {"http://h.test/z.html", "http://h.test/m/1.html",
                            "http://h.test/a.html", "http://g.test/"}) {
        Add(url);
    }
    Changed();
    Expand(Node("http://h.test"));
    // The finish step orders every list folders first and leaves them unsorted.
    QSignalSpy resets(&tree, &QAbstractItemModel::modelReset);
    view.SiteMapAboutToBeReset();
    ctl.SiteMap->Root.SortTree();
    view.SiteMapReset();
    EXPECT_EQ(1, resets.count());
    expanded.clear();
    const QModelIndex host = Expand(Node("http://h.test"));
    ASSERT_EQ(QStringLiteral("m"), Name(tree.index(0, 0, host)));
    Keep(host);

    // A new folder goes before the documents of an unsorted list, a document after them.
    Add("http://h.test/n/1.html");
    Add("http://h.test/b.html");
    Changed();
    ExpectExact();
    EXPECT_EQ(QStringLiteral("n"), Name(tree.index(1, 0, host)));

    // A Download's clear, nested inside another reset, ends in one empty tree.
    view.SiteMapAboutToBeReset();
    view.SiteMapAboutToBeReset();
    ctl.SiteMap->ClearAll();
    view.SiteMapReset();
    EXPECT_EQ(0, tree.rowCount());  // the outer reset has not ended: nothing is shown
    view.SiteMapReset();
    EXPECT_EQ(0, tree.rowCount());
    Add("http://x.test/");
    Changed();
    EXPECT_EQ(1, tree.rowCount());
}

TEST_F(TModelTest, IndexOfBringsTheParentsOnItsWayIn) {
    Add("http://h.test/a.html");
    Changed();
    const QModelIndex host = Expand(Node("http://h.test"));
    Keep(host);
    tNodeObj* deep = Add("http://h.test/n1/n2/n3.html");
    Add("http://h.test/0.html");

    const QModelIndex index = tree.IndexOf(deep);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(deep, tree.NodeAt(index));
    const tNodeObj* node = deep;
    for (QModelIndex i = index; i.isValid(); i = i.parent(), node = node->Parent) {
        EXPECT_EQ(node, tree.NodeAt(i));
    }
    EXPECT_EQ(&ctl.SiteMap->Root, node);
    ExpectExact();

    core::TListObj other("");
    EXPECT_FALSE(tree.IndexOf(other.AddUrl(0, "http://h.test/a.html")).isValid());
}

TEST_F(TModelTest, IconsFollowTheTableInItsOrder) {
    struct TCase {
        const char* Url;
        std::uint8_t State;
        std::uint8_t Marks;  // DirIn[0]
        TSiteMapModel::TIconKind Kind;
    } const cases[] = {
        {"http://h.test/", tNodeObj::Loaded, 0, TSiteMapModel::IconHost},
        {"http://h.test/hostmark.html", tNodeObj::Error, core::dirin::Host,
         TSiteMapModel::IconHost},
        {"http://h.test/dirmark.html", tNodeObj::Loaded, core::dirin::Dir,
         TSiteMapModel::IconFolder},
        {"http://h.test/parent/child.html", tNodeObj::Loaded, 0, TSiteMapModel::IconLoaded},
        {"http://h.test/loaded.html", tNodeObj::Loaded, 0, TSiteMapModel::IconLoaded},
        {"http://h.test/failed.html", tNodeObj::Error, 0, TSiteMapModel::IconError},
        {"http://h.test/loading.html", tNodeObj::Loading, 0, TSiteMapModel::IconPending},
        {"http://h.test/new.html", tNodeObj::None, 0, TSiteMapModel::IconPending},
        {"http://h.test/aborted.html", tNodeObj::Aborted, 0, TSiteMapModel::IconPending},
    };
    for (const TCase& c : cases) {
        tNodeObj* node = Add(c.Url);
        node->State = c.State;
        node->DirIn[0] = c.Marks;
    }
    Changed();
    Expand(Node("http://h.test"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        const QModelIndex index = tree.IndexOf(Node(c.Url));
        EXPECT_EQ(c.Kind, index.data(TSiteMapModel::IconKindRole).toInt());
        EXPECT_EQ(c.Kind, index.data(Qt::DecorationRole).toInt());
    }
    // The folder of "parent/child.html" has children.
    EXPECT_EQ(TSiteMapModel::IconFolder, TSiteMapModel::IconKind(*Node("http://h.test/parent")));

    // A changed state is redrawn at the next turn of the event loop.
    tNodeObj* failed = Node("http://h.test/failed.html");
    const QModelIndex index = tree.IndexOf(failed);
    QSignalSpy changed(&tree, &QAbstractItemModel::dataChanged);
    failed->State = tNodeObj::Loaded;
    view.NodeChanged(failed);
    ASSERT_TRUE(changed.wait(1000));
    EXPECT_EQ(index, changed.front().at(0).value<QModelIndex>());
    EXPECT_EQ(TSiteMapModel::IconLoaded, index.data(TSiteMapModel::IconKindRole).toInt());
}

TEST_F(TModelTest, OpeningAndClosingAProjectReplaceTheTree) {
    {
        core::TListObj map(dir.File("q.wmt"));
        for (const char* url :
             {"http://one.test/a.html", "http://two.test/b/c.html", "https://three.test/"}) {
            map.AddUrl(0, url);
        }
        ASSERT_TRUE(map.SaveToFile(map.FileName));
    }
    Add("http://old.test/x.html");
    Changed();
    Expand(Node("http://old.test"));

    ASSERT_TRUE(ctl.LoadProject(dir.File("q.pro"), false));
    ASSERT_EQ(3, ctl.SiteMap->HostCount());
    ASSERT_EQ(3, tree.rowCount());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ctl.SiteMap->Root.Child(i), tree.NodeAt(tree.index(i, 0)));
    }
    expanded.clear();
    Expand(Node("http://two.test/b"));
    ExpectExact();

    ctl.CloseProject();
    EXPECT_EQ(0, tree.rowCount());
}

TEST_F(TModelTest, DownloadsListSyncShowsNewRowsInThePlacesOfEndedOnes) {
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    struct Step {
        std::vector<std::pair<int, const char*>> rows;  // the controller's rows: id, URL
        int inserts;
        int removes;
    };
    const Step steps[] = {
        {{{1, "a"}, {2, "b"}, {3, "c"}}, 1, 0},
        {{{1, "a"}, {3, "c"}, {4, "d"}}, 0, 0},  // b ended and d began: redrawn in place
        {{{3, "c"}, {4, "d"}}, 0, 1},
        {{{3, "c"}, {4, "d"}}, 0, 0},
        {{{5, "e"}, {6, "f"}, {7, "g"}, {8, "h"}}, 1, 0},
        {{}, 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.rows.size());
        ctl.Rows.clear();
        for (const auto& [id, url] : step.rows) {
            app::TStatusRow row;
            row.Id = id;
            row.Caption = url;
            ctl.Rows.push_back(row);
        }
        inserted.clear();
        removed.clear();
        list.Sync();
        EXPECT_EQ(step.inserts, inserted.count());
        EXPECT_EQ(step.removes, removed.count());
        ASSERT_EQ(static_cast<int>(step.rows.size()), list.rowCount());
        for (int r = 0; r < list.rowCount(); ++r) {
            EXPECT_EQ(step.rows[static_cast<std::size_t>(r)].first, list.RowIdAt(r));
            EXPECT_EQ(QString::fromLatin1(step.rows[static_cast<std::size_t>(r)].second),
                      list.index(r, 0).data().toString());
        }
    }
}

TEST_F(TModelTest, DownloadsListHasItsColumnsAndFollowsTheLanguage) {
    EXPECT_EQ(4, list.columnCount());
    const char* headers[] = {"URL", "State", "Size", "Time"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(QString::fromUtf8(headers[i]), list.headerData(i, Qt::Horizontal).toString());
    }

    // Two slow pages keep their workers, and so their rows, alive.
    httplib::Server routes;
    routes.Get("/index.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><a href=\"s1.html\">1</a><a href=\"s2.html\">2</a></body></html>",
            "text/html");
    });
    routes.Get(R"(/s\d\.html)", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(2500ms);
        res.set_content("<html>late</html>", "text/html");
    });
    LoopbackServer server(routes);
    ctl.StartList = {server.Url("/index.html")};
    ctl.Project.Retries = 0;
    ctl.TimeOutSeconds = 1;
    // The list mirrors the controller's rows after every change it was told about.
    int checks = 0;
    bool timedOut = false;
    view.AfterRowChange = [&] {
        ++checks;
        ASSERT_EQ(static_cast<int>(ctl.Rows.size()), list.rowCount());
        for (std::size_t i = 0; i < ctl.Rows.size(); ++i) {
            const app::TStatusRow& row = ctl.Rows[i];
            const int r = static_cast<int>(i);
            ASSERT_EQ(row.Id, list.RowIdAt(r));
            EXPECT_EQ(QString::fromStdString(row.Caption), list.index(r, 0).data().toString());
            EXPECT_EQ(QString::fromStdString(app::StatusRowStateText(row, ctl.Ml2)),
                      list.index(r, 1).data().toString());
            EXPECT_EQ(QString::fromStdString(row.Size), list.index(r, 2).data().toString());
            EXPECT_EQ(QString::fromStdString(row.Time), list.index(r, 3).data().toString());
            timedOut = timedOut || list.index(r, 1).data().toString() == QStringLiteral("TimeOut");
        }
    };
    ctl.sbScanClick(0);

    // A row waiting for its slow page shows a word of ml2; a translation redraws it.
    auto rowWithWord = [&] {
        for (int r = 0; r < list.rowCount(); ++r) {
            const app::TStatusRow* row = ctl.FindStatusRow(list.RowIdAt(r));
            if (row != nullptr && row->Busy && row->StateWord >= 0) {
                return r;
            }
        }
        return -1;
    };
    ASSERT_TRUE(WaitFor([&] { return rowWithWord() >= 0; }, 10s));
    const int r = rowWithWord();
    const int word = ctl.FindStatusRow(list.RowIdAt(r))->StateWord;
    QSignalSpy redrawn(&list, &QAbstractItemModel::dataChanged);
    for (std::string& item : ctl.Ml2) {
        item = "<" + item + ">";
    }
    list.Retranslate();
    ASSERT_EQ(1, redrawn.count());
    EXPECT_EQ(1, redrawn.front().at(0).value<QModelIndex>().column());
    EXPECT_EQ(1, redrawn.front().at(1).value<QModelIndex>().column());
    EXPECT_EQ(list.rowCount() - 1, redrawn.front().at(1).value<QModelIndex>().row());
    EXPECT_EQ(QString::fromStdString("<" + app::DefaultMl2()[static_cast<std::size_t>(word)] + ">"),
              list.index(r, 1).data().toString());

    // The time-out stops a slow fetch and says so in its row.
    ASSERT_TRUE(Wait(30s));
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(0, list.rowCount());
    EXPECT_GT(checks, 4);
}

// Whole crawls of a generated site with a view that keeps some nodes open.
class TModelCrawlTest : public TModelTest {
protected:
    void SetUp() override {
        // The tester walks the whole tree at every signal: a small site is enough.
        site = GenerateSite(dir.File("site"), TSiteShape{4, 12, 10});
        server = std::make_unique<TNginxServer>(dir.File("site"), site.NginxExtra);
        std::string error;
        if (!server->Start(&error)) {
            GTEST_SKIP() << error;
        }
        ctl.StartList = {server->Origin() + "/index.html"};
    }
    // Opens every host and every folder below it as they appear, and keeps their rows.
    void OpenAsTheyCome() {
        view.AfterTreeChange = [this] {
            // Every few merges the view is checked; in between the model syncs by itself.
            if (++changes % 4 != 0) {
                return;
            }
            tree.SyncNow();
            for (int h = 0; h < tree.rowCount(); ++h) {
                const QModelIndex host = tree.index(h, 0);
                if (std::find(expanded.begin(), expanded.end(), host) == expanded.end()) {
                    Expand(tree.NodeAt(host));
                    Keep(host);
                }
                for (int f = 0; f < tree.rowCount(host); ++f) {
                    const QModelIndex folder = tree.index(f, 0, host);
                    if (tree.hasChildren(folder) &&
                        std::find(expanded.begin(), expanded.end(), folder) == expanded.end()) {
                        Expand(tree.NodeAt(folder));
                        Keep(folder);
                    }
                }
            }
            ExpectExact();
        };
    }

    TGeneratedSite site;
    std::unique_ptr<TNginxServer> server;
    int changes = 0;
};

TEST_F(TModelCrawlTest, StayExactThroughAStoppedCrawlItsResumeAndAWholeDownload) {
    OpenAsTheyCome();
    ctl.Project.Connections = 2;
    view.Ended = false;
    ctl.sbScanClick(0);
    ASSERT_TRUE(WaitFor([&] { return ctl.Project.ProcessedCount >= 30; }));
    ctl.sbStopClick();
    ASSERT_TRUE(Wait(60s));
    EXPECT_GT(changes, 30);
    EXPECT_GT(expanded.size(), 2u);
    // The finish step reordered the map inside a reset; the tree shows the new order.
    ASSERT_EQ(ctl.SiteMap->HostCount(), tree.rowCount());
    expanded.clear();
    kept.clear();
    ExpectExact();
    EXPECT_EQ(0, list.rowCount());

    // The Resume grows the reordered (unsorted) lists under a view opened again.
    const int before = changes;
    const int loaded = ctl.Project.ProcessedCount;
    ASSERT_TRUE(Run(1));
    EXPECT_GT(changes, before);
    EXPECT_GT(ctl.Project.ProcessedCount, loaded);
    EXPECT_GT(expanded.size(), 2u);
    EXPECT_EQ(0, list.rowCount());

    // A whole Download clears the map under the open view and grows it again.
    expanded.clear();
    kept.clear();
    ctl.Project.Connections = 8;
    ASSERT_TRUE(Run(0));
    std::size_t stored = 0;
    for (ctl.SiteMap->First(); !ctl.SiteMap->EndOfWalk; ctl.SiteMap->Next()) {
        stored += (ctl.SiteMap->Current->State & tNodeObj::Loaded) != 0 ? 1 : 0;
    }
    EXPECT_GE(stored, site.Reachable.size());
    EXPECT_GT(expanded.size(), 2u);
    ASSERT_EQ(ctl.SiteMap->HostCount(), tree.rowCount());
}

}  // namespace
}  // namespace testsupport
