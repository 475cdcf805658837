#include "fetch/page.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

#include "fetch/naming.h"
#include "fetch/resolve.h"
#include "fetch/translate.h"

namespace fetch {
namespace {

// The resolved, collapsed link of the base tag's entry, or nothing when it is not usable.
std::optional<std::string> ResolvedBaseLink(const TScanResult& scan, std::string_view base) {
    if (scan.BaseIndex < 0 ||
        !IsNotScript(scan.Found[static_cast<std::size_t>(scan.BaseIndex)].Text)) {
        return std::nullopt;
    }
    std::string t = scan.BaseHref;
    QueryName(t);
    bool mail = false;
    if (!Resolve(t, base, mail) || mail) {
        return std::nullopt;
    }
    CollapseDotDot(t);
    return t;
}

}  // namespace

bool TCaseLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca == cb) {
            continue;
        }
        ca = (ca >= 'A' && ca <= 'Z') ? static_cast<unsigned char>(ca + 32) : ca;
        cb = (cb >= 'A' && cb <= 'Z') ? static_cast<unsigned char>(cb + 32) : cb;
        if (ca != cb) {
            return ca < cb;
        }
    }
    return a.size() < b.size();
}

std::string ScanProgressText(std::size_t position, std::size_t length) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10zu <%10zu>", position, length);
    return buf;
}

std::string LinkProgressText(std::size_t remaining) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%10zu", remaining);
    return buf;
}

void ParsePage(TPageContext& page, std::string_view baseUrl) {
    const core::TParamProObj& params = *page.Params;
    page.Scan = TScanResult{};
    page.Links.clear();
    page.Base.clear();
    const std::string& address = page.PageAddress;
    if (core::EndsWithText(address, ".js") || page.Document.empty()) {
        return;
    }

    TScanResult& scan = page.Scan;
    if (core::EndsWithText(address, ".css")) {
        ScanCss(page.Document, scan);
    } else {
        TScanHooks hooks;
        hooks.Stop = page.StopRequested;
        if (page.Progress) {
            hooks.Progress = [&page](std::size_t cursor, std::size_t last) {
                page.Progress(ScanProgressText(cursor, last));
            };
        }
        ScanHtml(page.Document, scan, hooks);
    }

    page.Base = ChooseBase(baseUrl, scan.BaseHref, scan.BaseTarget, address);

    const bool translate =
        page.Online && params.HasFlag(core::TParamProObj::TranslateLinks);
    TLinkNamer namer;
    if (translate) {
        std::string host = page.Host;
        if (host.empty()) {
            const tUrlPart u = SplitUrl(address);
            host = u.Port.empty() ? u.Host : u.Host + ":" + u.Port;
        }
        namer.Params = &params;
        namer.Host = host;
        namer.Base = page.Base;
        // Links are written relative to the folder a browser resolves them from: the base tag's
        // when its href is rewritten to a local folder, else the page's own stored folder.
        const std::optional<std::string> baseLink = ResolvedBaseLink(scan, page.Base);
        if (!baseLink || !BaseFolder(params, host, *baseLink, namer.FromFolder)) {
            namer.FromFolder = page.PageFolder ? *page.PageFolder
                                               : LocalPageName(params, address).RelFolder;
        }
    }

    // Highest position first: the form of a link met first there is the one the set keeps.
    const std::vector<TFoundLink>& found = scan.Found;
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&found](std::size_t a, std::size_t b) {
        return found[a].Pos != found[b].Pos ? found[a].Pos > found[b].Pos : a > b;
    });

    const bool externalOnly =
        params.HasFlag(core::TParamProObj::ExternalLinksOnly) && page.Level <= 1;
    const std::string baseDomain = externalOnly ? core::LowerCase(RegisteredDomain(page.Base))
                                                : std::string();
    const std::string& domainMarks = params.DomainMarkLists[0];
    const bool domainTest = page.Online && !domainMarks.empty();

    TDocEdits edits;
    std::size_t counted = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (page.StopRequested && page.StopRequested()) {
            break;
        }
        const std::size_t index = order[k];
        const TFoundLink& entry = found[index];
        if (!IsNotScript(entry.Text)) {
            continue;
        }
        if (++counted == 100) {
            if (page.Progress) {
                page.Progress(LinkProgressText(order.size() - k - 1));
            }
            counted = 0;
        }
        const bool isBase = static_cast<int>(index) == scan.BaseIndex;
        std::string t = isBase ? scan.BaseHref : entry.Text;
        if (isBase) {
            QueryName(t);
        }
        bool mail = false;
        if (!Resolve(t, page.Base, mail) || mail) {
            continue;
        }
        CollapseDotDot(t);

        if (translate) {
            std::string replacement;
            const bool changed = isBase ? BaseFolderLink(namer, t, replacement)
                                        : RelativeLink(namer, t, replacement);
            const std::size_t at = PosToIndex(entry.Pos);
            if (changed && !core::SameText(replacement, t) && at <= page.Document.size() &&
                page.Document.compare(at, entry.Text.size(), entry.Text) == 0) {
                edits.ReplaceAt(entry.Pos, entry.Text.size(), std::move(replacement));
            }
        }
        if (externalOnly && core::LowerCase(RegisteredDomain(t)) == baseDomain) {
            continue;
        }
        const std::size_t hash = t.find('#');
        if (hash != std::string::npos) {
            t.resize(hash);
        }
        if (domainTest) {
            const std::string suffix = DomainSuffix(t);
            if (suffix != "1" && !suffix.empty() && domainMarks.find(suffix) == std::string::npos) {
                continue;
            }
        }
        page.Links.insert(std::move(t));
    }
    if (page.Progress) {
        page.Progress("");
    }
    if (!edits.Empty()) {
        page.Document = edits.Apply(page.Document);
    }
}

}  // namespace fetch
