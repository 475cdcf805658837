// The offline copy is whole: after every run no stored page or style sheet links to a local name
// that does not exist, every link to a page that was not stored is its absolute URL, and a later
// run that stores such a page makes the links to it local again.

#include <filesystem>
#include <map>
#include <string>

#include "fetch/linkpass.h"

#include "engine_fixture.h"
#include "support/copy_site.h"
#include "support/local_links.h"
#include "support/modern_site.h"
#include "support/nginx_server.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

class TWholeCopyTest : public TEngineTest {
protected:
    void SetUp() override {
        WriteCopySite(dir.Path() / "site", FreeLoopbackPort());
        server = std::make_unique<TNginxServer>(dir.File("site"));
        std::string error;
        if (!server->Start(&error)) {
            GTEST_SKIP() << error;
        }
        origin = server->Origin();
        ctl.StartList = {origin + "/index.html"};
        ctl.Project.SetFlag(core::TParamProObj::StayInSubdomain, true);
        ctl.Project.FileTypeLists[3] = {{"zip", {false, false, 0, 0}}};
        ctl.Project.Retries = 0;
    }

    fs::path Dl() const { return dir.Path() / "dl"; }

    // No stored page or sheet links to a file that is not there.
    void ExpectNoBrokenLinks() {
        for (const TBrokenLink& b : BrokenLocalLinks(Dl())) {
            ADD_FAILURE() << b.Page << " links to missing " << b.Link;
        }
    }

    std::string Stored(const std::string& path) { return ReadFileBytes(StoredPage(origin + path)); }

    std::unique_ptr<TNginxServer> server;
    std::string origin;
};

TEST_F(TWholeCopyTest, EveryLinkWorksOfflineOrLeadsOnline) {
    ASSERT_TRUE(Run(0));
    ExpectNoBrokenLinks();
    const std::string index = Stored("/index.html");
    // A page the server does not have, another site, a refused file type: online.
    EXPECT_NE(std::string::npos, index.find("href=\"" + origin + "/missing.html#top\""));
    EXPECT_NE(std::string::npos, index.find("/elsewhere.html\""));
    EXPECT_NE(std::string::npos, index.find("href=\"" + origin + "/files/data.zip\""));
    // The sheet chain, however each sheet is named, is stored and followed to its end.
    for (const char* file : {"/img/bg.png", "/img/h.png", "/fonts/f.woff2", "/img/p.png",
                             "/img/e.png", "/img/a2.png"}) {
        core::tNodeObj* node = FindNode(origin + file);
        ASSERT_NE(nullptr, node) << file;
        EXPECT_NE(0, node->State & core::tNodeObj::Loaded) << file;
    }
    // The capital spelling names the file stored for the first one met.
    EXPECT_NE(std::string::npos, Stored("/sec/b.html").find("href=\"a.html\""));
    ASSERT_TRUE(ctl.LastLinkPass);
    EXPECT_GT(ctl.LastLinkPass->LinksChanged, 0u);
}

TEST_F(TWholeCopyTest, ALevelLimitLeavesLinksOnlineUntilAResumeStoresThem) {
    ctl.Project.LevelLimit = 2;
    ASSERT_TRUE(Run(0));
    ExpectNoBrokenLinks();
    EXPECT_FALSE(fs::exists(StoredPage(origin + "/deep/d2.html")));
    EXPECT_NE(std::string::npos,
              Stored("/deep/d1.html").find("href=\"" + origin + "/deep/d2.html\""));

    // A later run stores the pages beyond the limit (and nothing else): the links to them in
    // the pages stored before become local again.
    ctl.CloseProject();
    ctl.LoadProject(dir.File("p.pro"), false);
    ctl.Project.LevelLimit = 0;
    ctl.Project.SetFlag(core::TParamProObj::StayInDirectory, true);
    ctl.StartList = {origin + "/deep/d2.html"};
    ASSERT_TRUE(Run(0));
    ExpectNoBrokenLinks();
    EXPECT_NE(std::string::npos, Stored("/deep/d1.html").find("href=\"d2.html\""));
}

