/*
 * Converts a parameter set to and from plain control values for the options dialog, and keeps the
 * file-type grid, rule files and filter lists in step with the lists they show. LoadOptions reads
 * the parameters into TOptionValues, clamping ranges and filling unset dates from `now`;
 * StoreOptions writes them back, clamping again and rebuilding the domain marks. TSizeGrid holds
 * only display rows. Each of its edit methods changes the list passed in together with the row at
 * the same index, so Rows must stay index-aligned with that list, which Fill sets up. Rule files
 * go through SizeRulesText and ParseSizeRules, and filter entries mark a checked item with a
 * leading "+".
 */
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/text.h"

namespace app {

namespace {

// Combines the bit of every flag box into one mask, so Load shows only bits that have a box and
// Store keeps only those.
constexpr std::int32_t AllBoxBits() {
    std::int32_t bits = 0;
    for (const TFlagBox& box : kFlagBoxes) {
        bits |= box.Flag;
    }
    return bits;
}

// Whole days are the integer part and the time of day is the fraction: for 45000.75, DatePart
// gives 45000 and TimePart gives 0.75.
core::TDateTime DatePart(core::TDateTime value) {
    return std::floor(value);
}

core::TDateTime TimePart(core::TDateTime value) {
    return value - std::floor(value);
}

// Clamps to kSpinRange, so a stored 0 shows as 1.
int Spin(std::int32_t value) {
    return std::clamp(value, kSpinRange.Min, kSpinRange.Max);
}

// A rule file's size field: a missing, malformed or negative number is 0.
std::int32_t SizeField(const std::vector<std::string>& fields, std::size_t i) {
    return i < fields.size() ? std::max(0, core::ParseIntOrZero(fields[i])) : 0;
}

}  // namespace

// The value is masked to its low 16 bits and read back as a signed 16-bit number before clamping.
// For example, 70000 (0x11170) becomes 4464, and 0xFFFF becomes -1, which then clamps to
// range.Min.
int UpDownPosition(std::int32_t value, TRange range) {
    const auto low = static_cast<std::int16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
    return std::clamp<int>(low, range.Min, range.Max);
}

TOptionValues LoadOptions(const core::TParamProObj& params, core::TDateTime now) {
    TOptionValues v;
    v.Edit15 = params.ProjectDir;
    v.Edit7 = params.DownloadFolder;
    // Modes 1 and 2 select rbNew and mode 3 selects rbSkip; any other value, 0 included, selects
    // rbAll, so exactly one radio button is set. cbNewSize is set only for mode 2.
    v.rbAll = params.DownloadMode != 1 && params.DownloadMode != 2 && params.DownloadMode != 3;
    v.rbNew = params.DownloadMode == 1 || params.DownloadMode == 2;
    v.rbSkip = params.DownloadMode == 3;
    v.cbNewSize = params.DownloadMode == 2;
    v.Boxes = params.Flags & AllBoxBits();
    v.UpDown2 = UpDownPosition(params.LevelLimit, kLevelRange);
    v.UpDown3 = UpDownPosition(params.Connections, kConnectionsRange);
    v.UpDown4 = UpDownPosition(params.TimeoutSeconds, kTimeOutRange);
    v.UpDown5 = UpDownPosition(params.Retries, kRetriesRange);
    v.UpDown1 = UpDownPosition(params.AutoSaveMinutes, kAutoSaveRange);
    v.Edit11 = std::to_string(params.DiskLimit);
    v.Edit12 = std::to_string(params.DomainDiskLimit);
    v.Edit14 = params.Agent;
    v.eSender = params.Sender;
    v.eReference = params.Reference;
    v.eUserName = params.SiteUser;
    v.eUserPsw = params.SitePassword;
    v.eProxy = params.ProxyHost;
    v.eProxyUN = params.ProxyUser;
    v.eProxyPsw = params.ProxyPassword;
    v.eProxyPort = params.ProxyPort;
    v.cbAllOther = params.AllOtherTypes;
    v.CheckBox5 = params.LoadAllSizes;
    v.Edit3 = std::to_string(params.MinSize);
    v.Edit2 = std::to_string(params.MaxSize);
    // Only the first DomainMarks slot is read, one character per domain row. A marks string
    // shorter than DomainList leaves the remaining rows unchecked.
    const std::string& marks = params.DomainMarks[0];
    v.cblUE.resize(params.DomainList.size());
    for (std::size_t i = 0; i < v.cblUE.size(); ++i) {
        v.cblUE[i] = i < marks.size() && marks[i] == '+';
    }

    const core::TScheduleObj& s = params.Schedule;
    v.cbEnabled = s.Enabled;
    // A date or time of 0 or less takes now's part instead. For example, StartTime 0 with now
    // 45000.5 shows 0.5, which is noon.
    v.dpStart = DatePart(s.StartDate > 0 ? s.StartDate : now);
    v.dpStartTime = TimePart(s.StartTime > 0 ? s.StartTime : now);
    v.dpEnd = DatePart(s.EndDate > 0 ? s.EndDate : now);
    v.dpEndTm = TimePart(s.EndTime > 0 ? s.EndTime : now);
    // A Kind past Once falls back to page 0.
    v.pgSh = s.Kind <= core::TScheduleObj::Once ? s.Kind : 0;
    v.seDaily = Spin(s.EveryDays);
    // The masks drop any bits beyond the 7 weekdays and the 12 months.
    v.clbWeekly = s.WeekDays & 0x7F;
    v.seDayOfMonth = Spin(s.DayOfMonth);
    v.clbM = s.Months & 0xFFF;
    v.dpOnce = DatePart(s.OnceDate > 0 ? s.OnceDate : now);
    v.eStarted = StartedText(s.LastStarted);
    v.eLastCnt = std::to_string(s.RunCount);
    v.cbSeries = s.Batches;
    v.seMailCount = Spin(s.BatchMinutes);
    v.seMailPause = Spin(s.PauseMinutes);
    return v;
}

void StoreOptions(const TOptionValues& v, core::TParamProObj& params) {
    // Bits no box shows (the reserved one) end up cleared.
    params.Flags = v.Boxes & AllBoxBits();
    // Reverses Load's mapping, with skip taking precedence over new. A loaded mode such as 5,
    // shown as rbAll, is stored back as 0.
    params.DownloadMode = v.rbSkip ? 3 : v.rbNew ? (v.cbNewSize ? 2 : 1) : 0;
    params.Agent = v.Edit14;
    params.DownloadFolder = FolderWithSlash(v.Edit7);
    // The up-down values are clamped again because the control values may have been set outside
    // their ranges.
    params.AutoSaveMinutes = std::clamp(v.UpDown1, kAutoSaveRange.Min, kAutoSaveRange.Max);
    params.Connections = std::clamp(v.UpDown3, kConnectionsRange.Min, kConnectionsRange.Max);
    params.LevelLimit = std::clamp(v.UpDown2, kLevelRange.Min, kLevelRange.Max);
    params.TimeoutSeconds = std::clamp(v.UpDown4, kTimeOutRange.Min, kTimeOutRange.Max);
    params.Retries = std::clamp(v.UpDown5, kRetriesRange.Min, kRetriesRange.Max);
    params.DiskLimit = core::ParseIntOrZero(v.Edit11);
    params.DomainDiskLimit = core::ParseIntOrZero(v.Edit12);
    params.ProxyHost = v.eProxy;
    params.ProxyUser = v.eProxyUN;
    params.ProxyPassword = v.eProxyPsw;
    params.ProxyPort = v.eProxyPort;
    params.SiteUser = v.eUserName;
    params.SitePassword = v.eUserPsw;
    params.Sender = v.eSender;
    params.Reference = v.eReference;
    params.LoadAllSizes = v.CheckBox5;
    params.AllOtherTypes = v.cbAllOther;
    params.MinSize = core::ParseIntOrZero(v.Edit3);
    params.MaxSize = core::ParseIntOrZero(v.Edit2);

    // Rebuilds both forms from the check marks. With rows [true, false, true] and names "A.com",
    // "b", "C", marks becomes "+ +" and markList becomes "a.com;c;". A checked row beyond
    // DomainNames gets a '+' in marks but no name in the list.
    std::string marks;
    std::string markList;
    for (std::size_t i = 0; i < v.cblUE.size(); ++i) {
        marks += v.cblUE[i] ? '+' : ' ';
        if (v.cblUE[i] && i < params.DomainNames.size()) {
            markList += core::LowerCase(params.DomainNames[i]) + ";";
        }
    }
    params.DomainMarks[0] = marks;
    params.DomainMarkLists[0] = markList;

    core::TScheduleObj& s = params.Schedule;
    s.Enabled = v.cbEnabled;
    s.StartDate = DatePart(v.dpStart);
    s.StartTime = TimePart(v.dpStartTime);
    s.EndDate = DatePart(v.dpEnd);
    s.EndTime = TimePart(v.dpEndTm);
    // Clamping before the narrowing cast keeps a negative or large pgSh from wrapping around in
    // the uint8_t.
    s.Kind = static_cast<std::uint8_t>(std::clamp(v.pgSh, 0, 3));
    s.EveryDays = v.seDaily;
    s.WeekDays = v.clbWeekly;
    s.DayOfMonth = v.seDayOfMonth;
    s.Months = v.clbM;
    s.OnceDate = DatePart(v.dpOnce);
    s.Batches = v.cbSeries;
    s.BatchMinutes = v.seMailCount;
    s.PauseMinutes = v.seMailPause;
}

std::string FolderWithSlash(std::string_view folder) {
    std::string out(folder);
    // An empty folder stays empty and "C:/x" becomes "C:/x/"; only '/' counts as a trailing
    // separator.
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    return out;
}

bool IsNumberText(std::string_view text) {
    // The whole trimmed text must be consumed. "12" passes, while "12a", an empty string and "+5"
    // fail, since from_chars accepts no leading plus. A value outside the int32 range also fails
    // through its error code.
    const std::string_view t = core::Trim(text);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

std::string StartedText(core::TDateTime value) {
    // A value of 0 or less means never started and shows as empty text.
    if (value <= 0) {
        return std::string();
    }
    return core::FormatDate(value) + " " + core::FormatTime(value);
}

void ClearRunRecord(core::TScheduleObj& schedule) {
    schedule.LastStarted = 0;
    schedule.RunCount = 0;
}

int PageOfNumber(int number) {
    // Nodes 31 to 37 share the file-types page and nodes 41 to 43 share the filters page; any
    // other number is its own page.
    if (number >= 31 && number <= 37) {
        return kFileTypesPage;
    }
    if (number >= 41 && number <= 43) {
        return kFiltersPage;
    }
    return number;
}

// ---- File-type grid

TGridRow TSizeGrid::RowOf(const core::TFileTypeEntry& entry) {
    // The cells follow the kCol order, and the two check columns hold "1" or an empty string.
    return {entry.Rule.LoadFile ? "1" : "", entry.Ext, entry.Rule.CheckSize ? "1" : "",
            core::IntOrEmpty(entry.Rule.MinKB, false), core::IntOrEmpty(entry.Rule.MaxKB, false)};
}

void TSizeGrid::Fill(const core::TFileTypeList& list) {
    Rows.clear();
    for (const core::TFileTypeEntry& entry : list) {
        Rows.push_back(RowOf(entry));
    }
    // An empty list still shows one blank row. Rows can therefore have one more entry than the
    // list, which is why the other methods check the list's size.
    if (Rows.empty()) {
        Rows.emplace_back();
    }
}

void TSizeGrid::WriteBack(core::TFileTypeList& list) const {
    // Only rows that have a list entry are read back, so the blank placeholder row is ignored.
    const std::size_t n = std::min(Rows.size(), list.size());
    for (std::size_t i = 0; i < n; ++i) {
        list[i].Rule.LoadFile = Rows[i][kColLoad] == "1";
        list[i].Rule.CheckSize = Rows[i][kColCheck] == "1";
    }
}

void TSizeGrid::ToggleCell(core::TFileTypeList& list, int row, int column) {
    // Rows outside either the list or Rows are ignored, and so is any column other than the two
    // check columns.
    if (row < 0 || static_cast<std::size_t>(row) >= list.size() ||
        static_cast<std::size_t>(row) >= Rows.size() ||
        (column != kColLoad && column != kColCheck)) {
        return;
    }
    std::string& cell = Rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    cell = cell == "1" ? "" : "1";
    core::TSizerObj& rule = list[static_cast<std::size_t>(row)].Rule;
    (column == kColLoad ? rule.LoadFile : rule.CheckSize) = cell == "1";
}

void TSizeGrid::ToggleHeader(const core::TFileTypeList& list, int column) {
    if (list.empty() || (column != kColLoad && column != kColCheck)) {
        return;
    }
    const int bit = column == kColLoad ? kToggleLoad : kToggleCheck;
    // XOR flips only this column's toggle bit. The rules keep their old flags until WriteBack
    // copies the column into them.
    Toggles ^= bit;
    const std::string value = (Toggles & bit) != 0 ? "1" : "";
    for (TGridRow& row : Rows) {
        row[static_cast<std::size_t>(column)] = value;
    }
}

core::TSizerObj TSizeGrid::NewRule() const {
    core::TSizerObj rule;
    rule.LoadFile = (Toggles & kToggleLoad) != 0;
    rule.CheckSize = (Toggles & kToggleCheck) != 0;
    return rule;
}

void TSizeGrid::Add(core::TFileTypeList& list, const std::string& ext,
                    const core::TSizerObj& rule) {
    // An empty list means Rows holds only the placeholder; clearing it lets the new row land at
    // index 0, next to its entry.
    if (list.empty()) {
        Rows.clear();
    }
    list.push_back({ext, rule});
    Rows.push_back(RowOf(list.back()));
}

void TSizeGrid::Replace(core::TFileTypeList& list, int row, const std::string& ext,
                        const core::TSizerObj& rule) {
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) {
        return;
    }
    core::TFileTypeEntry& entry = list[static_cast<std::size_t>(row)];
    entry.Ext = ext;
    entry.Rule = rule;
    if (static_cast<std::size_t>(row) < Rows.size()) {
        Rows[static_cast<std::size_t>(row)] = RowOf(entry);
    }
}

void TSizeGrid::Delete(core::TFileTypeList& list, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) {
        return;
    }
    list.erase(list.begin() + row);
    // The row at the same index is removed unless it is the only one, in which case a blank row
    // replaces it. This keeps the one-row display when the list becomes empty.
    if (Rows.size() > 1 && static_cast<std::size_t>(row) < Rows.size()) {
        Rows.erase(Rows.begin() + row);
    } else {
        Rows.assign(1, TGridRow());
    }
}

