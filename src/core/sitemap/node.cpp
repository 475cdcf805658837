#include "core/sitemap/node.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace core {

namespace {

// Lists this long find a name through a hash table; shorter ones search the list itself.
constexpr std::size_t kHashFrom = 32;

// The fewest slots of a table for `count` children: at most three quarters full, so that a
// search for an absent name soon meets an empty slot.
std::size_t TableSlotsFor(std::size_t count) {
    return count + count / 3 + 2;
}

bool ValidSet(int set) {
    return set == 0 || set == 1;
}

// The other spelling of a host for the www equivalence: with "www." taken off or put on.
std::string WwwAlternate(std::string_view segment) {
    if (StartsWithText(segment, "www.")) {
        return std::string(segment.substr(4));
    }
    return "www." + std::string(segment);
}

// Two texts joined, in place for the usual lengths: a host key per URL need not cost a heap
// allocation.
class TKeyText {
public:
    std::string_view Join(std::string_view a, std::string_view b) {
        if (a.size() + b.size() <= sizeof(small_)) {
            char* end = std::copy(a.begin(), a.end(), small_);
            end = std::copy(b.begin(), b.end(), end);
            return {small_, static_cast<std::size_t>(end - small_)};
        }
        large_.assign(a);
        large_.append(b);
        return large_;
    }

private:
    char small_[128];
    std::string large_;
};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A name's first eight bytes, lower-cased and packed big-endian: where two keys differ they order
// the names as CompareNames does, so a search compares in the list and rarely visits a node.
std::uint64_t NameKey(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        key <<= 8;
        if (i < name.size()) {
            key |= static_cast<unsigned char>(Lower(name[i]));
        }
    }
    return key;
}

// Orders an entry (a child or an index entry) against a name with its key.
template <typename Entry>
int CompareEntry(const Entry& e, std::uint64_t key, std::string_view name) {
    if (e.Key != key) {
        return e.Key < key ? -1 : 1;
    }
    return CompareNames(e.Node->Name(), name);
}

// Touches the nodes only when the keys tie.
template <typename Entry>
bool EntryLess(const Entry& a, const Entry& b) {
    if (a.Key != b.Key) {
        return a.Key < b.Key;
    }
    return CompareNames(a.Node->Name(), b.Node->Name()) < 0;
}

// The path after a host with a port: without its first "/", or the query that follows the
// port directly ("h:8080?x=1" has the document "?x=1" below the host).
std::string_view RestAfterHost(const TUrlHead& head) {
    if (!head.Rest.empty() && head.Rest.front() == '/') {
        return head.Rest.substr(1);
    }
    return head.Rest;
}

// The hash of a name ignoring ASCII case (FNV-1a).
std::uint64_t NameHash64(std::string_view name) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(Lower(c));
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace

// Plain data, so that a list moves its entries as bytes; the list owns Node.
struct tNodeObj::TChild {
    std::uint64_t Key;
    tNodeObj* Node;
};

struct tNodeObj::TSlot {
    tNodeObj* Node = nullptr;  // none: empty
    std::uint64_t Hash = 0;
};

