#pragma once

// The list of recently used projects behind the "Reopen..." menu, newest first, and its file
// "reopen.ini" (section "REOPEN", "COUNT", keys "0".."9"). Entry 0 is the open project. Linux
// file names keep their case, so names are stored and compared as they are spelled.

#include <string>
#include <string_view>
#include <vector>

namespace app {

constexpr int kReopenMax = 10;

class TReopenList {
public:
    // The file names, entry 0 first.
    const std::vector<std::string>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }
    // Entry 0, or empty when the list is empty.
    std::string Top() const { return entries_.empty() ? std::string() : entries_.front(); }

    // Moves the name to entry 0, or puts it there and drops the eleventh entry.
    void Add(std::string_view fileName);
    // Removes the entry of that name; nothing when there is none.
    void Remove(std::string_view fileName);

    // Reads the ini text: "COUNT" (10 when missing, at most 10) keys from "0" on, trimmed,
    // blank ones skipped. Missing file or section gives an empty list.
    void ReadIni(std::string_view text);
    // The ini text; each name follows its key and one blank, as the program always wrote it.
    std::string IniText() const;
    bool Load(std::string_view fileName);
    bool Save(std::string_view fileName, std::string* error = nullptr) const;

    // The menu caption of entry i: "&i. name" with a literal "&" doubled for the menu.
    std::string Caption(int i) const;

private:
    std::vector<std::string> entries_;
};

// The name with ".pro" appended unless it already ends in ".pro" (any case).
std::string WithProjectExtension(std::string_view name);

}  // namespace app
