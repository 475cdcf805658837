/*
 * Table-driven unit tests pin the behaviour of the text, path, date, number, URL and file helpers
 * declared in core/text.h. Most tests list input and expected pairs in a local Case array and loop
 * over it under SCOPED_TRACE, so a failure names the input that broke. Date cases are built
 * through the local At helper, which goes through EncodeDateTime. File tests run inside a TempDir
 * and check the folder listing afterwards, so any leftover temporary file fails them. The
 * TAtomicFile tests follow the order Open, one or more Write calls, then Commit or CommitIf, and
 * show that destroying the object before a commit discards the write.
 */
#include "core/text.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace core {
namespace {

// Split trims blanks, tabs and line ends around each piece and keeps empty pieces between and
// after separators. An empty input gives no pieces at all, while "a;b;" gives three, the last one
// empty.
TEST(TextTest, Split) {
    struct Case {
        std::string in;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a ; b", {"a", "b"}},
        {"a;;b", {"a", "", "b"}},
        {"a;", {"a", ""}},
        {";", {"", ""}},
        {"", {}},
        {"  single  ", {"single"}},
        {"a;b;", {"a", "b", ""}},
        {"\ta\t;\r\n", {"a", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // The list starts with a stale entry, so a match proves Split replaces the output vector
        // rather than appending to it.
        std::vector<std::string> list{"stale"};
        Split(';', c.in, list);
        EXPECT_EQ(c.want, list);
    }
}

// One separator ends up between folder and name: "c:\\dir\\" plus "\\file" keeps a single
// backslash. An empty side returns the other side unchanged. Only one duplicate is dropped, so
// "/a/" plus "//b" still gives "/a//b".
TEST(TextTest, PathJoin) {
    struct Case {
        std::string folder, name;
        char sep;
        std::string want;
    };
    const Case cases[] = {
        {"c:\\dir\\", "\\file", '\\', "c:\\dir\\file"},
        {"c:\\dir", "file", '\\', "c:\\dir\\file"},
        {"c:\\dir\\", "file", '\\', "c:\\dir\\file"},
        {"c:\\dir", "\\file", '\\', "c:\\dir\\file"},
        {"/a/", "/b", '/', "/a/b"},
        {"", "b", '/', "b"},
        {"a", "", '/', "a"},
        {"/a/", "//b", '/', "/a//b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.name);
        EXPECT_EQ(c.want, PathJoin(c.folder, c.name, c.sep));
    }
}

TEST(TextTest, EscapeUrlChars) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"a=1&b=2", "a=1%26b=2"},     {"page?x", "page%3Fx"}, {"http://h/x", "http%3A2F2Fh/x"},
        {"c:\\\\dir", "c%3A5C5Cdir"}, {"c:\\dir", "c:\\dir"}, {"?&?", "%3F%26%3F"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.want, EscapeUrlChars(c.in));
    }
}

// NameHash values feed the file names built by QueryToFileName below, so the number expected for
// "abc" must stay as it is. The empty string hashes to 0, and query texts that differ in one
// character, such as "x=1" and "x=2", must hash differently.
TEST(TextTest, NameHashKeepsStoredValues) {
    EXPECT_EQ(0U, NameHash(""));
    EXPECT_EQ(1821220161U, NameHash("abc"));
    // Plain CRC-32 of "abc" is 0x352441C2: the addition must not be "fixed".
    EXPECT_NE(0x352441C2U, NameHash("abc"));
    EXPECT_NE(NameHash("x=1"), NameHash("x=2"));
    // Bytes above 127 are hashed as unsigned.
    EXPECT_NE(NameHash("\xE9"), NameHash("i"));
}

// Everything from the first '?', '=', ':' or '*' onward is replaced by the decimal NameHash of the
// text after that character. A dot extension in the last segment is dropped as well:
// "/a/page.php?x=1" becomes "/a/page" plus NameHash("x=1"). A dot in a folder name ("/a.d/") is
// kept, with either separator. A path with none of these characters is left unchanged.
TEST(TextTest, QueryToFileName) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"/a/page.php?x=1", "/a/page" + std::to_string(NameHash("x=1"))},
        {"/a/page.php", "/a/page.php"},
        {"/a.d/page?x", "/a.d/page" + std::to_string(NameHash("x"))},
        {"\\a.d\\page?x", "\\a.d\\page" + std::to_string(NameHash("x"))},
        {"/a/b=c?d", "/a/b" + std::to_string(NameHash("c?d"))},
        {"/a/f.x:y", "/a/f" + std::to_string(NameHash("y"))},
        {"/a/f*", "/a/f" + std::to_string(NameHash(""))},
        {"?q", std::to_string(NameHash("q"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string path = c.in;
        QueryToFileName(path);
        EXPECT_EQ(c.want, path);
    }
}

// Builds a TDateTime from calendar parts through EncodeDateTime, so the cases below read as dates;
// milliseconds default to zero.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    TDateParts p;
    p.Year = y;
    p.Month = mo;
    p.Day = d;
    p.Hour = h;
    p.Minute = mi;
    p.Second = s;
    p.Millisecond = ms;
    return EncodeDateTime(p);
}

