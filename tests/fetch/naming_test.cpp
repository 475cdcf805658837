/*
 * Checks how a fetched URL becomes a path under the downloads folder and how the document is then
 * written there. Params builds settings with only a download folder and the subfolder flag set.
 * Stored runs NameLocalFile on one URL and returns the path, or "(refused)" when the rule rejects
 * the URL. The tests follow the rule in order: SplitUrl breaks the URL apart, QueryName folds a
 * query into the name, NameStages exposes each intermediate step, filters and file-type lists
 * decide admission, and SaveDocument writes the bytes, dates the file and picks another name on a
 * clash.
 */
#include "fetch/naming.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace fetch {
namespace {

// Only the download folder and CopySubdirs are set, so every other option keeps the default of
// TParamProObj. True gives nested host and path folders; false gives one flat name joined with
// underscores.
core::TParamProObj Params(bool copySubdirs, const std::string& folder = "/DL/") {
    core::TParamProObj p;
    p.DownloadFolder = folder;
    p.SetFlag(core::TParamProObj::CopySubdirs, copySubdirs);
    return p;
}

// The four braced values are the URL, the content type, whether the node is a folder node and
// whether it was reached by a redirect, in that order. A refused URL becomes the text "(refused)",
// so each case compares one string whether or not the rule admits the URL.
std::string Stored(const core::TParamProObj& p, const std::string& url,
                   const std::string& type = "text/html", bool dirNode = false,
                   bool redirected = false) {
    TLocalName name;
    if (!NameLocalFile(p, {url, type, dirNode, redirected}, name)) {
        return "(refused)";
    }
    return name.Path();
}

// Default ports drop out: ":80" under http and ":443" under https leave Port empty, but ":80"
// under https stays, and "08080" loses its leading zero. A scheme-less URL starting with "/" gets
// "http", while one starting with a host gets no scheme. DocName falls back to "index.htm" for an
// empty or folder path, but stays empty when the query follows the port directly.
TEST(NamingTest, SplitUrl) {
    struct Case {
        std::string url, scheme, user, host, port, path, query, doc;
    };
    const Case cases[] = {
        {"http://h/a/b.htm", "http", "", "h", "", "/a/b.htm", "", "b.htm"},
        {"https://u@h/a/?x=1", "https", "u", "h", "", "/a/?x=1", "?x=1", "index.htm"},
        {"http://h", "http", "", "h", "", "", "", "index.htm"},
        {"http://h:8080/x.htm", "http", "", "h", "8080", "/x.htm", "", "x.htm"},
        {"http://h:80/x.htm", "http", "", "h", "", "/x.htm", "", "x.htm"},
        {"https://h:443", "https", "", "h", "", "", "", "index.htm"},
        {"https://h:80/", "https", "", "h", "80", "/", "", "index.htm"},
        {"http://h:08080/", "http", "", "h", "8080", "/", "", "index.htm"},
        {"http://h:8080?q=1", "http", "", "h", "8080", "?q=1", "?q=1", ""},
        // A colon that is not a port's starts the query, as it always did.
        {"http://h:abc/x.htm", "http", "", "h", "", ":abc/x.htm", ":abc/x.htm", "x.htm"},
        {"http://h/a:b/c.htm", "http", "", "h", "", "/a:b/c.htm", ":b/c.htm", "c.htm"},
        {"/a/b.htm", "http", "", "", "", "/a/b.htm", "", "b.htm"},
        {"h.test/a", "", "", "h.test", "", "/a", "", "a"},
        {"mailto:me@h.test", "mailto", "me", "h.test", "", "", "", "index.htm"},
        // An IPv6 literal keeps its colons; its port follows the "]".
        {"http://[::1]:8080/a/b.htm", "http", "", "[::1]", "8080", "/a/b.htm", "", "b.htm"},
        {"http://[::1]/a?x=1", "http", "", "[::1]", "", "/a?x=1", "?x=1", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const tUrlPart u = SplitUrl(c.url);
        EXPECT_EQ(c.scheme, u.Scheme);
        EXPECT_EQ(c.user, u.User);
        EXPECT_EQ(c.host, u.Host);
        EXPECT_EQ(c.port, u.Port);
        EXPECT_EQ(c.path, u.Path);
        EXPECT_EQ(c.query, u.Query);
        EXPECT_EQ(c.doc, u.DocName);
    }
    // With the bare type "text/html", an executable name keeps its base and takes ".htm". Once the
    // type carries a parameter such as a charset, the name is left as the URL gives it.
    EXPECT_EQ("run.htm", SplitUrl("http://h/run.EXE", "text/html").DocName);
    EXPECT_EQ("run.EXE", SplitUrl("http://h/run.EXE", "text/html; charset=x").DocName);
}

// QueryName rewrites the path in place and reports whether it held a query. The query becomes "_"
// plus an eight-digit hex tag put before the extension, and "?x=1" gives the same tag on every
// path. ".php" is kept, ".asp" and ".aspx" become ".htm", a folder gets the base "query", and an
// extensionless name just gains the tag. Without a query a space is still encoded as "%20", and a
// port's colon does not count as a query.
TEST(NamingTest, QueryName) {
    struct Case {
        std::string in, out;
        bool query;
    };
    const Case cases[] = {
        {"/a/page.php?x=1", "/a/page_9842A79F.php", true},
        {"/a/page.asp?x=1", "/a/page_9842A79F.htm", true},
        {"/a/page.aspx?x=1", "/a/page_9842A79F.htm", true},
        {"/a/?x=1", "/a/query_9842A79F", true},
        {"/cgi?x=1", "/cgi_9842A79F", true},
        {"/a/b c.htm", "/a/b%20c.htm", false},
        {"/a/b.htm", "/a/b.htm", false},
        {"http://h:8080/dir/", "http://h:8080/dir/", false},  // a port is not a query
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string p = c.in;
        EXPECT_EQ(c.query, QueryName(p));
        EXPECT_EQ(c.out, p);
    }
}

// Each URL is named twice, once with subfolders and once flat; flat mode joins host, folders and
// file with "_" into one name directly in the download folder. A non-default port joins the host
// folder as "_8080". A ".php" query name gains ".htm" for an HTML type, while an extensionless
// query name gets no extension whatever the type. In folders "%41" is decoded to "A" but "%20"
// stays, while in the file name "%20" becomes a space. A "&" is always written "%26".
TEST(NamingTest, StoredPathWithAndWithoutSubfolders) {
    struct Case {
        std::string url, type, withSubdirs, flat;
    };
    const Case cases[] = {
        {"http://h/docs/guide/intro.htm", "text/html", "/DL/h/docs/guide/intro.htm",
         "/DL/h_docs_guide_intro.htm"},
        {"http://h/", "text/html", "/DL/h/index.htm", "/DL/h_index.htm"},
        {"http://h", "text/html", "/DL/h/index.htm", "/DL/h_index.htm"},
        {"http://h/dir/", "text/html", "/DL/h/dir/index.htm", "/DL/h_dir_index.htm"},
        // A page without extension is its folder's index page, as links to it say.
        {"http://h/dir", "text/html", "/DL/h/dir/index.htm", "/DL/h_dir_index.htm"},
        {"http://h/dir", "application/pdf", "/DL/h/dir", "/DL/h_dir"},
        {"http://h/a/page.php?x=1", "text/html", "/DL/h/a/page_9842A79F.php.htm",
         "/DL/h_a_page_9842A79F.php.htm"},
        {"http://h/a/page.asp?x=1", "text/html", "/DL/h/a/page_9842A79F.htm",
         "/DL/h_a_page_9842A79F.htm"},
        {"http://h/cgi?x=1", "text/html", "/DL/h/cgi_9842A79F", "/DL/h_cgi_9842A79F"},
        {"http://h/cgi?x=1", "image/gif", "/DL/h/cgi_9842A79F", "/DL/h_cgi_9842A79F"},
        {"http://h/a/?x=1", "text/html", "/DL/h/a/query_9842A79F", "/DL/h_a_query_9842A79F"},
        {"http://h/?x=1", "text/html", "/DL/h/query_9842A79F", "/DL/h_query_9842A79F"},
        {"http://h/%41b/x%20y.htm", "text/html", "/DL/h/Ab/x y.htm", "/DL/h_Ab_x y.htm"},
        {"http://h/a%20b/x.htm", "text/html", "/DL/h/a%20b/x.htm", "/DL/h_a%20b_x.htm"},
        {"http://h/a&b.htm", "text/html", "/DL/h/a%26b.htm", "/DL/h_a%26b.htm"},
        // The name follows the type, the folder the URL's path.
        {"http://h/run.exe", "text/html", "/DL/h/run.exe/run.htm", "/DL/h_run.exe_run.htm"},
        {"http://h:8080/x.htm", "text/html", "/DL/h_8080/x.htm", "/DL/h_8080_x.htm"},
        {"http://h:80/x.htm", "text/html", "/DL/h/x.htm", "/DL/h_x.htm"},
        {"https://h:443/x.htm", "text/html", "/DL/h/x.htm", "/DL/h_x.htm"},
        {"http://127.0.0.1:8080/", "text/html", "/DL/127.0.0.1_8080/index.htm",
         "/DL/127.0.0.1_8080_index.htm"},
        // An IPv6 literal is one sound folder, like any host.
        {"http://[::1]:8080/a/b.htm", "text/html", "/DL/[::1]_8080/a/b.htm",
         "/DL/[::1]_8080_a_b.htm"},
        {"http://[fe80::1]/", "text/html", "/DL/[fe80::1]/index.htm", "/DL/[fe80::1]_index.htm"},
        // A query right after a port belongs to the host's root page; leading zeros name the
        // same port as the site map's host node does.
        {"http://h:8080?x=1", "text/html", "/DL/h_8080/query_9842A79F",
         "/DL/h_8080_query_9842A79F"},
        {"http://h:08080/x.htm", "text/html", "/DL/h_8080/x.htm", "/DL/h_8080_x.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.type);
        EXPECT_EQ(c.withSubdirs, Stored(Params(true), c.url, c.type));
        EXPECT_EQ(c.flat, Stored(Params(false), c.url, c.type));
    }
}

// A page a server script makes opens from disk as a page: its name ends in ".htm", decided from
// the URL alone (links name it before it is fetched), after the script's own name, so that it
// never takes the name of another URL's real ".htm" file. The filters still see its extension.
TEST(NamingTest, ScriptPagesAreStoredAsPages) {
    struct Case {
        std::string url, type, want;
    };
    // Script extensions in any letter case gain ".htm" after their full name, even under an image
    // type. Two queries on one script give two different tags. ".aspx" with a query still follows
    // the query rule and becomes "_tag.htm". A script name used as a folder, as in "a.php/b.gif",
    // and plain extensions such as ".txt" and ".py" are left as they are.
    const Case cases[] = {
        {"http://h/archive.php", "text/html", "/DL/h/archive.php.htm"},
        {"http://h/archive.htm", "text/html", "/DL/h/archive.htm"},
        {"http://h/archive.php?page=2", "text/html", "/DL/h/archive_41878854.php.htm"},
        {"http://h/archive.php?page=3", "text/html", "/DL/h/archive_8A8058C2.php.htm"},
        {"http://h/view.aspx", "text/html", "/DL/h/view.aspx.htm"},
        {"http://h/view.aspx?p=2", "text/html", "/DL/h/view_3374A9B9.htm"},  // as it always was
        {"http://h/show.JSP", "text/html", "/DL/h/show.JSP.htm"},
        {"http://h/a.jspx", "text/html", "/DL/h/a.jspx.htm"},
        {"http://h/a.phtml", "text/html", "/DL/h/a.phtml.htm"},
        {"http://h/a.php5", "text/html", "/DL/h/a.php5.htm"},
        {"http://h/cal.cfm", "text/html", "/DL/h/cal.cfm.htm"},
        {"http://h/cgi-bin/search.cgi", "text/html", "/DL/h/cgi-bin/search.cgi.htm"},
        {"http://h/cgi-bin/wiki.pl", "text/html", "/DL/h/cgi-bin/wiki.pl.htm"},
        {"http://h/login.do", "text/html", "/DL/h/login.do.htm"},
        {"http://h/list.action", "text/html", "/DL/h/list.action.htm"},
        {"http://h/captcha.php", "image/png", "/DL/h/captcha.php.htm"},  // the URL decides
        {"http://h/a.php/b.gif", "image/gif", "/DL/h/a.php/b.gif"},
        {"http://h/notes.txt", "text/plain", "/DL/h/notes.txt"},
        {"http://h/script.py", "text/plain", "/DL/h/script.py"},
    };
    const core::TParamProObj p = Params(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.type);
        EXPECT_EQ(c.want, Stored(p, c.url, c.type));
        // A link to the URL names the same file.
        EXPECT_EQ(c.want, StoredDocument(p, c.url).Path());
    }
    core::TParamProObj noPhp = Params(true);
    // With "php" alone on the third file-type list, using the entry values shown, the same URL is
    // refused even though its stored name would end in ".htm".
    noPhp.FileTypeLists[2] = {{"php", {false, false, 0, 0}}};
    EXPECT_EQ("(refused)", Stored(noPhp, "http://h/archive.php"));
}

// A folder node (fourth argument true) is stored as its folder's "index.htm". A redirected fetch
// (fifth argument) keeps the name its own URL gives. A folder node with a query still takes the
// query name rather than an index page.
TEST(NamingTest, DirNodesAndRedirects) {
    const core::TParamProObj p = Params(true);
    EXPECT_EQ("/DL/h/dir/index.htm", Stored(p, "http://h/dir", "text/html", true));
    // After a redirect the page still lands where links to its URL point.
    EXPECT_EQ("/DL/h/a/dir/index.htm", Stored(p, "http://h/a/dir", "text/html", false, true));
    EXPECT_EQ("/DL/h/a/x.htm", Stored(p, "http://h/a/x.htm", "text/html", false, true));
    EXPECT_EQ("/DL/h/a/p_9842A79F.php.htm", Stored(p, "http://h/a/p.php?x=1", "text/html", true));
}

// Each stage of the rule on its own: name and extension, the filters' verdict, the folder and
// the file name before decoding.
TEST(NamingTest, StagesOfTheRule) {
    // NameStages reports each step apart. Base and Ext are taken before the query is folded in, so
    // "/a/?x=1" still gives "index" and "htm" while FileName already holds the query name. Folder
    // is relative to the download folder and keeps escapes such as "a%41". When the query follows
    // the port directly, Base and Ext are empty. An image at an extensionless URL uses the last
    // segment itself as the base, and its folder is one level up.
    struct Case {
        std::string url, type, base, ext, folder, file;
    };
    const Case cases[] = {
        {"http://h/docs/intro.htm", "text/html", "intro", "htm", "h/docs", "intro.htm"},
        {"http://h/docs/", "text/html", "index", "htm", "h/docs", "index.htm"},
        {"http://h/docs", "text/html", "index", "htm", "h/docs", "index.htm"},
        {"http://h/docs", "image/gif", "docs", "", "h", "docs"},
        {"http://h/a/page.php?x=1", "text/html", "page", "php", "h/a", "page_9842A79F.php.htm"},
        {"http://h/a/?x=1", "text/html", "index", "htm", "h/a", "query_9842A79F"},
        {"http://h:08080/a%41/b.htm", "text/html", "b", "htm", "h_8080/a%41", "b.htm"},
        {"http://[::1]:8080/a/b.htm", "text/html", "b", "htm", "[::1]_8080/a", "b.htm"},
        {"http://h:8080?x=1", "text/html", "", "", "h_8080", "query_9842A79F"},
    };
    const core::TParamProObj p = Params(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.type);
        const TNameStages stages = NameStages(p, {c.url, c.type, false, false});
        EXPECT_EQ(c.base, stages.Base);
        EXPECT_EQ(c.ext, stages.Ext);
        EXPECT_TRUE(stages.Admitted);
        EXPECT_EQ(c.folder, stages.Folder);
        EXPECT_EQ(c.file, stages.FileName);
    }
    core::TParamProObj filtered = Params(true);
    // The raw text ":08080" does not contain ":8080", so this refusal shows that the host filter
    // matches against the port after its leading zero is dropped.
    filtered.ExcludeFilters[0] = {"+:8080"};
    EXPECT_FALSE(
        NameStages(filtered, {"http://h:08080/x.htm", "text/html", false, false}).Admitted);
}

// Where a node's document lies: its fetch URL named by the rule, with the name the worker
// recorded. Every reader of the copy asks this one question.
TEST(NamingTest, StoredDocumentOfANode) {
    // An absent file name gives the path a link to the URL would name. An empty one uses the URL's
    // last segment with no type applied. A non-empty one replaces only the file name, while the
    // folder still comes from the URL as the node spells it, letter case kept.
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> file;
        std::string want;
    };
    const Case cases[] = {
        {"a link's target: an HTML page", "http://h/dir", std::nullopt, "/DL/h/dir/index.htm"},
        {"stored under its own name, any type", "http://h/dir", "", "/DL/h/dir"},
        {"a page stored as its folder's index", "http://h/dir", "index.htm", "/DL/h/dir/index.htm"},
        {"a folder node's URL keeps its slash", "http://h/a.b/", "index.htm",
         "/DL/h/a.b/index.htm"},
        {"the recorded name wins", "http://h/a/x*y.htm", "x-1.htm", "/DL/h/a/x-1.htm"},
        {"the node's spelling names the folder", "http://h/DIR/Sub/x.htm", "",
         "/DL/h/DIR/Sub/x.htm"},
        {"a query", "http://h/p.php?x=1", "p_9842A79F.php", "/DL/h/p_9842A79F.php"},
    };
    const core::TParamProObj p = Params(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view points into c.file, which outlives the call.
        const std::optional<std::string_view> file =
            c.file ? std::optional<std::string_view>(*c.file) : std::nullopt;
        EXPECT_EQ(c.want, StoredDocument(p, c.url, file).Path());
    }
    // In flat mode the recorded name is still prefixed with the host and folders joined by "_".
    EXPECT_EQ("/DL/h_a_x-1.htm",
              StoredDocument(Params(false), "http://h/a/x.htm", "x-1.htm").Path());
}

