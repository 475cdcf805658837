#include "core/sitemap/node.h"

#include <algorithm>
#include <utility>

namespace core {

namespace {

// Unsorted lists longer than this keep a name index, so lookups after SortTree stay
// logarithmic; shorter ones are searched from the start.
constexpr std::size_t kIndexFrom = 16;
// Name-ordered lists this long get a fence of every kFenceStep-th key.
constexpr std::size_t kFenceFrom = 256;
constexpr std::ptrdiff_t kFenceStep = 16;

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

// A child in a list: its name key and the node (owned by Items, borrowed by ByName).
template <typename Ptr>
struct TEntry {
    std::uint64_t Key;
    Ptr Node;
};

template <typename Ptr>
int CompareEntry(const TEntry<Ptr>& e, std::uint64_t key, std::string_view name) {
    if (e.Key != key) {
        return e.Key < key ? -1 : 1;
    }
    return CompareNames(e.Node->Name(), name);
}

template <typename Ptr>
bool EntryLess(const TEntry<Ptr>& a, const TEntry<Ptr>& b) {
    return CompareEntry(a, b.Key, b.Node->Name()) < 0;
}

}  // namespace

struct tNodeObj::TChildList {
    std::vector<TEntry<std::unique_ptr<tNodeObj>>> Items;  // in list order
    std::vector<TEntry<tNodeObj*>> ByName;  // unsorted lists longer than kIndexFrom: by name
    // Every kFenceStep-th key of the name-ordered entries (Items when sorted, else ByName) of a
    // long list: a search narrows to a few blocks in this small array before it touches the
    // entries. Rebuilt on every change, so lookups only read.
    std::vector<std::uint64_t> Fence;

    void BuildByName() {
        ByName.clear();
        ByName.reserve(Items.size());
        for (const auto& item : Items) {
            ByName.push_back({item.Key, item.Node.get()});
        }
        std::sort(ByName.begin(), ByName.end(), EntryLess<tNodeObj*>);
    }

    void Refence(bool sorted) {
        Fence.clear();
        const std::size_t n = sorted ? Items.size() : ByName.size();
        if (n < kFenceFrom) {
            Fence.shrink_to_fit();
            return;
        }
        for (std::size_t i = 0; i < n; i += kFenceStep) {
            Fence.push_back(sorted ? Items[i].Key : ByName[i].Key);
        }
    }

