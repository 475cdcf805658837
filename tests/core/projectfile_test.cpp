/*
 * Tests how the project file is read and written. The file is text made of bracketed sections:
 * [PROJECT2] or the older [PROJECT], [FILE`SIZE], filter sections, [DOMAINS] and [LANGUAGE]. Their
 * lines become a TParamProObj and are written back out. ReadProjectLines fills an object that was
 * Reset first, ProjectFileText and Write produce the text, and LenientInt parses the integer
 * fields. CopyCompanions, DeleteFiles and CompanionName handle the files that share the project's
 * base name. The fixture points the program folders at a temporary directory with small default
 * domain and file type tables, which fill the lists when a project has none.
 */
#include "core/projectfile.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/appfiles.h"
#include "core/text.h"

#include "support/tempdir.h"

namespace core {
namespace {

// Every read and every schedule parse gets this fixed time, so the results never depend on the
// clock.
const TDateTime kNow = 45000.5;  // 15 March 2023, noon

// Every test runs with its own program folder holding small default tables.
class ProjectFileTest : public ::testing::Test {
protected:
    // The domain table has two rows with an empty line between them. The file type table gives
    // list 0 two types, list 1 nothing and list 2 "exe", which the new-project test expects back.
    void SetUp() override {
        exeFolder_ = dir_.File("bin") + "/";
        testsupport::WriteFileBytes(exeFolder_ + "ddomain.txt",
                                    "Germany;de;+;\r\n\r\nFrance;FR;;+\r\n");
        testsupport::WriteFileBytes(exeFolder_ + "dfileext.txt",
                                    "htm,+,,0,0;html,+,,0,0\r\n\r\nexe,,+,1,2\r\n");
        SetAppFoldersForTest(exeFolder_, dir_.File("data"));
    }
    // Clearing the folders keeps one test's temporary paths from leaking into the next test.
    void TearDown() override { SetAppFoldersForTest("", ""); }

    // Copies a checked-in sample into the temporary directory, so a test can read and overwrite it
    // without changing the shared sample.
    std::string Fixture(const std::string& name) {
        const std::string copy = dir_.File(name);
        std::filesystem::copy_file(std::string(BRANNOCK_TEST_DATA) + "/" + name, copy);
        return copy;
    }

    // Reset first supplies the defaults that fields missing from the lines keep; holdsLanguage
    // decides whether a [LANGUAGE] section is taken.
    static TParamProObj FromLines(const std::vector<std::string>& lines,
                                  bool holdsLanguage = false) {
        TParamProObj p("", holdsLanguage);
        p.Reset();
        ReadProjectLines(p, lines, kNow);
        return p;
    }

