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

// The folder part of a resolved base ("http://h/a/p.htm?x" gives "http://h/a/"): what the links
// of the page are resolved from, and so the stored folder they are written relative to.
std::string_view BaseDirectory(std::string_view base) {
    const std::size_t query = base.find('?');
    const std::size_t slash = base.substr(0, query).rfind('/');
    return slash == std::string_view::npos ? base : base.substr(0, slash + 1);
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

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Eight bytes with "A".."Z" lower-cased, all at once; other bytes, high ones included, stay.
inline std::uint64_t LowerWord(std::uint64_t w) {
    const std::uint64_t low7 = w & (0x7F * kOnes);
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t upper = atLeastA & ~aboveZ & ~w & (0x80 * kOnes);
    return w | (upper >> 2);
}

inline std::uint64_t LoadWord(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The last `n` (< 8) bytes at `p` in a zero-padded word.
inline std::uint64_t LoadTail(const char* p, std::size_t n) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    return w;
}

// A hash of the lower-cased bytes, eight at a time.
std::size_t CaseHash(std::string_view text) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = text.size() * kMul;
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        h = (h ^ LowerWord(LoadWord(p))) * kMul;
        h ^= h >> 29;
    }
    if (n > 0) {
        h = (h ^ LowerWord(LoadTail(p, n))) * kMul;
    }
    // Final mix: the slot index takes the low bits, the tag the high ones.
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

bool SameCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const char* p = a.data();
    const char* q = b.data();
    std::size_t n = a.size();
    for (; n >= 8; p += 8, q += 8, n -= 8) {
        const std::uint64_t x = LoadWord(p);
        const std::uint64_t y = LoadWord(q);
        if (x != y && LowerWord(x) != LowerWord(y)) {
            return false;
        }
    }
    return n == 0 || LowerWord(LoadTail(p, n)) == LowerWord(LoadTail(q, n));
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
        const std::size_t hash = CaseHash(links_[i]);
        std::size_t at = hash & mask;
        while (slots_[at] != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = (static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL) | (i + 1);
    }
    slotsValid_ = true;
}

void TLinkSet::UpdateSlots() const {
    if (!unique_) {
        Sort();
    }
    // At most half full: probes stay short.
    const std::size_t needed = 2 * (links_.size() + 1);
    if (slotsValid_ && slots_.size() >= needed) {
        return;
    }
    std::size_t capacity = std::max<std::size_t>(64, slots_.size());
    while (capacity < needed) {
        capacity *= 2;
    }
    Rehash(capacity);
}

bool TLinkSet::insert(std::string link) {
    UpdateSlots();
    const std::size_t hash = CaseHash(link);
    const std::size_t at = Find(link, hash);
    if (slots_[at] != 0) {
        return false;
    }
    links_.push_back(std::move(link));
    slots_[at] = (static_cast<std::uint64_t>(hash) & 0xFFFFFFFF00000000ULL) | links_.size();
    sorted_ = links_.size() < 2;
    return true;
}

void TLinkSet::add(std::string link) {
    links_.push_back(std::move(link));
    if (links_.size() > 1) {
        sorted_ = false;
        unique_ = false;
    }
    slotsValid_ = false;
}

bool TLinkSet::contains(std::string_view link) const {
    if (links_.empty()) {
        return false;
    }
    UpdateSlots();
    return slots_[Find(link, CaseHash(link))] != 0;
}

std::size_t TLinkSet::size() const {
    if (!unique_) {
        Sort();
    }
    return links_.size();
}

void TLinkSet::merge(TLinkSet& other) {
    if (empty()) {
        // Every link of `other` moves: take its storage whole.
        std::swap(*this, other);
        other.clear();
        return;
    }
    if (!other.unique_) {
        other.Sort();
    }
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
    slots_.clear();
    sorted_ = true;
    unique_ = true;
    slotsValid_ = true;
}

