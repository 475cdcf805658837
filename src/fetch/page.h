#pragma once

// One page's link work: scan the document, choose its base, resolve and filter the links into a
// set, and rewrite them to local relative names when the page is stored with translation on.
// A TPageContext is owned by one worker and used on its thread only; no sockets, no threads here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "core/text.h"
#include "fetch/extract.h"

namespace fetch {

// Orders links ignoring ASCII case.
struct TCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// The accepted links of a page: a set that ignores ASCII case (the first spelling added is the
// one kept), iterated in case-insensitive order. The order is made once, when the set is first
// read after a change; links added with add() are sorted and their duplicates dropped then too,
// and the hash slots for lookups are built only when a lookup asks for them.
class TLinkSet {
public:
    using const_iterator = std::vector<std::string>::const_iterator;

    // False when the link, ignoring case, is there already.
    bool insert(std::string link);
    // Adds without looking: a link that is there already, ignoring case, is dropped when the
    // set is next read. For the many links of a page, whose order is wanted anyway.
    void add(std::string link);
    bool contains(std::string_view link) const;
    // Moves into this set the links of `other` it does not hold; the others stay in `other`.
    void merge(TLinkSet& other);
    // Makes room for `count` links in all.
    void reserve(std::size_t count) { links_.reserve(count); }
    std::size_t size() const;
    bool empty() const { return links_.empty(); }
    void clear();
    const_iterator begin() const;
    const_iterator end() const;

private:
    // The slot that holds `link`, or the empty slot where it belongs.
    std::size_t Find(std::string_view link, std::size_t hash) const;
    void Rehash(std::size_t capacity) const;
    // Makes the slots match the links, at most half full.
    void UpdateSlots() const;
    // Sorts, keeping of links equal ignoring case the one added first.
    void Sort() const;

    mutable std::vector<std::string> links_;  // first spellings; see unique_
    // Open addressing: the link's hash in the high half, its index in links_ + 1 in the low
    // half; 0 is a free slot.
    mutable std::vector<std::uint64_t> slots_;
    mutable bool sorted_ = true;
    mutable bool unique_ = true;      // false: add() may have put in a link twice
    mutable bool slotsValid_ = true;  // the slots index links_ as it is
};

struct TPageContext {
    // -- Set by the worker.
    std::string Document;     // the page; link translation replaces it by the rewritten page
    std::string PageAddress;  // the final location after redirects, or the URL fetched
    std::string Host;         // host of the fetched URL ("h" or "h:8080"); empty: PageAddress's
    int Level = 0;            // link level of the page, start URLs 0
    bool Online = true;       // false while importing a local file: no translation, no domain list
    const core::TParamProObj* Params = nullptr;  // must be set; read only
    // The page's stored folder below the downloads folder (TLocalName::RelFolder of its name).
    // Without it the page address is named as an HTML page.
    std::optional<std::string> PageFolder;
    bool StyleSheet = false;  // scan as a style sheet (served as one, or linked or imported as one)
    std::function<bool()> StopRequested;               // asked during the scan and the link loop
    std::function<void(const std::string&)> Progress;  // progress texts ("%10d <%10d>", "%10d", "")

    // -- Results.
    TScanResult Scan;
    std::string Base;  // the base the links were resolved against
    TLinkSet Links;    // accepted absolute links, fragments cut
    bool ScannedAsStyleSheet = false;
    TLinkSet StyleSheets;  // the links that name style sheets (link tags, imports), fragments cut
    // With translation: the folder the links were written relative to, and the URL (fragment
    // included) of every link rewritten to a local name, in the order rewritten.
    std::string FromFolder;
    std::vector<std::string> Translated;
};

// Scans, resolves and translates. `baseUrl` is the base typed for an import, empty when fetching.
void ParsePage(TPageContext& page, std::string_view baseUrl);

// The progress texts, "%10d <%10d>" and "%10d".
std::string ScanProgressText(std::size_t position, std::size_t length);
std::string LinkProgressText(std::size_t remaining);

}  // namespace fetch
