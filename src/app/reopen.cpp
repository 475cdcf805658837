#include "app/reopen.h"

#include <algorithm>

#include "core/projectfile.h"
#include "core/text.h"

namespace app {

namespace {

// The value of `key` in section `section` of ini lines; none when absent.
const std::string* IniValue(const std::vector<std::string>& lines, std::string_view section,
                            std::string_view key, std::string& value) {
    bool inSection = false;
    for (const std::string& raw : lines) {
        const std::string_view line = core::Trim(raw);
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            inSection = close != std::string_view::npos &&
                        core::SameText(core::Trim(line.substr(1, close - 1)), section);
            continue;
        }
        const auto eq = line.find('=');
        if (inSection && eq != std::string_view::npos &&
            core::SameText(core::Trim(line.substr(0, eq)), key)) {
            value.assign(core::Trim(line.substr(eq + 1)));
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

void TReopenList::Load(std::string_view fileName) {
    Entries.clear();
    std::string bytes;
    if (!core::ReadFileBytes(fileName, bytes)) {
        return;
    }
    const std::vector<std::string> lines = core::SplitLines(bytes);
    std::string value;
    int count = static_cast<int>(kReopenMax);
    if (IniValue(lines, "REOPEN", "COUNT", value) != nullptr) {
        count = core::LenientInt(value);
    }
    count = std::min(count, static_cast<int>(kReopenMax));
    for (int i = 0; i < count; ++i) {
        if (IniValue(lines, "REOPEN", std::to_string(i), value) != nullptr && !value.empty()) {
            Entries.push_back(value);
        }
    }
}

bool TReopenList::Save(std::string_view fileName, std::string* error) const {
    std::string bytes = "[REOPEN]\r\nCOUNT=" + std::to_string(Entries.size()) + "\r\n";
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        bytes += std::to_string(i) + "= " + Entries[i] + "\r\n";
    }
    return core::WriteFileAtomic(fileName, bytes, error);
}

void TReopenList::Add(std::string_view fileName) {
    const std::string name(fileName);
    Remove(name);
    Entries.insert(Entries.begin(), name);
    if (Entries.size() > kReopenMax) {
        Entries.resize(kReopenMax);
    }
}

void TReopenList::Remove(std::string_view fileName) {
    const auto it = std::find(Entries.begin(), Entries.end(), fileName);
    if (it != Entries.end()) {
        Entries.erase(it);
    }
}

}  // namespace app
