/*
 * Tests how a downloader rewrites links in a stored page so they point at the local files saved
 * for their URLs. The page is stored either in folders per host and path, or as flat files named
 * by joining host and path with "_". Small helpers build the parameters and call RelativeLink,
 * BaseFolderLink, LinkEncode and TDocEdits directly. Full pages go through ParsePage on a
 * TPageContext whose PageFolder must first come from NameLocalFile. A randomized test then
 * resolves each rewritten href the way a browser would and checks that it lands on the file
 * NameLocalFile names for the link's URL.
 */
#include "fetch/translate.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/extract.h"
#include "fetch/naming.h"
#include "fetch/page.h"
#include "fetch/resolve.h"

namespace fetch {
namespace {

// Builds parameters with only the download folder and the CopySubdirs flag set; "/DL/" is the root
// that BaseFolderLink's results must never contain.
core::TParamProObj Params(bool copySubdirs, const std::string& folder = "/DL/") {
    core::TParamProObj p;
    p.DownloadFolder = folder;
    p.SetFlag(core::TParamProObj::CopySubdirs, copySubdirs);
    return p;
}

// Takes the host from the base URL, so the link is judged from the page's own host folder; the
// result is whatever RelativeLink wrote into an initially empty string.
std::string Relative(const core::TParamProObj& p, const std::string& base,
                     const std::string& link) {
    std::string out;
    const std::string host = SplitUrl(base).Host;
    RelativeLink(p, host, base, link, out);
    return out;
}

TEST(TranslateTest, RelativeLinks) {
    struct Case {
        std::string link, withSubdirs, flat;
    };
    const std::string base = "http://h/a/b/";
    const Case cases[] = {
        {"http://h/a/b/c.htm", "c.htm", "h_a_b_c.htm"},
        {"http://h/a/c.htm", "../c.htm", "h_a_c.htm"},
        {"http://h/x.htm", "../../x.htm", "h_x.htm"},
        {"http://other/x.htm", "../../../other/x.htm", "other_x.htm"},
        {"http://h/a/b/sub/", "sub/index.htm", "h_a_b_sub_index.htm"},
        {"http://h/a/b/sub", "sub/index.htm", "h_a_b_sub_index.htm"},
        {"http://h/a/b/p.php?x=1", "p_9842A79F.php.htm", "h_a_b_p_9842A79F.php.htm"},
        {"http://h/a/b/c.htm#top", "c.htm#top", "h_a_b_c.htm#top"},
        {"http://h/a/b/docs#top", "docs/index.htm#top", "h_a_b_docs_index.htm#top"},
        // Stored as "a%26b.htm"; a browser decodes the link before it opens the file.
        {"http://h/a/b/a&b.htm", "a%2526b.htm", "h_a_b_a%2526b.htm"},
        {"http://h/a/b/x%20y.htm", "x%20y.htm", "h_a_b_x%20y.htm"},
        {"http://h/a/b/f%20g/x.htm", "f%2520g/x.htm", "h_a_b_f%2520g_x.htm"},
        {"http://h:8080/x.htm", "../../../h_8080/x.htm", "h_8080_x.htm"},
        {"http://h:80/a/x.htm", "../x.htm", "h_a_x.htm"},
        {"https://h/a/b/c.htm", "c.htm", "h_a_b_c.htm"},
        {"http:%3A2F2Fh/a/b/c.htm", "c.htm", "h_a_b_c.htm"},
        // A URL without scheme names its host first, as the worker reads it.
        {"site.test/x.htm", "../../../site.test/x.htm", "site.test_x.htm"},
    };
    // Each case is checked in both storage modes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(c.withSubdirs, Relative(Params(true), base, c.link));
        EXPECT_EQ(c.flat, Relative(Params(false), base, c.link));
    }
    std::string out;
    // A blank link yields false instead of a name.
    EXPECT_FALSE(RelativeLink(Params(true), "h", base, "  ", out));