namespace {

// A link's lower-cased form inside the sort buffer, and the eight bytes at the depth the sort
// has reached (big-endian, so that comparing words compares bytes in order; zero past the end).
struct TSortKey {
    std::uint64_t Word;
    std::uint32_t Offset;
    std::uint32_t Length;
    std::uint32_t Index;
    std::uint32_t Rest;  // bytes of the key in Word, 0..8: tells a short key from zero bytes
};

// Loads Word and Rest of `k` at `depth`. The buffer has eight bytes to spare at its end.
inline void LoadKey(const char* buf, TSortKey& k, std::size_t depth) {
    const std::size_t rest = k.Length > depth ? std::min<std::size_t>(k.Length - depth, 8) : 0;
    k.Rest = static_cast<std::uint32_t>(rest);
    if (rest == 0) {
        k.Word = 0;
        return;
    }
    std::uint64_t w = __builtin_bswap64(LoadWord(buf + k.Offset + depth));
    if (rest < 8) {
        w &= ~(~std::uint64_t{0} >> (8 * rest));
    }
    k.Word = w;
}

inline bool KeyLess(const TSortKey& x, const TSortKey& y) {
    return x.Word < y.Word || (x.Word == y.Word && x.Rest < y.Rest);
}

inline bool KeyEqual(const TSortKey& x, const TSortKey& y) {
    return x.Word == y.Word && x.Rest == y.Rest;
}

// The keys from `depth` on, byte by byte; a key that ends first is smaller.
int CompareFrom(const char* buf, const TSortKey& x, const TSortKey& y, std::size_t depth) {
    const std::size_t lx = x.Length - std::min<std::size_t>(depth, x.Length);
    const std::size_t ly = y.Length - std::min<std::size_t>(depth, y.Length);
    const int c =
        std::memcmp(buf + x.Offset + std::min<std::size_t>(depth, x.Length),
                    buf + y.Offset + std::min<std::size_t>(depth, y.Length), std::min(lx, ly));
    if (c != 0) {
        return c;
    }
    return lx < ly ? -1 : (lx > ly ? 1 : 0);
}

// Multikey quicksort (Bentley and Sedgewick) on eight bytes at a time: links share long
// prefixes, and this sort looks at each shared word once per partition instead of once per
// comparison. The keys' words must be loaded for `depth`.
void SortKeys(TSortKey* a, std::size_t n, std::size_t depth, const char* buf) {
    while (n > 1) {
        if (n < 12) {
            for (std::size_t i = 1; i < n; ++i) {
                for (std::size_t j = i; j > 0 && CompareFrom(buf, a[j - 1], a[j], depth) > 0; --j) {
                    std::swap(a[j - 1], a[j]);
                }
            }
            return;
        }
        std::swap(a[0], a[n / 2]);
        const TSortKey pivot = a[0];
        // a[0, lt) < pivot, a[lt, i) == pivot, a(gt, n) > pivot.
        std::size_t lt = 0;
        std::size_t i = 1;
        std::size_t gt = n - 1;
        while (i <= gt) {
            if (KeyLess(a[i], pivot)) {
                std::swap(a[lt++], a[i++]);
            } else if (KeyEqual(a[i], pivot)) {
                ++i;
            } else {
                std::swap(a[i], a[gt]);
                if (gt == 0) {
                    break;
                }
                --gt;
            }
        }
        SortKeys(a, lt, depth, buf);
        SortKeys(a + gt + 1, n - gt - 1, depth, buf);
        if (pivot.Rest < 8) {
            return;  // the keys that end here are equal
        }
        a += lt;
        n = gt + 1 - lt;
        depth += 8;
        for (std::size_t k = 0; k < n; ++k) {
            LoadKey(buf, a[k], depth);
        }
    }
}

}  // namespace

