/*
 * Tests the options dialog's conversion layer. LoadOptions turns a TParamProObj into the
 * TOptionValues the dialog shows, and StoreOptions writes them back. The first test runs every
 * edited field through load, store, Write and Read of the project file. The cases after it each
 * fix one conversion rule: download mode, the folder's final slash, up-down clamping, number text,
 * domain marks, schedule defaults and the page tree. The later tests follow TSizeGrid as it
 * mirrors a TFileTypeList, with header toggles reaching the rules only at WriteBack, and then the
 * text forms of size rules and filter entries.
 */
#include "app/options.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/params.h"
#include "core/text.h"

#include "support/tempdir.h"

namespace app {
namespace {

using core::TParamProObj;
using testsupport::TempDir;

// 14.03.2026 09:30.
const core::TDateTime kNow = core::EncodeDateTime({2026, 3, 14, 9, 30, 0, 0});

// One field the dialog edits: a non-default value and how to read it for comparison.
struct TField {
    // Passed to SCOPED_TRACE, so a failing comparison names the field.
    const char* Name;
    std::function<void(TParamProObj&)> Set;
    // Renders the field as a string, so fields of every type compare through one EXPECT_NE and
    // EXPECT_EQ pair and print readably on failure.
    std::function<std::string(const TParamProObj&)> Get;
};

// std::to_string formats a double with six decimals, so two date-time values that differ by less
// than 1e-6 compare as equal.
std::string Num(double v) {
    return std::to_string(v);
}

// Each Set must give a value other than the one WithDomains leaves, or the round-trip test fails
// with "the case proves nothing". DomainMarkLists[0] has an empty Set because its value is derived
// from DomainMarks[0] by RebuildMarkLists.
std::vector<TField> EditedFields() {
    using P = TParamProObj;
    return {
        {"DownloadFolder", [](P& p) { p.DownloadFolder = "/srv/copy/"; },
         [](const P& p) { return p.DownloadFolder; }},
        {"DownloadMode", [](P& p) { p.DownloadMode = 2; },
         [](const P& p) { return std::to_string(p.DownloadMode); }},
        {"Flags",
         [](P& p) {
             p.Flags = P::UseProxy | P::UseSiteLogin | P::StayInDirectory | P::ConfirmExit |
                       P::ResumeAll | P::ExternalLinksOnly;
         },
         [](const P& p) { return std::to_string(p.Flags); }},
        {"LevelLimit", [](P& p) { p.LevelLimit = 7; },
         [](const P& p) { return std::to_string(p.LevelLimit); }},
        {"Connections", [](P& p) { p.Connections = 12; },
         [](const P& p) { return std::to_string(p.Connections); }},
        {"TimeoutSeconds", [](P& p) { p.TimeoutSeconds = 33; },
         [](const P& p) { return std::to_string(p.TimeoutSeconds); }},
        {"Retries", [](P& p) { p.Retries = 9; },
         [](const P& p) { return std::to_string(p.Retries); }},
        {"AutoSaveMinutes", [](P& p) { p.AutoSaveMinutes = 17; },
         [](const P& p) { return std::to_string(p.AutoSaveMinutes); }},
        {"DiskLimit", [](P& p) { p.DiskLimit = 4000; },
         [](const P& p) { return std::to_string(p.DiskLimit); }},
        {"DomainDiskLimit", [](P& p) { p.DomainDiskLimit = 300; },
         [](const P& p) { return std::to_string(p.DomainDiskLimit); }},
        // Text fields hold the line's separator: it must not shift the fields after them.
        {"Agent", [](P& p) { p.Agent = "Bot;1 x"; }, [](const P& p) { return p.Agent; }},
        {"Sender", [](P& p) { p.Sender = "me;you@h"; }, [](const P& p) { return p.Sender; }},
        {"Reference", [](P& p) { p.Reference = "http://r/;a"; },
         [](const P& p) { return p.Reference; }},
        {"SiteUser", [](P& p) { p.SiteUser = "u;1"; }, [](const P& p) { return p.SiteUser; }},
        {"SitePassword", [](P& p) { p.SitePassword = "p;w"; },
         [](const P& p) { return p.SitePassword; }},
        {"ProxyHost", [](P& p) { p.ProxyHost = "proxy.lan"; },
         [](const P& p) { return p.ProxyHost; }},
        {"ProxyUser", [](P& p) { p.ProxyUser = "pu;x"; }, [](const P& p) { return p.ProxyUser; }},
        {"ProxyPassword", [](P& p) { p.ProxyPassword = "pp;y"; },
         [](const P& p) { return p.ProxyPassword; }},
        {"ProxyPort", [](P& p) { p.ProxyPort = "3128"; }, [](const P& p) { return p.ProxyPort; }},
        {"LoadAllSizes", [](P& p) { p.LoadAllSizes = false; },
         [](const P& p) { return std::to_string(p.LoadAllSizes); }},
        {"AllOtherTypes", [](P& p) { p.AllOtherTypes = true; },
         [](const P& p) { return std::to_string(p.AllOtherTypes); }},
        {"MinSize", [](P& p) { p.MinSize = 100; },
         [](const P& p) { return std::to_string(p.MinSize); }},
        {"MaxSize", [](P& p) { p.MaxSize = 123456; },
         [](const P& p) { return std::to_string(p.MaxSize); }},
        {"DomainMarks[0]", [](P& p) { p.DomainMarks[0] = " + +"; },
         [](const P& p) { return p.DomainMarks[0]; }},
        {"DomainMarkLists[0]", [](P&) {}, [](const P& p) { return p.DomainMarkLists[0]; }},
        {"Schedule.Enabled", [](P& p) { p.Schedule.Enabled = true; },
         [](const P& p) { return std::to_string(p.Schedule.Enabled); }},
        {"Schedule.StartDate",
         [](P& p) {
             // Dates are whole-day EncodeDateTime values, while StartTime and EndTime below are
             // fractions of a day.
             p.Schedule.StartDate = core::EncodeDateTime({2026, 4, 1, 0, 0, 0, 0});
         },
         [](const P& p) { return Num(p.Schedule.StartDate); }},
        {"Schedule.StartTime", [](P& p) { p.Schedule.StartTime = 0.25; },
         [](const P& p) { return Num(p.Schedule.StartTime); }},
        {"Schedule.EndDate",
         [](P& p) {
             p.Schedule.EndDate = core::EncodeDateTime({2026, 5, 2, 0, 0, 0, 0});
         },
         [](const P& p) { return Num(p.Schedule.EndDate); }},
        {"Schedule.EndTime", [](P& p) { p.Schedule.EndTime = 0.75; },
         [](const P& p) { return Num(p.Schedule.EndTime); }},
        {"Schedule.Kind", [](P& p) { p.Schedule.Kind = core::TScheduleObj::Monthly; },
         [](const P& p) { return std::to_string(p.Schedule.Kind); }},
        {"Schedule.EveryDays", [](P& p) { p.Schedule.EveryDays = 3; },
         [](const P& p) { return std::to_string(p.Schedule.EveryDays); }},
        {"Schedule.WeekDays", [](P& p) { p.Schedule.WeekDays = 0x41; },
         [](const P& p) { return std::to_string(p.Schedule.WeekDays); }},
        {"Schedule.DayOfMonth", [](P& p) { p.Schedule.DayOfMonth = 28; },
         [](const P& p) { return std::to_string(p.Schedule.DayOfMonth); }},
        {"Schedule.Months", [](P& p) { p.Schedule.Months = 0x801; },
         [](const P& p) { return std::to_string(p.Schedule.Months); }},
        {"Schedule.OnceDate",
         [](P& p) {
             p.Schedule.OnceDate = core::EncodeDateTime({2026, 12, 24, 0, 0, 0, 0});
         },
         [](const P& p) { return Num(p.Schedule.OnceDate); }},
        {"Schedule.Batches", [](P& p) { p.Schedule.Batches = true; },
         [](const P& p) { return std::to_string(p.Schedule.Batches); }},
        {"Schedule.BatchMinutes", [](P& p) { p.Schedule.BatchMinutes = 45; },
         [](const P& p) { return std::to_string(p.Schedule.BatchMinutes); }},
        {"Schedule.PauseMinutes", [](P& p) { p.Schedule.PauseMinutes = 15; },
         [](const P& p) { return std::to_string(p.Schedule.PauseMinutes); }},
    };
}

// Reset comes first, so every field except the two domain lists holds its default. The DomainNames
// come out lowercased in DomainMarkLists: "COM" is stored as "com".
TParamProObj WithDomains(const std::string& file) {
    TParamProObj p(file, false);
    p.Reset();
    p.DomainList = {"Commercial", "Germany", "Network", "Education"};
    p.DomainNames = {"COM", "de", "net", "edu"};
    return p;
}

// The first loop writes non-default values, the second proves each one changed and then came back
// unchanged from the file.
TEST(OptionsTest, EveryEditedFieldSurvivesLoadStoreWriteAndRead) {
    TempDir dir;
    TParamProObj source = WithDomains(dir.File("p.pro"));
    const std::vector<TField> fields = EditedFields();
    for (const TField& f : fields) {
        f.Set(source);
    }
    // Derives DomainMarkLists[0] from DomainMarks[0] " + +": the marks at positions 1 and 3 select
    // de and edu, which gives the "de;edu;" checked at the end.
    source.RebuildMarkLists();

    // Store into a set that holds every default, so nothing passes by being left alone.
    TParamProObj target = WithDomains(dir.File("p.pro"));
    // The dialog's own path: values shown from source, then stored into target.
    StoreOptions(LoadOptions(source, kNow), target);
    std::string error;
    ASSERT_TRUE(target.Write(&error)) << error;
    // A fresh object reads what target wrote, so nothing can carry over in memory.
    TParamProObj back(dir.File("p.pro"), false);
    back.Read(kNow);

    // Built exactly as source was before the edits, to hold the values each case must differ from.
    const TParamProObj defaults = WithDomains(dir.File("p.pro"));
    for (const TField& f : fields) {
        SCOPED_TRACE(f.Name);
        EXPECT_NE(f.Get(defaults), f.Get(source)) << "the case proves nothing";
        EXPECT_EQ(f.Get(source), f.Get(back));
    }
    EXPECT_EQ("de;edu;", back.DomainMarkLists[0]);
}

// A default TParamProObj has ReservedFlag set. One load and store pass clears that bit and keeps
// every other default flag.
TEST(OptionsTest, StoreClearsTheReservedBitAndKeepsTheOthers) {
    TParamProObj p;
    ASSERT_TRUE(p.HasFlag(TParamProObj::ReservedFlag));
    StoreOptions(LoadOptions(p, kNow), p);
    EXPECT_EQ(TParamProObj::kDefaultFlags & ~TParamProObj::ReservedFlag, p.Flags);
}

// Modes 0 to 3 pick one of rbAll, rbNew and rbSkip, and mode 2 is rbNew plus cbNewSize. Unknown
// modes such as 4 and 255 show as rbAll and are stored back as 0.
TEST(OptionsTest, DownloadModeBothWays) {
    struct TCase {
        std::uint8_t mode;
        bool all, fresh, skip, size;
        std::uint8_t stored;
    } cases[] = {
        {0, true, false, false, false, 0}, {1, false, true, false, false, 1},
        {2, false, true, false, true, 2},  {3, false, false, true, false, 3},
        {4, true, false, false, false, 0}, {255, true, false, false, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TParamProObj p;
        p.DownloadMode = c.mode;
        const TOptionValues v = LoadOptions(p, kNow);
        EXPECT_EQ(c.all, v.rbAll);
        EXPECT_EQ(c.fresh, v.rbNew);
        EXPECT_EQ(c.skip, v.rbSkip);
        EXPECT_EQ(c.size, v.cbNewSize);
        StoreOptions(v, p);
        EXPECT_EQ(c.stored, p.DownloadMode);
    }
}

// A non-empty folder gets "/" appended unless it already ends with one, so "c" becomes "c/". An
// empty folder stays empty.
TEST(OptionsTest, DownloadsFolderGetsItsFinalSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"/srv/copy", "/srv/copy/"}, {"/srv/copy/", "/srv/copy/"}, {"c", "c/"}};
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        TParamProObj p;
        TOptionValues v = LoadOptions(p, kNow);
        v.Edit7 = typed;
        StoreOptions(v, p);
        EXPECT_EQ(stored, p.DownloadFolder);
    }
}

