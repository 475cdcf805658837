// The decisions behind the window's site-map and start-list commands: the details line, why a
// node was not fetched, the current start URL and the line-end conversion of a stored file.

#include "app/sitemaptools.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "fetch/naming.h"

#include "support/tempdir.h"

namespace testsupport {
namespace {

using N = core::tNodeObj;

// After "Level=n", only parts with content follow: state words and DirIn words in brackets, File,
// Size, SizeOrig and CountRetry. Zeros and empty names are left out, so a loaded folder with no
// file reads just "Level=1; State=[Loaded,Dir]".
TEST(NodeDetailsTest, ReadsAsTheContextMenuShowsIt) {
    struct Case {
        const char* name;
        int level;
        std::uint8_t state;
        std::uint8_t dirIn;
        const char* file;
        std::int64_t size, sizeOrig;
        int retries;
        const char* want;
    };
    const Case cases[] = {
        {"stored page", 2, N::Loaded, 0, "page1.html", 5120, 0, 0,
         "Level=2; State=[Loaded]; File=page1.html; Size=5120"},
        {"loaded folder", 1, N::Loaded | N::Dir, 0, "", 0, 0, 0, "Level=1; State=[Loaded,Dir]"},
        {"every field", 0, N::None | N::Error, core::dirin::Host | core::dirin::Dir, "a.htm", 10,
         20, 3,
         "Level=0; State=[None,Error]; DirIn=[Host,Dir]; File=a.htm; Size=10; "
         "SizeOrig=20; CountRetry=3"},
        // Bit 0x40 has no word: no empty brackets.
        {"no words", 5, 0x40, 0, "", 0, 7, 0, "Level=5; SizeOrig=7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TListObj map("");
        // The level given to AddUrl is overwritten just below. Only DirIn[0] feeds the details.
        N* node = map.AddUrl(c.level, "http://h.org/x/y.html");
        node->Level = c.level;
        node->State = c.state;
        node->DirIn[0] = c.dirIn;
        node->File = c.file;
        node->Size = c.size;
        node->SizeOrig = c.sizeOrig;
        node->CountRetry = c.retries;
        EXPECT_EQ(c.want, app::NodeDetails(*node, "Level"));
    }
}

// The reason tail is added only to nodes that are neither stored nor failed. A Loaded or Error
// node gets none, even where the rules would refuse it now.
TEST(NodeDetailsTest, SaysWhyANodeWasNotFetched) {
    struct Case {
        const char* name;
        const char* url;
        int level;
        std::uint8_t state;
        std::function<void(core::TParamProObj&)> rules;
        const char* want;  // the tail after the details; "" for none
    };
    // For example, with LevelLimit 3 a node at level 4 reads "beyond the link level limit (3)".
    // other.org is refused as out of scope because only h.org is marked as the start host.
    const Case cases[] = {
        {"nothing stops it", "http://h.org/a/p.html", 1, N::None, [](core::TParamProObj&) {}, ""},
        {"another site", "http://other.org/p.html", 1, N::None, [](core::TParamProObj&) {},
         "; Not fetched: refused by the project's scope, filter or file type rules"},
        {"level limit", "http://h.org/a/p.html", 4, N::None,
         [](core::TParamProObj& p) { p.LevelLimit = 3; },
         "; Not fetched: beyond the link level limit (3)"},
        {"excluded folder", "http://h.org/private/p.html", 1, N::None,
         [](core::TParamProObj& p) { p.ExcludeFilters[1] = {"+private"}; },
         "; Not fetched: refused by the project's scope, filter or file type rules"},
        // An inactive include entry does not refuse a link, but the stored-name rule takes the
        // first entry that occurs as its verdict.
        {"stored-name filter", "http://h.org/drafts/p.html", 1, N::None,
         [](core::TParamProObj& p) { p.IncludeFilters[1] = {"drafts"}; },
         "; Not fetched: skipped by the stored-name filters"},
        // A start URL is never put to the admission test, but the worker's filters still apply.
        {"start URL", "http://h.org/private/p.html", 0, N::None,
         [](core::TParamProObj& p) { p.ExcludeFilters[1] = {"+private"}; },
         "; Not fetched: skipped by the stored-name filters"},
        {"stored", "http://h.org/private/p.html", 1, N::Loaded,
         [](core::TParamProObj& p) { p.ExcludeFilters[1] = {"+private"}; }, ""},
        {"failed on its own", "http://h.org/a/p.html", 4, N::Error,
         [](core::TParamProObj& p) { p.LevelLimit = 3; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TParamProObj params;
        // With StayInDomainList set, a host other than the marked start host is outside the
        // project's scope.
        params.SetFlag(core::TParamProObj::StayInDomainList, true);
        c.rules(params);
        core::TListObj map("");
        N* node = map.AddUrl(c.level, c.url);
        node->Level = c.level;
        node->State = c.state;
        map.AddUrl(0, "http://h.org/")
            ->Host()
            ->MarkHost(0);  // the start host, as a Download marks it
        const std::string details = app::NodeDetails(*node, "Level");
        // The expected text is built from NodeDetails, so each case checks only the reason tail.
        EXPECT_EQ(details + c.want, app::NodeDetailsWithReason(params, map, *node, "Level"));
    }
}

// A byte-order mark, blanks and control characters are stripped from the caret line. If that
// leaves it blank, or the caret is -1, the first usable line is taken instead. A line that cleans
// to a single character does not count as a URL, so "x" and the marked "y" give "".
TEST(StartListTest, CurrentStartUrlCleansItsLine) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int caret;
        const char* want;
    };
    const Case cases[] = {
        {"byte-order mark", {"\xEF\xBB\xBFhttp://a.org/"}, 0, "http://a.org/"},
        {"blanks and controls", {" \t http://a.org/\r\x01 "}, 0, "http://a.org/"},
        {"caret line first", {"http://a.org/", "http://b.org/"}, 1, "http://b.org/"},
        {"blank caret line", {"http://a.org/", "   "}, 1, "http://a.org/"},
        {"no caret", {"", "  ", "http://c.org/"}, -1, "http://c.org/"},
        {"blank lines only", {"", "  ", "\t"}, 0, ""},
        {"one character", {"x", "\xEF\xBB\xBFy"}, 0, ""},
        {"empty list", {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, app::CurrentStartUrl(c.lines, c.caret));
    }
}

// Each lone LF, lone CR and "\n\r" pair becomes one CRLF, while CRLF stays as it is. In "mixed",
// "a\r", "b\n", "c\n\r" and "d\r\n" all end in one CRLF. In "a\n\r\nb", "\n\r" is one line end and
// the next "\n" another. The second call shows that converting again changes nothing.
TEST(LineEndsTest, BecomeCrLfOnceAndForAll) {
    struct Case {
        const char* name;
        std::string in, want;
    };
    const Case cases[] = {
        {"LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"mixed", "a\rb\nc\n\rd\r\ne", "a\r\nb\r\nc\r\nd\r\ne"},
        {"LF CR then LF", "a\n\r\nb", "a\r\n\r\nb"},
        {"no line end", "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string once = app::LineEndsToCrLf(c.in);
        EXPECT_EQ(c.want, once);
        EXPECT_EQ(once, app::LineEndsToCrLf(once));
    }
}

TEST(LineEndsTest, FileIsRewrittenWholeOrNotAtAll) {
    TempDir dir;
    const std::string file = dir.File("page.htm");
    // The LF, the CR and the "\n\r" pair each become a single CRLF.
    ASSERT_TRUE(core::WriteFileAtomic(file, "<p>\na\rb\n\r</p>"));
    EXPECT_TRUE(app::ConvertFileLineEnds(file));
    std::string bytes;
    ASSERT_TRUE(core::ReadFileBytes(file, bytes));
    EXPECT_EQ("<p>\r\na\r\nb\r\n</p>", bytes);
    // Twice gives the same bytes, and nothing is written the second time.
    EXPECT_FALSE(app::ConvertFileLineEnds(file));
    ASSERT_TRUE(core::ReadFileBytes(file, bytes));
    EXPECT_EQ("<p>\r\na\r\nb\r\n</p>", bytes);
    // Missing, empty or a folder: left alone, and no temporary file stays behind.
    ASSERT_TRUE(core::WriteFileAtomic(dir.File("empty.htm"), ""));
    // The return value is true only when the file was rewritten.
    EXPECT_FALSE(app::ConvertFileLineEnds(dir.File("missing.htm")));
    EXPECT_FALSE(app::ConvertFileLineEnds(dir.File("empty.htm")));
    EXPECT_FALSE(app::ConvertFileLineEnds(dir.Folder()));
    // Only page.htm and empty.htm should remain, so a count of two means no temporary file was
    // left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Folder())) {
        ++files;
    }
    EXPECT_EQ(2, files);
}

// The stored path is the download folder, then the host's folder, then the URL's path. A folder
// node stores its File inside that folder, and a port is joined to the host with '_'.
TEST(LineEndsTest, StoredFileIsWhereTheNamingRuleStoredIt) {
    core::TParamProObj params;
    params.DownloadFolder = "/dl/";
    core::TListObj map("");
    N* page = map.AddUrl(0, "http://h.org:8080/docs/view.php?id=2");
    N* plain = map.AddUrl(0, "http://h.org/a/b.html");
    plain->State = N::Loaded;
    N* folder = map.AddUrl(0, "http://h.org/guide");
    folder->State = N::Loaded;
    folder->File = "index.htm";
    EXPECT_EQ("/dl/h.org/a/b.html", app::StoredFileOf(params, *plain));
    EXPECT_EQ("/dl/h.org/guide/index.htm", app::StoredFileOf(params, *folder));
    // The port stays with the host's folder.
    const std::string script = app::StoredFileOf(params, *page);
    // Only the prefix is checked, because the name given to the query part is up to the naming
    // rule.
    EXPECT_EQ(0u, script.find("/dl/h.org_8080/docs/view")) << script;
}

// Each "description|patterns" pair becomes "description (patterns)", and the pairs are joined by
// ";;". Each pattern is followed by its other-case form, patterns split at ';', and "*.*" becomes
// "*" with no second case. Parentheses already in a description are replaced by the given
// patterns, so "Text files(*.txt)|*.TXT" gives "Text files (*.TXT *.txt)".
TEST(DialogFilterTest, PairsBecomeQtNameFiltersInBothCases) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"Text files(*.txt)|*.TXT|(*.url)|*.URL", "Text files (*.TXT *.txt);;(*.URL *.url)"},
        {"Text files (*.txt)|*.txt|All files (*.*)|*.*", "Text files (*.txt *.TXT);;All files (*)"},
        {"Pages|*.htm;*.html", "Pages (*.htm *.HTM *.html *.HTML)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.want, app::QtNameFilter(c.in));
    }
}

}  // namespace
}  // namespace testsupport
