/*
 * Turns a project's settings into CRLF text sections and back. The text holds a project line, a
 * file-size header with the seven file-type lines, domain rows, six URL filter sections, and a
 * language line for the set that holds one. Read resets the set, then ReadProjectLines parses each
 * section it finds and keeps Reset values for the rest; a missing file takes new-project defaults
 * from the shipped tables. Write renders ProjectFileText and writes it through WriteFileAtomic.
 * CopyCompanions and DeleteFiles work on the ".url", ".wmt" and journal files, whose names
 * CompanionName and JournalFileName derive from the project file.
 */
#include "core/projectfile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/appfiles.h"
#include "core/sitemap/journal.h"
#include "core/text.h"

namespace core {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Must match both the items array in ProjectFileText and the indices 0..27 read by
// ApplyProjectLine; the position of a field is its only key.
constexpr int kProjectFieldCount = 28;

// Lines [Begin, End) of a section's content; empty when the section is missing or empty.
struct TSection {
    std::size_t Begin = 0;
    std::size_t End = 0;
    // A header on the last line, or one followed directly by another header, counts as absent.
    bool Present() const { return End > Begin; }
};

// A section starts at the first line equal to its header and runs to the line before the next
// line beginning with "[".
TSection FindSection(const std::vector<std::string>& lines, std::string_view header) {
    TSection section;
    // Only the first matching header is used; a repeated section is ignored.
    const auto it = std::find(lines.begin(), lines.end(), header);
    if (it == lines.end()) {
        return section;
    }
    section.Begin = static_cast<std::size_t>(it - lines.begin()) + 1;
    section.End = section.Begin;
    // Empty lines do not end a section; they stay part of its content.
    while (section.End < lines.size() &&
           (lines[section.End].empty() || lines[section.End][0] != '[')) {
        ++section.End;
    }
    return section;
}

// Text fields of the project line cannot hold the field separator: ";" is stored as "^".
std::string EscapeField(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), ';', '^');
    return out;
}

std::string UnescapeField(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '^', ';');
    return out;
}

const char* DownloadModeCode(std::uint8_t mode) {
    // Modes 0..3 are stored as "1", "2", "4" and "3"; any larger mode is written as mode 0.
    // DownloadModeFromCode reverses this, and any unknown code reads back as 0.
    static constexpr const char* kCodes[4] = {"1", "2", "4", "3"};
    return kCodes[mode < 4 ? mode : 0];
}

std::uint8_t DownloadModeFromCode(std::string_view code) {
    return code == "2" ? 1 : code == "4" ? 2 : code == "3" ? 3 : 0;
}

void ApplyProjectLine(TParamProObj& p, const std::vector<std::string>& f, TDateTime now) {
    const std::size_t n = f.size();
    // Ignores validity: "12abc" gives 12 and "" gives 0. A field the line lacks keeps its Reset
    // value.
    auto lenient = [&](std::size_t i, std::int32_t& field) {
        if (i < n) {
            field = LenientInt(f[i]);
        }
    };
    auto text = [&](std::size_t i, std::string& field) {
        if (i < n) {
            field = UnescapeField(f[i]);
        }
    };
    // Only a fully valid value above zero replaces the default, so "0", "" or "5px" leave
    // LeftPanelWidth at 380.
    auto positive = [&](std::size_t i, std::int32_t& field) {
        bool valid = false;
        const std::int32_t value = i < n ? LenientInt(f[i], &valid) : 0;
        if (valid && value > 0) {
            field = value;
        }
    };
    auto counter = [&](std::size_t i, std::int32_t& field) {
        if (i < n) {
            field = ParseIntOrZero(f[i]);
        }
    };
    if (n > 0) {
        p.DownloadMode = DownloadModeFromCode(f[0]);
    }
    text(1, p.Agent);
    text(2, p.DownloadFolder);
    lenient(3, p.AutoSaveMinutes);
    lenient(4, p.Connections);
    lenient(5, p.LevelLimit);
    lenient(6, p.TimeoutSeconds);
    lenient(7, p.Retries);
    lenient(8, p.DiskLimit);
    lenient(9, p.DomainDiskLimit);
    if (n > 10) {
        bool valid = false;
        const std::int32_t flags = LenientInt(f[10], &valid);
        // A flags field that does not parse fully gives 0 rather than the default flags, and bits
        // above kStoredFlagsMask are dropped.
        p.Flags = valid ? (flags & TParamProObj::kStoredFlagsMask) : 0;
    }
    text(11, p.ProxyHost);
    text(12, p.ProxyPassword);
    text(13, p.ProxyPort);
    text(14, p.ProxyUser);
    text(15, p.SiteUser);
    text(16, p.SitePassword);
    text(17, p.Sender);
    text(18, p.Reference);
    lenient(19, p.LayoutPreset);
    positive(20, p.LeftPanelWidth);
    positive(21, p.UrlListHeight);
    lenient(22, p.StateListHeight);
    lenient(23, p.ViewMenuMask);
    if (n > 24) {
        // Items the schedule text lacks are filled from `now`.
        p.Schedule.ReadText(f[24], now);
    }
    counter(25, p.ProcessedCount);
    counter(26, p.BytesLoaded);
    counter(27, p.ReservedCount);
}