// The value is cut to its low 16 bits, read as signed, then clamped to the range. For example,
// 65541 keeps 5. 70000 keeps 4464, which clamps to 999. 40000 reads as -25536, which clamps to the
// timeout minimum of 1.
TEST(OptionsTest, UpDownsTakeTheLowSixteenBitsClamped) {
    struct TCase {
        std::int32_t value;
        TRange range;
        int position;
    } cases[] = {
        {7, kLevelRange, 7},
        {101, kLevelRange, 100},
        {-3, kLevelRange, 0},
        {0, kConnectionsRange, 1},
        {1000, kConnectionsRange, 999},
        {65536 + 5, kConnectionsRange, 5},
        {70000, kConnectionsRange, 999},
        {40000, kTimeOutRange, 1},  // negative as 16 bits
        {32767, kTimeOutRange, 32767},
        {61, kAutoSaveRange, 60},
        {-1, kRetriesRange, 0},
        {100, kRetriesRange, 100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.position, UpDownPosition(c.value, c.range));
    }
}

// Text in Edit2 and Edit11 that IsNumberText rejects is stored as 0 in MaxSize and DiskLimit.
// Surrounding spaces and a minus sign are accepted. Empty text, trailing units, letters and a
// value too large for 32 bits are rejected.
TEST(OptionsTest, NumberFieldsStoreZeroForTextThatIsNoNumber) {
    struct TCase {
        const char* text;
        bool number;
        std::int32_t stored;
    } cases[] = {
        {"500", true, 500}, {" 42 ", true, 42}, {"-7", true, -7},          {"", false, 0},
        {"12kB", false, 0}, {"abc", false, 0},  {"99999999999", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.number, IsNumberText(c.text));
        TParamProObj p;
        TOptionValues v = LoadOptions(p, kNow);
        v.Edit2 = c.text;
        v.Edit11 = c.text;
        StoreOptions(v, p);
        EXPECT_EQ(c.stored, p.MaxSize);
        EXPECT_EQ(c.stored, p.DiskLimit);
    }
}

