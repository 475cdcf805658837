#include "fetch/linkpass.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sitemap/sitemap.h"
#include "fetch/extract.h"
#include "fetch/page.h"

#include "support/local_links.h"
#include "support/tempdir.h"

namespace fetch {
namespace {

namespace fs = std::filesystem;

class TLinkPassTest : public ::testing::Test {
protected:
    TLinkPassTest() {
        params.DownloadFolder = dir.Folder() + "dl/";
        params.SetFlag(core::TParamProObj::CopySubdirs, true);
    }

    // A document of `url` stored as the worker stores it, its node marked loaded; false when a
    // file or folder of another URL stands in the way.
    bool Store(const std::string& url, const std::string& bytes = "stored") {
        core::tNodeObj* node = map.AddUrl(1, url);
        const TLocalName name = StoredDocument(params, node->Url(), "");
        std::error_code ec;
        fs::create_directories(name.Folder, ec);
        if (!fs::is_directory(name.Folder) || fs::is_directory(name.Path())) {
            return false;
        }
        testsupport::WriteFileBytes(name.Path(), bytes);
        node->State = core::tNodeObj::Loaded;
        return true;
    }

    // The page at `url` translated, stored and recorded as a worker does it; its stored path.
    std::string StorePage(const std::string& url, const std::string& html, bool sheet = false) {
        TPageContext page;
        page.Document = html;
        page.PageAddress = url;
        page.Params = &params;
        page.StyleSheet = sheet;
        const TLocalName name = StoredDocument(params, url);
        page.PageFolder = name.RelFolder;
        ParsePage(page, "");
        fs::create_directories(name.Folder);
        testsupport::WriteFileBytes(name.Path(), page.Document);
        core::tNodeObj* node = map.AddUrl(0, url);
        node->State = core::tNodeObj::Loaded;
        TPageLinks links;
        links.File = name.RelPath();
        links.FromFolder = page.FromFolder;
        links.StyleSheet = page.ScannedAsStyleSheet;
        links.Urls = page.Translated;
        journal.PageStored(links);
        return name.Path();
    }

