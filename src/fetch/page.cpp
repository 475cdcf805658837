#include "fetch/page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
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
    std::size_t i = 0;
    // Links share long prefixes: skip equal bytes eight at a time.
    while (i + 8 <= n && std::memcmp(a.data() + i, b.data() + i, 8) == 0) {
        i += 8;
    }
    for (; i < n; ++i) {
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

namespace {

inline unsigned char LowerByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

// FNV-1a over the lower-cased bytes.
std::size_t CaseHash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : text) {
        h = (h ^ LowerByte(c)) * 1099511628211ULL;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

bool SameCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && LowerByte(a[i]) != LowerByte(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t TLinkSet::Find(std::string_view link, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0 || ((slot & 0xFFFFFFFF00000000ULL) == tag &&
                          SameCase(links_[(slot & 0xFFFFFFFFULL) - 1], link))) {
            return at;
        }
    }
}

void TLinkSet::Rehash(std::size_t capacity) const {
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        // The links are distinct: only a free slot needs finding.
        const std::size_t hash = hashes_[i];
        std::size_t at = hash & mask;
        while (slots_[at] != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = (static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL) | (i + 1);
    }
}

bool TLinkSet::insert(std::string link) {
    // At most half full: probes stay short.
    if (slots_.size() < 2 * (links_.size() + 1)) {
        Rehash(std::max<std::size_t>(64, slots_.size() * 2));
    }
    const std::size_t hash = CaseHash(link);
    const std::size_t at = Find(link, hash);
    if (slots_[at] != 0) {
        return false;
    }
    links_.push_back(std::move(link));
    hashes_.push_back(hash);
    slots_[at] = (static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL) | links_.size();
    sorted_ = links_.size() < 2;
    return true;
}

bool TLinkSet::contains(std::string_view link) const {
    return !slots_.empty() && slots_[Find(link, CaseHash(link))] != 0;
}

void TLinkSet::merge(TLinkSet& other) {
    TLinkSet rest;
    for (std::string& link : other.links_) {
        if (contains(link)) {
            rest.insert(std::move(link));
        } else {
            insert(std::move(link));
        }
    }
    other = std::move(rest);
}

void TLinkSet::clear() {
    links_.clear();
    hashes_.clear();
    slots_.clear();
    sorted_ = true;
}

namespace {

// A link's lower-cased form inside the sort buffer.
struct TSortKey {
    std::uint32_t Offset;
    std::uint32_t Length;
    std::uint32_t Index;
};

// The byte at `depth`, or -1 past the end.
inline int KeyByte(const char* buf, const TSortKey& k, std::size_t depth) {
    return depth < k.Length ? static_cast<unsigned char>(buf[k.Offset + depth]) : -1;
}

// Multikey quicksort (Bentley and Sedgewick): links share long prefixes, and this sort looks
// at each shared byte once per partition instead of once per comparison.
void SortKeys(TSortKey* a, std::size_t n, std::size_t depth, const char* buf) {
    while (n > 1) {
        if (n < 12) {
            for (std::size_t i = 1; i < n; ++i) {
                for (std::size_t j = i; j > 0; --j) {
                    const TSortKey& x = a[j - 1];
                    const TSortKey& y = a[j];
                    const std::size_t lx = x.Length - std::min<std::size_t>(depth, x.Length);
                    const std::size_t ly = y.Length - std::min<std::size_t>(depth, y.Length);
                    const int c = std::memcmp(
                        buf + x.Offset + std::min<std::size_t>(depth, x.Length),
                        buf + y.Offset + std::min<std::size_t>(depth, y.Length), std::min(lx, ly));
                    if (c < 0 || (c == 0 && lx <= ly)) {
                        break;
                    }
                    std::swap(a[j - 1], a[j]);
                }
            }
            return;
        }
        std::swap(a[0], a[n / 2]);
        const int pivot = KeyByte(buf, a[0], depth);
        // a[0, lt) < pivot, a[lt, i) == pivot, a(gt, n) > pivot.
        std::size_t lt = 0;
        std::size_t i = 1;
        std::size_t gt = n - 1;
        while (i <= gt) {
            const int c = KeyByte(buf, a[i], depth);
            if (c < pivot) {
                std::swap(a[lt++], a[i++]);
            } else if (c > pivot) {
                std::swap(a[i], a[gt]);
                if (gt == 0) {
                    break;
                }
                --gt;
            } else {
                ++i;
            }
        }
        SortKeys(a, lt, depth, buf);
        SortKeys(a + gt + 1, n - gt - 1, depth, buf);
        if (pivot < 0) {
            return;  // the keys that end here are equal
        }
        a += lt;
        n = gt + 1 - lt;
        ++depth;
    }
}

}  // namespace

void TLinkSet::Sort() const {
    if (sorted_) {
        return;
    }
    // Lower-cased copies side by side in one buffer, sorted byte by byte.
    std::string lower;
    std::size_t total = 0;
    for (const std::string& link : links_) {
        total += link.size();
    }
    lower.reserve(total);
    std::vector<TSortKey> keys;
    keys.reserve(links_.size());
    for (std::size_t i = 0; i < links_.size(); ++i) {
        keys.push_back({static_cast<std::uint32_t>(lower.size()),
                        static_cast<std::uint32_t>(links_[i].size()),
                        static_cast<std::uint32_t>(i)});
        for (const char c : links_[i]) {
            lower += static_cast<char>(LowerByte(c));
        }
    }
    SortKeys(keys.data(), keys.size(), 0, lower.data());
    std::vector<std::string> sorted;
    std::vector<std::uint64_t> hashes;
    sorted.reserve(links_.size());
    hashes.reserve(links_.size());
    for (const TSortKey& key : keys) {
        sorted.push_back(std::move(links_[key.Index]));
        hashes.push_back(hashes_[key.Index]);
    }
    links_ = std::move(sorted);
    hashes_ = std::move(hashes);
    Rehash(slots_.size());  // the slots pointed at the old places
    sorted_ = true;
}

TLinkSet::const_iterator TLinkSet::begin() const {
    Sort();
    return links_.begin();
}

TLinkSet::const_iterator TLinkSet::end() const {
    Sort();
    return links_.end();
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

    const bool translate = page.Online && params.HasFlag(core::TParamProObj::TranslateLinks);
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
            namer.FromFolder =
                page.PageFolder ? *page.PageFolder : LocalPageName(params, address).RelFolder;
        }
    }

    // Highest position first: the form of a link met first there is the one the set keeps.
    const std::vector<TFoundLink>& found = scan.Found;
    std::vector<std::pair<std::size_t, std::size_t>> byPosition;  // (position, index)
    byPosition.reserve(found.size());
    for (std::size_t i = found.size(); i-- > 0;) {
        byPosition.emplace_back(found[i].Pos, i);
    }
    // Usually the scanner met them in order already.
    if (!std::is_sorted(byPosition.begin(), byPosition.end(), std::greater<>())) {
        std::sort(byPosition.begin(), byPosition.end(), std::greater<>());
    }
    std::vector<std::size_t> order;
    order.reserve(found.size());
    for (const auto& [pos, index] : byPosition) {
        order.push_back(index);
    }

    const bool externalOnly =
        params.HasFlag(core::TParamProObj::ExternalLinksOnly) && page.Level <= 1;
    const std::string baseDomain =
        externalOnly ? core::LowerCase(RegisteredDomain(page.Base)) : std::string();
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
        std::string t;
        bool mail = false;
        if (isBase) {
            t = scan.BaseHref;
            QueryName(t);
            if (!Resolve(t, page.Base, mail) || mail) {
                continue;
            }
        } else if (!Resolve(entry.Text, page.Base, t, mail) || mail) {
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
