// URL resolution over arbitrary text: "page\nlink", the link also taken as a base tag's href.
// Resolve and CollapseDotDot must not crash, a base always has a scheme, a resolved link keeps no
// dot segment in its path, and collapsing twice changes nothing more.
#include <algorithm>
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

    const std::string base = fetch::ChooseBase("", (size & 1) ? link : "", "", page);
    if (base.find("://") == std::string::npos) {
        __builtin_trap();
    }
    std::string url(link);
    bool mail = false;
    if (fetch::IsNotScript(url) && fetch::Resolve(url, base, mail)) {
        const std::size_t scheme = url.find("://");
        if (!mail && scheme != std::string::npos && scheme < url.find_first_of("/?#")) {
            const std::size_t from = std::min(url.find_first_of("/?#", scheme + 3), url.size());
            const std::string path =
                url.substr(from, std::min(url.find_first_of("?#", from), url.size()) - from) + "/";
            if (path.find("/./") != std::string::npos || path.find("/../") != std::string::npos) {
                __builtin_trap();
            }
        }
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
    fetch::NormalizeBase(folder);
    return 0;
}