// The line of the older format: 48 fields, flags as separate "1" fields. Files of that age
// were written without escapes, so only the identification turns "^" into ";".
void ApplyOldProjectLine(TParamProObj& p, const std::vector<std::string>& f) {
    const std::size_t n = f.size();
    auto item = [&](std::size_t i) { return i < n ? std::string_view(f[i]) : std::string_view(); };
    auto lenient = [&](std::size_t i, std::int32_t& field) {
        if (i < n) {
            field = LenientInt(f[i]);
        }
    };
    auto text = [&](std::size_t i, std::string& field) {
        if (i < n) {
            field = f[i];
        }
    };
    static constexpr std::pair<std::size_t, std::int32_t> kFlagFields[] = {
        {15, TParamProObj::CopySubdirs},       {16, TParamProObj::ExtractLocalLinks},
        {17, TParamProObj::ExternalLinksOnly}, {18, TParamProObj::StayInDomainList},
        {29, TParamProObj::UseProxy},          {30, TParamProObj::FollowNewLinks},
        {32, TParamProObj::ExpandToNode},      {33, TParamProObj::StayInDirectory},
        {34, TParamProObj::WwwEquivalent},     {40, TParamProObj::UseSiteLogin},
        {41, TParamProObj::MaskPasswords},     {44, TParamProObj::ReservedFlag},
        {45, TParamProObj::AutoReference},     {46, TParamProObj::TranslateLinks},
        {47, TParamProObj::StayInSubdomain},
    };
    // In this format the mode code sits at index 1 and the identification at index 4.
    if (n > 1) {
        p.DownloadMode = DownloadModeFromCode(f[1]);
    }
    if (n > 4) {
        p.Agent = UnescapeField(f[4]);
    }
    text(6, p.DownloadFolder);
    lenient(8, p.AutoSaveMinutes);
    lenient(9, p.Connections);
    lenient(10, p.LevelLimit);
    lenient(11, p.TimeoutSeconds);
    lenient(12, p.Retries);
    lenient(13, p.DiskLimit);
    lenient(14, p.DomainDiskLimit);
    // The two older switches override the code; field 20 is tested last, so when both are "1" the
    // mode ends as 1.
    if (item(19) == "1") {
        p.DownloadMode = 3;
    }
    if (item(20) == "1") {
        p.DownloadMode = 1;
    }
    text(26, p.ProxyHost);
    text(27, p.ProxyPassword);
    text(28, p.ProxyPort);
    text(35, p.ProxyUser);
    text(36, p.SiteUser);
    text(37, p.SitePassword);
    text(38, p.Sender);
    text(39, p.Reference);
    // Flags are rebuilt only from the listed fields, so ConfirmExit and ResumeAll are always
    // cleared when an old-format line is read.
    p.Flags = 0;
    for (const auto& [index, flag] : kFlagFields) {
        if (item(index) == "1") {
            p.Flags |= flag;
        }
    }
}

