// The offline preview finds a node's copy where the worker stored it, with the fallbacks for
// copies made otherwise, and never leaves the downloads folder.

#include "app/offlinepath.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sitemap/node.h"
#include "core/sitemap/sitemap.h"

#include "engine_fixture.h"
#include "support/nginx_server.h"
#include "support/tempdir.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using core::tNodeObj;

// Every case gets the same project settings except the www flag: copies are kept in per-host
// subfolders under `folder`, and WwwEquivalent lets a host's copy be found under its www twin or
// the bare name.
core::TParamProObj Params(const std::string& folder, bool www) {
    core::TParamProObj p;
    p.DownloadFolder = folder;
    p.SetFlag(core::TParamProObj::CopySubdirs, true);
    p.SetFlag(core::TParamProObj::WwwEquivalent, www);
    return p;
}

// A downloads folder as older runs, other tools and this one leave it.
class OfflinePathTest : public ::testing::Test {
protected:
    // These files exist before each test, so lookups that test for a file on disk can find them.
    // "h/dir" and "h/DIR" are separate folders on a case-sensitive file system, and "h/x" holds
    // only "index.html", so a recorded "index.htm" there matches no file.
    OfflinePathTest() {
        for (const char* file :
             {"h/dir/index.htm", "h/bare/x.htm", "h/page.html", "h/old.htm", "www.w1/a.htm",
              "w2/b.htm", "h/docs/index.htm", "h/a/x-1.htm", "h_8080/p.htm", "t/DEFAULT.HTM",
              "t/other.htm", "h/DIR/Sub.htm", "h/a%20b/c.htm", "h/x/index.html"}) {
            WriteFileBytes(dir.Path() / "dl" / file, "<html></html>");
        }
    }
    // The trailing slash is part of the name: a case wanting "." compares against the folder
    // without it.
    std::string Dl() const { return dir.Folder() + "dl/"; }

    TempDir dir;
};