// The mark string "+" covers only the first of the four domains, so the rest show unchecked.
// Checking the third one stores a string padded to all four positions, and the list holds
// lowercased names.
TEST(OptionsTest, ShortDomainMarksLeaveTheRestUnchecked) {
    TParamProObj p = WithDomains("");
    p.DomainMarks[0] = "+";
    TOptionValues v = LoadOptions(p, kNow);
    EXPECT_EQ((std::vector<bool>{true, false, false, false}), v.cblUE);
    v.cblUE[2] = true;
    StoreOptions(v, p);
    EXPECT_EQ("+ + ", p.DomainMarks[0]);
    EXPECT_EQ("com;net;", p.DomainMarkLists[0]);
}

// Schedule dates left unset after Reset show today, the floor of kNow. The start time shows kNow's
// time of day. The kind 9 falls back to page 0.
TEST(OptionsTest, ScheduleDatesNotSetShowTodayAndTheRunRecordIsShownOnly) {
    TParamProObj p;
    p.Schedule.Reset();
    p.Schedule.Kind = 9;  // not a kind: the first page
    TOptionValues v = LoadOptions(p, kNow);
    EXPECT_EQ(std::floor(kNow), v.dpStart);
    EXPECT_EQ(std::floor(kNow), v.dpOnce);
    EXPECT_NEAR(kNow - std::floor(kNow), v.dpStartTime, 1e-9);
    EXPECT_EQ(0, v.pgSh);
    EXPECT_EQ(1, v.seDaily);  // the spin edits start at 1
    EXPECT_EQ("", v.eStarted);
    EXPECT_EQ("0", v.eLastCnt);

    p.Schedule.LastStarted = core::EncodeDateTime({2026, 1, 2, 3, 4, 5, 0});
    p.Schedule.RunCount = 4;
    v = LoadOptions(p, kNow);
    // LastStarted is shown as day.month.year hours:minutes:seconds.
    EXPECT_EQ("02.01.2026 03:04:05", v.eStarted);
    EXPECT_EQ("4", v.eLastCnt);
    v.eStarted.clear();
    v.eLastCnt = "99";
    // Edits to the shown run record are not stored. Only ClearRunRecord resets RunCount and
    // LastStarted.
    StoreOptions(v, p);
    EXPECT_EQ(4, p.Schedule.RunCount);  // the fields are not stored
    ClearRunRecord(p.Schedule);
    EXPECT_EQ(0, p.Schedule.RunCount);
    EXPECT_EQ(0, p.Schedule.LastStarted);
}