// A header such as "1;0;90000000;0" sets all four values; any missing item keeps its current
// value.
void ApplyFileSizeHeader(TParamProObj& p, const std::string& line) {
    std::vector<std::string> f;
    Split(';', line, f);
    if (f.size() > 0) {
        p.LoadAllSizes = f[0] == "1";
    }
    if (f.size() > 1) {
        p.MinSize = LenientInt(f[1]);
    }
    if (f.size() > 2) {
        p.MaxSize = LenientInt(f[2]);
    }
    if (f.size() > 3) {
        p.AllOtherTypes = f[3] == "1";
    }
}

// A size item: missing, malformed or negative gives 0.
std::int32_t SizeItem(const std::vector<std::string>& items, std::size_t i) {
    // A negative value such as "-5" is clamped to 0.
    return i < items.size() ? std::max(0, ParseIntOrZero(items[i])) : 0;
}

// An entry "htm,+,+,10,500" gives extension "htm", LoadFile and CheckSize both on, and limits 10
// and 500 kB. An entry with fewer than two items, such as a bare "htm", is skipped. Entries are
// appended, so the caller clears the list first.
void ReadFileTypeLine(TFileTypeList& list, const std::string& line) {
    std::vector<std::string> entries;
    std::vector<std::string> items;
    Split(';', line, entries);
    for (const std::string& entry : entries) {
        Split(',', entry, items);
        if (items.size() < 2) {
            continue;
        }
        TFileTypeEntry e;
        e.Ext = items[0];
        e.Rule.LoadFile = items[1] == "+";
        e.Rule.CheckSize = items.size() > 2 && items[2] == "+";
        e.Rule.MinKB = SizeItem(items, 3);
        e.Rule.MaxKB = SizeItem(items, 4);
        list.push_back(std::move(e));
    }
}

// Writes the form ReadFileTypeLine reads: an entry with both switches off becomes "htm,,,0,0", and
// its empty items read back as false.
std::string FileTypeLineText(const TFileTypeList& list) {
    std::string line;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TFileTypeEntry& e = list[i];
        if (i > 0) {
            line += ';';
        }
        line += e.Ext;
        line += e.Rule.LoadFile ? ",+," : ",,";
        line += e.Rule.CheckSize ? "+," : ",";
        line += std::to_string(e.Rule.MinKB) + "," + std::to_string(e.Rule.MaxKB);
    }
    return line;
}

void ApplyLanguageLine(tLang& lang, const std::string& line) {
    std::vector<std::string> f;
    Split(';', line, f);
    // Both switches become false unless their item is exactly "1"; a missing name item keeps the
    // current LanguageName.
    lang.Active = f.size() > 0 && f[0] == "1";
    lang.MakeTemplate = f.size() > 1 && f[1] == "1";
    if (f.size() > 2) {
        lang.LanguageName = f[2];
    }
}

// Copies only the content lines [Begin, End); the header is excluded.
std::vector<std::string> SectionLines(const std::vector<std::string>& lines, TSection s) {
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(s.Begin),
                                    lines.begin() + static_cast<std::ptrdiff_t>(s.End));
}

}  // namespace

// The user's work folder: copies must survive a rebuild or an upgrade of the program.
std::string DefaultDownloadFolder() {
    return WorkFolder();
}

// FilterSection(true, 2) gives "[URL/DOMAIN FILTER INCLUDE 2]"; numbers 1..3 map to filter indices
// 0..2.
std::string FilterSection(bool include, int number) {
    return std::string(include ? "[URL/DOMAIN FILTER INCLUDE " : "[URL/DOMAIN FILTER EXCLUDE ") +
           std::to_string(number) + "]";
}

// Accepts surrounding blanks, one sign, and a "$" or "0x" hexadecimal prefix. Parsing stops at the
// first non-digit, or just before a digit that would pass the limit. `valid` is true only when at
// least one digit was read and the whole text was used. "2147483648" stops after 214748364, which
// it returns with valid false; "-$10" gives -16.
std::int32_t LenientInt(std::string_view text, bool* valid) {
    text = Trim(text);
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    unsigned base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == '0' &&
               (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    // Hexadecimal covers the 32 bits (so "$FFFFFFFF" is -1); decimal stops before it overflows.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFULL
                                : negative ? 0x80000000ULL
                                           : 0x7FFFFFFFULL;
    const std::size_t digitsStart = pos;
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        const std::uint64_t next = value * base + digit;
        if (next > limit) {
            break;
        }
        value = next;
    }
    if (valid != nullptr) {
        *valid = pos > digitsStart && pos == text.size();
    }
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    if (negative) {
        // Negation is done on the unsigned bits, so "-2147483648" returns INT32_MIN without signed
        // overflow.
        bits = 0U - bits;
    }
    return static_cast<std::int32_t>(bits);
}