TEST_F(TWholeCopyTest, AStoppedRunLeavesNoBrokenLinkAndAResumeCompletes) {
    ctl.Project.Connections = 1;
    view.Ended = false;
    ctl.sbScanClick(0);
    ASSERT_TRUE(WaitFor([&] { return ctl.Project.ProcessedCount >= 3; }));
    ctl.sbStopClick();
    ASSERT_TRUE(Wait(std::chrono::seconds(60)));
    ExpectNoBrokenLinks();
    ASSERT_TRUE(ctl.LastLinkPass);
    EXPECT_GT(ctl.LastLinkPass->Pending, 0u);

    ctl.CloseProject();
    ctl.LoadProject(dir.File("p.pro"), false);
    ASSERT_TRUE(Run(1));
    ExpectNoBrokenLinks();
    for (const char* page : {"/sec/a.html", "/sec/b.html", "/deep/d3.html"}) {
        EXPECT_TRUE(fs::exists(StoredPage(origin + page))) << page;
    }
    EXPECT_NE(std::string::npos, Stored("/index.html").find("href=\"sec/a.html\""));
}

// A site built as sites are built today, mirrored through nginx: every resource it uses is
// stored, no stored page links to a missing file or holds a path of this disk, and every page has
// a name a browser opens as a page.
class TModernSiteTest : public TEngineTest {
protected:
    void SetUp() override {
        site = WriteModernSite(dir.Path() / "site");
        server = std::make_unique<TNginxServer>(dir.File("site"), site.NginxExtra);
        std::string error;
        if (!server->Start(&error)) {
            GTEST_SKIP() << error;
        }
        origin = server->Origin();
        ctl.StartList = {origin + "/index.html"};
        ctl.Project.Connections = 8;
        ctl.Project.SetFlag(core::TParamProObj::StayInSubdomain, true);
        ctl.Project.Retries = 0;
    }

    TModernSite site;
    std::unique_ptr<TNginxServer> server;
    std::string origin;
};

TEST_F(TModernSiteTest, EveryResourceIsStoredAndEveryPageOpensAsAPage) {
    ASSERT_TRUE(Run(0));
    const fs::path dl = dir.Path() / "dl";
    for (const std::string& path : site.Resources) {
        core::tNodeObj* node = FindNode(origin + path);
        ASSERT_NE(nullptr, node) << path;
        EXPECT_NE(0, node->State & core::tNodeObj::Loaded) << path;
        EXPECT_TRUE(
            fs::is_regular_file(fetch::StoredDocument(ctl.Project, node->Url(), node->File).Path()))
            << path;
    }
    for (const std::string& path : site.Pages) {
        const fs::path stored = StoredPage(origin + path);
        EXPECT_TRUE(fs::is_regular_file(stored)) << path << " as " << stored;
        const std::string ext = core::LowerCase(stored.extension().string());
        EXPECT_TRUE(ext == ".htm" || ext == ".html") << path << " as " << stored;
    }
    for (const TBrokenLink& b : BrokenLocalLinks(dl)) {
        ADD_FAILURE() << b.Page << " links to missing " << b.Link;
    }
    // Nothing was asked for that a browser would not ask for, and nothing was asked twice.
    std::map<std::string, int> asked;
    for (const TAccessRecord& r : server->AccessLog()) {
        EXPECT_NE(404, r.Status) << r.Target;
        EXPECT_EQ(1, ++asked[r.Target]) << r.Target;
    }
    // The copy can be moved: no stored page names a path of this disk.
    for (const auto& entry : fs::recursive_directory_iterator(dl)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(std::string::npos, ReadFileBytes(entry.path()).find(dir.Folder()))
                << entry.path();
        }
    }
    // The relative base tag became the stored folder, relative to the page.
    EXPECT_NE(
        std::string::npos,
        ReadFileBytes(StoredPage(origin + "/c/base.html")).find("<base href=\"../assets/\">"));
}

}  // namespace
}  // namespace testsupport
