#pragma once

// The list of recently opened projects ("reopen.ini"): at most ten file names, newest first.
// Entry 0 is the open project.

#include <string>
#include <string_view>
#include <vector>

namespace app {

constexpr std::size_t kReopenMax = 10;

class TReopenList {
public:
    std::vector<std::string> Entries;

    // Reads section "REOPEN": "COUNT" entries (10 when missing, never more than 10), keys "0",
    // "1", ... trimmed; blank keys are skipped. A missing file gives an empty list.
    void Load(std::string_view fileName);
    // Writes "COUNT" and one key per entry (the name after one blank, as the program always
    // wrote it) through a temporary file.
    bool Save(std::string_view fileName, std::string* error = nullptr) const;
    // Moves the name to the top, or puts it there; an eleventh entry pushes the oldest out.
    // Names keep their case and compare exactly: on this system "A.pro" and "a.pro" are two
    // files, and a lower-cased name would reopen one that does not exist.
    void Add(std::string_view fileName);
    // Removes the entry equal to the name.
    void Remove(std::string_view fileName);
    // Entry 0, or empty.
    std::string Top() const { return Entries.empty() ? std::string() : Entries.front(); }
};

}  // namespace app