// Among the tested numbers, 31 and 37 map to page 30 and 41 and 43 map to page 40. The others are
// pages of their own.
TEST(OptionsTest, PageNumbersOfTheTree) {
    const std::pair<int, int> cases[] = {{1, 1},   {21, 21}, {23, 23}, {31, 30}, {37, 30},
                                         {38, 38}, {41, 40}, {43, 40}, {50, 50}, {80, 80}};
    for (const auto& [number, page] : cases) {
        EXPECT_EQ(page, PageOfNumber(number)) << number;
    }
}

// ---- The file-type grid

core::TSizerObj Rule(bool load, bool check, int min, int max) {
    core::TSizerObj r;
    r.LoadFile = load;
    r.CheckSize = check;
    r.MinKB = min;
    r.MaxKB = max;
    return r;
}

// A row reads load, extension, check, minimum, maximum. A true flag shows as "1" and a size of 0
// shows blank: Rule(true, false, 0, 500) becomes {"1", "gif", "", "", "500"}.
TEST(OptionsTest, GridShowsTheListAndEditsReachItAtOnce) {
    core::TFileTypeList list;
    TSizeGrid grid;
    grid.Fill(list);
    ASSERT_EQ(1u, grid.Rows.size());  // an empty list shows one empty row
    EXPECT_EQ(TGridRow(), grid.Rows[0]);

    grid.Add(list, "gif", Rule(true, false, 0, 500));  // reuses the empty row
    grid.Add(list, "png", Rule(false, true, 3, 0));
    ASSERT_EQ(2u, grid.Rows.size());
    EXPECT_EQ((TGridRow{"1", "gif", "", "", "500"}), grid.Rows[0]);
    EXPECT_EQ((TGridRow{"", "png", "1", "3", ""}), grid.Rows[1]);

    // A cell toggle changes the rule in the list at once, with no WriteBack needed.
    grid.ToggleCell(list, 1, kColLoad);
    EXPECT_TRUE(list[1].Rule.LoadFile);
    grid.ToggleCell(list, 0, kColExt);   // not a check column
    grid.ToggleCell(list, 5, kColLoad);  // no such row
    EXPECT_EQ("gif", list[0].Ext);

    grid.Replace(list, 0, "jpeg", Rule(false, false, 1, 2));
    EXPECT_EQ((TGridRow{"", "jpeg", "", "1", "2"}), grid.Rows[0]);

    // Deleting removes both the grid row and the list entry, so "png" moves up to row 0.
    grid.Delete(list, 0);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("png", grid.Rows[0][kColExt]);
    grid.Delete(list, 0);  // the last row is emptied, not removed
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(1u, grid.Rows.size());
    EXPECT_EQ(TGridRow(), grid.Rows[0]);
    grid.Delete(list, 0);  // nothing left to delete
    EXPECT_EQ(1u, grid.Rows.size());
}