std::string SizeRulesText(const core::TFileTypeList& list) {
    std::string text;
    for (const core::TFileTypeEntry& entry : list) {
        // For example, ext "jpg" with load set, check clear, 10 and 500 gives "jpg,+,,10,500\r\n".
        text += entry.Ext + "," + (entry.Rule.LoadFile ? "+" : "") + "," +
                (entry.Rule.CheckSize ? "+" : "") + "," + std::to_string(entry.Rule.MinKB) + "," +
                std::to_string(entry.Rule.MaxKB) + "\r\n";
    }
    return text;
}

core::TFileTypeList ParseSizeRules(const std::vector<std::string>& lines) {
    core::TFileTypeList list;
    std::vector<std::string> fields;
    for (const std::string& line : lines) {
        // The fields vector is reused for each line, and a line without fields is skipped. A flag
        // is set only by an exact "+", and missing size fields read as 0.
        core::Split(',', line, fields);
        if (fields.empty()) {
            continue;
        }
        core::TFileTypeEntry entry;
        entry.Ext = fields[0];
        entry.Rule.LoadFile = fields.size() > 1 && fields[1] == "+";
        entry.Rule.CheckSize = fields.size() > 2 && fields[2] == "+";
        entry.Rule.MinKB = SizeField(fields, 3);
        entry.Rule.MaxKB = SizeField(fields, 4);
        list.push_back(std::move(entry));
    }
    return list;
}

