// URL resolution over arbitrary text: "base\nlink". Resolve and CollapseDotDot must not crash,
// and collapsing twice changes nothing more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fetch/resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string_view page = input.substr(0, cut);
    const std::string_view link = cut == std::string_view::npos ? "" : input.substr(cut + 1);

    const std::string base = fetch::ChooseBase("", "", (size & 1) ? "_self" : "", page);
    if (base.empty() || base.back() != '/') {
        __builtin_trap();
    }
    std::string url(link);
    bool mail = false;
    if (fetch::IsNotScript(url) && fetch::Resolve(url, base, mail)) {
        fetch::CollapseDotDot(url);
        std::string again = url;
        fetch::CollapseDotDot(again);
        if (again != url) {
            __builtin_trap();
        }
        fetch::RegisteredDomain(url);
        fetch::DomainSuffix(url);
    }
    std::string folder(page);
    fetch::FolderOfUrl(folder);
    fetch::NormalizeBase(folder);
    return 0;
}