// Precision names the last field compared: 0 the year, 1 the month, 2 the day, and so on up to 6
// for milliseconds. Precision 7 compares the raw values, so even a 1e-12 difference counts. The
// result is 1 when the first value is earlier, -1 when it is later and 0 when they are equal. For
// example, 100 ms and 900 ms within the same second are equal at 5 but give 1 at 6.
TEST(TextTest, CompareAtPrecision) {
    struct Case {
        int precision;
        TDateTime first, second;
        int want;
    };
    const Case cases[] = {
        {5, At(2020, 3, 10, 14, 0, 0), At(2020, 3, 11, 9, 0, 0), 1},
        {5, At(2020, 3, 11, 9, 0, 0), At(2020, 3, 10, 14, 0, 0), -1},
        {5, At(2020, 3, 10, 14, 0, 0, 100), At(2020, 3, 10, 14, 0, 0, 900), 0},
        {6, At(2020, 3, 10, 14, 0, 0, 100), At(2020, 3, 10, 14, 0, 0, 900), 1},
        {0, At(2020, 1, 1, 0, 0, 0), At(2020, 12, 31, 23, 0, 0), 0},
        {1, At(2020, 1, 1, 0, 0, 0), At(2020, 12, 31, 23, 0, 0), 1},
        // Fields decide in order: a later year wins over an earlier month.
        {2, At(2020, 12, 1, 0, 0, 0), At(2021, 1, 1, 0, 0, 0), 1},
        {7, 1.0, 1.0 + 1e-12, 1},
        {7, 2.0, 2.0, 0},
        {7, 2.0, 1.5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.precision << " " << c.first << " " << c.second);
        EXPECT_EQ(c.want, CompareAtPrecision(c.precision, c.first, c.second));
    }
}

// TDateTime counts days from 30 Dec 1899, with the time of day as the fraction. So 1 Jan 1970 is
// 25569, and noon on 1 Jan 1900 is day 2 plus 0.5. The value -1.25 splits into day -1 and a
// quarter day, which is 06:00.
TEST(TextTest, DateTimeEncoding) {
    EXPECT_DOUBLE_EQ(0.0, At(1899, 12, 30, 0, 0, 0));
    EXPECT_DOUBLE_EQ(25569.0, At(1970, 1, 1, 0, 0, 0));
    EXPECT_DOUBLE_EQ(2.5, At(1900, 1, 1, 12, 0, 0));
    // Before the epoch the day counts down while the time of day still counts up.
    EXPECT_DOUBLE_EQ(-1.25, At(1899, 12, 29, 6, 0, 0));
    const TDateParts p = DecodeDateTime(-1.25);
    EXPECT_EQ(29, p.Day);
    EXPECT_EQ(6, p.Hour);

    // A leap day at its last millisecond must come back field by field, so decoding must not round
    // 999 ms up into the next day.
    const TDateTime t = At(2024, 2, 29, 23, 59, 59, 999);
    const TDateParts back = DecodeDateTime(t);
    EXPECT_EQ(2024, back.Year);
    EXPECT_EQ(2, back.Month);
    EXPECT_EQ(29, back.Day);
    EXPECT_EQ(23, back.Hour);
    EXPECT_EQ(59, back.Minute);
    EXPECT_EQ(59, back.Second);
    EXPECT_EQ(999, back.Millisecond);

    // Unix seconds map onto the same scale, with 25569 as the epoch. -86399 is one second short of
    // a day before the epoch, so it checks the round trip below zero as well.
    EXPECT_DOUBLE_EQ(25569.0, UnixToDateTime(0));
    EXPECT_EQ(1700000000, DateTimeToUnix(UnixToDateTime(1700000000)));
    EXPECT_EQ(-86399, DateTimeToUnix(UnixToDateTime(-86399)));
    EXPECT_EQ(0, DateTimeToUnix(25569.0));
}