std::string RuleFileName(std::string_view chosen) {
    std::string name(chosen);
    // For example, "rules" becomes "rules.txt" while "rules.csv" is kept as it is.
    if (std::filesystem::path(name).extension().empty()) {
        name += ".txt";
    }
    return name;
}

bool WriteSizeRuleFile(std::string_view fileName, const core::TFileTypeList& list,
                       std::string* error) {
    return core::WriteFileAtomic(fileName, SizeRulesText(list), error);
}

bool ReadSizeRuleFile(std::string_view fileName, core::TFileTypeList& list) {
    std::error_code ec;
    // A missing path, or one that is not a regular file, returns false before `list` is touched.
    if (!std::filesystem::is_regular_file(std::filesystem::path(fileName), ec)) {
        return false;
    }
    std::string bytes;
    std::vector<std::string> lines;
    // If the read fails, `lines` stays empty, so `list` is replaced by an empty list even though
    // the function returns true.
    if (core::ReadFileBytes(fileName, bytes)) {
        std::string_view text(bytes);
        // Skips a UTF-8 byte order mark so that it does not become part of the first extension.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            text.remove_prefix(3);
        }
        lines = core::SplitLines(text);
    }
    list = ParseSizeRules(lines);
    return true;
}

// ---- Filter lists

std::vector<TFilterItem> FilterItems(const core::TStringList& list) {
    std::vector<TFilterItem> items;
    items.reserve(list.size());
    for (const std::string& entry : list) {
        // "+a" becomes checked "a", while "a" and "" stay unchecked as they are. FilterStrings
        // reverses this, but an unchecked item whose text starts with "+" is read back as checked.
        const bool checked = !entry.empty() && entry.front() == '+';
        items.push_back({checked, checked ? entry.substr(1) : entry});
    }
    return items;
}

core::TStringList FilterStrings(const std::vector<TFilterItem>& items) {
    core::TStringList list;
    list.reserve(items.size());
    for (const TFilterItem& item : items) {
        list.push_back(item.Checked ? "+" + item.Text : item.Text);
    }
    return list;
}

}  // namespace app
