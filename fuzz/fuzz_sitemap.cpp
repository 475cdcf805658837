// The site map file reader over arbitrary bytes: garbage, binary, missing fields, wrong tab
// depths. Whatever loads must walk, and the text a save writes must load back to itself once the
// reader has normalised it: names lose blanks at their ends (which can expose a default port to
// drop) and may then merge, so a few rounds may pass, each with no more lines than the last.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sitemap/sitemap.h"

namespace {

std::string SavedText(core::TListObj& map) {
    std::string text;
    for (map.First(); !map.EndOfWalk; map.Next()) {
        text += map.CurrentIndentedName + "|" + map.CurrentRecord + "\r\n";
    }
    return text;
}

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    core::TListObj map("fuzz.wmt");
    map.LoadFromBytes(nullptr, input);
    std::string text = SavedText(map);
    for (int round = 0; round < 6; ++round) {
        core::TListObj again("fuzz.wmt");
        again.LoadFromBytes(nullptr, text);
        std::string next = SavedText(again);
        if (Lines(next) > Lines(text)) {
            __builtin_trap();
        }
        if (next == text) {
            return 0;
        }
        text = std::move(next);
    }
    __builtin_trap();
}
