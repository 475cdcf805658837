#pragma once

// What the options dialog shows of a parameter set and how its edits go back: the values of
// its controls as plain data (Load and Store), the file-type grid with its header toggles and
// rule files, the filter check lists, the domain marks and the page tree's numbers. The dialog
// only binds widgets to these. UI thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"

namespace app {

// Limits of the up-down controls and spin edits.
struct TRange {
    int Min;
    int Max;
};
inline constexpr TRange kLevelRange{0, 100};
inline constexpr TRange kConnectionsRange{1, 999};
inline constexpr TRange kTimeOutRange{1, 32767};
inline constexpr TRange kRetriesRange{0, 100};
inline constexpr TRange kAutoSaveRange{0, 60};
inline constexpr TRange kColumnsRange{1, 10};
inline constexpr TRange kSpinRange{1, 9999999};
inline constexpr int kDefaultColumns = 6;

// The check boxes that each show one bit of Flags, in the order Load sets them.
struct TFlagBox {
    const char* Control;
    std::int32_t Flag;
};
inline constexpr std::array<TFlagBox, 16> kFlagBoxes = {{
    {"CheckBox19", core::TParamProObj::CopySubdirs},
    {"CheckBox21", core::TParamProObj::ExtractLocalLinks},
    {"cbExtLinks", core::TParamProObj::ExternalLinksOnly},
    {"cbInDom", core::TParamProObj::StayInDomainList},
    {"cbInSubDom", core::TParamProObj::StayInSubdomain},
    {"CheckBox6", core::TParamProObj::StayInDirectory},
    {"cbMask", core::TParamProObj::MaskPasswords},
    {"cbProxy", core::TParamProObj::UseProxy},
    {"chbAdd", core::TParamProObj::FollowNewLinks},
    {"cbVisi", core::TParamProObj::ExpandToNode},
    {"cbWWW", core::TParamProObj::WwwEquivalent},
    {"cbUser", core::TParamProObj::UseSiteLogin},
    {"cbAutoRef", core::TParamProObj::AutoReference},
    {"cbConvert", core::TParamProObj::TranslateLinks},
    {"cbPromptExit", core::TParamProObj::ConfirmExit},
    {"cbResumeAll", core::TParamProObj::ResumeAll},
}};
// The boxes a newly created dialog starts with checked.
inline constexpr std::int32_t kNewDialogBoxes =
    core::TParamProObj::StayInDomainList | core::TParamProObj::StayInSubdomain |
    core::TParamProObj::FollowNewLinks | core::TParamProObj::ExtractLocalLinks |
    core::TParamProObj::ExternalLinksOnly | core::TParamProObj::CopySubdirs |
    core::TParamProObj::ResumeAll;

// The values of the dialog's controls, named after them.
struct TOptionValues {
    std::string Edit15;  // ProjectDir, shown only
    std::string Edit7;   // downloads folder
    bool rbAll = true;
    bool rbNew = false;
    bool rbSkip = false;
    bool cbNewSize = false;
    std::int32_t Boxes = 0;  // the flag check boxes, as the bits they show
    int UpDown2 = 0;         // level limit
    int UpDown3 = 1;         // connections
    int UpDown4 = 1;         // time-out, seconds
    int UpDown5 = 0;         // retries
    int UpDown1 = 0;         // autosave, minutes
    std::string Edit11;      // disk limit (hidden)
    std::string Edit12;      // one domain's disk limit (hidden)
    std::string Edit14;      // browser identification
    std::string eSender;
    std::string eReference;
    std::string eUserName;
    std::string eUserPsw;
    std::string eProxy;
    std::string eProxyUN;
    std::string eProxyPsw;
    std::string eProxyPort;
    bool cbAllOther = false;
    bool CheckBox5 = true;    // load all file sizes (hidden panel)
    std::string Edit3;        // minimum size, bytes (hidden)
    std::string Edit2;        // maximum size, bytes (hidden)
    std::vector<bool> cblUE;  // the domain rows' check marks

    // The schedule page; dates are whole days, times fractions of a day.
    bool cbEnabled = false;
    core::TDateTime dpStart = 0;
    core::TDateTime dpStartTime = 0;
    core::TDateTime dpEnd = 0;
    core::TDateTime dpEndTm = 0;
    int pgSh = 0;  // Daily, Weekly, Monthly, Once
    int seDaily = 1;
    std::int32_t clbWeekly = 0;  // bit 0 Monday ... bit 6 Sunday
    int seDayOfMonth = 1;
    std::int32_t clbM = 0;  // bit 0 January ... bit 11 December
    core::TDateTime dpOnce = 0;
    std::string eStarted;  // shown only
    std::string eLastCnt;  // shown only
    bool cbSeries = false;
    int seMailCount = 1;
    int seMailPause = 1;

