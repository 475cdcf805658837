/*
 * Tests the link scanner for HTML and CSS documents. Each case scans a document into a fresh
 * result, compares the found link texts in order with the expected list, and checks that every
 * recorded position points back at exactly that text in the source. Other tests cover the
 * predicate that decides what counts as link text, base tag handling, the folder of a base href,
 * and the search for a closing tag inside scripts. The last ones cover the progress and stop hooks
 * the scanner calls while it runs.
 */
#include "fetch/extract.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace fetch {
namespace {

// Keeps only the link texts, in the order the scan found them, so that cases can compare plain
// lists of strings.
std::vector<std::string> Texts(const TScanResult& r) {
    std::vector<std::string> out;
    for (const TFoundLink& f : r.Found) {
        out.push_back(f.Text);
    }
    return out;
}

// Each scan fills a new result, so nothing found in one case carries over to the next.
TScanResult Html(const std::string& doc) {
    TScanResult r;
    ScanHtml(doc, r);
    return r;
}

TScanResult Css(const std::string& doc) {
    TScanResult r;
    ScanCss(doc, r);
    return r;
}

using Links = std::vector<std::string>;

// Every recorded text stands in the document at its position: translation rewrites there.
void ExpectPositionsExact(const std::string& doc, const TScanResult& r) {
    for (const TFoundLink& f : r.Found) {
        // Positions start at 1, and PosToIndex maps each one to the string index where its text
        // must begin; a failed ASSERT leaves the function, so the links after a bad position are
        // not checked.
        ASSERT_GE(f.Pos, 1u);
        EXPECT_EQ(f.Text, doc.substr(PosToIndex(f.Pos), f.Text.size())) << "at " << f.Pos;
    }
}

struct HtmlCase {
    const char* name;
    std::string doc;
    Links want;
};

// The case name goes into the trace, and the document is printed next to a wrong list, so a
// failure shows which input caused it.
void RunHtmlCases(const std::vector<HtmlCase>& cases) {
    for (const HtmlCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TScanResult r = Html(c.doc);
        EXPECT_EQ(c.want, Texts(r)) << c.doc;
        ExpectPositionsExact(c.doc, r);
    }
}

// Attribute names match in any case and only as whole attributes of the tag, never inside another
// attribute's value; an unquoted value ends at a blank or at the tag's end.
TEST(ExtractTest, QuotingOfAttributeValues) {
    RunHtmlCases({
        {"double quotes", R"~(<a href="page.htm?x=1">)~", {"page.htm?x=1"}},
        {"single quotes", R"~(<a href='page.htm?x=1'>)~", {"page.htm?x=1"}},
        {"unquoted", R"~(<a href=page.htm?x=1>)~", {"page.htm?x=1"}},
        {"blanks around the equals sign", "<a href = \"p.htm\">", {"p.htm"}},
        {"name in capitals", R"~(<A HREF="p.htm">)~", {"p.htm"}},
        {"unquoted value ends at a blank", "<a href=p.htm title=x>", {"p.htm"}},
        {"equals sign inside another value", R"~(<a title="a=b" href=c.htm>)~", {"c.htm"}},
        {"href inside another value is not the attribute",
         R"~(<a title="see href=x.htm" href="y.htm">)~",
         {"y.htm"}},
        {"quoted value with a space", R"~(<a href="my page.htm">)~", {"my page.htm"}},
        {"control character ends a quoted value", "<a href=\"p.htm\x01q\">", {"p.htm"}},
        {"javascript href ends at the nested quote", R"~(<a href="javascript:go('x.htm')">)~", {}},
        {"line break inside the tag", "<a\r\nhref=\"p.htm\">", {"p.htm"}},
    });
}

// Expected results: empty text, a lone dot, a leading dot other than ./ or ../, a leading or
// trailing quote, a trailing dot, and any of < > [ ] ( ) ; or a tab are rejected. A blank passes.
// An ampersand passes unless it opens an unknown named reference, and the semicolon that closes a
// known or numeric reference is not counted as a forbidden one.
TEST(ExtractTest, IsLinkText) {
    struct Case {
        std::string text;
        bool want;
    };
    const Case cases[] = {
        {"page.htm", true},
        {"../up.htm", true},
        {"./here.htm", true},
        {"a b.htm", true},
        {"", false},
        {".", false},
        {".hidden", false},
        {"\"q.htm", false},
        {"end.", false},
        {"end\"", false},
        {"a<b", false},
        {"a>b", false},
        {"a[1]", false},
        {"f(x)", false},
        {"a;b", false},
        {"a\tb", false},
        {"p.php?a=1&amp;b=2", true},  // an entity followed by more text passes whole
        {"p.php?a=1&AMP;b=2", true},
        {"p.php?a=1&amp;", true},  // a reference's ";" is its own
        {"a&#47;b.htm", true},
        {"a&#x2F;b.htm", true},
        {"a&bogus;b", false},
        {"a&b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.want, IsLinkText(c.text));
    }
}

// Each tag has its own set of attributes that are read, and an unknown tag gives nothing. Event
// attributes give the quoted string of their script. onmouseclick is read only after an href
// starting with javascript:, onclick is never read, and markup inside a title is skipped.
TEST(ExtractTest, TagHandlers) {
    RunHtmlCases({
        {"area", R"~(<area href="map.htm">)~", {"map.htm"}},
        {"bgsound", R"~(<bgsound src="s.wav">)~", {"s.wav"}},
        {"body background and onload",
         R"~(<body background="bg.gif" onload="pre('a.gif')">)~",
         {"bg.gif", "a.gif"}},
        {"csobj", R"~(<csobj csref="c.dat">)~", {"c.dat"}},
        {"embed", R"~(<embed src="m.swf">)~", {"m.swf"}},
        {"form", R"~(<form action="post.cgi">)~", {"post.cgi"}},
        {"frame", R"~(<frame src="f.htm">)~", {"f.htm"}},
        {"iframe", R"~(<iframe src="i.htm">)~", {"i.htm"}},
        {"img src, dynsrc and onmouseover",
         R"~(<img src="pic.gif" dynsrc="v.avi" onmouseover="swap('over.gif')">)~",
         {"pic.gif", "v.avi", "over.gif"}},
        {"image", R"~(<image src="p.png">)~", {"p.png"}},
        {"input", R"~(<input type=image src="b.gif" onfocus="x('f.gif')">)~", {"b.gif", "f.gif"}},
        {"link", R"~(<link rel=stylesheet href="s.css">)~", {"s.css"}},
        {"object", R"~(<object data="o.swf">)~", {"o.swf"}},
        {"td", R"~(<td background="t.gif" style="background: url(u.gif)">)~", {"t.gif", "u.gif"}},
        {"table style", R"~(<table style="background-image:url(w.gif)">)~", {"w.gif"}},
        {"a with onmouseclick only after javascript:",
         R"~(<a href="javascript:void(0)" onmouseclick="go('c.htm')">)~",
         {"c.htm"}},
        {"onmouseclick ignored without javascript:",
         R"~(<a href="x.htm" onmouseclick="go('c.htm')">)~",
         {"x.htm"}},
        {"onclick is never looked at", R"~(<a onclick="go('c.htm')">)~", {}},
        {"unknown tag", R"~(<span href="x.htm">)~", {}},
        {"title text is skipped",
         R"~(<title><a href="t.htm"></title><a href="u.htm">)~",
         {"u.htm"}},
        {"meta url as first attribute", R"~(<meta url=m.htm>)~", {"m.htm"}},
    });
}

// What pages built today link besides the older tags: media, SVG references, a refresh, icons
// and preloads, several urls in one style.
TEST(ExtractTest, ModernConstructs) {
    // A refresh is taken only when http-equiv says refresh, with the attributes in any order and
    // any case, with ; or , before url, and with the address quoted or not. Content with no url
    // part points at the page itself and gives nothing.
    RunHtmlCases({
        {"video source and poster",
         R"~(<video src="v.mp4" poster="p.jpg" controls>)~",
         {"v.mp4", "p.jpg"}},
        {"audio and track",
         R"~(<audio src="a.ogg"><track src="t.vtt" kind=captions>)~",
         {"a.ogg", "t.vtt"}},
        {"svg image href", R"~(<svg><image href="i.svg" width="9"/></svg>)~", {"i.svg"}},
        {"svg image xlink:href", R"~(<image xlink:href="x.png" height=4 />)~", {"x.png"}},
        {"svg use of another file", R"~(<use href="icons.svg#home"></use>)~", {"icons.svg#home"}},
        {"meta refresh", R"~(<meta http-equiv="refresh" content="0; url=m.htm">)~", {"m.htm"}},
        {"meta refresh, quoted and in capitals",
         R"~(<META content="5;URL='next.htm'" HTTP-EQUIV="Refresh">)~",
         {"next.htm"}},
        {"meta refresh with a comma",
         R"~(<meta http-equiv=refresh content="2, url = n.htm">)~",
         {"n.htm"}},
        {"meta refresh of the page itself", R"~(<meta http-equiv="refresh" content="30">)~", {}},
        {"meta content that is no refresh", R"~(<meta name="x" content="0; url=no.htm">)~", {}},
        {"icon, manifest and preload",
         R"~(<link rel="icon" href="f.ico"><link rel=manifest href="m.json">)~"
         R"~(<link rel="preload" as="image" href="h.jpg" imagesrcset="h-1.jpg 1x, h-2.jpg 2x">)~",
         {"f.ico", "m.json", "h.jpg", "h-1.jpg", "h-2.jpg"}},
        {"character references in a style's url()",
         R"~(<div style="background-image: url(&quot;img/a b.png&quot;)">)~",
         {"img/a b.png"}},
        {"every url of a style",
         R"~(<div style="background: url(a.png), url('b.png'); mask: url(&#39;c.svg&#39;)">)~",
         {"a.png", "b.png", "c.svg"}},
        {"image-set in a style",
         R"~(<p style="background-image: image-set(url(s1.png) 1x, url(s2.png) 2x)">)~",
         {"s1.png", "s2.png"}},
        {"numeric references stay as written",
         R"~(<a href="a&#47;b.htm?x=1&#38;y=2">)~",
         {"a&#47;b.htm?x=1&#38;y=2"}},
    });
    // In a style sheet, image-set and its prefixed form also take bare quoted strings as
    // addresses, but a quoted string in another property, such as content, is not a link.
    const std::string sheet =
        "p { background: image-set(\"a.png\" 1x, url(b.png) 2x) }\n"
        "q { background: -webkit-image-set('c.png' 1x) } r { content: \"d.png\" }";
    const TScanResult r = Css(sheet);
    EXPECT_EQ((Links{"a.png", "b.png", "c.png"}), Texts(r));
    ExpectPositionsExact(sheet, r);
}

// The style attribute of any tag may name an image, as td and table styles always could.
TEST(ExtractTest, StyleAttributesOfAnyTag) {
    // url() counts case-insensitively inside a style attribute only; the same text in any other
    // attribute gives nothing.
    RunHtmlCases({
        {"background image of a div",
         R"~(<div class="hero" style="background-image: url('hero.jpg')">)~",
         {"hero.jpg"}},
        {"shorthand in capitals",
         R"~(<section style="background:URL(s.png) no-repeat">)~",
         {"s.png"}},
        {"a style without url", R"~(<span style="color: red">x</span>)~", {}},
        {"url( outside the style", R"~(<div data-x="url(no.png)" title="(">)~", {}},
    });
}

// A style block of a page is a style sheet: its urls are links, up to the first "</style".
TEST(ExtractTest, StyleBlocks) {
    // The block ends at the first </style in any case, no matter what quotes stand in comments. A
    // block that is never closed is scanned to the end of the document, and markup inside it is
    // CSS text, not tags.
    RunHtmlCases({
        {"urls and imports",
         "<style type=\"text/css\">@import \"s.css\";\n"
         ".hero { background: url('h.jpg') }</style><a href=\"a.htm\">",
         {"s.css", "h.jpg", "a.htm"}},
        {"an apostrophe in a comment does not hide the end",
         "<STYLE>/* don't */ p { b: url(x.gif) }</Style><img src=\"i.gif\">",
         {"x.gif", "i.gif"}},
        {"a block never closed", "<style>p { b: url(y.gif) }", {"y.gif"}},
        {"tags inside are text", "<style>p::after { content: \"<a href=no.htm>\" }</style>", {}},
    });
}

// Every address of a srcset list is recorded at its own place: a browser prefers the list to src.
TEST(ExtractTest, SourceSets) {
    // A candidate's address ends at blanks or at commas that end it, while a comma inside an
    // address stays part of it. data: addresses are skipped, and only an attribute named exactly
    // srcset is read.
    RunHtmlCases({
        {"img with densities",
         R"~(<img src="a.png" srcset="a-1.png 1x, a-2.png 2x">)~",
         {"a.png", "a-1.png", "a-2.png"}},
        {"widths, line breaks, no spaces after commas",
         "<img srcset=\"s.jpg 480w,\n  m.jpg 800w,l.jpg\" sizes=\"50vw\">",
         {"s.jpg", "m.jpg", "l.jpg"}},
        {"an address ending in commas ends its candidate",
         R"~(<img srcset="a.png,, b.png 2x">)~",
         {"a.png", "b.png"}},
        {"commas inside an address stay", R"~(<img srcset="p.php?s=1,2 2x">)~", {"p.php?s=1,2"}},
        {"inline data is no link",
         R"~(<img srcset="data:image/png;base64,AAAA 1x, b.png 2x">)~",
         {"b.png"}},
        {"picture and video sources",
         R"~(<picture><source srcset="x.webp" type="image/webp">)~"
         R"~(</picture><video><source src="v.mp4"></video>)~",
         {"x.webp", "v.mp4"}},
        {"only the whole attribute name",
         R"~(<img data-srcset="no.png" src="yes.png">)~",
         {"yes.png"}},
    });
}

// A script string is kept only when it holds a dot, is not joined with +, and is not a document.
// expression. The last case expects x.htm twice: the scan of the unquoted event value runs on to
// the end of the tag and meets the quoted href, which is also recorded as the href itself.
TEST(ExtractTest, ScriptStringsOfEventAttributes) {
    RunHtmlCases({
        {"single-quoted argument in a double-quoted value",
         R"~(<img src="pic.gif" onmouseover="f('over.gif')">)~",
         {"pic.gif", "over.gif"}},
        {"strings joined with a plus are dropped", R"~(<a onmouseover="f('a' + '.htm')">)~", {}},
        {"strings without a dot are dropped", R"~(<a onmouseover="f('abc')">)~", {}},
        {"document.all is not a link", R"~(<a onmouseover="f('document.all')">)~", {}},
        {"long document. expressions are not links",
         R"~(<a onmouseover="f('document.images')">)~",
         {}},
        {"the scan runs to the end of the tag",
         R"~(<a onmouseover=f() href="x.htm">)~",
         {"x.htm", "x.htm"}},
    });
}

// Inside a script block, links come from the second argument of additem, from window.open, from
// quoted http literals and from markup in strings. A script with no closing tag is handled as an
// ordinary tag, so the text after it is scanned as HTML.
TEST(ExtractTest, ScriptBlocks) {
    RunHtmlCases({
        {"additem", R"~(<script>menu.additem('Home', 'index.htm');</script>)~", {"index.htm"}},
        {"additem with spaces", R"~(<script>additem ( 'a' , 'b.htm' )</script>)~", {"b.htm"}},
        {"window.open single", R"~(<script>window.open('w.htm')</script>)~", {"w.htm"}},
        {"window.open double", R"~(<script>window.open( "w.htm" )</script>)~", {"w.htm"}},
        {"http literal",
         R"~(<script>var u = "http://h.test/p.htm";</script>)~",
         {"http://h.test/p.htm"}},
        {"escaped quote after an http literal",
         R"~(<script>s = "<a href=\"http://h.test/q.htm\">"</script>)~",
         {"http://h.test/q.htm"}},
        {"script src", R"~(<script src="lib.js"></script>)~", {"lib.js"}},
        {"script src absolute",
         R"~(<script src="http://h.test/a.js"></script>)~",
         {"http://h.test/a.js"}},
        {"commented script code", "<script><!--\nx = '<a href=c.htm>';\n--></script>", {"c.htm"}},
        {"script without a closing tag is an ordinary tag",
         R"~(<script>window.open('w.htm') <a href="a.htm">)~",
         {"a.htm"}},
        {"the closing tag is found outside braces only",
         R"~(<script>if (a) { s = "</script>"; }</script><a href="z.htm">)~",
         {"z.htm"}},
    });
}

// A comment ends at -->, and one never closed hides the rest of the document. When text follows
// <!-- directly, with no blank or tag between, the comment ends at the next tag, and that tag is
// scanned.
TEST(ExtractTest, Comments) {
    RunHtmlCases({
        {"comment with a blank", R"~(<!-- <a href="c.htm"> --><a href="d.htm">)~", {"d.htm"}},
        {"comment directly followed by a tag",
         R"~(<!--<a href="c.htm">--><a href="d.htm">)~",
         {"d.htm"}},
        {"comment run into text ends at a tag", R"~(<!--text<a href="c.htm">-->)~", {"c.htm"}},
        {"unclosed comment hides the rest", R"~(<!-- <a href="c.htm">)~", {}},
    });
}

// BaseHref keeps the folder of the base href, and BaseTarget is read only when it comes after href
// in the tag. BaseIndex is the index of the base entry in Found, or -1 when there is no href. A
// failed ASSERT ends the whole test.
TEST(ExtractTest, BaseTag) {
    struct Case {
        const char* name;
        std::string doc;
        std::string href;
        std::string target;
        int index;
    };
    const Case cases[] = {
        {"href and target", R"~(<base href="http://host/dir/page.htm" target="_self">)~",
         "http://host/dir/", "_self", 0},
        {"target before href is not seen", R"~(<base target="_self" href="http://host/d/">)~",
         "http://host/d/", "", 0},
        {"no href sets nothing", R"~(<base target="_self">)~", "", "", -1},
        {"after other links", R"~(<a href="x.htm"><base href="http://h/a/b?x=1">)~", "http://h/a/",
         "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TScanResult r = Html(c.doc);
        EXPECT_EQ(c.href, r.BaseHref);
        EXPECT_EQ(c.target, r.BaseTarget);
        ASSERT_EQ(c.index, r.BaseIndex);
        ExpectPositionsExact(c.doc, r);
    }
}

// Cuts after the last slash of the path and ignores slashes in the query. With no slash after the
// host, only the query is dropped. An empty host, or a name with no folder, comes back unchanged.
TEST(ExtractTest, FolderOfHref) {
    struct Case {
        std::string href, want;
    };
    const Case cases[] = {
        {"http://host/dir/page.htm", "http://host/dir/"},
        {"http://host/dir/", "http://host/dir/"},
        {"http://host/a/p.php?x=1/y", "http://host/a/"},
        {"http://host?x=1", "http://host"},
        {"http://?x", "http://?x"},
        {"page.htm", "page.htm"},
        {"/d/page.htm", "/d/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        EXPECT_EQ(c.want, FolderOfHref(c.href));
    }
}

// Outside blocks only @import gives links, as url() or quoted text in any case; any other at-rule
// url gives nothing. Inside blocks, nested or not, every url() counts, and commented text is
// skipped.
TEST(ExtractTest, StyleSheetMode) {
    struct Case {
        const char* name;
        std::string doc;
        Links want;
    };
    const Case cases[] = {
        {"url in a block", "body { background: url(img/bg.gif) }", {"img/bg.gif"}},
        {"single-quoted url", "p { background: url( 'a.gif' ) }", {"a.gif"}},
        {"double-quoted url", "p { background: url(\"a.gif\") }", {"a.gif"}},
        {"font sources",
         "@font-face { src: url(\"f.woff2\") format(\"woff2\"), url(f.woff) }",
         {"f.woff2", "f.woff"}},
        {"imported sheets",
         "@import url(x.css); @IMPORT \"y.css\" screen; @import 'z.css';\n"
         "@import url( \"w.css\" ) print; p { color: red }",
         {"x.css", "y.css", "z.css", "w.css"}},
        {"other urls outside blocks yield nothing",
         "@namespace url(http://www.w3.org/1999/xhtml); /* @import url(c.css); */ p {}",
         {}},
        {"commented block", "/* p { background: url(c.gif) } */ q { b: url(d.gif) }", {"d.gif"}},
        {"nested blocks", "@media print { p { background: url(n.gif) } }", {"n.gif"}},
        {"block right after a block", "a{}b{x:url(e.gif)}", {"e.gif"}},
        {"capital URL", "a { b: URL(f.gif) }", {"f.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TScanResult r = Css(c.doc);
        EXPECT_EQ(c.want, Texts(r));
        ExpectPositionsExact(c.doc, r);
    }
}

TEST(ExtractTest, FindClosingTag) {
    // close receives the index where the closing tag starts; closing tags inside quoted strings
    // are passed over.
    std::size_t close = 0;
    const std::string doc = R"~(<script>a = "</script>"; b = '</script>';</SCRIPT>)~";
    ASSERT_TRUE(FindClosingTag(doc, 0, "script", close));
    EXPECT_EQ(doc.rfind("</SCRIPT>"), close);
    // An unclosed brace hides the closing tag, so nothing is found.
    EXPECT_FALSE(FindClosingTag("<script>{ </script>", 0, "script", close));
    // An escaped quote inside a single-quoted string does not end the string.
    EXPECT_TRUE(FindClosingTag(R"~(<script>s='it\'s';</script>)~", 0, "script", close));
}

TEST(ExtractTest, ScanProgressEveryThousandBytes) {
    struct Case {
        const char* name;
        std::string doc;
        std::size_t reports;
    };
    auto tags = [](std::size_t size) {
        // One tag every ten bytes, so the cursor moves in small steps.
        std::string doc;
        while (doc.size() + 10 <= size) {
            doc += "<b>.......";
        }
        // Pads the rest with dots, so the document has exactly the requested size.
        doc.resize(size, '.');
        return doc;
    };
    // The expected counts: 1001 bytes never take the cursor past index 1000, so there is no
    // report. 5000 bytes give four reports, each more than 1000 after the previous one. The
    // 3000-byte tag is passed in one step, so only one report falls in that document.
    const Case cases[] = {
        {"1001 bytes", tags(1001), 0},
        {"dense tags", tags(5000), 4},
        {"plain text", std::string(5000, 'x'), 4},
        {"one long tag", "<a title='" + std::string(3000, 'x') + "'>" + std::string(10, 'y'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> at;
        TScanHooks hooks;
        hooks.Progress = [&](std::size_t cursor, std::size_t last) {
            // last is always the document's final index, its size minus one.
            EXPECT_EQ(c.doc.size() - 1, last);
            at.push_back(cursor);
        };
        TScanResult r;
        ScanHtml(c.doc, r, hooks);
        EXPECT_EQ(c.reports, at.size());
        for (std::size_t i = 1; i < at.size(); ++i) {
            EXPECT_GT(at[i] - at[i - 1], 1000u);
        }
    }
}

TEST(ExtractTest, StopEndsTheScan) {
    int asked = 0;
    TScanHooks hooks;
    // The third call to Stop returns true; the expectation shows that the scan ends with two links
    // recorded.
    hooks.Stop = [&] { return ++asked > 2; };
    TScanResult r;
    ScanHtml(R"~(<a href="1.htm"><a href="2.htm"><a href="3.htm"><a href="4.htm">)~", r, hooks);
    EXPECT_EQ((Links{"1.htm", "2.htm"}), Texts(r));
}

TEST(ExtractTest, RealPageFixture) {
    // Reads a fixture page from the test data folder. The list shows links of every kind in
    // document order, including a fragment, a mailto address and a query whose entity is kept as
    // written; the base href is reduced to its folder.
    const std::string doc =
        testsupport::ReadFileBytes(std::string(BRANNOCK_TEST_DATA) + "/pages/mixed.htm");
    ASSERT_FALSE(doc.empty());
    const TScanResult r = Html(doc);
    EXPECT_EQ((Links{"http://h.test/site/index.htm", "style.css", "http://cdn.test/lib.js",
                     "logo.gif", "docs/", "p.php?x=1&amp;y=2", "../up/a.htm", "#top",
                     "mailto:me@h.test", "big.jpg", "http://other.test/x.htm", "side.htm"}),
              Texts(r));
    EXPECT_EQ("http://h.test/site/", r.BaseHref);
    ExpectPositionsExact(doc, r);
}

}  // namespace
}  // namespace fetch