std::vector<std::string> ReadDefaultTable(std::string_view name) {
    const std::string file = FindShippedFile(name);
    std::string bytes;
    // A shipped table that is missing or unreadable gives no lines, which leaves an empty domain
    // table or empty type lists.
    if (file.empty() || !ReadFileBytes(file, bytes)) {
        return {};
    }
    return SplitLines(bytes);
}

std::string CompanionName(std::string_view projectFile, std::string_view ext) {
    const std::size_t slash = projectFile.rfind('/');
    // Only a dot after the last slash starts the extension: "/w/site.pro" with ".wmt" gives
    // "/w/site.wmt", and "/w.d/site" gives "/w.d/site.wmt".
    const std::size_t dot = projectFile.rfind('.');
    const std::size_t stem =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
            ? dot
            : projectFile.size();
    return std::string(projectFile.substr(0, stem)) + std::string(ext);
}

void ReadProjectLines(TParamProObj& p, const std::vector<std::string>& lines, TDateTime now) {
    std::vector<std::string> fields;
    // No lines means a new or unreadable file. The set then gets new-project sizes, default
    // language settings and the shipped domain and file-type tables, and returns before any
    // section is parsed.
    if (lines.empty()) {
        p.LoadAllSizes = true;
        p.MinSize = 0;
        p.MaxSize = TParamProObj::kNewProjectMaxSize;
        p.Language = tLang();
        p.ReadDomainRows(ReadDefaultTable(kDomainTableFile));
        const std::vector<std::string> types = ReadDefaultTable(kFileTypeTableFile);
        // Shipped lines beyond the seventh are ignored; missing ones leave their lists as Reset
        // left them.
        for (std::size_t i = 0; i < types.size() && i < kFileTypeCount; ++i) {
            ReadFileTypeLine(p.FileTypeLists[i], types[i]);
        }
        return;
    }

    // The current format wins. The older line is read only when no current section has content;
    // with neither, the project fields keep their Reset values.
    if (const TSection s = FindSection(lines, kProjectSection); s.Present()) {
        Split(';', lines[s.Begin], fields);
        ApplyProjectLine(p, fields, now);
    } else if (const TSection old = FindSection(lines, kOldProjectSection); old.Present()) {
        Split(';', lines[old.Begin], fields);
        ApplyOldProjectLine(p, fields);
    }
    // An empty folder, including one read from a blank field, falls back to the work folder.
    if (p.DownloadFolder.empty()) {
        p.DownloadFolder = DefaultDownloadFolder();
    }

    if (const TSection s = FindSection(lines, kFileSizeSection); s.Present()) {
        ApplyFileSizeHeader(p, lines[s.Begin]);
        for (std::size_t i = 0; i < kFileTypeCount; ++i) {
            // Every list is cleared even when its line is missing, so a section holding only three
            // type lines leaves the last four lists empty.
            p.FileTypeLists[i].clear();
            if (s.Begin + 1 + i < s.End) {
                ReadFileTypeLine(p.FileTypeLists[i], lines[s.Begin + 1 + i]);
            }
        }
    }

    if (const TSection s = FindSection(lines, kDomainsSection); s.Present()) {
        p.ReadDomainRows(SectionLines(lines, s));
    } else {
        // A file without domain rows takes the shipped table instead of staying empty.
        p.ReadDomainRows(ReadDefaultTable(kDomainTableFile));
    }

    for (int number = 1; number <= kFilterCount; ++number) {
        const std::size_t index = static_cast<std::size_t>(number - 1);
        for (const bool include : {true, false}) {
            const TSection s = FindSection(lines, FilterSection(include, number));
            TStringList& list = include ? p.IncludeFilters[index] : p.ExcludeFilters[index];
            // A missing section has Begin and End both 0, so it adds nothing. Empty lines inside a
            // section are kept as filter entries.
            for (std::size_t i = s.Begin; i < s.End; ++i) {
                list.push_back(lines[i]);
            }
        }
    }

    // Only the set created for "default.txt" reads the language line; any other set ignores it.
    if (p.HoldsLanguage) {
        if (const TSection s = FindSection(lines, kLanguageSection); s.Present()) {
            ApplyLanguageLine(p.Language, lines[s.Begin]);
        }
    }
}