void TLinkSet::Sort() const {
    if (sorted_ && unique_) {
        return;
    }
    // Lower-cased copies side by side in one buffer, sorted eight bytes at a time.
    std::size_t total = 0;
    for (const std::string& link : links_) {
        total += link.size();
    }
    std::string lower(total + 8, '\0');  // room to load and store whole words at the end
    std::vector<TSortKey> keys;
    keys.reserve(links_.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        const std::string& link = links_[i];
        std::size_t k = 0;
        for (; k + 8 <= link.size(); k += 8) {
            const std::uint64_t w = LowerWord(LoadWord(link.data() + k));
            std::memcpy(lower.data() + at + k, &w, 8);
        }
        if (k < link.size()) {
            const std::uint64_t w = LowerWord(LoadTail(link.data() + k, link.size() - k));
            std::memcpy(lower.data() + at + k, &w, 8);
        }
        keys.push_back({0, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(link.size()),
                        static_cast<std::uint32_t>(i), 0});
        at += link.size();
    }
    for (TSortKey& key : keys) {
        LoadKey(lower.data(), key, 0);
    }
    SortKeys(keys.data(), keys.size(), 0, lower.data());
    std::vector<std::string> sorted;
    sorted.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size();) {
        // Links equal ignoring case sit side by side: the one added first stays.
        std::size_t first = keys[i].Index;
        std::size_t j = i + 1;
        if (!unique_) {
            while (j < keys.size() && keys[j].Length == keys[i].Length &&
                   std::memcmp(lower.data() + keys[j].Offset, lower.data() + keys[i].Offset,
                               keys[i].Length) == 0) {
                first = std::min<std::size_t>(first, keys[j].Index);
                ++j;
            }
        }
        sorted.push_back(std::move(links_[first]));
        i = j;
    }
    links_ = std::move(sorted);
    sorted_ = true;
    unique_ = true;
    // The slots pointed at the old places; they are rebuilt when a lookup needs them.
    slotsValid_ = false;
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
    page.StyleSheets.clear();
    page.Translated.clear();
    page.FromFolder.clear();
    page.ScannedAsStyleSheet = false;
    const std::string& address = page.PageAddress;
    if (core::EndsWithText(address, ".js") || page.Document.empty()) {
        return;
    }

    TScanResult& scan = page.Scan;
    page.ScannedAsStyleSheet = page.StyleSheet || core::EndsWithText(address, ".css");
    if (page.ScannedAsStyleSheet) {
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

    // The base tag's own text, as a browser resolves it against the page.
    const bool hasBase = scan.BaseIndex >= 0;
    const std::string_view baseHref =
        hasBase ? std::string_view(scan.Found[static_cast<std::size_t>(scan.BaseIndex)].Text)
                : std::string_view(scan.BaseHref);
    page.Base = ChooseBase(baseUrl, baseHref, scan.BaseTarget, address);
    bool baseUsable = false;
    if (hasBase && baseUrl.empty() && IsNotScript(baseHref)) {
        std::string resolved;
        bool mail = false;
        baseUsable = Resolve(baseHref, page.Base, resolved, mail) && !mail;
    }

    const bool translate = page.Online && params.HasFlag(core::TParamProObj::TranslateLinks);
    TLinkNamer namer;
    std::string pageFolder;
    if (translate) {
        const std::string host = page.Host.empty() ? HostOf(address) : page.Host;
        namer.Params = &params;
        namer.Host = host;
        namer.Base = page.Base;
        // Links are written relative to the folder a browser resolves them from: the base tag's
        // when its href is rewritten to a stored folder, else the page's own stored folder.
        pageFolder = page.PageFolder ? *page.PageFolder : StoredDocument(params, address).RelFolder;
        if (!baseUsable || !BaseFolder(params, host, BaseDirectory(page.Base), namer.FromFolder)) {
            namer.FromFolder = pageFolder;
        }
        page.FromFolder = namer.FromFolder;
    }

    // Highest position first: the form of a link met first there is the one the set keeps.
    const std::vector<TFoundLink>& found = scan.Found;
    // Usually the scanner met them in order already: then the order is the found list reversed.
    const bool inOrder =
        std::is_sorted(found.begin(), found.end(),
                       [](const TFoundLink& a, const TFoundLink& b) { return a.Pos < b.Pos; });
    std::vector<std::size_t> order;
    if (!inOrder) {
        std::vector<std::pair<std::size_t, std::size_t>> byPosition;  // (position, index)
        byPosition.reserve(found.size());
        for (std::size_t i = found.size(); i-- > 0;) {
            byPosition.emplace_back(found[i].Pos, i);
        }
        std::sort(byPosition.begin(), byPosition.end(), std::greater<>());
        order.reserve(found.size());
        for (const auto& [pos, index] : byPosition) {
            order.push_back(index);
        }
    }
    const auto indexAt = [&](std::size_t k) { return inOrder ? found.size() - 1 - k : order[k]; };
    page.Links.reserve(found.size());

    const bool externalOnly =
        params.HasFlag(core::TParamProObj::ExternalLinksOnly) && page.Level <= 1;
    const std::string baseDomain =
        externalOnly ? core::LowerCase(RegisteredDomain(page.Base)) : std::string();
    const std::string& domainMarks = params.DomainMarkLists[0];
    const bool domainTest = page.Online && !domainMarks.empty();

    TDocEdits edits;
    std::string replacement;  // one buffer for the new texts of all links
    std::string named;
    std::size_t counted = 0;
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (page.StopRequested && page.StopRequested()) {
            break;
        }
        const std::size_t index = indexAt(k);
        const TFoundLink& entry = found[index];
        if (!IsNotScript(entry.Text)) {
            continue;
        }
        if (++counted == 100) {
            if (page.Progress) {
                page.Progress(LinkProgressText(found.size() - k - 1));
            }
            counted = 0;
        }
        const bool isBase = static_cast<int>(index) == scan.BaseIndex;
        std::string t;
        bool mail = false;
        if (isBase) {
            // Already resolved against the page: its folder is what the copy needs.
            if (!baseUsable) {
                continue;
            }
            t = BaseDirectory(page.Base);
        } else if (!Resolve(entry.Text, page.Base, t, mail) || mail) {
            continue;
        }
        CollapseDotDot(t);

        if (translate) {
            const bool changed = isBase ? BaseFolderLink(namer, pageFolder, replacement)
                                        : RelativeLink(namer, t, replacement, &named);
            const std::size_t at = PosToIndex(entry.Pos);
            if (changed && !core::SameText(replacement, t) && at <= page.Document.size() &&
                page.Document.compare(at, entry.Text.size(), entry.Text) == 0) {
                edits.ReplaceAt(entry.Pos, entry.Text.size(), replacement);
                if (!isBase && !named.empty()) {
                    page.Translated.push_back(named);
                }
            }
        }
        if (entry.StyleSheet) {
            std::string sheet = t.substr(0, t.find('#'));
            page.StyleSheets.insert(std::move(sheet));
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
        page.Links.add(std::move(t));
    }
    if (page.Progress) {
        page.Progress("");
    }
    if (!edits.Empty()) {
        page.Document = edits.Apply(page.Document);
    }
}

}  // namespace fetch