    // The link may view the string the result goes to.
    const core::TParamProObj subdirs = Params(true);
    // One namer is built for the page and reused for every link. Output and input are the same
    // string, and the appended "#x" must follow whatever fragment the case already has, e.g.
    // "c.htm#top#x".
    const TLinkNamer namer = MakeLinkNamer(subdirs, "h", base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::string inPlace = c.link + "#x";
        EXPECT_TRUE(RelativeLink(namer, inPlace, inPlace));
        EXPECT_EQ(c.withSubdirs + "#x", inPlace);
    }
}

// Links from a page on a port stay on that host's folder.
TEST(TranslateTest, PortsBelongToTheHostFolder) {
    // A page on port 8080 lives in "h_8080/a". A link on the same port climbs one level, while
    // plain "h" is a different folder two levels up.
    const core::TParamProObj p = Params(true);
    EXPECT_EQ("../b.htm", Relative(p, "http://h:8080/a/", "http://h:8080/b.htm"));
    EXPECT_EQ("../../h/b.htm", Relative(p, "http://h:8080/a/", "http://h/b.htm"));
    EXPECT_EQ("x.htm", Relative(p, "http://127.0.0.1:9000/", "http://127.0.0.1:9000/x.htm"));
}

TEST(TranslateTest, WwwEquivalenceWithinOneSite) {
    core::TParamProObj p = Params(true);
    struct Case {
        std::string base, link, want;
    };
    const Case cases[] = {
        {"http://site.test/a/", "http://www.site.test/x.htm", "../x.htm"},
        {"http://www.site.test/a/", "http://site.test/x.htm", "../x.htm"},
        {"http://site.test/a/", "http://www.other.test/x.htm", "../../www.other.test/x.htm"},
        {"http://a.site.test/", "http://www.site.test/x.htm", "../www.site.test/x.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " " + c.link);
        EXPECT_EQ(c.want, Relative(p, c.base, c.link));
    }
    p.SetFlag(core::TParamProObj::WwwEquivalent, false);
    EXPECT_EQ("../../www.site.test/x.htm",
              Relative(p, "http://site.test/a/", "http://www.site.test/x.htm"));
}

// A base tag's new href leads from the page's stored folder to the base's, relative, so that a
// moved copy still works: no absolute path of this disk in the page.
TEST(TranslateTest, BaseFolderLink) {
    struct Case {
        const char* name;
        core::TParamProObj params;
        std::string host, base, pageFolder, want;
    };
    const Case cases[] = {
        {"sibling folder", Params(true), "h", "http://h/dir/", "h/x", "../dir/"},
        {"folder below", Params(true), "h", "http://h/x/sub/", "h/x", "sub/"},
        {"the page's own folder", Params(true), "h", "http://h/x/", "h/x", "./"},
        {"port", Params(true), "h:8080", "http://h:8080/dir/", "h_8080/a", "../dir/"},
        {"another host", Params(true), "h", "http://c.test/d/", "h/a/b", "../../../c.test/d/"},
        {"host from the client", Params(true), "h", "http:///dir/", "h", "dir/"},
        {"flat files", Params(false), "h", "http://h/dir/", "", "./"},
        // The folder keeps "%20" in its name: the link encodes its "%".
        {"escape in the folder", Params(true), "h", "http://h/a%20b/", "h", "a%2520b/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TLinkNamer namer = MakeLinkNamer(c.params, c.host, c.base);
        std::string out;
        ASSERT_TRUE(BaseFolderLink(namer, c.pageFolder, out));
        EXPECT_EQ(c.want, out);
        // The rewritten base must never carry the absolute download folder.
        EXPECT_EQ(std::string::npos, out.find("/DL"));
    }
}

TEST(TranslateTest, LinkEncode) {
    // "/" passes through. "%" itself is escaped first, as are reserved ASCII characters, DEL and
    // each byte of a multi-byte UTF-8 character.
    EXPECT_EQ("a/b.htm", LinkEncode("a/b.htm"));
    // A scanner reading the page again refuses parentheses in a link.
    EXPECT_EQ("a%28VS.85%29.aspx", LinkEncode("a(VS.85).aspx"));
    EXPECT_EQ("%25%23%3F%20%3A%26%22%27%3C%3E%5C%7F%C3%A9",
              LinkEncode("%#? :&\"'<>\\\x7f\xc3\xa9"));
}

// The edits made as an in-place replacement makes them, one after the other from the
// end of the page: the single pass has to give the same bytes.
std::string InPlace(std::string doc, const std::vector<std::pair<std::size_t, std::string>>& edits,
                    std::size_t oldLength) {
    // Positions are 1-based, hence pos - 1. Applying the edits from the end keeps every earlier
    // position valid.
    for (const auto& [pos, text] : edits) {
        doc.replace(pos - 1, oldLength, text);
    }
    return doc;
}

TEST(TranslateTest, OnePassEqualsInPlaceEdits) {
    // The fixed seed makes every round reproducible.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        // The document is 200 to 499 random lowercase letters; the '.' fill is overwritten.
        std::string doc(200 + rng() % 300, '.');
        for (char& c : doc) {
            c = static_cast<char>('a' + rng() % 26);
        }
        // Non-overlapping edits of length 3, from the end towards the start.
        std::vector<std::pair<std::size_t, std::string>> edits;
        // Stepping back at least 4 keeps each 3-character window apart from the previous one.
        // Texts are 0 to 8 copies of one uppercase letter, so deletions occur and inserted text
        // never matches the original letters.
        for (long pos = static_cast<long>(doc.size()) - 3; pos > 3;
             pos -= 4 + static_cast<long>(rng() % 40)) {
            edits.emplace_back(static_cast<std::size_t>(pos),
                               std::string(rng() % 9, static_cast<char>('A' + rng() % 26)));
        }
        TDocEdits queue;
        for (const auto& [pos, text] : edits) {
            queue.ReplaceAt(pos, 3, text);
        }
        // The queue's single pass must produce exactly the bytes of the sequential replacements.
        ASSERT_EQ(InPlace(doc, edits, 3), queue.Apply(doc));
    }
}

TEST(TranslateTest, OverlappingEditsKeepTheFirstQueued) {
    TDocEdits edits;
    edits.ReplaceAt(5, 3, "XYZW");  // queued first, as the link loop does for the higher position
    edits.ReplaceAt(5, 3, "QQ");    // the same text recorded twice
    edits.ReplaceAt(3, 4, "--");    // reaches into the first edit
    edits.ReplaceAt(1, 1, "*");
    // Trace on "abcdefghij": (5,3) turns "efg" into "XYZW". The second (5,3) and the (3,4) over
    // "cdef" overlap it and are dropped, and (1,1) turns "a" into "*", giving "*bcd" + "XYZW" +
    // "hij".
    EXPECT_EQ("*bcdXYZWhij", edits.Apply("abcdefghij"));
    TDocEdits outOfRange;
    // Characters 9 to 13 run past the 10-character text, so the edit is ignored and the text is
    // returned unchanged.
    outOfRange.ReplaceAt(9, 5, "x");
    EXPECT_EQ("abcdefghij", outOfRange.Apply("abcdefghij"));
}

// Holds the translated document and the base the page context ended with.
struct PageRun {
    std::string doc;
    std::string base;
};

// PageFolder is set only if NameLocalFile names the page as text/html; otherwise it keeps its
// default. Online false is passed to the context to check that nothing is rewritten.
PageRun Translate(const core::TParamProObj& params, const std::string& address,
                  const std::string& doc, bool online = true) {
    TPageContext page;
    page.Document = doc;
    page.PageAddress = address;
    page.Params = &params;
    page.Online = online;
    TLocalName name;
    if (NameLocalFile(params, {address, "text/html", false, false}, name)) {
        page.PageFolder = name.RelFolder;
    }
    ParsePage(page, "");
    return {page.Document, page.Base};
}

TEST(TranslateTest, PagesAreRewrittenInPlace) {
    struct Case {
        const char* name;
        std::string address, doc, want;
    };
    // Each case gives the page address, the input document and the expected output. The expected
    // outputs show that a page without extension is stored as a folder, that a base tag becomes a
    // relative link to the base's stored folder, and that a query-only link keeps the script's
    // path. They also cover links inside scripts and style sheets, each entry of a srcset, and
    // schemes other than http(s), which are left as they are.
    const Case cases[] = {
        {"links rewritten at their own places", "http://h/a/b/index.htm",
         R"~(<a onmouseover="f('p.php?x=1')" href="sub">)~",
         R"~(<a onmouseover="f('p_9842A79F.php.htm')" href="sub/index.htm">)~"},
        {"a text recorded twice at one place is rewritten once", "http://h/a/b/index.htm",
         R"~(<a onmouseover=f() href="p.php?x=1">)~",
         R"~(<a onmouseover=f() href="p_9842A79F.php.htm">)~"},
        {"fragment after the name", "http://h/index.htm", R"~(<a href="docs#top">)~",
         R"~(<a href="docs/index.htm#top">)~"},
        {"base tag becomes the stored folder, relative", "http://h/x/index.htm",
         R"~(<base href="http://h/dir/"><a href="y.htm"><a href="/z.htm">)~",
         R"~(<base href="../dir/"><a href="y.htm"><a href="../z.htm">)~"},
        {"relative base resolved against the page", "http://h/docs/guide/p.htm",
         R"~(<base href="../assets/"><link rel="stylesheet" href="s.css"><a href="../x/">)~",
         R"~(<base href="../assets/"><link rel="stylesheet" href="s.css"><a href="../x/index.htm">)~"},
        {"base naming a page", "http://h/a/p.htm",
         R"~(<base href="http://h/b/start.php?x=1"><img src="i.png">)~",
         R"~(<base href="../b/"><img src="i.png">)~"},
        {"_self base resolves from the page's own folder", "http://h/a/page",
         R"~(<base href="" target="_self"><a href="x.htm">)~",
         R"~(<base href="" target="_self"><a href="../x.htm">)~"},
        {"page without extension is stored one folder down", "http://h/a/page",
         R"~(<a href="x.htm"><img src="../img/p.png"><a href="page/sub">)~",
         R"~(<a href="../x.htm"><img src="../../img/p.png"><a href="sub/index.htm">)~"},
        {"query-only link keeps the script's path", "http://h/archive.php?page=1",
         R"~(<a href="?page=2">)~", R"~(<a href="archive_41878854.php.htm">)~"},
        {"script links", "http://h/index.htm",
         R"~(<script>window.open('http://h/w.php?a=1')</script>)~",
         R"~(<script>window.open('w_226E46D5.php.htm')</script>)~"},
        {"style sheet", "http://h/css/site.css", "p { background: url(/img/bg.gif) }",
         "p { background: url(../img/bg.gif) }"},
        {"script page untouched", "http://h/a.js", "window.open('x.php?a=1')",
         "window.open('x.php?a=1')"},
        {"mail and script links untouched", "http://h/index.htm",
         R"~(<a href="mailto:me@h"><a href="javascript:go()"><a href="#top">)~",
         R"~(<a href="mailto:me@h"><a href="javascript:go()"><a href="#top">)~"},
        {"style block of a page", "http://h/x/index.htm",
         "<style>p { background: url(\"/i/bg.gif\") }</style>",
         "<style>p { background: url(\"../i/bg.gif\") }</style>"},
        {"imported sheet", "http://h/css/site.css",
         "@import \"/css/base.css\"; p { b: url(x.gif) }",
         "@import \"base.css\"; p { b: url(x.gif) }"},
        {"every address of a srcset list", "http://h/x/index.htm",
         "<img src=\"/i/a.png\" srcset=\"/i/a.png 1x,\n /i/a-2.png 2x\">",
         "<img src=\"../i/a.png\" srcset=\"../i/a.png 1x,\n ../i/a-2.png 2x\">"},
        {"other schemes and inline images untouched", "http://h/index.htm",
         R"~(<link rel="canonical" href="file:///srv/index.html"><img src="data:image/gif;base64,R0lGOD">)~",
         R"~(<link rel="canonical" href="file:///srv/index.html"><img src="data:image/gif;base64,R0lGOD">)~"},
    };
    // All page cases use the subfolder layout.
    const core::TParamProObj p = Params(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, Translate(p, c.address, c.doc).doc);
    }
    // "&amp;" in the attribute stands for "&": the link names the file stored for the plain URL.
    EXPECT_EQ(Translate(p, "http://h/index.htm", R"~(<a href="w.php?a=1&b=2">)~").doc,
              Translate(p, "http://h/index.htm", R"~(<a href="w.php?a=1&amp;b=2">)~").doc);
}

TEST(TranslateTest, NoRewriteWhenOffOrImporting) {
    const std::string doc = R"(<a href="sub">)";
    core::TParamProObj p = Params(true);
    // Offline, the document comes back byte for byte.
    EXPECT_EQ(doc, Translate(p, "http://h/", doc, false).doc);
    p.SetFlag(core::TParamProObj::TranslateLinks, false);
    // With TranslateLinks cleared, the document is also left unchanged.
    EXPECT_EQ(doc, Translate(p, "http://h/", doc).doc);
}

// ---------------------------------------------------------------------------------------------
// Naming and translation agree: for every HTML page, each link translation writes, resolved as a
// browser resolves it from the folder the page is stored in, names the file that the naming rule
// stores for the link's URL.

std::string PercentDecode(std::string_view s) {
    // Decodes "%XX" only when two hex digits follow, so "%2" or "%zz" are copied verbatim; e.g.
    // "a%20b" gives "a b".
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// What a browser opens for `href` in a page stored in `folder` (below the downloads folder,
// "/"-separated): the file's path below the downloads folder, or "(outside)".
std::string BrowserOpens(const std::string& root, const std::string& folder, std::string href) {
    // The fragment is cut first, so a "?" inside the fragment is dropped with it; then the query
    // is cut.
    href = href.substr(0, href.find('#'));
    href = href.substr(0, href.find('?'));
    std::vector<std::string> path;
    // A rooted href must start with the download folder, which is stripped. A relative one starts
    // from the segments of the page's folder; an empty folder adds none.
    if (!href.empty() && href.front() == '/') {
        if (href.compare(0, root.size(), root) != 0) {
            return "(outside)";
        }
        href = href.substr(root.size());
    } else {
        for (std::size_t at = 0; at < folder.size();) {
            const std::size_t end = std::min(folder.find('/', at), folder.size());
            path.push_back(folder.substr(at, end - at));
            at = end + 1;
        }
    }
    std::size_t at = 0;
    // Using <= also processes the segment after the last separator. A trailing "/" leaves an empty
    // last segment, which the join below turns into a trailing "/".
    while (at <= href.size()) {
        const std::size_t end = std::min(href.find_first_of("/\\", at), href.size());
        const std::string seg = href.substr(at, end - at);
        std::string lower;
        for (char c : seg) {
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Dot segments are matched case-insensitively in plain and percent-encoded forms, before
        // decoding. Popping above the download folder means the browser leaves it.
        if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") {
            if (path.empty()) {
                return "(outside)";
            }
            path.pop_back();
        } else if (lower != "." && lower != "%2e") {
            // Decoding happens per segment, so "a%2Fb.htm" stays one segment named "a/b.htm".
            path.push_back(PercentDecode(seg));
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& seg : path) {
        out += (out.empty() ? "" : "/") + seg;
    }
    return out;
}

// Collects each double-quoted href value in document order; links[i] is then compared to hrefs[i]
// by position.
std::vector<std::string> Hrefs(const std::string& doc) {
    std::vector<std::string> out;
    for (std::size_t at = doc.find("href=\""); at != std::string::npos;
         at = doc.find("href=\"", at)) {
        at += 6;
        const std::size_t end = doc.find('"', at);
        out.push_back(doc.substr(at, end - at));
    }
    return out;
}

class TUrlGen {
public:
    explicit TUrlGen(unsigned seed) : rng_(seed) {}
    std::string Pick(const std::vector<std::string>& pool) { return pool[rng_() % pool.size()]; }
    // Zero to three segments, a trailing "/" one time in four, then a query, which is empty three
    // times in eight.
    std::string Path() {
        std::string out;
        const int n = static_cast<int>(rng_() % 4);
        for (int i = 0; i < n; ++i) {
            out += "/" + Pick(kSegments);
        }
        if (rng_() % 4 == 0) {
            out += "/";
        }
        return out + Pick(kQueries);
    }
    std::string Url() { return Pick({"http://", "https://"}) + Pick(kHosts) + Path(); }
    std::string Link() {
        // Seven outcomes: an absolute URL with fragment, a rooted path, a parent-relative path, a
        // "./" path, a protocol-relative host, and plain relative paths. The default branch takes
        // the remaining three of the seven.
        switch (rng_() % 7) {
            case 0:
                return Url() + Pick(kFragments);
            case 1:
                return "/" + Pick(kSegments) + Path() + Pick(kFragments);
            case 2:
                return "../" + Pick(kSegments) + Path();
            case 3:
                return "./" + Pick(kSegments) + Pick(kQueries);
            case 4:
                return "//" + Pick(kHosts) + Path();
            default:
                return Pick(kSegments) + Path() + Pick(kFragments);
        }
    }
    // True with probability 1 in `in`.
    bool Chance(unsigned in) { return rng_() % in == 0; }

private:
    std::mt19937 rng_;
    const std::vector<std::string> kHosts = {"h",      "h2.test", "www.site.test",  "site.test",
                                             "h:8080", "h:80",    "127.0.0.1:9000", "H"};
    const std::vector<std::string> kSegments = {
        "a",    "b",           "dir",       "x.htm", "p.php",  "page",  "a b",      "a%20b",
        "A%42", "a&b.htm",     "..",        ".",     "%2E%2E", "q.asp", "idx.html", "x.y.z",
        "~u",   "caf\xc3\xa9", "a%2Fb.htm", "d:e",   "r.aspx", "%25x",  "run"};
    const std::vector<std::string> kQueries = {"",         "",  "",       "?x=1",
                                               "?a=1&b=2", "?", "?q=a/b", "?y=%41"};
    const std::vector<std::string> kFragments = {"", "", "#top", "#a#b"};
};

TEST(TranslateTest, NamingAndTranslationAgree) {
    for (const bool copySubdirs : {true, false}) {
        core::TParamProObj params = Params(copySubdirs);
        // Clearing WwwEquivalent keeps naming and translation from depending on which host a page
        // came from.
        params.SetFlag(core::TParamProObj::WwwEquivalent, false);
        // A different seed per mode gives each mode its own URL sequence.
        TUrlGen gen(copySubdirs ? 11 : 12);
        for (int round = 0; round < 1500; ++round) {
            const std::string address = gen.Url();
            std::string doc = "<html><head>";
            // A base tag appears in one page in four. A "_self" base with an empty href appears in
            // one in six of the rest.
            const bool baseTag = gen.Chance(4);
            const bool selfTag = !baseTag && gen.Chance(6);
            if (baseTag) {
                doc += "<base href=\"" + gen.Url() + "\">";
            } else if (selfTag) {
                doc += "<base href=\"\" target=\"_self\">";
            }
            doc += "</head><body>\n";
            std::vector<std::string> links;
            for (int i = 0; i < 6; ++i) {
                links.push_back(gen.Link());
                doc += "<a href=\"" + links.back() + "\">link</a>\n";
            }

            TPageContext page;
            page.Document = doc;
            page.PageAddress = address;
            page.Params = &params;
            TLocalName pageName;
            ASSERT_TRUE(
                NameLocalFile(params, {address, "text/html", false, round % 5 == 0}, pageName));
            page.PageFolder = pageName.RelFolder;
            ParsePage(page, "");

            SCOPED_TRACE("page " + address + "\n" + doc + "\n=> " + page.Document);
            std::vector<std::string> hrefs = Hrefs(page.Document);
            std::string folder = pageName.RelFolder;
            // The base href is the first href in the output. It is removed so that the remaining
            // hrefs line up with the generated links.
            if (baseTag || selfTag) {
                const std::string baseHref = hrefs.front();
                hrefs.erase(hrefs.begin());
                if (baseTag) {
                    // Relative, so that the copy can be moved; it ends in "/".
                    ASSERT_NE('/', baseHref.front());
                    ASSERT_EQ('/', baseHref.back());
                    // A real base moves resolution to the base's stored folder. That folder is
                    // found from the page's folder through the rewritten relative href and must
                    // stay inside the download folder. A "_self" base keeps the page's folder.
                    folder = BrowserOpens(params.DownloadFolder, pageName.RelFolder, baseHref);
                    ASSERT_NE("(outside)", folder);
                    // The trailing "/" is stripped because BrowserOpens splits the folder on "/"
                    // and would otherwise add an empty segment.
                    if (!folder.empty() && folder.back() == '/') {
                        folder.pop_back();
                    }
                }
            }
            ASSERT_EQ(links.size(), hrefs.size());
            for (std::size_t i = 0; i < links.size(); ++i) {
                std::string url = links[i];
                bool mail = false;
                // A link that is not link text, fails to resolve against the page's base, or is a
                // mail link must come out exactly as written.
                if (!IsLinkText(url) || !Resolve(url, page.Base, mail) || mail) {
                    EXPECT_EQ(links[i], hrefs[i]);
                    continue;
                }
                // Dot segments are collapsed and the fragment is split off before naming, because
                // the stored file is named from the URL without a fragment.
                CollapseDotDot(url);
                const std::size_t hash = url.find('#');
                const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
                url = url.substr(0, hash);
                TLocalName target;
                ASSERT_TRUE(
                    NameLocalFile(params, {url, "text/html; charset=utf-8", false, false}, target));
                SCOPED_TRACE("link " + links[i] + " = " + url + " -> " + hrefs[i]);
                // This is the core check: what the browser opens equals the relative path of the
                // file named for the URL.
                EXPECT_EQ(target.RelPath(), BrowserOpens(params.DownloadFolder, folder, hrefs[i]));
                // Every named file lies below the download folder.
                EXPECT_EQ(0, target.Path().compare(0, params.DownloadFolder.size(),
                                                   params.DownloadFolder));
                // The fragment must end the href. If the href is shorter than the fragment, the
                // subtraction wraps, min yields an empty suffix, and the check fails instead of
                // throwing.
                EXPECT_EQ(fragment, hrefs[i].substr(std::min(hrefs[i].size(),
                                                             hrefs[i].size() - fragment.size())));
                // Stops at the first failing link, so the trace shows a single page.
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace fetch