    testsupport::TempDir dir_;
    std::string exeFolder_;
};

// Every field the project file stores.
void ExpectSameSettings(const TParamProObj& want, const TParamProObj& got) {
    // ProjectFile, IsNew, HoldsLanguage and Language are left out here, because they are not
    // stored settings for every object; each test checks them as it needs.
    EXPECT_EQ(want.StateListHeight, got.StateListHeight);
    EXPECT_EQ(want.LeftPanelWidth, got.LeftPanelWidth);
    EXPECT_EQ(want.UrlListHeight, got.UrlListHeight);
    EXPECT_EQ(want.ViewMenuMask, got.ViewMenuMask);
    EXPECT_EQ(want.Flags, got.Flags);
    EXPECT_EQ(want.Agent, got.Agent);
    EXPECT_EQ(want.Sender, got.Sender);
    EXPECT_EQ(want.Reference, got.Reference);
    EXPECT_EQ(want.DownloadFolder, got.DownloadFolder);
    EXPECT_EQ(want.AutoSaveMinutes, got.AutoSaveMinutes);
    EXPECT_EQ(want.Connections, got.Connections);
    EXPECT_EQ(want.LevelLimit, got.LevelLimit);
    EXPECT_EQ(want.TimeoutSeconds, got.TimeoutSeconds);
    EXPECT_EQ(want.Retries, got.Retries);
    EXPECT_EQ(want.DiskLimit, got.DiskLimit);
    EXPECT_EQ(want.DomainDiskLimit, got.DomainDiskLimit);
    EXPECT_EQ(want.LayoutPreset, got.LayoutPreset);
    EXPECT_EQ(want.DownloadMode, got.DownloadMode);
    EXPECT_EQ(want.ProxyHost, got.ProxyHost);
    EXPECT_EQ(want.ProxyPassword, got.ProxyPassword);
    EXPECT_EQ(want.ProxyPort, got.ProxyPort);
    EXPECT_EQ(want.ProxyUser, got.ProxyUser);
    EXPECT_EQ(want.SitePassword, got.SitePassword);
    EXPECT_EQ(want.SiteUser, got.SiteUser);
    EXPECT_EQ(want.ProcessedCount, got.ProcessedCount);
    EXPECT_EQ(want.BytesLoaded, got.BytesLoaded);
    EXPECT_EQ(want.ReservedCount, got.ReservedCount);
    EXPECT_EQ(want.LoadAllSizes, got.LoadAllSizes);
    EXPECT_EQ(want.AllOtherTypes, got.AllOtherTypes);
    EXPECT_EQ(want.MinSize, got.MinSize);
    EXPECT_EQ(want.MaxSize, got.MaxSize);
    EXPECT_EQ(want.FileTypeLists, got.FileTypeLists);
    EXPECT_EQ(want.IncludeFilters, got.IncludeFilters);
    EXPECT_EQ(want.ExcludeFilters, got.ExcludeFilters);
    EXPECT_EQ(want.DomainList, got.DomainList);
    EXPECT_EQ(want.DomainNames, got.DomainNames);
    EXPECT_EQ(want.DomainMarks, got.DomainMarks);
    EXPECT_EQ(want.DomainMarkLists, got.DomainMarkLists);
    EXPECT_EQ(want.Schedule, got.Schedule);
}

// Moves each stored field off its default with hard values: zero where zero is allowed, the int32
// limits, -1, and text containing ";". A round trip that drops or shifts a field then shows up.
TParamProObj EveryFieldSet(const std::string& file) {
    TParamProObj p(file, true);
    p.StateListHeight = 0;  // zero is a valid height for this field
    p.LeftPanelWidth = 410;
    p.UrlListHeight = 120;
    p.ViewMenuMask = 5;
    p.Flags = TParamProObj::UseProxy | TParamProObj::ResumeAll | TParamProObj::StayInDirectory;
    // A ";" in any text field must not shift the fields after it.
    p.Agent = "Mozilla/5.0 (X11; Linux)";
    p.Sender = "me;you@example.org";
    p.Reference = "http://ref.example/a;b";
    p.DownloadFolder = "/home/u/sites;old/";
    p.AutoSaveMinutes = 0;
    p.Connections = 12;
    p.LevelLimit = 0;
    p.TimeoutSeconds = 32767;
    p.Retries = -1;
    // The int32 maximum and minimum check that the writer prints, and the reader parses, the full
    // range without overflow.
    p.DiskLimit = 2147483647;
    p.DomainDiskLimit = -2147483647 - 1;
    p.LayoutPreset = 8;
    p.DownloadMode = 2;
    p.ProxyHost = "proxy;lan";
    p.ProxyPassword = "p;w";
    p.ProxyPort = "8;080";
    p.ProxyUser = "pu;";
    p.SitePassword = ";sp";
    p.SiteUser = "s;u";
    p.ProcessedCount = 17;
    p.BytesLoaded = 1234567;
    p.ReservedCount = 3;
    p.LoadAllSizes = false;
    p.AllOtherTypes = true;
    p.MinSize = 10;
    p.MaxSize = 90000000;
    p.FileTypeLists[0] = {{"htm", {false, true, 0, 0}}, {"TXT", {true, true, 1, 200}}};
    p.FileTypeLists[6] = {{"bin", {true, false, 5, 0}}};
    p.IncludeFilters[0] = {"+example", "inactive"};
    p.IncludeFilters[2] = {"+.htm", "", "+page"};
    p.ExcludeFilters[1] = {"+/private"};
    p.ExcludeFilters[2] = {"  +spaced  "};
    p.DomainList = {"Commercial", "Germany", "Networks"};
    p.DomainNames = {"COM", "de", "net"};
    // The marks cover three rows. RebuildMarkLists must follow so that the lists agree with the
    // marks, as a read would build them.
    p.DomainMarks = {"+ +", " ++"};
    p.RebuildMarkLists();
    p.Schedule.Enabled = true;
    p.Schedule.StartDate = 45000;
    p.Schedule.StartTime = 0.25;
    p.Schedule.EndDate = 45031;
    p.Schedule.EndTime = 0.75;
    p.Schedule.LastStarted = 45010.5;
    p.Schedule.Kind = TScheduleObj::Monthly;
    p.Schedule.EveryDays = 3;
    p.Schedule.WeekDays = 0x7F;
    p.Schedule.Months = 0x801;
    p.Schedule.DayOfMonth = 15;
    p.Schedule.OnceDate = 45020;
    p.Schedule.RunCount = 2;
    p.Schedule.Batches = true;
    p.Schedule.BatchMinutes = 30;
    p.Schedule.ReservedValue = 4;
    p.Schedule.PauseMinutes = 10;
    p.Language = {true, true, "german"};
    return p;
}

// Writes every field and reads them into a fresh object. It then checks the raw text layout and
// that a second write gives the same bytes.
TEST_F(ProjectFileTest, WriteThenReadKeepsEveryField) {
    const std::string file = dir_.File("site.pro");
    const TParamProObj written = EveryFieldSet(file);
    std::string error;
    ASSERT_TRUE(written.Write(&error)) << error;

    TParamProObj read("", true);
    read.Read(file, kNow);
    ExpectSameSettings(written, read);
    EXPECT_EQ(written.Language, read.Language);
    EXPECT_FALSE(read.IsNew);
    EXPECT_EQ(file, read.ProjectFile);
    EXPECT_EQ(dir_.Folder(), read.ProjectDir);

    // The project line keeps its 28 fields: the ";"s of the text fields went to "^".
    const std::string text = testsupport::ReadFileBytes(file);
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("[PROJECT2]", lines[0]);
    std::vector<std::string> fields;
    Split(';', lines[1], fields);
    // 28 fields means no ";" inside a text value was left to split the line.
    EXPECT_EQ(28u, fields.size());
    EXPECT_EQ("Mozilla/5.0 (X11^ Linux)", fields[1]);
    EXPECT_EQ("/home/u/sites^old/", fields[2]);
    // The size line is LoadAllSizes written as 0, then MinSize and MaxSize, then AllOtherTypes
    // written as 1.
    EXPECT_NE(std::string::npos, text.find("\r\n[FILE`SIZE]\r\n0;10;90000000;1\r\n"));
    // Each type is written as ext,col1,col2,MinKB,MaxKB, where col1 is the rule's second flag and
    // col2 its first, so "htm" with {false, true} is written "+,".
    EXPECT_NE(std::string::npos, text.find("\r\nhtm,+,,0,0;TXT,+,+,1,200\r\n"));
    // Domain rows are caption;suffix;mark0;mark1, and mark i comes from that row's place in
    // DomainMarks[i].
    EXPECT_NE(std::string::npos,
              text.find("\r\n[DOMAINS]\r\nCommercial;COM;+;\r\nGermany;de;;+\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\n[LANGUAGE]\r\n1;1;german\r\n"));
    EXPECT_EQ(0u, text.size() - text.rfind("\r\n") - 2);  // the last line ends in CR LF too

    // Writing what was read gives the same bytes.
    read.SetProjectFile(dir_.File("again.pro"));
    ASSERT_TRUE(read.Write());
    EXPECT_EQ(text, testsupport::ReadFileBytes(dir_.File("again.pro")));
}

TEST_F(ProjectFileTest, ProjectLineFields) {
    using Check = std::function<void(const TParamProObj&)>;
    struct Case {
        const char* line;
        Check check;
    };
    // Each case reads a [PROJECT2] header plus one line. Field 0, the download mode, maps 4 to 2,
    // 3 to 3 and 2 to 1, and any other value to 0.
    const Case cases[] = {
        {"4", [](const TParamProObj& p) { EXPECT_EQ(2, p.DownloadMode); }},
        {"3", [](const TParamProObj& p) { EXPECT_EQ(3, p.DownloadMode); }},
        {"2", [](const TParamProObj& p) { EXPECT_EQ(1, p.DownloadMode); }},
        {"9", [](const TParamProObj& p) { EXPECT_EQ(0, p.DownloadMode); }},
        // Lenient integers: hex prefixes, the digits before a bad character, empty is 0.
        {"1;;;12abc;$1F;0x10;-7;;abc",
         [](const TParamProObj& p) {
             // Fields 3 to 8: "12abc" keeps 12, "$1F" and "0x10" are hex for 31 and 16, and both
             // an empty field and "abc" give 0.
             EXPECT_EQ(12, p.AutoSaveMinutes);
             EXPECT_EQ(31, p.Connections);
             EXPECT_EQ(16, p.LevelLimit);
             EXPECT_EQ(-7, p.TimeoutSeconds);
             EXPECT_EQ(0, p.Retries);
             EXPECT_EQ(0, p.DiskLimit);
         }},
        {"1;;;;;;;;;;262143",
         [](const TParamProObj& p) { EXPECT_EQ(TParamProObj::kStoredFlagsMask, p.Flags); }},
        {"1;;;;;;;;;;$27FC", [](const TParamProObj& p) { EXPECT_EQ(0x27FC, p.Flags); }},
        {"1;;;;;;;;;;12x", [](const TParamProObj& p) { EXPECT_EQ(0, p.Flags); }},
        // Panel sizes: 20 and 21 only when a valid integer above 0, 22 as it comes.
        {"1;;;;;;;;;;;;;;;;;;;;0;;0",
         [](const TParamProObj& p) {
             // A 0 in field 20 keeps the default width of 380, while the 0 in field 22 is taken as
             // a height.
             EXPECT_EQ(380, p.LeftPanelWidth);
             EXPECT_EQ(93, p.UrlListHeight);
             EXPECT_EQ(0, p.StateListHeight);
         }},
        {"1;;;;;;;;;;;;;;;;;;;;12abc;-4;",
         [](const TParamProObj& p) {
             // "12abc" is not a valid integer and -4 is not above 0, so both defaults stay.
             EXPECT_EQ(380, p.LeftPanelWidth);
             EXPECT_EQ(93, p.UrlListHeight);
         }},
        {"1;;;;;;;;;;;;;;;;;;;;500;200",
         [](const TParamProObj& p) {
             EXPECT_EQ(500, p.LeftPanelWidth);
             EXPECT_EQ(200, p.UrlListHeight);
         }},
        // A shorter line keeps the defaults of the missing fields; no field 24 keeps the
        // schedule at its Reset values.
        {"1;Bot",
         [](const TParamProObj& p) {
             // Only field 1 is present, so Connections, Flags and Schedule keep their Reset
             // values.
             EXPECT_EQ("Bot", p.Agent);
             EXPECT_EQ(3, p.Connections);
             EXPECT_EQ(0x27FC, p.Flags);
             EXPECT_EQ(TScheduleObj(), p.Schedule);
         }},
        {"1;;;;;;;;;;;;;;;;;;;;;;;;|05.03.2024",
         [](const TParamProObj& p) {
             // Field 24 holds the schedule text, and the expectation reads it with the same
             // ReadText call and current time.
             TScheduleObj want;
             want.ReadText("|05.03.2024", kNow);
             EXPECT_EQ(want, p.Schedule);
             EXPECT_EQ(1, p.Schedule.EveryDays);  // from SetDefaults
         }},
        {"1;;;;;;;;;;;;;;;;;;;;;;;;;;42;4x",
         [](const TParamProObj& p) {
             // The empty field before "42" gives 0, and "4x" gives 0 rather than 4.
             EXPECT_EQ(0, p.ProcessedCount);
             EXPECT_EQ(42, p.BytesLoaded);
             EXPECT_EQ(0, p.ReservedCount);
         }},
        {"1;a^b;/x^y/;;;;;;;;;h^;;;;;;s^",
         [](const TParamProObj& p) {
             // Every "^" in a text field reads as ";", including one at the end of a value.
             EXPECT_EQ("a;b", p.Agent);
             EXPECT_EQ("/x;y/", p.DownloadFolder);
             EXPECT_EQ("h;", p.ProxyHost);
             EXPECT_EQ("s;", p.Sender);
         }},
    };
    // For the flag word in field 10, the cases expect a value above the stored bits to come back
    // as kStoredFlagsMask and "12x" to give 0. The lenient fields differ: there "12abc" keeps 12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from a fresh, Reset object, so no field carries over from the case
        // before.
        c.check(FromLines({"[PROJECT2]", c.line}));
    }
}

// Only the stored bits of Flags reach field 10: 0x7FFFF is written as 131071, with the bits above
// dropped.
TEST_F(ProjectFileTest, FlagsAboveTheStoredBitsAreNotWritten) {
    TParamProObj p;
    p.Flags = 0x7FFFF;
    const std::vector<std::string> lines = SplitLines(ProjectFileText(p));
    std::vector<std::string> fields;
    Split(';', lines.at(1), fields);
    EXPECT_EQ("131071", fields.at(10));
}

// Accepts surrounding spaces, a sign, and hex after "$" or "0x". Anything from the first bad
// character on is ignored and makes the result invalid. "$FFFFFFFF" wraps to -1 in 32 bits.
// "99999999999" stops at 999999999, because a tenth 9 would pass 2147483647.
TEST_F(ProjectFileTest, LenientIntegers) {
    struct Case {
        const char* text;
        std::int32_t want;
        bool valid;
    };
    const Case cases[] = {
        {"", 0, false},
        {"  42 ", 42, true},
        {"+7", 7, true},
        {"-13", -13, true},
        {"12abc", 12, false},
        {"abc", 0, false},
        {"$ff", 255, true},
        {"0x1F", 31, true},
        {"-$10", -16, true},
        {"$FFFFFFFF", -1, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"99999999999", 999999999, false},
        {"1 2", 1, false},
        {"-", 0, false},
        {"0x", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // valid starts opposite to the expected value, so a call that never sets it fails the
        // check.
        bool valid = !c.valid;
        EXPECT_EQ(c.want, LenientInt(c.text, &valid));
        EXPECT_EQ(c.valid, valid);
    }
}

// Reads an older [PROJECT] line from a sample. It then checks that Write replaces it with a
// [PROJECT2] line that reads back the same, apart from the escape and the schedule.
TEST_F(ProjectFileTest, OlderProjectLineIsReadAndRewrittenInTheNewForm) {
    const std::string file = Fixture("old_project.pro");
    TParamProObj p;
    p.Read(file, kNow);

    EXPECT_EQ(2, p.DownloadMode);
    EXPECT_EQ("Old;Agent", p.Agent);
    EXPECT_EQ("/srv/old/", p.DownloadFolder);
    EXPECT_EQ(7, p.AutoSaveMinutes);
    EXPECT_EQ(4, p.Connections);
    EXPECT_EQ(2, p.LevelLimit);
    EXPECT_EQ(60, p.TimeoutSeconds);
    EXPECT_EQ(1, p.Retries);
    EXPECT_EQ(9, p.DiskLimit);
    EXPECT_EQ(8, p.DomainDiskLimit);
    EXPECT_EQ("proxy.old", p.ProxyHost);
    EXPECT_EQ("ppw", p.ProxyPassword);
    EXPECT_EQ("3128", p.ProxyPort);
    EXPECT_EQ("pu", p.ProxyUser);
    EXPECT_EQ("su", p.SiteUser);
    EXPECT_EQ("sp^x", p.SitePassword);  // written before any escape existed
    EXPECT_EQ("me@old", p.Sender);
    EXPECT_EQ("http://ref/", p.Reference);
    EXPECT_EQ(TParamProObj::UseProxy | TParamProObj::UseSiteLogin | TParamProObj::FollowNewLinks |
                  TParamProObj::WwwEquivalent | TParamProObj::AutoReference |
                  TParamProObj::TranslateLinks | TParamProObj::CopySubdirs |
                  TParamProObj::StayInDomainList | TParamProObj::StayInDirectory |
                  TParamProObj::ExtractLocalLinks,
              p.Flags);
    EXPECT_EQ(std::vector<std::string>{"Germany"}, p.DomainList);
    EXPECT_EQ(std::vector<std::string>{"+docs"}, p.IncludeFilters[1]);

    ASSERT_TRUE(p.Write());
    const std::string text = testsupport::ReadFileBytes(file);
    // The new header must sit at the very start of the file, and no older header may remain.
    EXPECT_EQ(0u, text.find("[PROJECT2]\r\n"));
    EXPECT_EQ(std::string::npos, text.find("[PROJECT]"));
    TParamProObj again;
    again.Read(file, kNow);
    // The new line reads "^" as ";" in every text field, and an unset schedule reads back with
    // the defaults of its empty items.
    EXPECT_EQ("sp;x", again.SitePassword);
    // Copied back so that the full comparison below checks everything else.
    again.SitePassword = p.SitePassword;
    TScheduleObj schedule;
    // The expected schedule is whatever the written schedule text reads back as, so it includes
    // the defaults of the empty items.
    schedule.ReadText(p.Schedule.WriteText(), kNow);
    EXPECT_EQ(schedule, again.Schedule);
    again.Schedule = p.Schedule;
    ExpectSameSettings(p, again);
}

// In the older line, field 1 is the mode and fields 19 and 20 are two flags. With mode 4, field 19
// set gives 3 and field 20 set gives 1, while mode 1 gives 1 whatever the flags hold.
TEST_F(ProjectFileTest, OlderLineDownloadModeFields) {
    struct Case {
        const char* mode;
        const char* skip;
        const char* onlyNew;
        int want;
    };
    const Case cases[] = {
        {"4", "0", "0", 2}, {"4", "1", "0", 3}, {"4", "0", "1", 1}, {"1", "1", "1", 1}};
    for (const Case& c : cases) {
        // 48 empty fields make a full-length older line, each one followed by ";".
        std::vector<std::string> fields(48);
        fields[1] = c.mode;
        fields[19] = c.skip;
        fields[20] = c.onlyNew;
        std::string line;
        for (const std::string& f : fields) {
            line += f + ";";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(c.want, FromLines({"[PROJECT]", line}).DownloadMode);
    }
}

// The size line gives LoadAllSizes as 0, MinSize from "5x" and MaxSize from hex "$10". In the type
// line, an entry with only an extension, or with nothing at all, is dropped, a bad or negative
// size becomes 0, and the parts are trimmed.
TEST_F(ProjectFileTest, FileTypeSection) {
    const TParamProObj p = FromLines({
        "[PROJECT2]",
        "1",
        "[FILE`SIZE]",
        "0;5x;$10;1",
        "htm,+,,0,0;exe;zip,,+,-5,x; gif , + , + , 10 , 20 ;;png,+",
        "",
    });
    EXPECT_FALSE(p.LoadAllSizes);
    EXPECT_EQ(5, p.MinSize);
    EXPECT_EQ(16, p.MaxSize);
    EXPECT_TRUE(p.AllOtherTypes);
    // A "+" in the third column sets the first flag, so "zip,,+" gives {true, false}, while
    // "png,+" gives {false, true} with both sizes 0.
    const TFileTypeList want = {
        {"htm", {false, true, 0, 0}},
        {"zip", {true, false, 0, 0}},
        {"gif", {true, true, 10, 20}},
        {"png", {false, true, 0, 0}},
    };
    EXPECT_EQ(want, p.FileTypeLists[0]);
    // The empty line after the first list leaves list 1 empty, and lists with no line keep their
    // empty Reset value.
    for (int i = 1; i < kFileTypeCount; ++i) {
        EXPECT_TRUE(p.FileTypeLists[i].empty()) << i;
    }
}

// An empty [DOMAINS] section takes the default table, and reading goes on to the sections after
// it.
TEST_F(ProjectFileTest, EmptyDomainsSectionTakesTheDefaultTableAndReadsOn) {
    TParamProObj p("", true);
    p.Read(Fixture("empty_domains.pro"), kNow);
    EXPECT_EQ((std::vector<std::string>{"Germany", "France"}), p.DomainList);
    EXPECT_EQ("de;", p.DomainMarkLists[0]);
    EXPECT_EQ("fr;", p.DomainMarkLists[1]);
    EXPECT_EQ(std::vector<std::string>{"+example"}, p.IncludeFilters[0]);
    EXPECT_EQ(std::vector<std::string>{"+.bak"}, p.ExcludeFilters[2]);
    EXPECT_EQ((tLang{true, false, "german"}), p.Language);
    EXPECT_EQ("Bot", p.Agent);
    // The sample's flag word is cut to the stored bits.
    EXPECT_EQ(10236 & 0x1FFFF, p.Flags);
}

// The section is written, and read, only when HoldsLanguage is set. Its first field must be "1" to
// set the first member, so "yes" gives false.
TEST_F(ProjectFileTest, LanguageSectionOnlyForTheDefaultParameters) {
    TParamProObj project("", false);
    project.Language = {true, true, "x"};
    EXPECT_EQ(std::string::npos, ProjectFileText(project).find("[LANGUAGE]"));

    const std::vector<std::string> lines = {"[PROJECT2]", "1", "[LANGUAGE]", "1;1;german"};
    EXPECT_EQ(tLang(), FromLines(lines, false).Language);
    EXPECT_EQ((tLang{true, true, "german"}), FromLines(lines, true).Language);
    EXPECT_EQ((tLang{false, true, "german"}),
              FromLines({"[PROJECT2]", "1", "[LANGUAGE]", "yes;1;german"}, true).Language);
}

// On reading, a filter line that begins with "[" is taken as the next header, so "[b" and "+c" are
// lost, while the exclude list after them still reads.
TEST_F(ProjectFileTest, FilterEntryStartingWithBracketEndsItsSection) {
    TParamProObj p;
    p.IncludeFilters[0] = {"+a", "[b", "+c"};
    p.ExcludeFilters[0] = {"+d"};
    const TParamProObj back = FromLines(SplitLines(ProjectFileText(p)));
    EXPECT_EQ(std::vector<std::string>{"+a"}, back.IncludeFilters[0]);
    EXPECT_EQ(std::vector<std::string>{"+d"}, back.ExcludeFilters[0]);
}

// Headers match case-sensitively and the first of repeated headers wins, so "first" is read, not
// "lower" or "second".
TEST_F(ProjectFileTest, SectionsAreFoundByExactHeaderOnly) {
    const TParamProObj p = FromLines({
        "[project2]",
        "1;lower",
        "[PROJECT2]",
        "1;first",
        "[PROJECT2]",
        "1;second",
        "[URL/DOMAIN FILTER INCLUDE 1]",
        "  +spaced  ",
        "",
    });
    EXPECT_EQ("first", p.Agent);
    // Filter lines are kept untrimmed, empty ones included.
    EXPECT_EQ((std::vector<std::string>{"  +spaced  ", ""}), p.IncludeFilters[0]);
}

// Without a [FILE`SIZE] section, the Reset sizes and empty type lists stay. An empty download
// folder becomes the data folder plus "/", and missing domains come from the default table.
TEST_F(ProjectFileTest, MissingSectionsKeepResetValues) {
    TParamProObj p = FromLines({"[PROJECT2]", "1;Bot"});
    EXPECT_EQ(0, p.MaxSize);
    EXPECT_TRUE(p.LoadAllSizes);
    for (const TFileTypeList& list : p.FileTypeLists) {
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(dir_.File("data") + "/", p.DownloadFolder);  // an empty folder: the user's work
    EXPECT_EQ((std::vector<std::string>{"Germany", "France"}), p.DomainList);

    // Even a file with no header at all gets the Reset agent and the data folder.
    p = FromLines({"no sections at all"});
    EXPECT_EQ("Internet Explorer", p.Agent);
    EXPECT_EQ(dir_.File("data") + "/", p.DownloadFolder);
}

// A missing file marks the project as new and fills it from the default tables, with MaxSize set
// to kNewProjectMaxSize. Language returns to tLang() even though HoldsLanguage is set, and
// DownloadFolder stays empty, unlike a file that was read.
TEST_F(ProjectFileTest, MissingFileIsANewProject) {
    TParamProObj p("", true);
    p.Language = {true, true, "german"};
    p.Read(dir_.File("nothing.pro"), kNow);
    EXPECT_TRUE(p.IsNew);
    EXPECT_EQ(TParamProObj::kNewProjectMaxSize, p.MaxSize);
    EXPECT_EQ(0, p.MinSize);
    EXPECT_TRUE(p.LoadAllSizes);
    EXPECT_EQ(tLang(), p.Language);
    EXPECT_EQ((std::vector<std::string>{"Germany", "France"}), p.DomainList);
    const TFileTypeList text = {{"htm", {false, true, 0, 0}}, {"html", {false, true, 0, 0}}};
    EXPECT_EQ(text, p.FileTypeLists[0]);
    EXPECT_TRUE(p.FileTypeLists[1].empty());
    EXPECT_EQ((TFileTypeList{{"exe", {true, false, 1, 2}}}), p.FileTypeLists[2]);
    EXPECT_EQ("", p.DownloadFolder);

    // Without default tables the lists stay empty.
    std::filesystem::remove(exeFolder_ + "ddomain.txt");
    std::filesystem::remove(exeFolder_ + "dfileext.txt");
    // Read with only the time reads ProjectFile again, now with no default tables to fall back on.
    p.Read(kNow);
    EXPECT_TRUE(p.DomainList.empty());
    EXPECT_TRUE(p.FileTypeLists[0].empty());
}

// Lines that end in LF alone are split the same way as lines ending in CR LF.
TEST_F(ProjectFileTest, LineFeedOnlyFilesAreRead) {
    const std::string file = dir_.File("lf.pro");
    testsupport::WriteFileBytes(file, "[PROJECT2]\n1;Bot;/d/\n[DOMAINS]\nItaly;it;+;\n");
    TParamProObj p;
    p.Read(file, kNow);
    EXPECT_EQ("Bot", p.Agent);
    EXPECT_EQ("/d/", p.DownloadFolder);
    // The domain "it", marked in column 0, gives "it;".
    EXPECT_EQ("it;", p.DomainMarkLists[0]);
}

TEST_F(ProjectFileTest, FailedWriteKeepsTheOldFileAndSaysWhy) {
    // The target is a folder: the new file cannot replace it.
    const std::string blocked = dir_.File("blocked.pro");
    std::filesystem::create_directory(blocked);
    TParamProObj p(blocked, false);
    std::string error;
    EXPECT_FALSE(p.Write(&error));
    EXPECT_FALSE(error.empty());
    // The folder that blocked the write is still there after the failed write.
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.Path())) {
        ++entries;
    }
    EXPECT_EQ(2, entries);  // "bin" and "blocked.pro"

    // A parent folder that does not exist also makes the write fail with a message.
    p.SetProjectFile(dir_.File("no/such/folder/x.pro"));
    error.clear();
    EXPECT_FALSE(p.Write(&error));
    EXPECT_FALSE(error.empty());

    // A good save replaces the old content completely.
    const std::string file = dir_.File("good.pro");
    // Ten thousand bytes is longer than the project text, so a write that only overwrote the start
    // of the file would leave a tail behind.
    testsupport::WriteFileBytes(file, std::string(10000, 'x'));
    p.SetProjectFile(file);
    ASSERT_TRUE(p.Write());
    EXPECT_EQ(ProjectFileText(p), testsupport::ReadFileBytes(file));
}

// An object with no project file name has nothing to write, and Write still reports success.
TEST_F(ProjectFileTest, EmptyProjectFileWritesNothing) {
    TParamProObj p;
    EXPECT_TRUE(p.Write());
}

// CopyCompanions copies the files that share the project's base name (.url, .wmt, .wmj) to the new
// name. A companion the source lacks is created empty, unless the target already has one, which is
// then kept.
TEST_F(ProjectFileTest, CopyCompanionsForSaveAs) {
    const std::string oldFile = dir_.File("old/site.pro");
    testsupport::WriteFileBytes(dir_.File("old/site.url"), "http://a/\r\n");
    TParamProObj p(oldFile, false);  // the old project has a start list and no site map

    const std::string newFile = dir_.File("new/deeper/copy.pro");
    testsupport::WriteFileBytes(dir_.File("new/deeper/copy.wmt"), "kept");
    std::string error;
    ASSERT_TRUE(p.CopyCompanions(newFile, &error)) << error;
    EXPECT_EQ("http://a/\r\n", testsupport::ReadFileBytes(dir_.File("new/deeper/copy.url")));
    EXPECT_EQ("kept", testsupport::ReadFileBytes(dir_.File("new/deeper/copy.wmt")));

    // Saving under a new name whose companions do not exist creates them empty.
    TParamProObj fresh(dir_.File("none.pro"), false);
    // The "made" folder does not exist before this call, so CopyCompanions creates it.
    ASSERT_TRUE(fresh.CopyCompanions(dir_.File("made/x.pro")));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.File("made/x.url")));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.File("made/x.wmt")));

    // The same name copies nothing onto itself.
    ASSERT_TRUE(p.CopyCompanions(oldFile));
    // The start list is unchanged; copying it onto itself did not truncate it.
    EXPECT_EQ("http://a/\r\n", testsupport::ReadFileBytes(dir_.File("old/site.url")));

    // The site map's journal goes with the map; a journal another project left at the target
    // would be replayed over the copied map, so it goes.
    testsupport::WriteFileBytes(dir_.File("old/site.wmj"), "journal");
    ASSERT_TRUE(p.CopyCompanions(newFile));
    EXPECT_EQ("journal", testsupport::ReadFileBytes(dir_.File("new/deeper/copy.wmj")));
    testsupport::WriteFileBytes(dir_.File("made/x.wmj"), "stale");
    ASSERT_TRUE(fresh.CopyCompanions(dir_.File("made/x.pro")));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("made/x.wmj")));
}

