#pragma once

// A site-map node: one URL segment and the record of its download. A node owns its children;
// the queue, the views and the workers hold plain pointers. Which thread may read or change what,
// and under which lock, is said once in sitemap.h: in short, the UI thread alone changes nodes
// (structure under TListObj::Lock, a worker's results in its hand-over), and reading a list's
// order (Child, IndexOf, LastDescendant) may first put its newest children in place, so it is
// the UI thread's too.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace core {

// The scope marks of DirIn[0] and DirIn[1].
namespace dirin {
enum : std::uint8_t {
    Host = 1,  // the host is one of the initial hosts
    Dir = 2,   // the directory is one of the initial directories
};
}  // namespace dirin

class tNodeObj {
public:
    enum : std::uint8_t {
        None = 1,
        Loading = 2,
        Loaded = 4,
        Error = 8,
        Aborted = 16,
        Deleted = 32,
        Dir = 128,
    };

    // A node at `depth` whose child list starts sorted (name order, binary search) or unsorted
    // (insertion positions).
    tNodeObj(int depth, bool sortedChildren);
    ~tNodeObj();
    tNodeObj(const tNodeObj&) = delete;
    tNodeObj& operator=(const tNodeObj&) = delete;

    // Laid out to keep the node small; a map holds a million of them.
    tNodeObj* Parent = nullptr;      // none for the root
    std::string File;                // local file name recorded by the worker
    TDateTime Date = 0;              // server date of the stored document; 0 = unknown
    std::int64_t Size = 0;           // bytes written to the local file
    std::int64_t SizeOrig = 0;       // size announced by the server
    std::int32_t CountRetry = 0;     // fetch attempts
    std::int32_t Depth = 0;          // 0 root, 1 host, 2 first path segment, ...
    std::int32_t Level = 0;          // link level; 99 for a folder met only on the way
    std::uint8_t DirIn[2] = {0, 0};  // dirin:: marks; set 0 from a Download, set 1 from a Resume
    std::uint8_t State = None;       // None..Dir bits
    bool Created = false;            // result flag of the last Add that returned this node
    bool Wanted = false;             // wanted for download in this run

    // Destroys every child.
    void Clear();
    // Adds a URL (on the root) or the rest of a path (below it) and returns the node where it
    // ends; none for a blank text. `www` joins hosts that differ by a leading "www.".
    // `changed`, when given, tells whether the end node was created or was not wanted before.
    tNodeObj* Add(std::string_view text, bool www, bool* changed = nullptr);
    // The node where Add(text, www) would end, without creating or marking anything; none when
    // it does not exist.
    tNodeObj* Find(std::string_view text, bool www) const;
    // Finds or creates the child registered under exactly `name`, even an empty one, as Add
    // does for a single segment below the root. Loading uses it for the empty name a doubled
    // "/" leaves, which Add cannot express.
    tNodeObj* AddName(std::string_view name);
    // The first node on the text's path whose DirIn[set] has dirin::Dir; creates nothing. At the
    // root, http and https of one host are searched as one host.
    tNodeObj* FindDirMark(std::string_view text, bool www, int set) const;
    // Marks this node's directory (the node itself, or the parent of a document) in DirIn[set].
    void MarkDir(int set);
    void MarkHost(int set);

    // The ancestor at depth 1 (itself for a host, the root for the root).
    tNodeObj* Host();
    // The name under which the node is registered in its parent; empty for the root.
    const std::string& Name() const { return name_; }
    // The names from the host down to this node joined with "/", and a final "/" for a folder
    // below the host: the URL the node is fetched at. Empty for the root.
    std::string Url() const;
    // Follows the last child until a node without children (this node when it has none).
    tNodeObj* LastDescendant();
    int ChildCount() const;
    // The child at `index` in list order; none when out of range.
    tNodeObj* Child(int index) const;
    // The position of `child` in this node's list; -1 when it is not a child of this node.
    int IndexOf(const tNodeObj* child) const;
    // The child registered under `name` (ignoring ASCII case); none when absent.
    tNodeObj* FindChild(std::string_view name) const;
    bool ChildrenSorted() const { return sorted_; }
    // Turning a list sorted puts it in name order; turning it unsorted keeps the present order.
    void SetChildrenSorted(bool sorted);
    // Orders every list of the subtree: folder-like children (DirIn[0] has dirin::Dir, or
    // children) first, then by name; the lists become unsorted.
    void SortTree();
    // Removes `child` and its subtree from this node's list and destroys them.
    void DeleteChild(tNodeObj* child);

private:
    struct TChild;  // a child with the key of its name; the list owns the child
    struct TSlot;   // a slot of the lookup table of a long list

    std::unique_ptr<tNodeObj> MakeChild(std::string_view name, bool directory);
    tNodeObj* CreateChild(std::string_view name, bool directory);
    // One search for both: the child named `name`, created when absent.
    tNodeObj* FindOrCreate(std::string_view name, bool directory, bool& created);
    void Insert(std::unique_ptr<tNodeObj> child, bool directory, std::uint64_t hash);
    std::size_t TableSize() const;
    tNodeObj* TableFind(std::string_view name, std::uint64_t hash) const;
    void TablePut(tNodeObj* node, std::uint64_t hash);
    // Brings the lookup table in line with the list after a change.
    void Reindex(bool rehash);
    // Grows the table for `count` children, moving its own slots.
    void GrowTable(std::size_t count);
    // Puts the children that a long sorted list took in at its end into their places.
    void Settle() const;
    bool Unsettled() const;
    template <typename Vector>
    auto Search(Vector& ordered, std::uint64_t key, std::string_view name) const;

    // The small fields first, where they fill the gap after the public ones.
    bool sorted_ = false;
    std::uint8_t tableBits_ = 0;  // the table has 2^tableBits_ slots; 0 without a table
    // A long sorted list appends new children and orders them only when the order is read
    // (Child, IndexOf, LastDescendant, ...): sorting them then is far cheaper than moving half
    // a long list for every new name. children_[0, settled_) are in order; only a sorted list
    // with a table may have more.
    mutable std::uint32_t settled_ = 0;
    std::string name_;
    mutable std::vector<TChild> children_;  // in list order once settled; owns the children
    // Lists of 32 children or more: an open-addressing table of the children by name hash, at
    // most three quarters full. It holds node pointers, so reordering the list leaves it valid.
    std::unique_ptr<TSlot[]> table_;
};

// Names compare ignoring ASCII case, byte by byte: <0, 0 or >0.
int CompareNames(std::string_view a, std::string_view b);

}  // namespace core