// ToggleHeader flips its bit in Toggles even before Fill. The bit is then used by NewRule only:
// the Load toggle set before Fill changed no cell, so row 0 still writes LoadFile false back.
TEST(OptionsTest, HeaderTogglesSetTheColumnAndNewRules) {
    core::TFileTypeList list = {{"a", Rule(false, false, 0, 0)}, {"b", Rule(true, true, 0, 0)}};
    TSizeGrid grid;
    grid.ToggleHeader(list, kColLoad);
    EXPECT_EQ(kToggleLoad, grid.Toggles);  // rows come later: the toggle still flips
    grid.Fill(list);
    grid.ToggleHeader(list, kColCheck);
    // The check toggle after Fill sets the cells of that column at once.
    EXPECT_EQ("1", grid.Rows[0][kColCheck]);
    EXPECT_FALSE(list[0].Rule.CheckSize);  // the rules follow at the write-back
    grid.WriteBack(list);
    EXPECT_TRUE(list[0].Rule.CheckSize);
    EXPECT_FALSE(list[0].Rule.LoadFile);
    EXPECT_TRUE(grid.NewRule().LoadFile);
    EXPECT_TRUE(grid.NewRule().CheckSize);

    core::TFileTypeList empty;
    TSizeGrid other;
    other.Fill(empty);
    // With only the empty placeholder row, ToggleHeader leaves Toggles at 0.
    other.ToggleHeader(empty, kColLoad);  // an empty list has no header toggles
    EXPECT_EQ(0, other.Toggles);
}