std::string ProjectFileText(const TParamProObj& p) {
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += kCrLf;
    };
    // The order of this array is the field order on disk, and it must mirror the indices
    // ApplyProjectLine reads.
    const std::string items[kProjectFieldCount] = {
        DownloadModeCode(p.DownloadMode),
        EscapeField(p.Agent),
        EscapeField(p.DownloadFolder),
        std::to_string(p.AutoSaveMinutes),
        std::to_string(p.Connections),
        std::to_string(p.LevelLimit),
        std::to_string(p.TimeoutSeconds),
        std::to_string(p.Retries),
        std::to_string(p.DiskLimit),
        std::to_string(p.DomainDiskLimit),
        std::to_string(p.Flags & TParamProObj::kStoredFlagsMask),
        EscapeField(p.ProxyHost),
        EscapeField(p.ProxyPassword),
        EscapeField(p.ProxyPort),
        EscapeField(p.ProxyUser),
        EscapeField(p.SiteUser),
        EscapeField(p.SitePassword),
        EscapeField(p.Sender),
        EscapeField(p.Reference),
        std::to_string(p.LayoutPreset),
        std::to_string(p.LeftPanelWidth),
        std::to_string(p.UrlListHeight),
        std::to_string(p.StateListHeight),
        std::to_string(p.ViewMenuMask),
        p.Schedule.WriteText(),
        IntOrEmpty(p.ProcessedCount, false),
        IntOrEmpty(p.BytesLoaded, false),
        IntOrEmpty(p.ReservedCount, false),
    };
    std::string project;
    for (int i = 0; i < kProjectFieldCount; ++i) {
        if (i > 0) {
            project += ';';
        }
        project += items[i];
    }
    line(kProjectSection);
    line(project);

    line(kFileSizeSection);
    // 64 bytes hold four 32-bit numbers of at most 11 characters each plus three separators.
    char header[64];
    std::snprintf(header, sizeof header, "%d;%d;%d;%d", p.LoadAllSizes ? 1 : 0, p.MinSize,
                  p.MaxSize, p.AllOtherTypes ? 1 : 0);
    line(header);
    // All seven type lines are written, even empty ones, because the reader finds each list by its
    // position after the header.
    for (const TFileTypeList& list : p.FileTypeLists) {
        line(FileTypeLineText(list));
    }

    line(kDomainsSection);
    for (std::size_t row = 0; row < p.DomainList.size(); ++row) {
        // A mark string shorter than the row count writes those rows unmarked; each row takes the
        // "caption;suffix;mark;mark" form that ReadDomainRows parses.
        auto mark = [&](int m) {
            const std::string& marks = p.DomainMarks[static_cast<std::size_t>(m)];
            return row < marks.size() && marks[row] == '+' ? "+" : "";
        };
        line(p.DomainList[row] + ";" + (row < p.DomainNames.size() ? p.DomainNames[row] : "") +
             ";" + mark(0) + ";" + mark(1));
    }

    for (int number = 1; number <= kFilterCount; ++number) {
        const std::size_t index = static_cast<std::size_t>(number - 1);
        for (const bool include : {true, false}) {
            // Every filter header is written even with no entries, so the reader meets six
            // sections in a fixed order.
            line(FilterSection(include, number));
            for (const std::string& entry :
                 include ? p.IncludeFilters[index] : p.ExcludeFilters[index]) {
                line(entry);
            }
        }
    }

    if (p.HoldsLanguage) {
        line(kLanguageSection);
        // An off switch is written as an empty item; ApplyLanguageLine reads anything but "1" as
        // false.
        line(std::string(p.Language.Active ? "1" : "") + ";" +
             (p.Language.MakeTemplate ? "1" : "") + ";" + p.Language.LanguageName);
    }
    return out;
}