// Output uses day.month.year with dots and HH:MM:SS, both zero-padded. Parsing accepts surrounding
// blanks and unpadded fields. It rejects other separators, missing or trailing parts, and
// impossible days such as 29.02.2023 or 31.04.2021.
TEST(TextTest, DateAndTimeTexts) {
    EXPECT_EQ("05.03.2021", FormatDate(At(2021, 3, 5, 7, 8, 9)));
    EXPECT_EQ("07:08:09", FormatTime(At(2021, 3, 5, 7, 8, 9)));

    struct DateCase {
        std::string in;
        bool ok;
        TDateTime want;
    };
    const DateCase dates[] = {
        {"05.03.2021", true, At(2021, 3, 5, 0, 0, 0)},
        {" 5.3.2021 ", true, At(2021, 3, 5, 0, 0, 0)},
        {"29.02.2023", false, 0},
        {"31.04.2021", false, 0},
        {"05/03/2021", false, 0},
        {"05.03", false, 0},
        {"05.03.2021x", false, 0},
        {"", false, 0},
    };
    for (const DateCase& c : dates) {
        SCOPED_TRACE(c.in);
        // out starts at -7, so each failing case proves that the parse leaves the output
        // untouched.
        TDateTime out = -7;
        EXPECT_EQ(c.ok, ParseDate(c.in, out));
        EXPECT_DOUBLE_EQ(c.ok ? c.want : -7, out);
    }

    struct TimeCase {
        std::string in;
        bool ok;
        int seconds;
    };
    // A time needs hours and minutes, and seconds are optional. The hour must be below 24 and the
    // minute below 60. The result is only a fraction of a day: "7:08" gives 25680/86400.
    const TimeCase times[] = {
        {"07:08:09", true, 7 * 3600 + 8 * 60 + 9},
        {"7:08", true, 7 * 3600 + 8 * 60},
        {"24:00:00", false, 0},
        {"12:60", false, 0},
        {"12", false, 0},
        {"12:00:00:00", false, 0},
    };
    for (const TimeCase& c : times) {
        SCOPED_TRACE(c.in);
        TDateTime out = -7;
        EXPECT_EQ(c.ok, ParseTime(c.in, out));
        EXPECT_DOUBLE_EQ(c.ok ? c.seconds / 86400.0 : -7, out);
    }
}