// Each written line is the extension, "+" or nothing for load, "+" or nothing for check, minimum
// and maximum, ended by CRLF. Parsing trims the fields, and only "+" counts as true, so "1" and
// "yes" do not. Negative or non-numeric sizes become 0, missing fields take false or 0, and an
// empty line gives no entry.
TEST(OptionsTest, RuleFileLinesBothWays) {
    const core::TFileTypeList gif = {{"gif", Rule(true, false, 0, 500)}};
    EXPECT_EQ("gif,+,,0,500\r\n", SizeRulesText(gif));

    struct TCase {
        const char* line;
        core::TFileTypeList want;
    } cases[] = {
        {"gif,+,,0,500", gif},
        {"gif", {{"gif", Rule(false, false, 0, 0)}}},
        {" htm , + , + , 5 , 9 ", {{"htm", Rule(true, true, 5, 9)}}},
        {"x,1,yes,-4,abc", {{"x", Rule(false, false, 0, 0)}}},
        {"x,+,", {{"x", Rule(true, false, 0, 0)}}},
        {"", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.want, ParseSizeRules({c.line}));
    }
}

// RuleFileName adds ".txt" only when the name has no extension.
TEST(OptionsTest, RuleFilesAreWrittenWholeAndReadBack) {
    TempDir dir;
    const core::TFileTypeList list = {{"gif", Rule(true, false, 0, 500)},
                                      {"zip", Rule(false, true, 10, 20)}};
    const std::string name = RuleFileName(dir.File("rules"));
    EXPECT_EQ(dir.File("rules.txt"), name);
    EXPECT_EQ(dir.File("r.lst"), RuleFileName(dir.File("r.lst")));
    std::string error;
    ASSERT_TRUE(WriteSizeRuleFile(name, list, &error)) << error;
    int files = 0;
    // Counting the directory's entries shows that the write left only the target file behind.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(1, files) << "a temporary file was left";

    core::TFileTypeList back = {{"old", Rule(true, true, 1, 1)}};
    // A successful read replaces the whole list: the "old" entry is gone.
    ASSERT_TRUE(ReadSizeRuleFile(name, back));
    EXPECT_EQ(list, back);

    // A missing file changes nothing; LF lines and a byte-order mark are read.
    EXPECT_FALSE(ReadSizeRuleFile(dir.File("none.txt"), back));
    EXPECT_EQ(list, back);
    testsupport::WriteFileBytes(dir.File("lf.txt"), "\xEF\xBB\xBFpng,+\n\ntif\n");
    ASSERT_TRUE(ReadSizeRuleFile(dir.File("lf.txt"), back));
    // The empty line between png and tif gives no entry, and the byte-order mark does not reach
    // the first extension.
    EXPECT_EQ(
        (core::TFileTypeList{{"png", Rule(true, false, 0, 0)}, {"tif", Rule(false, false, 0, 0)}}),
        back);

    // A save that cannot be made says so and keeps what was there.
    EXPECT_FALSE(WriteSizeRuleFile(dir.File("no/such/folder/r.txt"), list, &error));
    EXPECT_FALSE(error.empty());
}

// A leading '+' marks an item checked and is removed once, so "++x" becomes checked "+x" and "+"
// becomes checked "". FilterStrings puts the '+' back, giving the original list.
TEST(OptionsTest, FilterEntriesAndCheckItemsBothWays) {
    const core::TStringList list = {"+example.org", "ads", "+", "++x"};
    const std::vector<TFilterItem> items = FilterItems(list);
    EXPECT_EQ(
        (std::vector<TFilterItem>{{true, "example.org"}, {false, "ads"}, {true, ""}, {true, "+x"}}),
        items);
    EXPECT_EQ(list, FilterStrings(items));
}

}  // namespace
}  // namespace app