// -- TParamProObj's file operations.

void TParamProObj::Read(TDateTime now) {
    // Reset comes first so that anything the file lacks gets its default rather than a value left
    // from the previous project.
    Reset();
    std::string bytes;
    std::vector<std::string> lines;
    if (!ProjectFile.empty() && ReadFileBytes(ProjectFile, bytes)) {
        lines = SplitLines(bytes);
    }
    ReadProjectLines(*this, lines, now);
}

void TParamProObj::Read(std::string_view fileName, TDateTime now) {
    SetProjectFile(fileName);
    std::error_code ec;
    // IsNew is fixed before reading; an error while checking counts the file as absent.
    IsNew = !std::filesystem::exists(ProjectFile, ec);
    Read(now);
}

bool TParamProObj::Write(std::string* error) const {
    if (ProjectFile.empty()) {
        return true;
    }
    return WriteFileAtomic(ProjectFile, ProjectFileText(*this), error);
}

bool TParamProObj::CopyCompanions(std::string_view newFileName, std::string* error) const {
    const std::string newName(newFileName);
    const std::size_t slash = newName.rfind('/');
    // A name whose only slash is at position 0 creates no folder.
    if (slash != std::string::npos && slash > 0) {
        CreatePath(newName.substr(0, slash));
    }
    bool ok = true;
    for (const std::string_view ext : {std::string_view(".url"), std::string_view(".wmt")}) {
        const std::string target = CompanionName(newName, ext);
        const std::string source =
            ProjectFile.empty() ? std::string() : CompanionName(ProjectFile, ext);
        std::error_code ec;
        std::string why;
        // A source that is the target itself, as in Save As to the same name, is not copied, so
        // the existing file is kept.
        if (!source.empty() && source != target && std::filesystem::is_regular_file(source, ec)) {
            // Through a temporary file, so a failed copy keeps what the target held.
            std::string bytes;
            if (!ReadFileBytes(source, bytes)) {
                why = "Cannot read " + source;
            } else {
                WriteFileAtomic(target, bytes, &why);
            }
        } else if (!std::filesystem::exists(target, ec)) {
            // An existing target with no distinct source is left as it is; only a missing one is
            // created empty.
            WriteFileAtomic(target, "", &why);
        }
        if (!why.empty()) {
            // Only the first failure's reason is reported; later failures only turn the result
            // false, and the remaining files are still handled.
            if (ok && error != nullptr) {
                *error = why;
            }
            ok = false;
        }
    }
    // The site map's journal goes with the site map it continues; one left at the target by
    // another project would be replayed over the copied map.
    const std::string journalTarget = JournalFileName(CompanionName(newName, ".wmt"));
    const std::string journalSource =
        ProjectFile.empty() ? std::string() : JournalFileName(CompanionName(ProjectFile, ".wmt"));
    std::error_code ec;
    // With no source journal to copy, a journal already at the target is removed. When both names
    // are the same, the journal is left untouched.
    if (journalSource != journalTarget) {
        std::string why;
        if (!journalSource.empty() && std::filesystem::is_regular_file(journalSource, ec)) {
            std::string bytes;
            if (!ReadFileBytes(journalSource, bytes)) {
                why = "Cannot read " + journalSource;
            } else {
                WriteFileAtomic(journalTarget, bytes, &why);
            }
        } else if (std::filesystem::exists(journalTarget, ec) &&
                   !std::filesystem::remove(journalTarget, ec)) {
            why = "Cannot remove " + journalTarget;
        }
        if (!why.empty()) {
            if (ok && error != nullptr) {
                *error = why;
            }
            ok = false;
        }
    }
    return ok;
}

void TParamProObj::DeleteFiles() {
    if (!ProjectFile.empty()) {
        for (const std::string& name :
             {ProjectFile, CompanionName(ProjectFile, ".url"), CompanionName(ProjectFile, ".wmt"),
              JournalFileName(CompanionName(ProjectFile, ".wmt"))}) {
            std::error_code ec;
            // Removal errors are ignored so that every file is attempted; IsDeleted is set even
            // when there is no project file.
            std::filesystem::remove(name, ec);
        }
    }
    IsDeleted = true;
}

}  // namespace core
