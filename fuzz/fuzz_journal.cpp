// The site map's journal reader over arbitrary bytes, replayed over a small map as a load does:
// garbage, batches cut short or damaged, records that lie about their lengths, paths that lead
// nowhere. Whatever it builds must walk and save; and only whole batches count, so the bytes after
// the last whole batch change nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/sitemap/sitemap.h"

namespace {

std::string Replayed(std::string_view journal) {
    core::TListObj map("fuzz.wmt");
    map.LoadFromBytes(nullptr,
                      "http://h|1|4|1||0|h/index.htm|5|5\r\n"
                      "\tdocs|||0||99|||\r\n"
                      "\t\ta.html|1|1|0||1|||\r\n");
    map.Root.SetChildrenSorted(true);
    core::ReplayJournal(journal, map.Root);
    map.Root.SortTree();
    std::string text;
    int nodes = 0;
    for (map.First(); !map.EndOfWalk; map.Next()) {
        text += map.CurrentIndentedName + "|" + map.CurrentRecord + "\r\n";
        if (++nodes > 1000000) {
            __builtin_trap();  // the walk does not end
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const core::TJournalReplay scan = core::ScanJournal(input);
    if (scan.ValidBytes > input.size()) {
        __builtin_trap();
    }
    const std::string whole = Replayed(input);
    if (scan.ValidBytes < input.size() && Replayed(input.substr(0, scan.ValidBytes)) != whole) {
        __builtin_trap();
    }
    return 0;
}