    bool Box(std::int32_t flag) const { return (Boxes & flag) != 0; }
    bool operator==(const TOptionValues&) const = default;
};

// An up-down's position for a parameter: its low 16 bits as the control holds them, clamped.
int UpDownPosition(std::int32_t value, TRange range);

// The controls for `params`. A date or time that is not set shows `now`'s.
TOptionValues LoadOptions(const core::TParamProObj& params, core::TDateTime now);
// The controls back into `params`: Flags from the boxes alone, the scalars, the domain marks and
// the schedule. The file-type lists and the filters are the grid's and the lists' own.
void StoreOptions(const TOptionValues& values, core::TParamProObj& params);

// A downloads folder as stored: a non-empty one ends with "/".
std::string FolderWithSlash(std::string_view folder);
// Whether a number field's text is a whole decimal number (what Store takes as typed).
bool IsNumberText(std::string_view text);
// "dd.mm.yyyy hh:nn:ss", or empty for 0.
std::string StartedText(core::TDateTime value);

// The "clear" button: the record of completed runs is forgotten at once.
void ClearRunRecord(core::TScheduleObj& schedule);

// -- The page tree: the page a node's number shows, and the list a grouped page edits.
inline constexpr int kFileTypesPage = 30;
inline constexpr int kFiltersPage = 40;
int PageOfNumber(int number);

// -- The file-type grid: five columns "Load", "Extension", "Check Size", "Minimum Size",
// "Maximum Size"; row i shows entry i of the current list. The grid owns no rules: every edit
// goes straight into the list it shows.
using TGridRow = std::array<std::string, 5>;
enum : int {
    kColLoad = 0,
    kColExt = 1,
    kColCheck = 2,
    kColMin = 3,
    kColMax = 4,
};
enum : int {
    kToggleLoad = 1,   // header toggle of the Load column
    kToggleCheck = 2,  // header toggle of the Check Size column
};

class TSizeGrid {
public:
    std::vector<TGridRow> Rows;  // an empty list shows one empty row
    int Toggles = 0;             // kToggleLoad | kToggleCheck

    static TGridRow RowOf(const core::TFileTypeEntry& entry);
    // Shows `list` from the first row on.
    void Fill(const core::TFileTypeList& list);
    // The check columns into the rules of the rows that have one.
    void WriteBack(core::TFileTypeList& list) const;
    // Double click on the Load or Check Size cell of a row: flips it and its rule at once.
    void ToggleCell(core::TFileTypeList& list, int row, int column);
    // Double click on the Load or Check Size header of a non-empty list: flips that toggle and
    // sets the column of every row to it (the rules follow at the next write-back).
    void ToggleHeader(const core::TFileTypeList& list, int column);
    // A new rule's flags follow the header toggles.
    core::TSizerObj NewRule() const;
    void Add(core::TFileTypeList& list, const std::string& ext, const core::TSizerObj& rule);
    void Replace(core::TFileTypeList& list, int row, const std::string& ext,
                 const core::TSizerObj& rule);
    // Deletes the entry of a row within the list; the last row left is emptied, not removed.
    void Delete(core::TFileTypeList& list, int row);
};

// A rule file: one line per rule, "ext,load,check,min,max" with "+" for a set flag.
std::string SizeRulesText(const core::TFileTypeList& list);
core::TFileTypeList ParseSizeRules(const std::vector<std::string>& lines);
// Appends ".txt" when the chosen name has no extension.
std::string RuleFileName(std::string_view chosen);
// Written through a temporary file, so a failed save keeps the old file; false with the reason.
bool WriteSizeRuleFile(std::string_view fileName, const core::TFileTypeList& list,
                       std::string* error = nullptr);
// Replaces `list` by the file's rules when the file exists (an unreadable one empties it);
// false, and `list` untouched, when it does not exist.
bool ReadSizeRuleFile(std::string_view fileName, core::TFileTypeList& list);

// -- Filter check lists: an entry starting "+" is a checked item without the "+".
struct TFilterItem {
    bool Checked = false;
    std::string Text;
    bool operator==(const TFilterItem&) const = default;
};
std::vector<TFilterItem> FilterItems(const core::TStringList& list);
core::TStringList FilterStrings(const std::vector<TFilterItem>& items);

}  // namespace app