// Only the shape is checked: four groups of one to three digits, so 999 and 300 pass while 1000
// fails. One trailing dot is tolerated, but a leading dot, an empty group, a sign or a fifth group
// is not.
TEST(TextTest, IsDottedQuad) {
    struct Case {
        std::string in;
        bool want;
    };
    const Case cases[] = {
        {"1.2.3.4", true},     {"999.0.0.1", true},  {"300.1.1.1", true}, {"1.2.3.4.", true},
        {"1.2.3", false},      {"1.2.3.4.5", false}, {"a.b.c.d", false},  {"1..3.4", false},
        {"1000.1.1.1", false}, {"1.2.3.4..", false}, {"", false},         {".1.2.3.4", false},
        {"1.2.3.-4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.want, IsDottedQuad(c.in));
    }
}

// Zero becomes an empty string unless the flag asks for it. Otherwise bytes become kilobytes with
// one decimal: 12800/1024 is 12.5, and 100/1024 rounds to 0.1.
TEST(TextTest, NumberTexts) {
    EXPECT_EQ("", IntOrEmpty(0, false));
    EXPECT_EQ("0", IntOrEmpty(0, true));
    EXPECT_EQ("-12", IntOrEmpty(-12, false));
    EXPECT_EQ("", KiloBytesText(false, 0));
    EXPECT_EQ("0", KiloBytesText(true, 0));
    EXPECT_EQ("12.5", KiloBytesText(false, 12800));
    EXPECT_EQ("2.0", KiloBytesText(false, 2048));
    EXPECT_EQ("0.1", KiloBytesText(false, 100));

    // ParseIntOrZero returns 0 for anything that is not a whole number after trimming, including a
    // doubled sign and a value too big for a 32-bit int. ParseInt64OrZero, below, reads that same
    // large value.
    struct Case {
        std::string in;
        int want;
    };
    const Case cases[] = {
        {"42", 42}, {" 42 ", 42}, {"-7", -7}, {"+7", 7},          {"", 0},
        {"4x", 0},  {"x", 0},     {"+-7", 0}, {"99999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.want, ParseIntOrZero(c.in));
    }
    EXPECT_EQ(99999999999LL, ParseInt64OrZero("99999999999"));
}

// FindText searches without regard to case, starting from an optional offset. It returns npos when
// the needle cannot fit, such as "ef" from offset 5 in six characters. It also returns npos for an
// empty needle whose start lies past the end.
TEST(TextTest, CaseHelpers) {
    EXPECT_TRUE(SameText("HTTP://Host", "http://host"));
    EXPECT_FALSE(SameText("abc", "abd"));
    // Only ASCII letters fold; other bytes compare as they are.
    EXPECT_FALSE(SameText("\xC9", "\xE9"));
    EXPECT_TRUE(StartsWithText("HTTPS://x", "https://"));
    EXPECT_TRUE(EndsWithText("page.HTM", ".htm"));
    EXPECT_FALSE(EndsWithText("m", ".htm"));
    EXPECT_EQ(4U, FindText("abcdEF", "ef"));
    EXPECT_EQ(std::string_view::npos, FindText("abcdef", "ef", 5));
    EXPECT_EQ(std::string_view::npos, FindText("ab", "abc"));
    EXPECT_EQ(std::string_view::npos, FindText("ab", "", 3));
    EXPECT_EQ("a b", Trim("\t a b \r\n"));
    EXPECT_EQ("ab-c", LowerCase("AB-c"));
    EXPECT_EQ("AB-C", UpperCase("ab-c"));
}

// CR LF, a lone LF and a lone CR each end a line, and a final terminator adds no empty line. So
// "a\n\nb" has three lines, "a\r\n\r\n" has two, and "\n" is a single empty line.
TEST(TextTest, SplitLines) {
    struct Case {
        std::string in;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(c.want, SplitLines(c.in));
    }
}

// A port is kept only when it is not the scheme's default. 80 is dropped for http or no scheme,
// and 443 for https. 80 under https, 443 under http and 21 under ftp stay. The port is read as a
// number, so "08080" becomes 8080 and "0443" under https is dropped. HasPort stays true whenever
// digits followed the host's colon, even when Port ends up empty.
TEST(TextTest, SplitUrlHeadKeepsPortsWithTheirHost) {
    struct Case {
        std::string in, scheme, host, port, rest;
        bool hasPort;
    };
    // A colon with no digits stays in Host. A colon after a path, query or userinfo never counts
    // as a port. A bracketed host keeps its inner colons. The very long scheme name is not taken
    // as a scheme, so its colon lands in Host and its slashes start Rest.
    const Case cases[] = {
        {"http://h:8080/a/b.htm", "http://", "h", "8080", "/a/b.htm", true},
        {"http://h:80/x", "http://", "h", "", "/x", true},
        {"h:80/x", "", "h", "", "/x", true},
        {"HTTPS://h:443", "HTTPS://", "h", "", "", true},
        {"https://h:0443/", "https://", "h", "", "/", true},
        {"https://h:80/", "https://", "h", "80", "/", true},
        {"http://h:443/", "http://", "h", "443", "/", true},
        {"ftp://h:21/f", "ftp://", "h", "21", "/f", true},
        {"http://h/a:8080/", "http://", "h", "", "/a:8080/", false},
        {"http://h:/x", "http://", "h:", "", "/x", false},
        // A query right after the port: the host is still h:8080.
        {"http://h:8080?x=1", "http://", "h", "8080", "?x=1", true},
        {"http://h:8080?a=b:90", "http://", "h", "8080", "?a=b:90", true},
        // Leading zeros name the same port.
        {"http://h:08080/", "http://", "h", "8080", "/", true},
        {"http://[::1]?x=1", "http://", "[::1]", "", "?x=1", false},
        {"http://h?x=1:80/y", "http://", "h?x=1:80", "", "/y", false},
        {"http://user:pw@h/x", "http://", "user:pw@h", "", "/x", false},
        {"http://[::1]:8080/x", "http://", "[::1]", "8080", "/x", true},
        {"http://[::1]/x", "http://", "[::1]", "", "/x", false},
        {"averyverylongscheme://h:1/", "", "averyverylongscheme:", "", "//h:1/", false},
        {"", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const TUrlHead head = SplitUrlHead(c.in);
        EXPECT_EQ(c.scheme, head.Scheme);
        EXPECT_EQ(c.host, head.Host);
        EXPECT_EQ(c.port, head.Port);
        EXPECT_EQ(c.rest, head.Rest);
        EXPECT_EQ(c.hasPort, head.HasPort);
    }
    // HostWithPort adds back only a port that was kept, so the default 80 vanishes from the joined
    // host.
    EXPECT_EQ("h:8080", HostWithPort(SplitUrlHead("http://h:8080/a")));
    EXPECT_EQ("h", HostWithPort(SplitUrlHead("http://h:80/a")));
}

// CreatePath makes every missing folder in one call and succeeds again on an existing one, even
// with a trailing slash. It fails for an empty path, for the root, or when a file sits in the way.
// FileSize64 returns 0 for a missing file or a folder rather than failing.
TEST(TextTest, FilesAndFolders) {
    testsupport::TempDir dir;
    const std::string deep = dir.File("a/b/c");
    EXPECT_TRUE(CreatePath(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(CreatePath(deep + "/"));
    EXPECT_FALSE(CreatePath("/"));
    EXPECT_FALSE(CreatePath(""));
    testsupport::WriteFileBytes(dir.File("file"), "12345");
    EXPECT_FALSE(CreatePath(dir.File("file/sub")));

    EXPECT_EQ(5, FileSize64(dir.File("file")));
    EXPECT_EQ(0, FileSize64(dir.File("missing")));
    EXPECT_EQ(0, FileSize64(dir.Folder()));

    // bytes starts non-empty, so the check shows that ReadFileBytes replaces the buffer.
    std::string bytes = "stale";
    EXPECT_TRUE(ReadFileBytes(dir.File("file"), bytes));
    EXPECT_EQ("12345", bytes);
    EXPECT_FALSE(ReadFileBytes(dir.File("missing"), bytes));
}

// Lists the names of a folder's entries, so the atomic-write tests can show that no temporary file
// is left next to the target.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

// The second content is shorter and holds a NUL, CR LF and a high byte. The check therefore
// catches leftover old bytes as well as any text-mode translation.
TEST(TextTest, WriteFileAtomicReplacesWholeFile) {
    testsupport::TempDir dir;
    const std::string name = dir.File("map.wmt");
    const std::string binary("a\0b\r\n\xff", 6);
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(name, "old contents that are longer", &error)) << error;
    ASSERT_TRUE(WriteFileAtomic(name, binary, &error)) << error;
    EXPECT_EQ(binary, testsupport::ReadFileBytes(name));
    EXPECT_EQ(std::vector<std::string>{"map.wmt"}, FolderEntries(dir.Path()));
}

TEST(TextTest, WriteFileAtomicFailureKeepsOldAndLeavesNoTemp) {
    testsupport::TempDir dir;
    std::string error;
    // A missing parent folder makes the write fail with a message; no folders are created for it.
    EXPECT_FALSE(WriteFileAtomic(dir.File("no/such/folder/x"), "data", &error));
    EXPECT_FALSE(error.empty());

    // A folder in the way cannot be replaced: it survives and the temp file is removed.
    const std::string blocked = dir.File("blocked");
    testsupport::WriteFileBytes(dir.File("blocked/keep"), "kept");
    error.clear();
    EXPECT_FALSE(WriteFileAtomic(blocked, "data", &error));
    EXPECT_NE(std::string::npos, error.find("blocked"));
    EXPECT_EQ("kept", testsupport::ReadFileBytes(dir.File("blocked/keep")));
    EXPECT_EQ(std::vector<std::string>{"blocked"}, FolderEntries(dir.Path()));
    // An empty name fails too, and the error argument may be left out.
    EXPECT_FALSE(WriteFileAtomic("", "data"));
}

// While the object is open, its temporary file sits beside the target as a second entry.
// Destroying the object without Commit removes that file and keeps the old contents. After Commit
// the object is closed, and further writes fail.
TEST(TextTest, AtomicFileDiscardKeepsOldFile) {
    testsupport::TempDir dir;
    const std::string name = dir.File("site.wmt");
    testsupport::WriteFileBytes(name, "old");
    {
        TAtomicFile file;
        ASSERT_TRUE(file.Open(name));
        ASSERT_TRUE(file.Write("new, never committed"));
        EXPECT_EQ(2U, FolderEntries(dir.Path()).size());
    }
    EXPECT_EQ("old", testsupport::ReadFileBytes(name));
    EXPECT_EQ(std::vector<std::string>{"site.wmt"}, FolderEntries(dir.Path()));

    TAtomicFile file;
    ASSERT_TRUE(file.Open(name));
    ASSERT_TRUE(file.Write("a"));
    ASSERT_TRUE(file.Write("b"));
    ASSERT_TRUE(file.Commit());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write("c"));
    EXPECT_EQ("ab", testsupport::ReadFileBytes(name));
}

// CommitIf stores only over a file the caller accepts, and a file stored by somebody else while
// it looks is never the one that goes.
TEST(TextTest, AtomicFileCommitIfNeverReplacesAFileItRejects) {
    struct Case {
        const char* name;
        const char* before;           // nullptr: no file there
        const char* storedMeanwhile;  // written by "another thread" during the look; nullptr: none
        bool stored;
        const char* after;
    };
    const Case cases[] = {
        {"free name", nullptr, nullptr, true, "new"},
        {"accepted file", "stub", nullptr, true, "new"},
        {"rejected file", "page", nullptr, false, "page"},
        {"page stored during the look", "stub", "page", false, "page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string name = dir.File("old.html");
        if (c.before != nullptr) {
            testsupport::WriteFileBytes(name, c.before);
        }
        bool raced = false;
        // The callback reads the current file and accepts only "stub". In the last case it then
        // overwrites the target with "page". Its first answer is still true, so that case passes
        // only if CommitIf notices the change before replacing the file.
        const auto mayReplace = [&](const std::string& path) {
            const std::string bytes = testsupport::ReadFileBytes(path);
            if (c.storedMeanwhile != nullptr && !raced) {
                raced = true;
                testsupport::WriteFileBytes(name, c.storedMeanwhile);
            }
            return bytes == "stub";
        };
        TAtomicFile file(false);
        ASSERT_TRUE(file.Open(name));
        ASSERT_TRUE(file.Write("new"));
        std::string error;
        EXPECT_EQ(c.stored, file.CommitIf(mayReplace, &error)) << error;
        EXPECT_EQ(c.after, testsupport::ReadFileBytes(name));
        // Every case must end with only the target in the folder, so a rejected or raced commit
        // still removes its temporary file.
        EXPECT_EQ(std::vector<std::string>{"old.html"}, FolderEntries(dir.Path()));
    }
}

}  // namespace
}  // namespace core