// Servers choose the URLs; none of them may lead out of the downloads folder.
TEST(NamingTest, NothingOutsideTheDownloadsFolder) {
    struct Case {
        std::string url, want;
    };
    // Dot segments, raw or percent-encoded in either case, are stored as "%2E%2E" and "%2E", so
    // they name no parent or current folder. Encoded slashes, backslashes and NUL stay encoded,
    // and a raw NUL becomes "%00". Empty segments from "//" or from an empty host collapse instead
    // of rooting the path.
    const Case cases[] = {
        {"http://h/../../etc/passwd.htm", "/DL/h/%2E%2E/%2E%2E/etc/passwd.htm"},
        {"http://h/%2E%2E/%2e%2e/x.htm", "/DL/h/%2E%2E/%2E%2E/x.htm"},
        {"http://h/a/./b.htm", "/DL/h/a/%2E/b.htm"},
        {"http://h/a%2F..%2F..%2Fx.htm", "/DL/h/a%2F..%2F..%2Fx.htm"},
        {"http://h/a%5C..%5Cx.htm", "/DL/h/a%5C..%5Cx.htm"},
        {"http://h/a%00b.htm", "/DL/h/a%00b.htm"},
        {"http://../x.htm", "/DL/%2E%2E/x.htm"},
        {"http://h/..", "/DL/h/%2E%2E"},
        {"http://h//abs/x.htm", "/DL/h/abs/x.htm"},
        {"http:///etc/x.htm", "/DL/etc/x.htm"},
        {std::string("http://h/a\0b/x.htm", 18), "/DL/h/a%00b/x.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.want, Stored(Params(true), c.url));
    }
    // Flat names hold no separator either.
    EXPECT_EQ("/DL/h_.._x_a%2Fb.htm", Stored(Params(false), "http://h/%2E%2E/x/a%2Fb.htm"));
    // Inside a joined flat name the decoded ".." is no longer a whole segment and is kept as text.
    // A name made only of it stays "%2E%2E".
    EXPECT_EQ("/DL/%2E%2E", Stored(Params(false), "http:///%2E%2E", "image/gif"));
}

// The download folder is used as given: its "&" and "?" stay, while a "&" in the URL becomes
// "%26". A folder without a trailing slash still gets one separator before the host.
TEST(NamingTest, DownloadsFolderIsNotEscaped) {
    const core::TParamProObj p = Params(true, "/tmp/a&b?/");
    EXPECT_EQ("/tmp/a&b?/h/x%26y.htm", Stored(p, "http://h/x&y.htm"));
    EXPECT_EQ("/tmp/dl/h/x.htm", Stored(Params(true, "/tmp/dl"), "http://h/x.htm"));
}

TEST(NamingTest, FiltersDecideAdmission) {
    struct Case {
        const char* name;
        int list;  // 0 host, 1 folder, 2 name
        bool include;
        core::TStringList entries;
        std::string url;
        bool admitted;
    };
    // In these cases, entries starting with "+" are active. An active include that misses does not
    // refuse, but an include list holding only an inactive entry refuses, while an inactive
    // exclude is ignored. The first matching entry decides. The host filter sees the port, the
    // folder filter does not see the root "/", and name matching keeps letter case.
    const Case cases[] = {
        {"active host include matches", 0, true, {"+h.test"}, "http://h.test/a/x.htm", true},
        {"active host include misses", 0, true, {"+other"}, "http://h.test/a/x.htm", true},
        {"inactive include refuses", 0, true, {"h.test"}, "http://h.test/a/x.htm", false},
        {"first matching entry decides", 0, true, {"+h.", "h.test"}, "http://h.test/", true},
        {"host exclude", 0, false, {"+h.test"}, "http://h.test/a/x.htm", false},
        {"inactive exclude ignored", 0, false, {"h.test"}, "http://h.test/a/x.htm", true},
        {"host filter sees the port", 0, false, {"+:8080"}, "http://h:8080/x.htm", false},
        {"folder exclude", 1, false, {"+/private/"}, "http://h/private/x.htm", false},
        {"folder filter skips the root", 1, false, {"+/"}, "http://h/x.htm", true},
        {"name exclude", 2, false, {"+secret"}, "http://h/a/secret.htm", false},
        {"case as written", 2, false, {"+Secret"}, "http://h/a/secret.htm", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TParamProObj p = Params(true);
        (c.include ? p.IncludeFilters : p.ExcludeFilters)[c.list] = c.entries;
        TLocalName name;
        EXPECT_EQ(c.admitted, NameLocalFile(p, {c.url, "text/html", false, false}, name));
        if (!c.admitted) {
            // A refused URL leaves Folder, SubPath and FileName empty, so nothing of it remains in
            // the name.
            EXPECT_TRUE(name.Folder.empty() && name.SubPath.empty() && name.FileName.empty());
        }
    }
}

TEST(NamingTest, FileTypeListsDecideAdmission) {
    core::TParamProObj p = Params(true);
    // With the entry values shown, "GIF" refuses "a.gif" despite the letter-case difference, and
    // the "htm" entries refuse "a.htm". A ".zip" URL with no type and an extensionless plain-text
    // URL, neither of them on any list, are admitted.
    p.FileTypeLists[0] = {{"htm", {false, true, 0, 0}}};
    p.FileTypeLists[1] = {{"GIF", {false, false, 0, 0}}};
    p.FileTypeLists[2] = {{"htm", {false, false, 0, 0}}};
    TLocalName name;
    EXPECT_FALSE(NameLocalFile(p, {"http://h/a.gif", "image/gif", false, false}, name));
    EXPECT_FALSE(NameLocalFile(p, {"http://h/a.htm", "text/html", false, false}, name));
    EXPECT_TRUE(NameLocalFile(p, {"http://h/a.zip", "", false, false}, name));
    EXPECT_TRUE(NameLocalFile(p, {"http://h/a", "text/plain", false, false}, name));
}

// False keeps "%20" encoded while other escapes such as "%41" are decoded. Malformed escapes stay
// as text. Decoding runs once, so "%2541" gives "%41", not "A".
TEST(NamingTest, DecodePercent) {
    EXPECT_EQ("A%20B", DecodePercent("%41%20%42", false));
    EXPECT_EQ("A B", DecodePercent("%41%20%42", true));
    EXPECT_EQ("%%4G%4", DecodePercent("%%4G%4", true));
    EXPECT_EQ("%41", DecodePercent("%2541", true));  // one pass only
}

// SaveDocument makes the missing folders, writes the body, reports the byte count through written
// and sets the modification time to the given date. The test checks that time to the second, read
// through the file clock.
TEST(NamingTest, SaveDocumentWritesAndDates) {
    testsupport::TempDir dir;
    core::TParamProObj p = Params(true, dir.Folder());
    TLocalName name;
    ASSERT_TRUE(NameLocalFile(p, {"http://h/a/b/page.htm", "text/html", false, false}, name));
    const std::string body(10000, 'x');
    const core::TDateTime date = core::EncodeDateTime({2001, 2, 3, 4, 5, 6, 0});
    std::int64_t written = 0;
    ASSERT_TRUE(SaveDocument(name, body, date, written));
    EXPECT_EQ(10000, written);
    EXPECT_EQ(dir.Folder() + "h/a/b/page.htm", name.Path());
    EXPECT_EQ(body, testsupport::ReadFileBytes(name.Path()));
    const auto mtime = std::chrono::file_clock::to_sys(
        std::filesystem::last_write_time(std::filesystem::path(name.Path())));
    EXPECT_EQ(core::DateTimeToUnix(date),
              std::chrono::duration_cast<std::chrono::seconds>(mtime.time_since_epoch()).count());

    // No date, or one before 1980, leaves the time of writing.
    for (const core::TDateTime none : {0.0, core::EncodeDateTime({1975, 1, 1, 0, 0, 0, 0})}) {
        // Both 0.0 and a 1975 date count as no date, so the file keeps its write time; the test
        // only checks that time is within the last hour.
        ASSERT_TRUE(SaveDocument(name, "y", none, written));
        const auto now = std::chrono::file_clock::to_sys(
            std::filesystem::last_write_time(std::filesystem::path(name.Path())));
        EXPECT_GT(now, std::chrono::system_clock::now() - std::chrono::hours(1));
    }
}

TEST(NamingTest, SaveDocumentTakesAnAlternativeName) {
    testsupport::TempDir dir;
    core::TParamProObj p = Params(true, dir.Folder());
    TLocalName name;
    ASSERT_TRUE(NameLocalFile(p, {"http://h/a*b.htm", "text/html", false, false}, name));
    // A folder of that name stands where the file should go.
    std::filesystem::create_directories(name.Path());
    // With a folder at "h/a*b.htm" and "a-1.htm" already taken, SaveDocument moves on to
    // "a-2.htm", stores that choice back into name.FileName and leaves the existing file's content
    // alone.
    testsupport::WriteFileBytes(dir.Path() / "h" / "a-1.htm", "taken");
    std::int64_t written = 0;
    ASSERT_TRUE(SaveDocument(name, "page", 0, written));
    EXPECT_EQ("a-2.htm", name.FileName);
    EXPECT_EQ("page", testsupport::ReadFileBytes(dir.Path() / "h" / "a-2.htm"));
    EXPECT_EQ("taken", testsupport::ReadFileBytes(dir.Path() / "h" / "a-1.htm"));

    // Without a ".", "?", "=" or "*" there is no alternative.
    ASSERT_TRUE(NameLocalFile(p, {"http://h/plain", "image/gif", false, false}, name));
    std::filesystem::create_directories(name.Path());
    // A folder now stands at "h/plain", and the name has none of those characters, so SaveDocument
    // returns false.
    EXPECT_FALSE(SaveDocument(name, "page", 0, written));
}

TEST(NamingTest, SaveDocumentFailsWhenTheFolderCannotBeMade) {
    testsupport::TempDir dir;
    // A plain file named "h" occupies the host folder's place, so the folders cannot be made.
    testsupport::WriteFileBytes(dir.Path() / "h", "a file where the host folder belongs");
    core::TParamProObj p = Params(true, dir.Folder());
    TLocalName name;
    ASSERT_TRUE(NameLocalFile(p, {"http://h/x.htm", "text/html", false, false}, name));
    std::int64_t written = 7;
    EXPECT_FALSE(SaveDocument(name, "page", 0, written));
    // On failure written is reset to 0 from the 7 set before the call.
    EXPECT_EQ(0, written);
}

}  // namespace
}  // namespace fetch