// Each case builds a one-node map, optionally with a recorded file name and a child, and checks
// which path under the downloads folder the node previews.
TEST_F(OfflinePathTest, NodesMapToTheirStoredCopy) {
    struct Case {
        const char* name;
        std::string url;
        std::uint8_t state;
        std::optional<std::string> file;  // the recorded name; nothing to leave it empty
        const char* child;                // a child node's name, or none
        bool www;
        // Below the downloads folder; "." for itself, "" for nothing, "*" where the worker
        // stores an HTML page of the URL (written there first).
        std::string want;
    };
    // The table's state column is a byte, so the node states are copied into constants of that
    // width.
    constexpr std::uint8_t kLoaded = tNodeObj::Loaded;
    constexpr std::uint8_t kNone = tNodeObj::None;
    constexpr std::uint8_t kDir = tNodeObj::Dir;
    // clang-format off
    const Case cases[] = {
        {"a folder shows its index page", "http://h/dir", kDir, {}, "x.htm", false, "h/dir/index.htm"},
        {"a folder without one shows the folder", "http://h/bare", kDir, {}, "x.htm", false, "h/bare"},
        {"a page stored with \".html\" appended", "http://h/page", kLoaded, {}, nullptr, false, "h/page.html"},
        {"a page stored with \".htm\" appended", "http://h/old", kLoaded, {}, nullptr, false, "h/old.htm"},
        {"a host found under its www twin", "http://w1/a.htm", kLoaded, {}, nullptr, true, "www.w1/a.htm"},
        {"no twin without the flag", "http://w1/a.htm", kLoaded, {}, nullptr, false, "."},
        {"a www host found under the bare name", "http://www.w2/b.htm", kLoaded, {}, nullptr, true, "w2/b.htm"},
        {"escapes in a file name", "http://h/%41b%20c.htm", kLoaded, {}, nullptr, false, "*"},
        {"a folder's %20", "http://h/a%20b/c.htm", kLoaded, {}, nullptr, false, "h/a%20b/c.htm"},
        {"a query page", "http://h/page.php?x=1", kNone, {}, nullptr, false, "*"},
        {"a stored query page", "http://h/page.php?x=2", kLoaded, {}, nullptr, false, "*"},
        {"a missing page under an existing folder", "http://h/dir/none.htm", kNone, {}, nullptr, false, "h/dir"},
        {"a missing host", "http://nohost/x.htm", kNone, {}, nullptr, false, "."},
        {"a host whose folder holds DEFAULT.HTM", "http://t", kLoaded, {}, "other.htm", false, "t/DEFAULT.HTM"},
        {"a page stored as its folder's index", "http://h/docs", kLoaded, "index.htm", "index.htm", false, "h/docs/index.htm"},
        {"a redirect stored as its link's name", "http://h/bare/x.htm", kLoaded, "index.htm", nullptr, false, "h/bare/x.htm"},
        {"a recorded index name is no folder's page", "http://h/x/gone.htm", kLoaded, "index.htm", nullptr, false, "h/x"},
        {"the recorded name", "http://h/a/x.htm", kLoaded, "x-1.htm", nullptr, false, "h/a/x-1.htm"},
        {"a port names the host's folder", "http://h:8080/p.htm", kLoaded, {}, nullptr, false, "h_8080/p.htm"},
        {"the node's own spelling", "http://h/DIR/Sub.htm", kLoaded, {}, nullptr, false, "h/DIR/Sub.htm"},
        {"dot segments stay inside", "http://h/../../etc/passwd", kNone, {}, nullptr, false, "h"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each case keeps nodes of earlier cases out of the lookup.
        tNodeObj root(0, true);
        tNodeObj* node = root.Add(c.url, c.www);
        ASSERT_NE(nullptr, node);
        node->State = c.state;
        if (c.file) {
            node->File = *c.file;
        }
        // The child gives the node children, as a folder node has in a crawled map.
        if (c.child != nullptr) {
            root.Add(c.url + "/" + c.child, c.www);
        }
        // Maps the short form to an absolute path: "" stays empty, "." is the downloads folder
        // itself, and anything else is taken as relative to it.
        std::string want =
            c.want.empty() ? "" : (c.want == "." ? dir.Folder() + "dl" : Dl() + c.want);
        // For "*" the expected path comes from the naming function with a text/html type, and a
        // file is written there so the lookup can find it on disk.
        if (c.want == "*") {
            fetch::TLocalName name;
            ASSERT_TRUE(fetch::NameLocalFile(Params(Dl(), c.www),
                                             {c.url, "text/html", false, false}, name));
            want = name.Path();
            WriteFileBytes(want, "<html></html>");
            // A loaded node whose stored name differs from its URL's document name gets that name
            // recorded. The unloaded query page of the "a query page" case gets no record, so it
            // must be found without one.
            if (c.state == kLoaded && name.FileName != fetch::SplitUrl(c.url).DocName) {
                node->File = name.FileName;  // as the worker records it
            }
        }
        const std::string got = app::NodeOfflinePath(Params(Dl(), c.www), *node);
        EXPECT_EQ(want, got);
        // Every non-empty answer must also pass the containment check, so no case may lead out of
        // the downloads folder.
        if (!got.empty()) {
            EXPECT_TRUE(app::InsideDownloads(Params(Dl(), false), got)) << got;
        }
    }
}

// Script links in either letter case and an empty URL have no copy to show, and an absent
// downloads folder yields nothing even for an ordinary page.
TEST_F(OfflinePathTest, NothingToShow) {
    const core::TParamProObj p = Params(Dl(), true);
    for (const char* url : {"javascript:alert(1)", "JavaScript:void(0)", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ("", app::OfflinePath(p, url, std::nullopt, false));
    }
    // No downloads folder at all, and a folder node without its folder and without a twin.
    EXPECT_EQ("", app::OfflinePath(Params(dir.Folder() + "none/", false), "http://h/dir/x.htm",
                                   std::nullopt, false));
    EXPECT_EQ("", app::OfflinePath(Params(Dl(), false), "http://h/nodir/", std::nullopt, true));
}

// FolderIndexPage picks the folder's page from the files it holds. In the second case,
// "Index.html" beats "default.htm" because 'I' (0x49) sorts before 'd' (0x64). "index.txt",
// "indexes.htm" and "page.htm" do not qualify, while "document.htm" does.
TEST_F(OfflinePathTest, IndexPageOfAFolder) {
    struct Case {
        std::vector<std::string> files;
        std::string want;
    };
    const Case cases[] = {
        {{"a.htm", "DEFAULT.HTM"}, "DEFAULT.HTM"},
        {{"Index.html", "default.htm"}, "Index.html"},  // name order, capitals first
        {{"document.htm", "page.htm"}, "document.htm"},
        {{"index.txt", "indexes.htm", "page.htm"}, ""},
        {{"index.htm/x.htm"}, ""},  // a folder of that name is no page
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder (f0, f1, …), so no case sees another's files.
        const fs::path folder = dir.Path() / ("f" + std::to_string(n++));
        fs::create_directories(folder);
        for (const std::string& f : c.files) {
            // Writing "index.htm/x.htm" creates "index.htm" as a directory, which the last case
            // expects to be skipped.
            WriteFileBytes(folder / f, "x");
        }
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(c.want.empty() ? "" : (folder / c.want).string(),
                  app::FolderIndexPage(folder.string()));
    }
}

TEST_F(OfflinePathTest, NodeUrls) {
    struct Case {
        std::string add, address, path;
    };
    const Case cases[] = {
        {"http://h/a/b.htm", "h/a/b.htm", "h/a/b.htm"},
        {"HTTP://h/a", "h/a", "h/a"},
        {"https://h:8443/a/", "https://h:8443/a/", "h:8443/a/"},
        {"ftp://h/f.zip", "ftp://h/f.zip", "h/f.zip"},
        {"http://h:8080", "h:8080", "h:8080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.add);
        tNodeObj root(0, true);
        tNodeObj* node = root.Add(c.add, false);
        ASSERT_NE(nullptr, node);
        // A URL ending in a slash is marked as a folder node, as the trailing slash expected in
        // the third case assumes.
        if (c.add.back() == '/') {
            node->State |= tNodeObj::Dir;
        }
        EXPECT_EQ(c.address, app::TreeNodeUrl(node, app::TNodeUrlForm::Address));
        EXPECT_EQ(c.path, app::TreeNodeUrl(node, app::TNodeUrlForm::Path));
    }
    EXPECT_EQ("", app::TreeNodeUrl(nullptr, app::TNodeUrlForm::Address));
}

TEST_F(OfflinePathTest, AddressesAreCompletedAsABrowserDoes) {
    struct Case {
        const char* typed;
        const char* want;
    };
    const Case cases[] = {
        {"  example.org/a  ", "http://example.org/a"},
        {"127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"localhost:8080", "http://localhost:8080"},
        {"https://h/", "https://h/"},
        {"about:blank", "about:blank"},
        {"/tmp/a.htm", "file:///tmp/a.htm"},
        {" ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(c.want, app::CompleteAddress(c.typed));
    }
}

TEST_F(OfflinePathTest, OnlyTheDownloadsFolderIsInside) {
    // "dl/h/link" points to a folder outside the downloads folder, so a path through it looks
    // inside by its text but is not.
    fs::create_directories(dir.Path() / "other");
    fs::create_directory_symlink(dir.Path() / "other", dir.Path() / "dl" / "h" / "link");
    const core::TParamProObj p = Params(Dl(), false);
    struct Case {
        std::string path;
        bool inside;
    };
    // A path that does not exist yet still counts as inside. "dl2" shares the "dl" prefix yet lies
    // outside, so a plain string prefix test would not give these answers.
    const Case cases[] = {
        {Dl() + "h/dir/index.htm", true},
        {Dl() + "h/not/yet.htm", true},
        {dir.Folder() + "dl", true},
        {Dl() + "h/../../other/x.htm", false},
        {Dl() + "h/link/x.htm", false},  // a link out of the folder
        {dir.Folder() + "dl2/x.htm", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.inside, app::InsideDownloads(p, c.path));
    }
}

// A small site served by nginx on its own port, with what the naming rule treats specially.
class OfflinePathCrawlTest : public TEngineTest {
protected:
    // Pages with CRLF line ends and a stylesheet link, whose title identifies them again after
    // storing.
    static std::string Page(const std::string& title, const std::string& body) {
        return "<!DOCTYPE html>\r\n<html><head><title>" + title +
               "</title><link rel=\"stylesheet\" href=\"/style.css\"></head>\r\n<body>" + body +
               "</body></html>\r\n";
    }
    // "docs" is at once a page (a file with no extension) and a folder served from docs.d.
    // list.php is reached with three queries, and the section exists in two spellings.
    void WriteSite(const fs::path& root) {
        WriteFileBytes(root / "index.html",
                       Page("Home",
                            "<a href=\"docs\">docs</a> <a href=\"list.php?page=1\">1</a>"
                            " <a href=\"list.php?page=2\">2</a> <a href=\"old.html\">o</a>"
                            " <a href=\"sec/a.html\">a</a> <a href=\"Sec/A.html\">A</a>"
                            " <img src=\"img/pic.png\">"));
        WriteFileBytes(root / "docs", Page("Docs", "<a href=\"/docs/more.html\">more</a>"));
        WriteFileBytes(root / "docs.d" / "more.html",
                       Page("More", "<a href=\"../index.html\">h</a>"));
        WriteFileBytes(root / "list.php", Page("List", "<a href=\"list.php?page=3\">3</a>"));
        // Served in both spellings: the site map keeps one of them, and the copy has that one.
        for (const char* sec : {"sec", "Sec"}) {
            WriteFileBytes(root / sec / "index.html", Page("Section", "<a href=\"b.html\">b</a>"));
            WriteFileBytes(root / sec / "a.html", Page("Page A", "<a href=\"./\">up</a>"));
            WriteFileBytes(root / sec / "A.html", Page("Page A", "<a href=\"./\">up</a>"));
            WriteFileBytes(root / sec / "b.html", Page("Page B", "<img src=\"../img/pic.png\">"));
        }
        WriteFileBytes(root / "style.css", "body { background: url(img/bg.png); }\r\n");
        WriteFileBytes(root / "img" / "pic.png", "\x89PNG\r\n\x1a\npicture");
        WriteFileBytes(root / "img" / "bg.png", "\x89PNG\r\n\x1a\nbackground");
    }
    // Each route is in the form nginx takes inside a server block. "/docs" and ".php" answers are
    // typed as HTML, "/old.html" redirects to "/sec/", and "DOCS" is a placeholder replaced by the
    // real folder before start.
    static constexpr const char* kServer =
        "    location = /docs { default_type text/html; }\n"
        "    location /docs/ { alias DOCS/; }\n"
        "    location ~ \\.php$ { default_type text/html; }\n"
        "    location = /old.html { return 301 /sec/; }\n";
};

// The title of a page's source, or of a stored page.
std::string TitleOf(const std::string& html) {
    // Returns an empty string when either tag is missing or they come in the wrong order. For
    // "<title>Home</title>", start is 0 and end is 11, so substr(7, 4) gives "Home"; 7 is the
    // length of "<title>".
    const auto start = html.find("<title>");
    const auto end = html.find("</title>");
    if (start == std::string::npos || end == std::string::npos || end < start) {
        return {};
    }
    return html.substr(start + 7, end - start - 7);
}

// Collects every node below `node` depth-first, parents before their children, leaving `node`
// itself out.
void Walk(tNodeObj* node, std::vector<tNodeObj*>& out) {
    for (int i = 0; i < node->ChildCount(); ++i) {
        tNodeObj* child = node->Child(i);
        out.push_back(child);
        Walk(child, out);
    }
}

// Every node the crawl stored is previewed from the very file the worker wrote: its title (a
// page) or its bytes (an image) are the ones served for its URL.
TEST_F(OfflinePathCrawlTest, EveryStoredNodeShowsTheFileTheWorkerWrote) {
    const fs::path site = dir.Path() / "site";
    WriteSite(site);
    std::string extra = kServer;
    // Puts the real docs.d path where the alias names its target.
    extra.replace(extra.find("DOCS"), 4, (site / "docs.d").string());
    TNginxServer server(site.string(), extra);
    NGINX_START_OR_SKIP(server);
    const std::string origin = server.Origin();
    ctl.StartList = {origin + "/index.html"};
    // Keeps the crawl on the test server's host, and with no retries each URL is fetched at most
    // once.
    ctl.Project.SetFlag(core::TParamProObj::StayInSubdomain, true);
    ctl.Project.Retries = 0;
    ASSERT_TRUE(Run(0));

    std::vector<tNodeObj*> nodes;
    Walk(&ctl.SiteMap->Root, nodes);
    // What the server answers for each stored URL: the title of a page, the bytes of a file.
    const std::map<std::string, std::string> served = {
        {"/index.html", "Home"},
        {"/docs", "Docs"},
        {"/docs/more.html", "More"},
        {"/list.php?page=1", "List"},
        {"/list.php?page=2", "List"},
        {"/list.php?page=3", "List"},
        {"/sec/", "Section"},
        {"/sec/a.html", "Page A"},
        {"/sec/b.html", "Page B"},
        {"/img/pic.png", "\x89PNG\r\n\x1a\npicture"},
        {"/img/bg.png", "\x89PNG\r\n\x1a\nbackground"},
    };
    std::map<std::string, const tNodeObj*> seen;  // stored file -> its node
    std::set<std::string> stored;                 // served paths found in the copy
    int recorded = 0;
    for (const tNodeObj* node : nodes) {
        const std::string url = node->Url();
        SCOPED_TRACE(url + " File=" + node->File);
        // Only nodes the crawl stored have a copy on disk to check.
        if ((node->State & tNodeObj::Loaded) == 0) {
            continue;
        }
        const std::string path = app::NodeOfflinePath(ctl.Project, *node);
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_TRUE(app::InsideDownloads(ctl.Project, path)) << path;
        EXPECT_NE(std::string::npos,
                  path.find("/127.0.0.1_" + std::to_string(server.Port()) + "/"));
        // Two nodes share a file only when one is the other's folder page.
        const auto [it, added] = seen.emplace(path, node);
        if (!added) {
            EXPECT_TRUE(node->Parent == it->second || it->second->Parent == node)
                << "also the file of " << it->second->Url();
        }
        recorded += node->File.empty() ? 0 : 1;
        // Lower-casing lets "/Sec/A.html" and "/sec/a.html" match the same entry, whichever
        // spelling the map kept. Stored URLs not in the table, such as the stylesheet, are not
        // compared.
        const std::string rest = core::LowerCase(url.substr(origin.size()));
        const auto want = served.find(rest);
        if (want == served.end()) {
            continue;
        }
        stored.insert(rest);
        const std::string bytes = ReadFileBytes(path);
        // An image must match byte for byte, while for a page only its title is compared.
        if (rest.ends_with(".png")) {
            EXPECT_EQ(want->second, bytes);
        } else {
            EXPECT_EQ(want->second, TitleOf(bytes));
        }
    }
    EXPECT_GE(recorded, 4) << "folder pages and query pages record their names";
    // Each served URL must have been matched by at least one stored node.
    for (const auto& [rest, what] : served) {
        EXPECT_TRUE(stored.count(rest)) << rest << " was not stored";
    }
}

}  // namespace
}  // namespace testsupport
