/*
 * Checks how links found in a page become absolute addresses and how they are gathered. Resolve
 * joins a link to a base, in place or into a separate output, returns whether the link is to be
 * followed and raises a mail flag for bare addresses. CollapseDotDot removes dot segments from the
 * path only. ChooseBase picks a base from a given base, a base tag or the page's own address.
 * ParsePage runs the whole loop over a TPageContext built by Page and fills its TLinkSet, a
 * case-insensitive set in which the first spelling wins.
 */
#include "fetch/resolve.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fetch/page.h"

namespace fetch {
namespace {

TEST(ResolveTest, AgainstAFolderBase) {
    struct Case {
        std::string link, want;
    };
    const std::string base = "http://host/a/b/";
    const Case cases[] = {
        {"c.htm", "http://host/a/b/c.htm"},
        {"./c.htm", "http://host/a/b/c.htm"},
        {"././c.htm", "http://host/a/b/c.htm"},
        {"../c.htm", "http://host/a/c.htm"},
        {"../../c.htm", "http://host/c.htm"},
        {"../../../c.htm", "http://host/c.htm"},  // never above the host
        {"../../../../c.htm", "http://host/c.htm"},
        {"/x/y.htm", "http://host/x/y.htm"},
        {"//other/z.htm", "http://other/z.htm"},
        {"www.site.test/p.htm", "http://www.site.test/p.htm"},
        {"c.htm#top", "http://host/a/b/c.htm#top"},  // the fragment is cut later
        {"sub\\page.htm", "http://host/a/b/sub/page.htm"},
        {"HTTP://caps/x.htm", "HTTP://caps/x.htm"},  // a scheme in any letter case
        {"https://s/x.htm", "https://s/x.htm"},
        {"ftp://f/x.zip", "ftp://f/x.zip"},
        {"  c.htm  ", "http://host/a/b/c.htm"},
        // An attribute's "&amp;" is the "&" of the address.
        {"q.php?a=1&amp;b=2&AMP;c=3", "http://host/a/b/q.php?a=1&b=2&c=3"},
        {"q.php?a=1&ampb", "http://host/a/b/q.php?a=1&ampb"},
        // Numeric references as a browser reads them; "&quot;" around a style's url() value.
        {"img&#47;a.png", "http://host/a/b/img/a.png"},
        {"img&#x2F;b.png?x=1&#38;y=2", "http://host/a/b/img/b.png?x=1&y=2"},
        {"caf&#xE9;.htm", "http://host/a/b/caf\xc3\xa9.htm"},
        {"&#0;.htm", "http://host/a/b/\xef\xbf\xbd.htm"},  // NUL is replaced, never kept
        {"12:30.htm", "http://host/a/b/12:30.htm"},        // a scheme starts with a letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::string link = c.link;
        // Starting at true shows that Resolve clears the flag for an ordinary link.
        bool mail = true;
        ASSERT_TRUE(Resolve(link, base, mail));
        EXPECT_FALSE(mail);
        CollapseDotDot(link);
        EXPECT_EQ(c.want, link);
    }
}

// A fragment alone and "mailto:" links are refused, while a bare "user@host" is followed with mail
// set. "localhost:8080/x" is refused like any non-web scheme. IsNotScript is false for
// "javascript:" in any letter case, with leading spaces, and for an empty string.
TEST(ResolveTest, LinksThatAreNotFollowed) {
    std::string link = "#only";
    bool mail = false;
    EXPECT_FALSE(Resolve(link, "http://h/", mail));
    link = "mailto:me@h.test";
    EXPECT_FALSE(Resolve(link, "http://h/", mail));
    link = "me@h.test";
    EXPECT_TRUE(Resolve(link, "http://h/", mail));
    EXPECT_TRUE(mail);
    // Other schemes name nothing to fetch; joined to the base they would make bogus addresses.
    for (const char* other :
         {"file:///usr/share/doc/x.html", "data:image/png;base64,iVBORw0K", "tel:+15550100",
          "about:blank", "view-source:http://h/", "localhost:8080/x"}) {
        SCOPED_TRACE(other);
        link = other;
        EXPECT_FALSE(Resolve(link, "http://h/", mail));
    }
    for (const char* script : {"javascript:go()", "JavaScript:go()", "  javascript:x", ""}) {
        SCOPED_TRACE(script);
        EXPECT_FALSE(IsNotScript(script));
    }
    EXPECT_TRUE(IsNotScript("page.htm"));
}

// An https page's root-relative and scheme-relative links stay on https: the same site on http
// may not exist, and would make every page a second node.
TEST(ResolveTest, SchemeOfTheBaseIsKept) {
    struct Case {
        std::string base, link, want;
    };
    // The base's port goes with a root-relative link, because only the path is replaced.
    const Case cases[] = {
        {"https://h/a/", "/x.htm", "https://h/x.htm"},
        {"https://h/a/", "//cdn/y.js", "https://cdn/y.js"},
        {"http://h/a/", "/x.htm", "http://h/x.htm"},
        {"http://h:8080/a/", "/x.htm", "http://h:8080/x.htm"},
        {"https://h:8443/a/", "../x.htm", "https://h:8443/x.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " " + c.link);
        std::string link = c.link;
        bool mail = false;
        ASSERT_TRUE(Resolve(link, c.base, mail));
        CollapseDotDot(link);
        EXPECT_EQ(c.want, link);
    }
}

TEST(ResolveTest, CollapseDotDot) {
    struct Case {
        std::string in, want;
    };
    // Only the path changes: text after "?" or "#" keeps its dot segments. A string with no scheme
    // and host is left as it is. A ".." at the top is dropped and the host kept. A trailing "."
    // leaves the folder's slash. Surrounding spaces are trimmed.
    const Case cases[] = {
        {"http://h/a/b/../c.html", "http://h/a/c.html"},
        {"http://h/a/b/c.html", "http://h/a/b/c.html"},
        {"http://h/a/b/../../c.html", "http://h/c.html"},
        {"http://h/../c.html", "http://h/c.html"},  // the host stays
        {"http://h/a/./b/.", "http://h/a/b/"},
        {"http://h/a.php?p=x/../y", "http://h/a.php?p=x/../y"},  // the query keeps its text
        {"http://h/a/b#x/../y", "http://h/a/b#x/../y"},
        {"../c.html", "../c.html"},  // no URL
        {" http://h/a/../b ", "http://h/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string url = c.in;
        CollapseDotDot(url);
        EXPECT_EQ(c.want, url);
    }
}

// RFC 3986 section 5.4: every normal and abnormal example, against its base. Schemes other than
// the web's ("g:h") name nothing to fetch, and a fragment or an empty reference alone is the page
// itself: those are not followed.
TEST(ResolveTest, ReferencesResolveAsTheStandardSays) {
    struct Case {
        std::string link, want;  // want empty: not followed
    };
    const std::string base = "http://a/b/c/d;p?q";
    const Case cases[] = {
        // Normal examples (5.4.1).
        {"g:h", ""},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", ""},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", ""},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples (5.4.2).
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http://a/b/c/g"},  // the browsers' reading, which the standard allows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        std::string out;
        bool mail = false;
        // This form writes to out, and its result is already collapsed: a second CollapseDotDot
        // must leave it unchanged. The in-place form in AgainstAFolderBase still needed that call.
        const bool followed = Resolve(c.link, base, out, mail);
        EXPECT_FALSE(mail);
        if (c.want.empty()) {
            EXPECT_FALSE(followed);
            continue;
        }
        ASSERT_TRUE(followed);
        EXPECT_EQ(c.want, out);
        CollapseDotDot(out);
        EXPECT_EQ(c.want, out);
    }
}

// The pages where the design's folder rule went wrong: an extensionless page, a query-only link,
// a relative base tag.
TEST(ResolveTest, PagesAsBrowsersReadThem) {
    struct Case {
        const char* name;
        std::string page, href, link, want;
    };
    const Case cases[] = {
        {"extensionless page", "http://h/company/about", "", "../img/about.png",
         "http://h/img/about.png"},
        {"extensionless page, sibling", "http://h/company/about", "", "team",
         "http://h/company/team"},
        {"query-only link keeps the path", "http://h/archive.php?page=1", "", "?page=2",
         "http://h/archive.php?page=2"},
        {"query on a folder page", "http://h/news/", "", "?p=3", "http://h/news/?p=3"},
        {"query holding slashes", "http://h/a/list.php?dir=x/y", "", "item.php",
         "http://h/a/item.php"},
        {"relative base", "http://h/docs/guide/page.htm", "../assets/", "style.css",
         "http://h/docs/assets/style.css"},
        {"base naming a file", "http://h/a/p.htm", "http://c/d/index.htm", "x.png",
         "http://c/d/x.png"},
        {"root-relative base", "https://h/a/b/p.htm", "/static/", "app.js",
         "https://h/static/app.js"},
        {"unusable base", "http://h/a/p.htm", "mailto:me@h", "x.png", "http://h/a/x.png"},
        {"https scheme on an http page", "http://h/a/", "", "https:s.test/x", "https://s.test/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ChooseBase gets only the base tag's href and the page address here. An extensionless
        // page is read as a file, so "team" replaces "about", and a query-only link keeps the
        // page's path. A "mailto:" href is unusable and falls back to the page.
        const std::string base = ChooseBase("", c.href, "", c.page);
        std::string out;
        bool mail = false;
        ASSERT_TRUE(Resolve(c.link, base, out, mail));
        EXPECT_EQ(c.want, out);
    }
}

TEST(ResolveTest, ChooseBase) {
    struct Case {
        const char* name;
        std::string given, href, target, page, want;
    };
    const Case cases[] = {
        {"given base wins", "http://b/x/", "http://c/", "", "http://h/a/p.htm", "http://b/x/"},
        {"given base without its slash", "http://b/x", "", "", "http://h/a/p.htm", "http://b/x/"},
        {"given host", "http://b", "", "", "http://h/a/p.htm", "http://b/"},
        {"given page", "http://b/x/i.htm", "", "", "http://h/a/p.htm", "http://b/x/i.htm"},
        {"base tag href", "", "http://c/d/", "", "http://h/a/p.htm", "http://c/d/"},
        {"relative base tag", "", "../e/", "", "http://h/a/b/p.htm", "http://h/a/e/"},
        {"the page itself", "", "", "", "http://h/a/p.htm#top", "http://h/a/p.htm"},
        {"a target does not move it", "", "", "_SELF", "http://host/a/page", "http://host/a/page"},
        {"port survives", "", "", "", "http://h:8080/a/p.htm", "http://h:8080/a/p.htm"},
        {"default port dropped", "", "", "", "http://h:80/a/p.htm", "http://h/a/p.htm"},
        {"scheme-less address", "", "", "", "h.test/a/p.htm", "http://h.test/a/p.htm"},
        {"host alone", "", "", "", "http://h.test", "http://h.test/"},
        {"host and query", "", "", "", "http://h.test?x=1", "http://h.test/?x=1"},
        {"an address only in the query", "", "", "", "h.test/?to=http://x/",
         "http://h.test/?to=http://x/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, ChooseBase(c.given, c.href, c.target, c.page));
    }
}

TEST(ResolveTest, DomainsOfUrls) {
    struct Case {
        std::string url, registered, suffix;
    };
    const Case cases[] = {
        {"http://www.site.test/a", "site.test", "test"},
        {"http://site.test:8080/a", "site.test", "test"},
        {"https://a.b.c.example.org/", "example.org", "org"},
        {"http://localhost/x", "localhost", ""},
        {"http://10.1.2.3/x", "2.3", "1"},
        {"site.test/a", "site.test", "test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.registered, RegisteredDomain(c.url));
        EXPECT_EQ(c.suffix, DomainSuffix(c.url));
    }
    EXPECT_EQ("", DomainSuffix("http:///x"));
}

// Copies the set in its iteration order, which the other tests show to be TCaseLess order.
std::vector<std::string> LinksOf(const TPageContext& page) {
    return {page.Links.begin(), page.Links.end()};
}

// Only the address of params is stored, so params must outlive the page. Online and the other
// fields keep their defaults.
TPageContext Page(const core::TParamProObj& params, const std::string& address,
                  const std::string& doc, int level = 0) {
    TPageContext page;
    page.Document = doc;
    page.PageAddress = address;
    page.Params = &params;
    page.Level = level;
    return page;
}

// With TranslateLinks off, the set gets each followed link once, compared case-insensitively, with
// fragments cut and "&amp;" decoded. The mailto, javascript, file and data links and the bare mail
// address do not enter it. The base is the page address itself.
TEST(ResolveTest, LinkLoopFillsTheSet) {
    core::TParamProObj params;
    params.SetFlag(core::TParamProObj::TranslateLinks, false);
    TPageContext page = Page(params, "http://host/a/b/index.htm",
                             R"~(<a href="C.htm#top"><a href="c.htm"><a href="x/">
                                 <a href="mailto:m@h"><a href="javascript:go()">
                                 <a href="me@h.test"><img src="../i.gif">
                                 <link rel="canonical" href="file:///srv/a/b/index.htm">
                                 <img src="data:image/gif;base64,R0lGOD">
                                 <a href="q.php?a=1&amp;b=2">)~");
    ParsePage(page, "");
    EXPECT_EQ("http://host/a/b/index.htm", page.Base);
    // Visited from the end of the page: the later "c.htm" is the spelling kept.
    EXPECT_EQ((std::vector<std::string>{"http://host/a/b/c.htm", "http://host/a/b/q.php?a=1&b=2",
                                        "http://host/a/b/x/", "http://host/a/i.gif"}),
              LinksOf(page));
}

// An offline page takes every link against the base passed to ParsePage, not its own file path,
// and its document text is left unchanged.
TEST(ResolveTest, ImportUsesTheGivenBase) {
    core::TParamProObj params;
    TPageContext page = Page(params, "/home/me/links.htm", R"(<a href="x.htm"><a href="/y">)");
    page.Online = false;
    ParsePage(page, "http://given/dir/");
    EXPECT_EQ((std::vector<std::string>{"http://given/dir/x.htm", "http://given/y"}),
              LinksOf(page));
    EXPECT_EQ(R"(<a href="x.htm"><a href="/y">)", page.Document);
}

// At level 1 only the link whose registered domain differs from the page's ("site.test") is kept.
// At level 2 both links are kept.
TEST(ResolveTest, ExternalLinksOnly) {
    core::TParamProObj params;
    params.SetFlag(core::TParamProObj::ExternalLinksOnly, true);
    const std::string doc =
        R"(<a href="http://site.test/a.htm"><a href="http://other.test/b.htm">)";
    TPageContext level1 = Page(params, "http://www.site.test/", doc, 1);
    ParsePage(level1, "");
    EXPECT_EQ(std::vector<std::string>{"http://other.test/b.htm"}, LinksOf(level1));
    TPageContext level2 = Page(params, "http://www.site.test/", doc, 2);
    ParsePage(level2, "");
    EXPECT_EQ(2u, level2.Links.size());
}

// Online, the ".org" link is dropped while the ".test" link and the IP address stay. The offline
// import with a given base keeps all three links.
TEST(ResolveTest, DomainListTest) {
    core::TParamProObj params;
    params.DomainMarkLists[0] = "test;";
    const std::string doc =
        R"(<a href="http://a.test/"><a href="http://b.org/"><a href="http://10.0.0.1/">)";
    TPageContext online = Page(params, "http://a.test/", doc);
    ParsePage(online, "");
    EXPECT_EQ((std::vector<std::string>{"http://10.0.0.1/", "http://a.test/"}), LinksOf(online));
    TPageContext import = Page(params, "/tmp/f.htm", doc);
    import.Online = false;
    ParsePage(import, "http://a.test/");
    EXPECT_EQ(3u, import.Links.size());
}

// A ".JS" address in any letter case yields no links, even from an anchor. A ".css" address is
// read as a style sheet: only the url() value counts, resolved against the sheet's folder, and the
// anchor text is ignored.
TEST(ResolveTest, ScriptAndStyleSheetAddresses) {
    core::TParamProObj params;
    TPageContext js = Page(params, "http://h/a.JS", R"(<a href="x.htm">)");
    ParsePage(js, "");
    EXPECT_TRUE(js.Links.empty());
    TPageContext css = Page(params, "http://h/s/site.css", "<a href=x.htm> p { b: url(i.gif) }");
    ParsePage(css, "");
    EXPECT_EQ(std::vector<std::string>{"http://h/s/i.gif"}, LinksOf(css));
}

// The link set against a plain sort and a linear search, over links with long shared prefixes
// and case variants.
TEST(ResolveTest, LinkSetOrderAndDuplicates) {
    // A fixed seed gives the same random links on every run.
    std::mt19937 rng(3);
    const std::vector<std::string> parts = {
        "http://h.test/", "HTTP://H.test/", "a", "A", "b/", "B/", "x.htm", "", "\xc3\xa9", "~",
        "http://h.test/a"};
    for (int round = 0; round < 50; ++round) {
        TLinkSet set;
        std::vector<std::string> kept;
        for (int i = 0; i < 400; ++i) {
            std::string link;
            for (int k = static_cast<int>(rng() % 6); k >= 0; --k) {
                link += parts[rng() % parts.size()];
            }
            // kept is the reference: a linear SameText search decides whether the link is new, and
            // insert must report the same.
            const bool known = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
                return core::SameText(k, link);
            });
            EXPECT_EQ(!known, set.insert(link));
            if (!known) {
                kept.push_back(link);
            }
            if (i % 97 == 0) {
                // Reading in between sorts; later inserts must still find what is there.
                EXPECT_EQ(kept.size(),
                          static_cast<std::size_t>(std::distance(set.begin(), set.end())));
            }
        }
        // The set holds first spellings in TCaseLess order, so kept sorted the same way must match
        // it exactly.
        std::sort(kept.begin(), kept.end(), TCaseLess());
        ASSERT_EQ(kept, std::vector<std::string>(set.begin(), set.end()));
        for (const std::string& link : kept) {
            // Lookup ignores letter case, so the upper-cased spelling still finds the entry.
            EXPECT_TRUE(set.contains(core::UpperCase(link)));
        }
    }
    TLinkSet a;
    TLinkSet b;
    a.insert("http://h/A");
    b.insert("http://h/a");
    b.insert("http://h/b");
    a.merge(b);
    EXPECT_EQ((std::vector<std::string>{"http://h/A", "http://h/b"}),
              std::vector<std::string>(a.begin(), a.end()));
    EXPECT_EQ(std::vector<std::string>{"http://h/a"}, std::vector<std::string>(b.begin(), b.end()));
}

// Links put in with add() are checked only when the set is read: the first spelling added
// still wins, whichever of add() and insert() brought it.
TEST(ResolveTest, LinkSetAddKeepsTheFirstSpelling) {
    // A fixed seed gives the same random links on every run.
    std::mt19937 rng(11);
    const std::vector<std::string> parts = {"http://h.test/docs/",
                                            "HTTP://H.TEST/DOCS/",
                                            "a",
                                            "A",
                                            "page-",
                                            "Page-",
                                            "x.htm",
                                            "\xc3\xa9",
                                            "\x7f"};
    for (int round = 0; round < 50; ++round) {
        TLinkSet set;
        TLinkSet pending;  // merged in with adds not yet checked
        std::vector<std::string> kept;
        for (int i = 0; i < 300; ++i) {
            std::string link;
            for (int k = static_cast<int>(rng() % 5); k >= 0; --k) {
                link += parts[rng() % parts.size()];
            }
            const bool known = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
                return core::SameText(k, link);
            });
            if (!known) {
                kept.push_back(link);
            }
            // Roughly one link in three goes through insert, which must see links brought in
            // earlier by add; the rest use add.
            if (rng() % 3 == 0) {
                EXPECT_EQ(!known, set.insert(link));
            } else {
                set.add(link);
            }
            if (rng() % 10 == 0) {
                // contains must find a link right after add, before any read of the set.
                EXPECT_TRUE(set.contains(core::UpperCase(link)));
            }
        }
        std::vector<std::string> pendingKept;  // first spellings among the adds to `pending`
        for (int i = 0; i < 20; ++i) {
            const std::string link = parts[rng() % parts.size()] + parts[rng() % parts.size()];
            pending.add(link);
            if (std::none_of(pendingKept.begin(), pendingKept.end(),
                             [&](const std::string& k) { return core::SameText(k, link); })) {
                pendingKept.push_back(link);
            }
        }
        std::vector<std::string> expected = kept;
        std::sort(expected.begin(), expected.end(), TCaseLess());
        // Reading the set settles the adds: size and order match the sorted first spellings, and
        // inserting an upper-cased known link reports it as already there.
        EXPECT_EQ(expected.size(), set.size());
        ASSERT_EQ(expected, std::vector<std::string>(set.begin(), set.end()));
        EXPECT_FALSE(set.insert(core::UpperCase(kept.front())));

        std::vector<std::string> stays;
        // Splits pending's first spellings into those set already holds, which merge leaves in
        // pending, and new ones, which move into set.
        for (const std::string& link : pendingKept) {
            if (std::any_of(kept.begin(), kept.end(),
                            [&](const std::string& k) { return core::SameText(k, link); })) {
                stays.push_back(link);
            } else {
                kept.push_back(link);
            }
        }
        set.merge(pending);
        std::sort(kept.begin(), kept.end(), TCaseLess());
        std::sort(stays.begin(), stays.end(), TCaseLess());
        ASSERT_EQ(kept, std::vector<std::string>(set.begin(), set.end()));
        ASSERT_EQ(stays, std::vector<std::string>(pending.begin(), pending.end()));
    }
}

TEST(ResolveTest, ProgressAndStop) {
    core::TParamProObj params;
    std::string doc;
    for (int i = 0; i < 250; ++i) {
        doc += "<a href=\"p" + std::to_string(i) + ".htm\">";
    }
    // With 250 links, the texts in this test show one report after each 100 links, giving the
    // count still left (150, then 50) right-aligned in ten characters, and an empty text at the
    // end.
    TPageContext page = Page(params, "http://h/", doc);
    std::vector<std::string> texts;
    page.Progress = [&](const std::string& text) {
        if (text.size() != 23) {  // scan progress has its own form
            texts.push_back(text);
        }
    };
    ParsePage(page, "");
    EXPECT_EQ((std::vector<std::string>{"       150", "        50", ""}), texts);
    EXPECT_EQ(250u, page.Links.size());

    int asked = 0;
    TPageContext stopped = Page(params, "http://h/", doc);
    // Stopping after the 100th question still leaves fewer than 100 links, so StopRequested is
    // asked more than once per link.
    stopped.StopRequested = [&] { return ++asked > 100; };
    ParsePage(stopped, "");
    EXPECT_LT(stopped.Links.size(), 100u);
}

}  // namespace
}  // namespace fetch
