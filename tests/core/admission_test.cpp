/*
 * Checks IsAdmissible, which decides whether a URL may join a run, against three kinds of rule:
 * scope flags compared with the marks a start URL leaves on its folder and host, include and
 * exclude filters matched against the parts SplitForFilters cuts a URL into, and the settings of
 * the file-type groups. Every case starts from PlainParams, so only the rule it changes is in
 * play, and uses a fresh TListObj whenever marks matter. The mode argument picks which set of
 * marks is compared, 0 for a Download and 1 for a Resume, and checkScope false lifts the scope
 * rules only in mode 1.
 */
#include "core/admission.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/sitemap/node.h"
#include "core/sitemap/sitemap.h"

namespace core {
namespace {

// Parameters with no scope flag, no filter and the usual file-type groups (all loaded).
TParamProObj PlainParams() {
    TParamProObj p;
    // Flags is zeroed so no scope rule applies until a case sets one.
    p.Flags = 0;
    // The second value of each entry decides loading: the FileTypes cases admit gif, set true, and
    // refuse png, set false. Groups 0 to 5 hold the known extensions, so html, htm, png, gif and
    // gz split as file names.
    p.FileTypeLists[0] = {{"html", {false, true, 0, 0}}, {"htm", {false, true, 0, 0}}};
    p.FileTypeLists[1] = {{"png", {false, false, 0, 0}}, {"gif", {false, true, 0, 0}}};
    p.FileTypeLists[3] = {{"gz", {false, false, 0, 0}}};
    // Group 6 is the Other group: FileTypes refuses pdf, yet HasKnownExtension does not know it,
    // so SplitForFilters treats report.pdf as a folder.
    p.FileTypeLists[6] = {{"pdf", {false, false, 0, 0}}};
    return p;
}

// Places the scope marks of one start URL as a Download (set 0) or a Resume (set 1) does.
void MarkStart(TListObj& map, const TParamProObj& p, std::string_view url, int set) {
    // ASSERT_NE in this void helper returns only from the helper, so the calling test carries on
    // after a failure here.
    tNodeObj* node = map.AddUrl(0, url);
    ASSERT_NE(nullptr, node);
    if (p.HasFlag(TParamProObj::StayInDirectory)) {
        node->MarkDir(set);
    }
    // Both host flags rest on the host mark; the cases show StayInDomainList widening it to the
    // last two labels of the host, while StayInSubdomain keeps the exact host.
    if (p.HasFlag(TParamProObj::StayInDomainList) || p.HasFlag(TParamProObj::StayInSubdomain)) {
        node->Host()->MarkHost(set);
    }
}

TEST(AdmissionTest, ScopeRulesWithDownloadMarks) {
    struct Case {
        std::int32_t flags;
        const char* url;
        bool want;
    };
    const std::int32_t domain = TParamProObj::StayInDomainList;
    const std::int32_t subdomain = TParamProObj::StayInSubdomain;
    const std::int32_t directory = TParamProObj::StayInDirectory;
    const Case cases[] = {
        {0, "http://elsewhere.net/a.html", true},
        {domain, "http://www.example.org/other/b.html", true},
        {domain, "http://blog.example.org/b.html", true},   // same last two labels
        {domain, "https://blog.example.org/b.html", true},  // http and https are one host
        {domain, "http://example.net/b.html", false},
        {subdomain, "http://www.example.org/b.html", true},
        {subdomain, "http://blog.example.org/b.html", false},
        {subdomain | domain, "http://blog.example.org/b.html", false},
        {directory, "http://www.example.org/docs/b.html", true},
        {directory, "http://www.example.org/docs/deep/c.html", true},
        {directory, "http://www.example.org/other/b.html", false},
        {directory, "http://www.example.org/", false},
        {directory, "http://blog.example.org/docs/b.html", false},
        {directory | domain, "http://blog.example.org/docs/b.html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + c.url);
        TParamProObj p = PlainParams();
        p.Flags = c.flags;
        TListObj map("");
        MarkStart(map, p, "http://www.example.org/docs/a.html", 0);
        EXPECT_EQ(c.want, IsAdmissible(p, map, c.url, 0, true));
        // A Download compares with its own marks whatever checkScope says.
        EXPECT_EQ(c.want, IsAdmissible(p, map, c.url, 0, false));
    }
}

TEST(AdmissionTest, ResumeComparesWithItsOwnMarks) {
    TParamProObj p = PlainParams();
    p.Flags = TParamProObj::StayInSubdomain | TParamProObj::StayInDirectory;
    TListObj map("");
    map.AddUrl(0, "http://a.example.org/docs/x.html");  // known, but marked by no run
    // Only set 1 marks are placed, on b.example.org and its files folder, as a Resume starting
    // there would place them.
    MarkStart(map, p, "http://b.example.org/files/y.html", 1);

    struct Case {
        const char* url;
        int mode;
        bool checkScope;
        bool want;
    };
    // a.example.org/docs is in the map but unmarked, so being known does not admit it while scope
    // is checked.
    const Case cases[] = {
        {"http://b.example.org/files/z.html", 1, true, true},
        {"http://b.example.org/other/z.html", 1, true, false},
        {"http://a.example.org/docs/z.html", 1, true, false},
        // The Resume fill skips the scope rules.
        {"http://a.example.org/docs/z.html", 1, false, true},
        {"http://elsewhere.net/z.html", 1, false, true},
        // A Download's marks are set 0: none were placed.
        {"http://b.example.org/files/z.html", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " mode " + std::to_string(c.mode) +
                     (c.checkScope ? " checked" : " unchecked"));
        EXPECT_EQ(c.want, IsAdmissible(p, map, c.url, c.mode, c.checkScope));
    }
}

TEST(AdmissionTest, SplitForFilters) {
    struct Case {
        const char* url;
        const char* host;
        const char* directory;
        const char* fileName;
        const char* extension;
    };
    const Case cases[] = {
        {"http://h", "h", "", "", ""},
        {"http://h/", "h", "", "", ""},
        {"h:8080/a/b.html", "h:8080", "a", "b.html", "html"},
        {"https://h/a.html", "h", "", "a.html", "html"},
        {"http://h/a/b/c.htm?x=/y.png", "h", "a/b", "c.htm", "htm"},
        {"http://h/PAGE.HTM", "h", "", "PAGE.HTM", "HTM"},
        // No extension known to the first six groups: the whole path is a folder.
        {"http://h/a/script.php", "h", "a/script.php", "index.htm", "php"},
        {"http://h/a/report.pdf", "h", "a/report.pdf", "index.htm", "pdf"},
        {"http://h/docs/", "h", "docs/", "index.htm", ""},
        {"http://h/docs", "h", "docs", "index.htm", ""},
        {"http://h/a.dir/file", "h", "a.dir/file", "index.htm", ""},
        {"http://h/a/name.", "h", "a/name.", "index.htm", ""},
        // The extension runs from the first "." of the last segment.
        {"http://h/pkg/a.tar.gz", "h", "pkg", "a.tar.gz", "tar.gz"},
        {"mailto:x@h", "mailto:x@h", "", "", ""},
    };
    const TParamProObj p = PlainParams();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const TFilterParts parts = SplitForFilters(p, c.url);
        EXPECT_EQ(c.host, parts.Host);
        EXPECT_EQ(c.directory, parts.Directory);
        EXPECT_EQ(c.fileName, parts.FileName);
        EXPECT_EQ(c.extension, parts.Extension);
    }
}

TEST(AdmissionTest, Filters) {
    using Setup = std::function<void(TParamProObj&)>;
    struct Case {
        const char* name;
        Setup setup;
        const char* url;
        bool want;
    };
    // An entry takes part only when it starts with +, and the text after it is what is looked for.
    // Index 0 of both filter lists holds host filters, 1 folder filters and 2 file-name filters.
    const Setup hostExample = [](TParamProObj& p) { p.IncludeFilters[0] = {"+example"}; };
    const Setup hostCapital = [](TParamProObj& p) { p.IncludeFilters[0] = {"+Example"}; };
    const Setup hostInactive = [](TParamProObj& p) { p.IncludeFilters[0] = {"example", ""}; };
    const Setup excludeHostCapital = [](TParamProObj& p) { p.ExcludeFilters[0] = {"+Example"}; };
    const Setup dirDocs = [](TParamProObj& p) { p.IncludeFilters[1] = {"+docs"}; };
    const Setup excludeDirPrivate = [](TParamProObj& p) {
        p.ExcludeFilters[1] = {"x", "+private"};
    };
    const Setup fileA = [](TParamProObj& p) { p.IncludeFilters[2] = {"+a"}; };
    const Setup fileIndexCaps = [](TParamProObj& p) { p.IncludeFilters[2] = {"+INDEX"}; };
    const Setup excludeFileIndexCaps = [](TParamProObj& p) { p.ExcludeFilters[2] = {"+INDEX"}; };
    const Setup excludeFileIndex = [](TParamProObj& p) { p.ExcludeFilters[2] = {"+index"}; };
    const Setup dirQuery = [](TParamProObj& p) { p.IncludeFilters[1] = {"+q="}; };
    // An exclude with empty text after + must match nothing, even though an empty text is
    // contained in every string.
    const Setup loneExclude = [](TParamProObj& p) { p.ExcludeFilters[1] = {"+"}; };

    // Include filters compare with the lower-cased host or file name, so an include written in
    // capitals never matches; exclude filters compare with the text as the URL writes it. Folder
    // filters see only the path before the file name, never the query. File filters are skipped
    // when SplitForFilters supplied index.htm, as for script.php or a trailing slash.
    const Case cases[] = {
        {"host include", hostExample, "http://www.example.org/a.html", true},
        {"host include, other host", hostExample, "http://other.net/a.html", false},
        {"host include lower-cases the host", hostExample, "http://WWW.EXAMPLE.ORG/a.html", true},
        {"host include in capitals never matches", hostCapital, "http://Example.org/a.html", false},
        {"inactive entries take no part", hostInactive, "http://other.net/a.html", true},
        {"host exclude keeps the case", excludeHostCapital, "http://Example.org/a.html", false},
        {"host exclude keeps the case, lower", excludeHostCapital, "http://example.org/a.html",
         true},
        {"directory include", dirDocs, "http://h/docs/a.html", true},
        {"directory include, file below the host", dirDocs, "http://h/a.html", false},
        {"directory include, bare host", dirDocs, "http://h", false},
        {"directory include, host and slash", dirDocs, "http://h/", false},
        {"directory include, folder-like path", dirDocs, "http://h/docs", true},
        {"directory exclude", excludeDirPrivate, "http://h/private/a.html", false},
        {"directory exclude, other folder", excludeDirPrivate, "http://h/public/a.html", true},
        {"file include", fileA, "http://h/x/abc.html", true},
        {"file include, no match", fileA, "http://h/x/bcd.html", false},
        {"file include skipped for a folder-like path", fileA, "http://h/x/script.php", true},
        {"file include in capitals never matches", fileIndexCaps, "http://h/d/INDEX.html", false},
        {"file exclude in capitals matches capitals", excludeFileIndexCaps, "http://h/d/INDEX.html",
         false},
        {"file exclude in capitals, lower-case name", excludeFileIndexCaps, "http://h/d/index.html",
         true},
        {"file exclude skipped for a folder's index page", excludeFileIndex, "http://h/d/", true},
        {"the query takes no part", dirQuery, "http://h/d/page.html?q=1", false},
        {"a lone + excludes nothing", loneExclude, "http://h/d/page.html", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TParamProObj p = PlainParams();
        c.setup(p);
        TListObj map("");
        EXPECT_EQ(c.want, IsAdmissible(p, map, c.url, 0, true));
    }
}

TEST(AdmissionTest, FileTypes) {
    struct Case {
        const char* url;
        bool want;
    };
    // Extensions are looked up without case and without the query. a.tar.gz is looked up as
    // tar.gz, the text from the first dot, which no group lists, so it passes.
    const Case cases[] = {
        {"http://h/a.gif", true},
        {"http://h/a.png", false},  // LoadFile off
        {"http://h/a.PNG", false},  // compared without case
        {"http://h/a.png?x=1", false},
        {"http://h/doc.pdf", false},  // found in Other, although not a known extension
        {"http://h/a.xyz", true},     // in no group
        {"http://h/folder/", true},
        {"http://h/a.tar.gz", true},  // "tar.gz" is in no group
    };
    const TParamProObj p = PlainParams();
    TListObj map("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.want, IsAdmissible(p, map, c.url, 0, true));
    }

    // Without file-type groups only the filters decide.
    TParamProObj empty = PlainParams();
    // Clearing every group, not only the ones that refuse loading, leaves png with no setting that
    // could refuse it.
    for (TFileTypeList& group : empty.FileTypeLists) {
        group.clear();
    }
    EXPECT_TRUE(IsAdmissible(empty, map, "http://h/a.png", 0, true));
}

TEST(AdmissionTest, HasKnownExtension) {
    const TParamProObj p = PlainParams();
    struct Case {
        const char* text;
        bool want;
    };
    // Matching is by containment, without case, in the text of groups 0 to 5. The empty text, a
    // bare folder and a name ending in a dot are never known, though an empty string is contained
    // in any text.
    const Case cases[] = {
        {"html", true},    {"HTML", true}, {"tm", true},    // a substring of a group's text
        {"a/b.GIF", true}, {"gz", true},   {"pdf", false},  // Other is not consulted
        {"php", false},    {"a/", false},  {"", false},    {"name.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.want, HasKnownExtension(p, c.text));
    }
}

}  // namespace
}  // namespace core
