#pragma once

// One page's link work: scan the document, choose its base, resolve and filter the links into a
// set, and rewrite them to local relative names when the page is stored with translation on.
// A TPageContext is owned by one worker and used on its thread only; no sockets, no threads here.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/params.h"
#include "core/text.h"
#include "fetch/extract.h"

namespace fetch {

// Orders links ignoring ASCII case: the first spelling added is the one kept.
struct TCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using TLinkSet = std::set<std::string, TCaseLess>;

struct TPageContext {
    // -- Set by the worker.
    std::string Document;     // the page; rewritten in place by link translation
    std::string PageAddress;  // the final location after redirects, or the URL fetched
    std::string Host;         // host of the fetched URL ("h" or "h:8080"); empty: PageAddress's
    int Level = 0;            // link level of the page, start URLs 0
    bool Online = true;       // false while importing a local file: no translation, no domain list
    const core::TParamProObj* Params = nullptr;  // must be set; read only
    // The page's stored folder below the downloads folder (TLocalName::RelFolder of its name).
    // Without it the page address is named as an HTML page.
    std::optional<std::string> PageFolder;
    std::function<bool()> StopRequested;              // asked during the scan and the link loop
    std::function<void(const std::string&)> Progress;  // progress texts ("%10d <%10d>", "%10d", "")

    // -- Results.
    TScanResult Scan;
    std::string Base;  // the base the links were resolved against
    TLinkSet Links;    // accepted absolute links, fragments cut
};

// Scans, resolves and translates. `baseUrl` is the base typed for an import, empty when fetching.
void ParsePage(TPageContext& page, std::string_view baseUrl);

// The progress texts, "%10d <%10d>" and "%10d".
std::string ScanProgressText(std::size_t position, std::size_t length);
std::string LinkProgressText(std::size_t remaining);

}  // namespace fetch