    // The first entry of the name-ordered `ordered` that is not before the name.
    template <typename Vector>
    auto Search(Vector& ordered, std::uint64_t key, std::string_view name) const {
        auto first = ordered.begin();
        auto last = ordered.end();
        if (!Fence.empty()) {
            // Blocks before the one ahead of `lo` hold smaller keys only; blocks from `hi` on
            // hold larger keys only.
            const auto lo = std::lower_bound(Fence.begin(), Fence.end(), key);
            const auto hi = std::upper_bound(lo, Fence.end(), key);
            const auto from = lo == Fence.begin() ? 0 : (lo - Fence.begin() - 1) * kFenceStep;
            const auto to = std::min<std::ptrdiff_t>((hi - Fence.begin()) * kFenceStep,
                                                     ordered.end() - ordered.begin());
            first = ordered.begin() + from;
            last = ordered.begin() + to;
        }
        return std::lower_bound(first, last, name, [key](const auto& e, std::string_view n) {
            return CompareEntry(e, key, n) < 0;
        });
    }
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

tNodeObj::~tNodeObj() {
    Clear();
}

void tNodeObj::Clear() {
    if (!children_) {
        return;
    }
    // Iterative, so that a very deep tree cannot exhaust the stack.
    std::vector<std::unique_ptr<tNodeObj>> pending;
    for (auto& item : children_->Items) {
        pending.push_back(std::move(item.Node));
    }
    children_.reset();
    while (!pending.empty()) {
        std::unique_ptr<tNodeObj> node = std::move(pending.back());
        pending.pop_back();
        if (node->children_) {
            for (auto& item : node->children_->Items) {
                pending.push_back(std::move(item.Node));
            }
            node->children_.reset();
        }
    }
}

int tNodeObj::ChildCount() const {
    return children_ ? static_cast<int>(children_->Items.size()) : 0;
}

tNodeObj* tNodeObj::Child(int index) const {
    if (!children_ || index < 0 || static_cast<std::size_t>(index) >= children_->Items.size()) {
        return nullptr;
    }
    return children_->Items[static_cast<std::size_t>(index)].Node.get();
}

int tNodeObj::IndexOf(const tNodeObj* child) const {
    if (!children_ || child == nullptr || child->Parent != this) {
        return -1;
    }
    const auto& items = children_->Items;
    if (sorted_) {
        const auto it = children_->Search(items, NameKey(child->name_), child->name_);
        if (it != items.end() && it->Node.get() == child) {
            return static_cast<int>(it - items.begin());
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].Node.get() == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

tNodeObj* tNodeObj::FindChild(std::string_view name) const {
    if (!children_) {
        return nullptr;
    }
    const std::uint64_t key = NameKey(name);
    const auto& items = children_->Items;
    if (sorted_) {
        const auto it = children_->Search(items, key, name);
        return it != items.end() && CompareEntry(*it, key, name) == 0 ? it->Node.get() : nullptr;
    }
    const auto& byName = children_->ByName;
    if (!byName.empty()) {
        const auto it = children_->Search(byName, key, name);
        return it != byName.end() && CompareEntry(*it, key, name) == 0 ? it->Node : nullptr;
    }
    for (const auto& item : items) {
        if (item.Key == key && CompareNames(item.Node->name_, name) == 0) {
            return item.Node.get();
        }
    }
    return nullptr;
}

void tNodeObj::SetChildrenSorted(bool sorted) {
    if (sorted == sorted_) {
        return;
    }
    sorted_ = sorted;
    if (!children_) {
        return;
    }
    auto& list = *children_;
    if (sorted) {
        std::sort(list.Items.begin(), list.Items.end(), EntryLess<std::unique_ptr<tNodeObj>>);
        list.ByName.clear();
        list.ByName.shrink_to_fit();
    } else if (list.Items.size() > kIndexFrom) {
        list.BuildByName();
    }
    list.Refence(sorted);
}

void tNodeObj::Insert(std::unique_ptr<tNodeObj> child, bool directory) {
    if (!children_) {
        children_ = std::make_unique<TChildList>();
    }
    auto& list = *children_;
    tNodeObj* raw = child.get();
    const std::uint64_t key = NameKey(raw->name_);
    if (sorted_) {
        list.Items.insert(list.Search(list.Items, key, raw->name_), {key, std::move(child)});
        list.Refence(true);
        return;
    }
    auto at = list.Items.end();
    if (directory) {
        // Folders stay ahead of the documents of an unsorted list.
        at = std::find_if(list.Items.begin(), list.Items.end(),
                          [](const auto& e) { return (e.Node->State & Dir) == 0; });
    }
    list.Items.insert(at, {key, std::move(child)});
    if (!list.ByName.empty()) {
        list.ByName.insert(list.Search(list.ByName, key, raw->name_), {key, raw});
    } else if (list.Items.size() > kIndexFrom) {
        list.BuildByName();
    }
    list.Refence(false);
}

tNodeObj* tNodeObj::CreateChild(std::string_view name, bool directory) {
    auto child = std::make_unique<tNodeObj>(Depth + 1, sorted_);
    child->Parent = this;
    child->name_.assign(name);
    if (directory) {
        child->State |= Dir;
    } else {
        child->State &= static_cast<std::uint8_t>(~Dir);
    }
    tNodeObj* raw = child.get();
    Insert(std::move(child), directory);
    return raw;
}

tNodeObj* tNodeObj::Add(std::string_view text, bool www) {
    // One segment per round. The nodes on which the path went on get their marks once the end
    // node is known: they are the end node's ancestors above its parent, up to this node.
    tNodeObj* node = this;
    std::string key;  // scheme and host at the root; below it the segment is its own key
    for (;;) {
        text = Trim(text);
        if (text.empty()) {
            return nullptr;
        }
        const bool atRoot = node->Depth == 0;
        std::string_view scheme;
        std::string_view segment;
        std::string_view rest;
        bool directory = true;
        bool decided = false;
        if (atRoot) {
            const TUrlHead head = SplitUrlHead(text);
            scheme = head.Scheme.empty() ? std::string_view("http://") : head.Scheme;
            if (head.HasPort) {
                // A port stays with its host, and the characters of a query start to count
                // only after it.
                key.assign(scheme);
                key += HostWithPort(head);
                segment = std::string_view(key).substr(scheme.size());
                rest = head.Rest.empty() ? std::string_view() : head.Rest.substr(1);
                decided = true;
            } else {
                text.remove_prefix(head.Scheme.size());
            }
        }
        if (!decided) {
            const std::size_t slash = text.find('/');
            // Only a query mark before the first "/" matters; looking further would make long
            // paths quadratic.
            const std::size_t query = text.substr(0, slash).find_first_of("?:=");
            const bool single =
                slash == std::string_view::npos || (slash + 1 != text.size() && query < slash);
            if (single) {
                segment = text;
                directory = atRoot;
            } else {
                segment = text.substr(0, slash);
                rest = text.substr(slash + 1);
            }
            if (atRoot) {
                key.assign(scheme);
                key.append(segment);
            }
        }
        const std::string_view name = atRoot ? std::string_view(key) : segment;
        tNodeObj* child = node->FindChild(name);
        if (child == nullptr && www && atRoot) {
            const std::string alternate = WwwAlternate(segment);
            if (!alternate.empty()) {
                child = node->FindChild(std::string(scheme) + alternate);
            }
        }
        bool created = false;
        if (child == nullptr) {
            child = node->CreateChild(name, directory);
            created = true;
            if (directory && !rest.empty()) {
                child->Level = 99;
            }
        }
        if (!rest.empty()) {
            node = child;
            text = rest;
            continue;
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
    if (head.HasPort) {
        segment = HostWithPort(head);
        rest = head.Rest.empty() ? std::string_view() : head.Rest.substr(1);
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
    return url;
}

tNodeObj* tNodeObj::LastDescendant() {
    tNodeObj* node = this;
    while (node->children_ && !node->children_->Items.empty()) {
        node = node->children_->Items.back().Node.get();
    }
    return node;
}

void tNodeObj::SortTree() {
    std::vector<tNodeObj*> pending{this};
    while (!pending.empty()) {
        tNodeObj* node = pending.back();
        pending.pop_back();
        node->sorted_ = false;
        if (!node->children_) {
            continue;
        }
        auto& list = *node->children_;
        auto folderLike = [](const tNodeObj* n) {
            return (n->DirIn[0] & dirin::Dir) != 0 || n->ChildCount() > 0;
        };
        std::sort(list.Items.begin(), list.Items.end(), [&](const auto& a, const auto& b) {
            const bool fa = folderLike(a.Node.get());
            const bool fb = folderLike(b.Node.get());
            if (fa != fb) {
                return fa;
            }
            return EntryLess(a, b);
        });
        if (list.Items.size() > kIndexFrom) {
            list.BuildByName();
        } else {
            list.ByName.clear();
            list.ByName.shrink_to_fit();
        }
        list.Refence(false);
        for (const auto& item : list.Items) {
            pending.push_back(item.Node.get());
        }
    }
}

void tNodeObj::DeleteChild(tNodeObj* child) {
    const int index = IndexOf(child);
    if (index < 0) {
        return;
    }
    auto& list = *children_;
    if (!list.ByName.empty()) {
        const auto it = list.Search(list.ByName, NameKey(child->name_), child->name_);
        if (it != list.ByName.end() && it->Node == child) {
            list.ByName.erase(it);
        }
        if (list.ByName.size() <= kIndexFrom) {
            list.ByName.clear();
        }
    }
    // Detach first so that the subtree dies after the list is consistent again.
    std::unique_ptr<tNodeObj> doomed = std::move(list.Items[static_cast<std::size_t>(index)].Node);
    list.Items.erase(list.Items.begin() + index);
    list.Refence(sorted_);
    doomed.reset();
}

}  // namespace core