// DeleteFiles removes the project file along with its .wmt and .wmj and marks the object as
// deleted; files with other extensions stay.
TEST_F(ProjectFileTest, DeleteFilesRemovesTheProjectAndItsCompanions) {
    TParamProObj p(dir_.File("p.pro"), false);
    ASSERT_TRUE(p.Write());
    testsupport::WriteFileBytes(dir_.File("p.wmt"), "map");
    testsupport::WriteFileBytes(dir_.File("p.wmj"), "journal");
    testsupport::WriteFileBytes(dir_.File("p.txt"), "other");
    p.DeleteFiles();
    EXPECT_TRUE(p.IsDeleted);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("p.pro")));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("p.wmt")));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("p.wmj")));
    EXPECT_TRUE(std::filesystem::exists(dir_.File("p.txt")));
}

// Only the extension after the last "." in the file name is replaced. A "." in a folder name is
// left alone, and a name without an extension gets the new one appended.
TEST(CompanionNameTest, ReplacesOnlyTheLastExtension) {
    EXPECT_EQ("/a.b/site.url", CompanionName("/a.b/site.pro", ".url"));
    EXPECT_EQ("/a.b/site.url", CompanionName("/a.b/site", ".url"));
    EXPECT_EQ("/a/x.y.wmt", CompanionName("/a/x.y.pro", ".wmt"));
}

}  // namespace
}  // namespace core
