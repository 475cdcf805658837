#include "core/sitemap/node.h"

#include <algorithm>
#include <utility>

namespace core {

namespace {

// Unsorted lists longer than this keep a name index, so lookups after SortTree stay
// logarithmic; shorter ones are searched from the start.
constexpr std::size_t kIndexFrom = 16;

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

bool NameLess(const tNodeObj* a, const tNodeObj* b) {
    return CompareNames(a->Name(), b->Name()) < 0;
}

}  // namespace

struct tNodeObj::TChildList {
    std::vector<std::unique_ptr<tNodeObj>> Items;  // in list order
    std::vector<tNodeObj*> ByName;  // unsorted lists longer than kIndexFrom: Items by name
};

int CompareNames(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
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
    std::vector<std::unique_ptr<tNodeObj>> pending = std::move(children_->Items);
    children_.reset();
    while (!pending.empty()) {
        std::unique_ptr<tNodeObj> node = std::move(pending.back());
        pending.pop_back();
        if (node->children_) {
            for (auto& child : node->children_->Items) {
                pending.push_back(std::move(child));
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
    return children_->Items[static_cast<std::size_t>(index)].get();
}

int tNodeObj::IndexOf(const tNodeObj* child) const {
    if (!children_ || child == nullptr || child->Parent != this) {
        return -1;
    }
    const auto& items = children_->Items;
    if (sorted_) {
        const auto it =
            std::lower_bound(items.begin(), items.end(), child->name_,
                             [](const std::unique_ptr<tNodeObj>& n, const std::string& name) {
                                 return CompareNames(n->name_, name) < 0;
                             });
        if (it != items.end() && it->get() == child) {
            return static_cast<int>(it - items.begin());
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

tNodeObj* tNodeObj::FindChild(std::string_view name) const {
    if (!children_) {
        return nullptr;
    }
    const auto& items = children_->Items;
    if (sorted_) {
        const auto it =
            std::lower_bound(items.begin(), items.end(), name,
                             [](const std::unique_ptr<tNodeObj>& n, std::string_view key) {
                                 return CompareNames(n->name_, key) < 0;
                             });
        return it != items.end() && CompareNames((*it)->name_, name) == 0 ? it->get() : nullptr;
    }
    const auto& byName = children_->ByName;
    if (!byName.empty()) {
        const auto it = std::lower_bound(byName.begin(), byName.end(), name,
                                         [](const tNodeObj* n, std::string_view key) {
                                             return CompareNames(n->name_, key) < 0;
                                         });
        return it != byName.end() && CompareNames((*it)->name_, name) == 0 ? *it : nullptr;
    }
    for (const auto& item : items) {
        if (SameText(item->name_, name)) {
            return item.get();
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
        std::sort(list.Items.begin(), list.Items.end(),
                  [](const std::unique_ptr<tNodeObj>& a, const std::unique_ptr<tNodeObj>& b) {
                      return NameLess(a.get(), b.get());
                  });
        list.ByName.clear();
        list.ByName.shrink_to_fit();
    } else if (list.Items.size() > kIndexFrom) {
        list.ByName.clear();
        for (const auto& item : list.Items) {
            list.ByName.push_back(item.get());
        }
    }
}

void tNodeObj::Insert(std::unique_ptr<tNodeObj> child, bool directory) {
    if (!children_) {
        children_ = std::make_unique<TChildList>();
    }
    auto& list = *children_;
    tNodeObj* raw = child.get();
    if (sorted_) {
        const auto it = std::lower_bound(list.Items.begin(), list.Items.end(), raw,
                                         [](const std::unique_ptr<tNodeObj>& n, const tNodeObj* c) {
                                             return NameLess(n.get(), c);
                                         });
        list.Items.insert(it, std::move(child));
        return;
    }
    auto at = list.Items.end();
    if (directory) {
        // Folders stay ahead of the documents of an unsorted list.
        at = std::find_if(list.Items.begin(), list.Items.end(),
                          [](const std::unique_ptr<tNodeObj>& n) { return (n->State & Dir) == 0; });
    }
    list.Items.insert(at, std::move(child));
    if (!list.ByName.empty()) {
        list.ByName.insert(std::lower_bound(list.ByName.begin(), list.ByName.end(), raw, NameLess),
                           raw);
    } else if (list.Items.size() > kIndexFrom) {
        for (const auto& item : list.Items) {
            list.ByName.push_back(item.get());
        }
        std::sort(list.ByName.begin(), list.ByName.end(), NameLess);
    }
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
    // One segment per round; the nodes on which a longer path continued are kept for the
    // marks they get once the end node is known.
    std::vector<tNodeObj*> passed;
    tNodeObj* node = this;
    std::string key;
    for (;;) {
        text = Trim(text);
        if (text.empty()) {
            return nullptr;
        }
        const bool atRoot = node->Depth == 0;
        std::string_view scheme;
        std::string_view segment;
        std::string_view rest;
        std::string hostName;
        bool directory = true;
        bool decided = false;
        if (atRoot) {
            const TUrlHead head = SplitUrlHead(text);
            scheme = head.Scheme.empty() ? std::string_view("http://") : head.Scheme;
            if (head.HasPort) {
                // A port stays with its host, and the characters of a query start to count
                // only after it.
                hostName = HostWithPort(head);
                segment = hostName;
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
        }
        key.assign(scheme);
        key.append(segment);
        tNodeObj* child = node->FindChild(key);
        if (child == nullptr && www && atRoot) {
            const std::string alternate = WwwAlternate(segment);
            if (!alternate.empty()) {
                child = node->FindChild(std::string(scheme) + alternate);
            }
        }
        bool created = false;
        if (child == nullptr) {
            child = node->CreateChild(key, directory);
            created = true;
            if (directory && !rest.empty()) {
                child->Level = 99;
            }
        }
        if (rest.empty()) {
            child->Wanted = true;
            child->Created = created;
            for (tNodeObj* n : passed) {
                if (n->Level == 0) {
                    n->Level = 99;
                }
                n->State |= Dir;
            }
            if (!passed.empty()) {
                child->Created = true;
            }
            return child;
        }
        passed.push_back(node);
        node = child;
        text = rest;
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
        node = node->children_->Items.back().get();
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
        std::sort(list.Items.begin(), list.Items.end(),
                  [&](const std::unique_ptr<tNodeObj>& a, const std::unique_ptr<tNodeObj>& b) {
                      const bool fa = folderLike(a.get());
                      const bool fb = folderLike(b.get());
                      if (fa != fb) {
                          return fa;
                      }
                      return NameLess(a.get(), b.get());
                  });
        list.ByName.clear();
        if (list.Items.size() > kIndexFrom) {
            for (const auto& item : list.Items) {
                list.ByName.push_back(item.get());
            }
            std::sort(list.ByName.begin(), list.ByName.end(), NameLess);
        } else {
            list.ByName.shrink_to_fit();
        }
        for (const auto& item : list.Items) {
            pending.push_back(item.get());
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
        const auto it = std::lower_bound(list.ByName.begin(), list.ByName.end(), child, NameLess);
        if (it != list.ByName.end() && *it == child) {
            list.ByName.erase(it);
        }
        if (list.ByName.size() <= kIndexFrom) {
            list.ByName.clear();
        }
    }
    // Detach first so that the subtree dies after the list is consistent again.
    std::unique_ptr<tNodeObj> doomed = std::move(list.Items[static_cast<std::size_t>(index)]);
    list.Items.erase(list.Items.begin() + index);
    doomed.reset();
}

}  // namespace core
