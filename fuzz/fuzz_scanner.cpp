// The link scanner over arbitrary bytes, in both modes. Every recorded text must stand in the
// document at its recorded position, since translation rewrites exactly there.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fetch/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool styleSheet = (data[0] & 1) != 0;
    const std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);
    fetch::TScanResult result;
    std::size_t reports = 0;
    fetch::TScanHooks hooks;
    hooks.Progress = [&](std::size_t cursor, std::size_t last) {
        if (cursor > last || last + 1 != doc.size()) {
            __builtin_trap();
        }
        ++reports;
    };
    if (styleSheet) {
        fetch::ScanCss(doc, result, hooks);
    } else {
        fetch::ScanHtml(doc, result, hooks);
    }
    for (const fetch::TFoundLink& f : result.Found) {
        if (f.Pos == 0 || fetch::PosToIndex(f.Pos) > doc.size() ||
            doc.substr(fetch::PosToIndex(f.Pos), f.Text.size()) != f.Text) {
            __builtin_trap();
        }
    }
    if (result.BaseIndex >= static_cast<int>(result.Found.size()) || reports > doc.size() / 1000) {
        __builtin_trap();
    }
    return 0;
}
