/*
 * Keeps the recently used project names, newest first and at most kReopenMax, and converts them to
 * and from the REOPEN section of an ini text. Add and Remove edit the list in memory; Load reads a
 * file through ReadIni, and Save writes IniText atomically. Caption builds menu text from one
 * entry.
 */
#include "app/reopen.h"

#include <algorithm>

#include "core/text.h"

namespace app {

namespace {

// Exact comparison, so names that differ only in case are separate entries.
bool SameName(std::string_view a, std::string_view b) {
    return a == b;
}

}  // namespace

void TReopenList::Add(std::string_view fileName) {
    const std::string name(core::Trim(fileName));
    if (name.empty()) {
        return;
    }
    // Removing first makes a repeated name move to the front instead of appearing twice.
    Remove(name);
    entries_.insert(entries_.begin(), name);
    // With ten entries, a new name makes eleven, and the oldest is cut.
    if (static_cast<int>(entries_.size()) > kReopenMax) {
        entries_.resize(kReopenMax);
    }
}

void TReopenList::Remove(std::string_view fileName) {
    const std::string_view name = core::Trim(fileName);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const std::string& e) { return SameName(e, name); });
    if (it != entries_.end()) {
        entries_.erase(it);
    }
}

void TReopenList::ReadIni(std::string_view text) {
    entries_.clear();
    std::vector<std::pair<std::string, std::string>> keys;
    bool inSection = false;
    for (const std::string& raw : core::SplitLines(text)) {
        const std::string_view line = core::Trim(raw);
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find(']');
            // With no ']', the name runs to the end of the line, so "[Reopen" still selects the
            // section.
            const std::string_view name = line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            inSection = core::LowerCase(core::Trim(name)) == "reopen";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos) {
            continue;
        }
        keys.emplace_back(core::LowerCase(core::Trim(line.substr(0, eq))),
                          std::string(core::Trim(line.substr(eq + 1))));
    }
    // The first of several equal keys wins.
    const auto value = [&](const std::string& key) -> const std::string* {
        for (const auto& [k, v] : keys) {
            if (k == key) {
                return &v;
            }
        }
        return nullptr;
    };
    int count = kReopenMax;
    if (const std::string* c = value("count")) {
        count = core::ParseIntOrZero(*c);
    }
    // COUNT=25 reads ten keys, and a negative count reads none.
    count = std::clamp(count, 0, kReopenMax);
    for (int i = 0; i < count; ++i) {
        const std::string* v = value(std::to_string(i));
        // Skipping blanks closes gaps: keys "0" and "2" with an empty "1" give two entries.
        if (v != nullptr && !v->empty()) {
            entries_.push_back(*v);
        }
    }
}

std::string TReopenList::IniText() const {
    std::string text = "[REOPEN]\r\nCOUNT=" + std::to_string(entries_.size()) + "\r\n";
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        text += std::to_string(i) + "= " + entries_[i] + "\r\n";
    }
    return text;
}

bool TReopenList::Load(std::string_view fileName) {
    std::string bytes;
    if (!core::ReadFileBytes(fileName, bytes)) {
        entries_.clear();
        return false;
    }
    ReadIni(bytes);
    return true;
}

bool TReopenList::Save(std::string_view fileName, std::string* error) const {
    return core::WriteFileAtomic(fileName, IniText(), error);
}

std::string TReopenList::Caption(int i) const {
    // Entry 2 "a&b" gives "&2. a&&b".
    std::string caption = "&" + std::to_string(i) + ". ";
    for (const char c : entries_.at(static_cast<std::size_t>(i))) {
        caption += c;
        if (c == '&') {
            caption += '&';
        }
    }
    return caption;
}

std::string WithProjectExtension(std::string_view name) {
    std::string result(name);
    // "x.PRO" stays as it is; "x" and names under four characters get ".pro" appended.
    if (result.size() < 4 || core::LowerCase(result.substr(result.size() - 4)) != ".pro") {
        result += ".pro";
    }
    return result;
}

}  // namespace app
