/*
 * Keeps one project's settings consistent in memory. The constructor and SetProjectFile bind the
 * object to a project file and derive its folder. Reset and Assign rebuild or copy the whole
 * value, carrying over the fields each must keep. The domain table is parsed into parallel
 * caption, suffix and mark columns, and RebuildMarkLists recomputes the lower-case mark lists from
 * them.
 */
#include "core/params.h"

#include <utility>

namespace core {

TParamProObj::TParamProObj(std::string_view fileName, bool holdsLanguage)
    : HoldsLanguage(holdsLanguage) {
    SetProjectFile(fileName);
}

void TParamProObj::SetProjectFile(std::string_view fileName) {
    ProjectFile = std::string(fileName);
    const std::size_t slash = ProjectFile.rfind('/');
    // The folder keeps its trailing slash, so "/w/site.pro" gives "/w/"; a name without a slash
    // gives an empty folder.
    ProjectDir = slash == std::string::npos ? std::string() : ProjectFile.substr(0, slash + 1);
}

void TParamProObj::Reset() {
    // A default-made set holds exactly the Reset values; keep what Reset must not touch.
    TParamProObj fresh;
    fresh.HoldsLanguage = HoldsLanguage;
    fresh.ProjectDir = std::move(ProjectDir);
    fresh.ProjectFile = std::move(ProjectFile);
    fresh.IsNew = IsNew;
    fresh.Language = std::move(Language);
    *this = std::move(fresh);
}

void TParamProObj::Assign(const TParamProObj& source) {
    if (&source == this) {
        return;
    }
    // Saved before the whole-object copy overwrites them and restored after, so the source's
    // identity flags and language never reach this set.
    const bool holdsLanguage = HoldsLanguage;
    const bool isNew = IsNew;
    const bool isDeleted = IsDeleted;
    tLang language = std::move(Language);
    // Every list and rule is held by value, so the copy shares nothing with the source.
    *this = source;
    HoldsLanguage = holdsLanguage;
    IsNew = isNew;
    IsDeleted = isDeleted;
    Language = std::move(language);
}

void TParamProObj::ReadDomainRows(const std::vector<std::string>& lines) {
    DomainList.clear();
    DomainNames.clear();
    for (int m = 0; m < kMarkCount; ++m) {
        // Each mark string gets one char per input line, which is at least the row count because
        // skipped lines add no row.
        DomainMarks[m].assign(lines.size(), ' ');
        DomainMarkLists[m].clear();
    }
    std::vector<std::string> items;
    for (const std::string& line : lines) {
        Split(';', line, items);
        if (items.empty()) {
            continue;
        }
        const std::size_t row = DomainList.size();
        DomainList.push_back(items[0]);
        DomainNames.push_back(items.size() > 1 ? items[1] : std::string());
        for (int m = 0; m < kMarkCount; ++m) {
            const std::size_t item = 2 + static_cast<std::size_t>(m);
            // Only an item that is exactly "+" marks a row: "Commercial;COM;+" marks column 0 and
            // adds "com;" to its list, while column 1 stays ' '.
            const bool marked = items.size() > item && items[item] == "+";
            DomainMarks[m][row] = marked ? '+' : ' ';
            if (marked) {
                DomainMarkLists[m] += LowerCase(DomainNames[row]) + ";";
            }
        }
    }
}

void TParamProObj::RebuildMarkLists() {
    for (int m = 0; m < kMarkCount; ++m) {
        DomainMarkLists[m].clear();
        for (std::size_t row = 0; row < DomainNames.size(); ++row) {
            // The length check covers mark strings left shorter than the name list after edits.
            if (row < DomainMarks[m].size() && DomainMarks[m][row] == '+') {
                DomainMarkLists[m] += LowerCase(DomainNames[row]) + ";";
            }
        }
    }
}

}  // namespace core