int CompareNames(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(Lower(a[i]));
        const auto cb = static_cast<unsigned char>(Lower(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

tNodeObj::tNodeObj(int depth, bool sortedChildren) : Depth(depth), sorted_(sortedChildren) {}

bool tNodeObj::Unsettled() const {
    return settled_ < children_.size();
}

std::size_t tNodeObj::TableSize() const {
    return table_ ? std::size_t{1} << tableBits_ : 0;
}

tNodeObj::~tNodeObj() {
    Clear();
}

void tNodeObj::Clear() {
    // Iterative, so that a very deep tree cannot exhaust the stack.
    std::vector<tNodeObj*> pending;
    for (const TChild& child : children_) {
        pending.push_back(child.Node);
    }
    children_.clear();
    children_.shrink_to_fit();
    settled_ = 0;
    table_.reset();
    tableBits_ = 0;
    while (!pending.empty()) {
        tNodeObj* node = pending.back();
        pending.pop_back();
        for (const TChild& child : node->children_) {
            pending.push_back(child.Node);
        }
        node->children_.clear();
        delete node;
    }
}

int tNodeObj::ChildCount() const {
    return static_cast<int>(children_.size());
}

tNodeObj* tNodeObj::Child(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= children_.size()) {
        return nullptr;
    }
    if (Unsettled()) {
        Settle();
    }
    return children_[static_cast<std::size_t>(index)].Node;
}

template <typename Vector>
auto tNodeObj::Search(Vector& ordered, std::uint64_t key, std::string_view name) const {
    return std::lower_bound(
        ordered.begin(), ordered.end(), name,
        [key](const auto& e, std::string_view n) { return CompareEntry(e, key, n) < 0; });
}

tNodeObj* tNodeObj::TableFind(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = TableSize() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const TSlot& slot = table_[i];
        if (slot.Node == nullptr) {
            return nullptr;
        }
        if (slot.Hash == hash && CompareNames(slot.Node->name_, name) == 0) {
            return slot.Node;
        }
    }
}

void tNodeObj::TablePut(tNodeObj* node, std::uint64_t hash) {
    const std::size_t mask = TableSize() - 1;
    std::size_t i = hash & mask;
    while (table_[i].Node != nullptr) {
        i = (i + 1) & mask;
    }
    table_[i] = {node, hash};
}

void tNodeObj::GrowTable(std::size_t count) {
    std::uint8_t bits = 6;
    while ((std::size_t{1} << bits) < TableSlotsFor(count)) {
        ++bits;
    }
    std::unique_ptr<TSlot[]> old = std::move(table_);
    const std::size_t oldSize = old ? std::size_t{1} << tableBits_ : 0;
    table_ = std::make_unique<TSlot[]>(std::size_t{1} << bits);
    tableBits_ = bits;
    // The old slots keep each name's hash: moving them touches no child.
    for (std::size_t i = 0; i < oldSize; ++i) {
        if (old[i].Node != nullptr) {
            TablePut(old[i].Node, old[i].Hash);
        }
    }
}

void tNodeObj::Reindex(bool rehash) {
    if (children_.size() < kHashFrom) {
        // Only a table lets a list take children in out of order.
        if (Unsettled()) {
            Settle();
        }
        table_.reset();
        tableBits_ = 0;
        return;
    }
    if (!rehash && TableSize() >= TableSlotsFor(children_.size())) {
        return;
    }
    if (!rehash && table_) {
        GrowTable(children_.size());
        return;
    }
    table_.reset();
    GrowTable(children_.size());
    for (const TChild& child : children_) {
        TablePut(child.Node, NameHash64(child.Node->name_));
    }
}

void tNodeObj::Settle() const {
    // Only a sorted list with a table takes children in at its end; the rest is in order.
    assert(sorted_ && table_ != nullptr);
    assert(settled_ <= children_.size());
    assert(std::is_sorted(children_.begin(), children_.begin() + settled_, EntryLess<TChild>));
    const auto mid = children_.begin() + settled_;
    std::sort(mid, children_.end(), EntryLess<TChild>);
    std::inplace_merge(children_.begin(), mid, children_.end(), EntryLess<TChild>);
    settled_ = static_cast<std::uint32_t>(children_.size());
}

int tNodeObj::IndexOf(const tNodeObj* child) const {
    if (child == nullptr || child->Parent != this) {
        return -1;
    }
    if (Unsettled()) {
        Settle();
    }
    if (sorted_) {
        const auto it = Search(children_, NameKey(child->name_), child->name_);
        if (it != children_.end() && it->Node == child) {
            return static_cast<int>(it - children_.begin());
        }
    }
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i].Node == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

tNodeObj* tNodeObj::FindChild(std::string_view name) const {
    if (table_) {
        return TableFind(name, NameHash64(name));
    }
    const std::uint64_t key = NameKey(name);
    if (sorted_) {
        const auto it = Search(children_, key, name);
        return it != children_.end() && CompareEntry(*it, key, name) == 0 ? it->Node : nullptr;
    }
    for (const auto& child : children_) {
        if (child.Key == key && CompareNames(child.Node->name_, name) == 0) {
            return child.Node;
        }
    }
    return nullptr;
}

void tNodeObj::SetChildrenSorted(bool sorted) {
    if (sorted == sorted_) {
        return;
    }
    if (sorted) {
        std::sort(children_.begin(), children_.end(), EntryLess<TChild>);
        settled_ = static_cast<std::uint32_t>(children_.size());
    } else if (Unsettled()) {
        Settle();  // an unsorted list keeps the order it has now
    }
    sorted_ = sorted;
    Reindex(false);
}

void tNodeObj::Insert(std::unique_ptr<tNodeObj> child, bool directory, std::uint64_t hash) {
    tNodeObj* raw = child.get();
    const std::uint64_t key = NameKey(raw->name_);
    if (sorted_ && table_) {
        children_.push_back({key, raw});  // put in its place when the order is read
    } else if (sorted_) {
        children_.insert(Search(children_, key, raw->name_), {key, raw});
    } else {
        auto at = children_.end();
        if (directory) {
            // Folders stay ahead of the documents of an unsorted list.
            at = std::find_if(children_.begin(), children_.end(),
                              [](const TChild& c) { return (c.Node->State & Dir) == 0; });
        }
        children_.insert(at, {key, raw});
    }
    static_cast<void>(child.release());
    if (!(sorted_ && table_)) {
        settled_ = static_cast<std::uint32_t>(children_.size());  // such lists are never behind
    }
    assert(settled_ <= children_.size());
    assert(!sorted_ || table_ != nullptr ||
           std::is_sorted(children_.begin(), children_.end(), EntryLess<TChild>));
    if (table_) {
        if (TableSize() < TableSlotsFor(children_.size())) {
            GrowTable(children_.size());
        }
        TablePut(raw, hash);
    } else {
        Reindex(false);
    }
}

std::unique_ptr<tNodeObj> tNodeObj::MakeChild(std::string_view name, bool directory) {
    auto child = std::make_unique<tNodeObj>(Depth + 1, sorted_);
    child->Parent = this;
    child->name_.assign(name);
    if (directory) {
        child->State |= Dir;
    } else {
        child->State &= static_cast<std::uint8_t>(~Dir);
    }
    return child;
}

tNodeObj* tNodeObj::CreateChild(std::string_view name, bool directory) {
    auto child = MakeChild(name, directory);
    tNodeObj* raw = child.get();
    Insert(std::move(child), directory, table_ ? NameHash64(name) : 0);
    return raw;
}

tNodeObj* tNodeObj::FindOrCreate(std::string_view name, bool directory, bool& created) {
    created = false;
    if (table_) {
        const std::uint64_t hash = NameHash64(name);
        if (tNodeObj* found = TableFind(name, hash)) {
            return found;
        }
        auto child = MakeChild(name, directory);
        tNodeObj* raw = child.get();
        Insert(std::move(child), directory, hash);
        created = true;
        return raw;
    }
    if (sorted_) {
        // A short sorted list: the search that fails gives the place for the new child.
        const std::uint64_t key = NameKey(name);
        const auto it = Search(children_, key, name);
        if (it != children_.end() && CompareEntry(*it, key, name) == 0) {
            return it->Node;
        }
        auto child = MakeChild(name, directory);
        tNodeObj* raw = child.get();
        children_.insert(it, {key, raw});
        static_cast<void>(child.release());
        settled_ = static_cast<std::uint32_t>(children_.size());
        Reindex(false);
        created = true;
        return raw;
    }
    if (tNodeObj* found = FindChild(name)) {
        return found;
    }
    created = true;
    return CreateChild(name, directory);
}

namespace {

// One segment of a URL as Add reads it: at the root scheme and host, below it a path segment,
// or the whole rest when a query mark comes before its first "/".
struct TSegment {
    std::string_view Scheme;
    std::string_view Segment;
    std::string_view Rest;
    std::string_view RootKey;  // scheme + segment, at the root
    bool Directory = true;
};

// `text` is trimmed and not empty.
void SplitSegment(bool atRoot, std::string_view text, TKeyText& key, TSegment& s) {
    if (atRoot) {
        const TUrlHead head = SplitUrlHead(text);
        s.Scheme = head.Scheme.empty() ? std::string_view("http://") : head.Scheme;
        if (head.HasPort || IsBracketedHost(head.Host)) {
            // A port (or an IPv6 literal's ":") stays with its host, and the characters of a
            // query start to count only after it.
            s.RootKey = key.Join(s.Scheme, HostWithPort(head));
            s.Segment = s.RootKey.substr(s.Scheme.size());
            s.Rest = RestAfterHost(head);
            return;
        }
        text.remove_prefix(head.Scheme.size());
    }
    // Only a query mark before the first "/" matters; looking further would make long paths
    // quadratic.
    std::size_t slash = 0;
    bool query = false;
    while (slash < text.size() && text[slash] != '/') {
        const char c = text[slash];
        query = query || c == '?' || c == ':' || c == '=';
        ++slash;
    }
    const bool single = slash == text.size() || (slash + 1 != text.size() && query);
    if (single) {
        s.Segment = text;
        s.Directory = atRoot;
    } else {
        s.Segment = text.substr(0, slash);
        s.Rest = text.substr(slash + 1);
    }
    if (atRoot) {
        s.RootKey = key.Join(s.Scheme, s.Segment);
    }
}

}  // namespace

tNodeObj* tNodeObj::Add(std::string_view text, bool www, bool* changed) {
    // One segment per round. The nodes on which the path went on get their marks once the end
    // node is known: they are the end node's ancestors above its parent, up to this node.
    tNodeObj* node = this;
    TKeyText key;  // scheme and host at the root; below it the segment is its own key
    for (;;) {
        text = Trim(text);
        if (text.empty()) {
            return nullptr;
        }
        const bool atRoot = node->Depth == 0;
        TSegment seg;
        SplitSegment(atRoot, text, key, seg);
        bool created = false;
        tNodeObj* child = nullptr;
        if (atRoot) {
            child = node->FindChild(seg.RootKey);
            if (child == nullptr && www) {
                const std::string alternate = WwwAlternate(seg.Segment);
                if (!alternate.empty()) {
                    child = node->FindChild(std::string(seg.Scheme) + alternate);
                }
            }
            if (child == nullptr) {
                child = node->CreateChild(seg.RootKey, seg.Directory);
                created = true;
            }
        } else {
            child = node->FindOrCreate(seg.Segment, seg.Directory, created);
        }
        if (created && seg.Directory && !seg.Rest.empty()) {
            child->Level = 99;
        }
        if (!seg.Rest.empty()) {
            node = child;
            text = seg.Rest;
            continue;
        }
        if (changed != nullptr) {
            *changed = created || !child->Wanted;
        }
        if (changed != nullptr) {
            *changed = created || !child->Wanted;
        }
        child->Wanted = true;
        child->Created = created || node != this;
        for (tNodeObj* n = node; n != this;) {
            n = n->Parent;
            if (n->Level == 0) {
                n->Level = 99;
            }
            n->State |= Dir;
        }
        return child;
    }
}

tNodeObj* tNodeObj::Find(std::string_view text, bool www) const {
    const tNodeObj* node = this;
    TKeyText key;
    for (;;) {
        text = Trim(text);
        if (text.empty()) {
            return nullptr;
        }
        const bool atRoot = node->Depth == 0;
        TSegment seg;
        SplitSegment(atRoot, text, key, seg);
        const tNodeObj* child = nullptr;
        if (atRoot) {
            child = node->FindChild(seg.RootKey);
            if (child == nullptr && www) {
                const std::string alternate = WwwAlternate(seg.Segment);
                if (!alternate.empty()) {
                    child = node->FindChild(std::string(seg.Scheme) + alternate);
                }
            }
        } else {
            child = node->FindChild(seg.Segment);
        }
        if (child == nullptr || seg.Rest.empty()) {
            return const_cast<tNodeObj*>(child);
        }
        node = child;
        text = seg.Rest;
    }
}

tNodeObj* tNodeObj::AddName(std::string_view name) {
    tNodeObj* child = FindChild(name);
    const bool created = child == nullptr;
    if (created) {
        child = CreateChild(name, false);
    }
    child->Wanted = true;
    child->Created = created;
    return child;
}

tNodeObj* tNodeObj::FindDirMark(std::string_view text, bool www, int set) const {
    if (!ValidSet(set)) {
        return nullptr;
    }
    text = Trim(text);
    if (text.empty()) {
        return nullptr;
    }
    auto walk = [set](const tNodeObj* node, std::string_view rest) -> tNodeObj* {
        for (;;) {
            if ((node->DirIn[set] & dirin::Dir) != 0) {
                return const_cast<tNodeObj*>(node);
            }
            rest = Trim(rest);
            if (rest.empty()) {
                return nullptr;
            }
            const std::size_t slash = rest.find('/');
            node = node->FindChild(rest.substr(0, slash));
            if (node == nullptr) {
                return nullptr;
            }
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
    };
    if (Depth != 0) {
        const std::size_t slash = text.find('/');
        const tNodeObj* child = FindChild(text.substr(0, slash));
        if (child == nullptr) {
            return nullptr;
        }
        return walk(child,
                    slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1));
    }
    const TUrlHead head = SplitUrlHead(text);
    std::string segment;
    std::string_view rest;
    if (head.HasPort || IsBracketedHost(head.Host)) {
        segment = HostWithPort(head);
        rest = RestAfterHost(head);
    } else {
        const std::string_view path = text.substr(head.Scheme.size());
        const std::size_t slash = path.find('/');
        segment.assign(path.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    const std::string scheme(head.Scheme.empty() ? std::string_view("http://") : head.Scheme);
    const std::string alternate = www ? WwwAlternate(segment) : std::string();
    // http and https of one host are one host for the scope rules; each keeps its own node.
    std::vector<std::string> schemes{scheme};
    if (SameText(scheme, "http://")) {
        schemes.emplace_back("https://");
    } else if (SameText(scheme, "https://")) {
        schemes.emplace_back("http://");
    }
    for (const std::string& s : schemes) {
        const tNodeObj* host = FindChild(s + segment);
        if (host == nullptr && !alternate.empty()) {
            host = FindChild(s + alternate);
        }
        if (host != nullptr) {
            if (tNodeObj* found = walk(host, rest)) {
                return found;
            }
        }
    }
    return nullptr;
}

void tNodeObj::MarkDir(int set) {
    if (!ValidSet(set)) {
        return;
    }
    if ((State & Dir) != 0 || Depth == 1) {
        DirIn[set] |= dirin::Dir;
    } else if (Depth >= 2 && Parent != nullptr) {
        Parent->DirIn[set] |= dirin::Dir;
    }
}

void tNodeObj::MarkHost(int set) {
    if (ValidSet(set)) {
        DirIn[set] |= dirin::Host;
    }
}

tNodeObj* tNodeObj::Host() {
    tNodeObj* node = this;
    while (node->Depth > 1 && node->Parent != nullptr) {
        node = node->Parent;
    }
    return node;
}

std::string tNodeObj::Url() const {
    std::vector<const std::string*> names;
    for (const tNodeObj* node = this; node != nullptr && node->Depth > 0; node = node->Parent) {
        names.push_back(&node->name_);
    }
    std::string url;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) {
            url += '/';
        }
        url += **it;
    }
    // A folder is fetched and stored as "dir/": without the "/", "a.b/" would name a file "a.b".
    if (Depth > 1 && (State & Dir) != 0 && !url.empty() && url.back() != '/') {
        url += '/';
    }
    return url;
}

tNodeObj* tNodeObj::LastDescendant() {
    tNodeObj* node = this;
    while (!node->children_.empty()) {
        if (node->Unsettled()) {
            node->Settle();
        }
        node = node->children_.back().Node;
    }
    return node;
}

void tNodeObj::SortTree() {
    std::vector<tNodeObj*> pending{this};
    auto folderLike = [](const tNodeObj* n) {
        return (n->DirIn[0] & dirin::Dir) != 0 || !n->children_.empty();
    };
    while (!pending.empty()) {
        tNodeObj* node = pending.back();
        pending.pop_back();
        node->sorted_ = false;
        auto& children = node->children_;
        std::sort(children.begin(), children.end(), [&](const TChild& a, const TChild& b) {
            const bool fa = folderLike(a.Node);
            const bool fb = folderLike(b.Node);
            if (fa != fb) {
                return fa;
            }
            return EntryLess(a, b);
        });
        node->settled_ = static_cast<std::uint32_t>(children.size());
        node->Reindex(false);
        for (const auto& child : children) {
            pending.push_back(child.Node);
        }
    }
}

void tNodeObj::DeleteChild(tNodeObj* child) {
    const int index = IndexOf(child);
    if (index < 0) {
        return;
    }
    // Detach first so that the subtree dies after the list is consistent again.
    std::unique_ptr<tNodeObj> doomed(children_[static_cast<std::size_t>(index)].Node);
    children_.erase(children_.begin() + index);
    settled_ = static_cast<std::uint32_t>(children_.size());  // IndexOf settled the list
    Reindex(true);
    doomed.reset();
}

}  // namespace core