    testsupport::TempDir dir;
    core::TParamProObj params;
    core::TListObj map{dir.File("p.wmt")};
    TLinkJournal journal{dir.File("p.links")};
};

TEST_F(TLinkPassTest, LinksToUnstoredPagesLeadOnlineUntilTheyAreStored) {
    ASSERT_TRUE(Store("http://h/a/x.htm"));
    const std::string page =
        StorePage("http://h/index.htm",
                  "<a href=\"a/x.htm\">"
                  "<a href=\"a/gone.htm#top\">"
                  "<a href=\"http://other.test/y.htm\">"
                  "<img src=\"img/p.png\" srcset=\"img/p.png 1x, img/q.png 2x\">");
    TLinkPassStats stats = RunLinkPass(params, &map, journal);
    EXPECT_EQ(1u, stats.PagesRead);
    EXPECT_EQ(1u, stats.Pending);
    EXPECT_EQ(
        "<a href=\"a/x.htm\">"
        "<a href=\"http://h/a/gone.htm#top\">"
        "<a href=\"http://other.test/y.htm\">"
        "<img src=\"http://h/img/p.png\" srcset=\"http://h/img/p.png 1x, "
        "http://h/img/q.png 2x\">",
        testsupport::ReadFileBytes(page));
    EXPECT_TRUE(testsupport::BrokenLocalLinks(dir.Path() / "dl").empty());

    // Nothing changed: the next run's end reads no page.
    stats = RunLinkPass(params, &map, journal);
    EXPECT_EQ(0u, stats.PagesRead);
    EXPECT_EQ(1u, stats.Pending);

    // A later run stores two of the targets: their links are local again, the rest stays.
    Store("http://h/a/gone.htm");
    Store("http://h/img/q.png");
    stats = RunLinkPass(params, &map, journal);
    EXPECT_EQ(1u, stats.PagesRead);
    EXPECT_EQ(
        "<a href=\"a/x.htm\">"
        "<a href=\"a/gone.htm#top\">"
        "<a href=\"http://other.test/y.htm\">"
        "<img src=\"http://h/img/p.png\" srcset=\"http://h/img/p.png 1x, img/q.png 2x\">",
        testsupport::ReadFileBytes(page));
    EXPECT_TRUE(testsupport::BrokenLocalLinks(dir.Path() / "dl").empty());
}

// The site map merges spellings that differ in case and keeps the first; the file has that
// spelling, and a link spelled otherwise is written to name it.
TEST_F(TLinkPassTest, LinksNameTheSpellingTheFileWasStoredUnder) {
    Store("http://h/dir/sub/x.htm");
    const std::string page =
        StorePage("http://h/a/index.htm", "<a href=\"/DIR/SUB/x.htm\"><a href=\"/Dir/sub/X.HTM\">");
    RunLinkPass(params, &map, journal);
    EXPECT_EQ("<a href=\"../dir/sub/x.htm\"><a href=\"../dir/sub/x.htm\">",
              testsupport::ReadFileBytes(page));
}

// Whatever state a kill leaves between the pass's page writes and its journal, the next pass
// ends in the same copy: it recognises every form a link may stand in.
TEST_F(TLinkPassTest, APassCutShortIsFinishedByTheNext) {
    const std::string page =
        StorePage("http://h/index.htm", "<a href=\"gone.htm\"><a href=\"x.htm\">");
    const std::vector<TPageLinks> before = journal.ReadPages();
    RunLinkPass(params, &map, journal);
    const std::string once = testsupport::ReadFileBytes(page);
    EXPECT_EQ("<a href=\"http://h/gone.htm\"><a href=\"http://h/x.htm\">", once);
    // The page was rewritten but the journal still holds the record of the stored page.
    ASSERT_TRUE(journal.Replace(before));
    RunLinkPass(params, &map, journal);
    EXPECT_EQ(once, testsupport::ReadFileBytes(page));
    Store("http://h/x.htm");
    RunLinkPass(params, &map, journal);
    EXPECT_EQ("<a href=\"http://h/gone.htm\"><a href=\"x.htm\">", testsupport::ReadFileBytes(page));
}

TEST_F(TLinkPassTest, JournalSurvivesACutLineAndKeepsTheLatestRecord) {
    TPageLinks first{"h/a.htm", "h", false, false, {"http://h/1.htm"}};
    TPageLinks second{"h/a.htm", "h", false, false, {"http://h/2.htm", "http://h/2.htm"}};
    journal.BeginRun();
    journal.PageStored(first);
    journal.PageStored({"h/b.htm", "h", true, true, {"http://h/s.css"}});
    journal.PageStored(second);
    journal.StyleSheetsFound({"http://h/Theme.css?v=1#x"});
    // A kill in the middle of a write leaves a line without its end.
    std::string text = testsupport::ReadFileBytes(dir.File("p.links"));
    testsupport::WriteFileBytes(dir.File("p.links"), text + "P\tT\tH\th/c.htm\th\thttp://h/");

    TLinkJournal reopened(dir.File("p.links"));
    EXPECT_TRUE(reopened.Open());  // the run never reached its end
    EXPECT_TRUE(reopened.IsStyleSheet("http://h/theme.css?v=1"));
    EXPECT_FALSE(reopened.IsStyleSheet("http://h/other.css"));
    const std::vector<TPageLinks> pages = reopened.ReadPages();
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ("h/a.htm", pages[0].File);
    EXPECT_EQ((std::vector<std::string>{"http://h/2.htm"}), pages[0].Urls);
    EXPECT_TRUE(pages[1].StyleSheet && pages[1].Absolute);
    reopened.EndRun();
    EXPECT_FALSE(TLinkJournal(dir.File("p.links")).Open());
}

// A sheet is a sheet however it is named: linked as one, imported, or served as text/css.
TEST_F(TLinkPassTest, StyleSheetsAreScannedAsSuchWhateverTheirAddress) {
    TScanResult scan;
    ScanHtml("<link rel=\"StyleSheet\" href=\"t.css?1\"><link rel=\"icon\" href=\"i.ico\">", scan);
    ASSERT_EQ(2u, scan.Found.size());
    EXPECT_TRUE(scan.Found[0].StyleSheet);
    EXPECT_FALSE(scan.Found[1].StyleSheet);
    TScanResult css;
    ScanCss("@import url(\"a.css\"); @import 'b'; p { background: url(c.png) }", css);
    ASSERT_EQ(3u, css.Found.size());
    EXPECT_TRUE(css.Found[0].StyleSheet && css.Found[1].StyleSheet);
    EXPECT_FALSE(css.Found[2].StyleSheet);

    const std::string sheet =
        StorePage("http://h/_static/theme.css?2022.1", "@import url(\"default.css\");", true);
    EXPECT_EQ("@import url(\"http://h/_static/default.css\");", [&] {
        RunLinkPass(params, &map, journal);
        return testsupport::ReadFileBytes(sheet);
    }());
}

TEST(LinkPassFilesTest, RemovesOnlyTheTemporaryFilesOfSaves) {
    testsupport::TempDir dir;
    const std::vector<std::string> kept = {"h/a.htm",   "h/b.tmp", "h/c.tmpx",
                                           "h/d.tmp1x", "p.pro",   "other.wmt.tmp1"};
    const std::vector<std::string> gone = {"h/a.htm.tmp123", "h/deep/x.png.tmp7", "p.wmt.tmp42"};
    for (const std::string& f : kept) {
        fs::create_directories((dir.Path() / f).parent_path());
        testsupport::WriteFileBytes(dir.Path() / f, "x");
    }
    for (const std::string& f : gone) {
        fs::create_directories((dir.Path() / f).parent_path());
        testsupport::WriteFileBytes(dir.Path() / f, "x");
    }
    EXPECT_EQ(1, RemoveTempFilesOf({dir.File("p.pro"), dir.File("p.wmt")}));
    EXPECT_FALSE(fs::exists(dir.Path() / "p.wmt.tmp42"));
    EXPECT_TRUE(fs::exists(dir.Path() / "other.wmt.tmp1"));
    EXPECT_EQ(2, RemoveLeftTempFiles(dir.File("h"), true));
    for (const std::string& f : kept) {
        EXPECT_TRUE(fs::exists(dir.Path() / f)) << f;
    }
}

// Naming, translation and the pass agree when the site map merges spellings: every link in a
// stored page, resolved from the page's folder as a browser resolves it, names the file the
// site map's node is stored under; a link to anything not stored is its absolute URL.
TEST_F(TLinkPassTest, EveryLinkNamesTheStoredFileWhateverItsSpelling) {
    std::mt19937 rng(5);
    const std::vector<std::string> segments = {"a", "Dir", "x.htm", "p.php?x=1", "page", "Sub"};
    const auto variant = [&](std::string url) {
        for (std::size_t i = 8; i < url.size(); ++i) {
            if (rng() % 3 == 0 && std::isalpha(static_cast<unsigned char>(url[i]))) {
                url[i] = static_cast<char>(url[i] ^ 0x20);
            }
        }
        return url;
    };
    std::vector<std::string> urls;
    for (int i = 0; i < 40; ++i) {
        std::string url = "http://h";
        const int depth = 1 + static_cast<int>(rng() % 3);
        for (int d = 0; d < depth; ++d) {
            url += "/" + segments[rng() % segments.size()];
            if (url.find('?') != std::string::npos) {
                break;
            }
        }
        urls.push_back(url);
    }
    // Half of them are stored, under the first spelling the site map met.
    for (std::size_t i = 0; i < urls.size(); i += 2) {
        Store(urls[i], "<p>stored</p>");
    }
    std::vector<std::string> pages;
    for (int p = 0; p < 10; ++p) {
        std::string html;
        for (int k = 0; k < 8; ++k) {
            html += "<a href=\"" + variant(urls[rng() % urls.size()]) + "\">x</a>\n";
        }
        pages.push_back(StorePage("http://h/pages/p" + std::to_string(p) + ".htm", html));
    }
    RunLinkPass(params, &map, journal);
    for (const testsupport::TBrokenLink& b : testsupport::BrokenLocalLinks(dir.Path() / "dl")) {
        ADD_FAILURE() << b.Page << " links to missing " << b.Link;
    }
    for (const std::string& page : pages) {
        const std::string html = testsupport::ReadFileBytes(page);
        for (std::size_t at = html.find("href=\""); at != std::string::npos;
             at = html.find("href=\"", at + 1)) {
            const std::string link = html.substr(at + 6, html.find('"', at + 6) - at - 6);
            if (link.rfind("http://", 0) == 0) {
                // Absolute only when nothing is stored for it under any spelling.
                EXPECT_FALSE(StoredPlace(params, &map, link).has_value()) << link;
            }
        }
    }
}

}  // namespace
}  // namespace fetch
