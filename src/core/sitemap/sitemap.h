#pragma once

// The site map of the open project: the tree of nodes under one root, a walking cursor with the
// current node's derived texts, the ".wmt" file, the lock and the download queue. It owns the
// tree and the queue.
//
// Who may touch what. This is the one place that says it; node.h, queue.h, fetch/worker.h and
// fetch/messages.h refer here.
// - The UI thread (the controller and every view or model) owns the map. It alone changes the
//   tree's structure (Add, AddUrl, DeleteNode, ClearAll, loading), the queue and the cursors, and
//   it does so under Lock(). It may read anything without the lock, because the only other
//   writer is the one below and that runs on the UI thread too.
// - A worker thread touches no node. What it learns about its node is applied on the UI thread
//   in its synchronized hand-over, under Lock(): the download fields (State, File, Date, Size,
//   SizeOrig) and its folder's index child. So the UI reads those fields without tearing.
// - Reading a child list's order (tNodeObj::Child, IndexOf, LastDescendant, and every walk) may
//   put a long list's newest children in place, which is a write: only the UI thread does it.
// - The lock is re-entrant (a link merge runs inside a dispatch pass that holds it); a save
//   takes it so that it also holds off anything that might come from another thread later.
// - The cursor (Current, First, Next and the Current* texts) is shared by everything that uses
//   it, and a save resets it. A walk that lets messages run between nodes (a Resume fill, a
//   search) would have it moved under its feet: such walks use a TSiteWalk of their own.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/sitemap/journal.h"
#include "core/sitemap/node.h"
#include "core/sitemap/queue.h"

namespace core {

// What loading a site map tells the window; the app layer turns these calls into its status
// message and its event processing. Called on the loading thread.
class TSiteMapEvents {
public:
    virtual ~TSiteMapEvents() = default;
    // The status message with its two words: (3, n) sets the progress range to n, 0 ending the
    // display; (4, k) moves the progress to k.
    virtual void Status(int wParam, int lParam) = 0;
    // Lets pending messages run, so that a stop command can set Abort in the middle of a load.
    virtual void ProcessMessages() = 0;
};

class TListObj {
public:
    explicit TListObj(std::string fileName);
    ~TListObj();
    TListObj(const TListObj&) = delete;
    TListObj& operator=(const TListObj&) = delete;

    bool Modified = false;        // the tree changed since it was last loaded or saved
    bool WwwEquivalent = false;   // the project flag, passed to every Add
    tNodeObj* Current = nullptr;  // the walking cursor; none before First and after the walk
    tNodeObj Root{0, true};       // depth 0, sorted children
    bool CurrentWanted = false;
    bool EndOfWalk = false;
    bool LoadStopped = false;  // the last load was stopped by Abort before the end of its file
    TQuereObj Queue;
    std::string FileName;            // the ".wmt" file
    std::atomic<bool> Abort{false};  // set from outside to stop a running load or save
    std::string CurrentUrl;
    std::string CurrentRecord;        // the eight stored fields joined by "|"
    std::string CurrentIndentedName;  // the name after one TAB per level below the hosts
    std::int32_t CurrentDepth = 0;
    std::int32_t CurrentLevel = 0;
    // What changed since the last save, on its way to the file beside FileName. AddUrl,
    // DeleteNode and ClearAll note themselves while it is enabled; the owner notes the fields
    // it changes on nodes and decides when to flush.
    TSiteMapJournal Journal;

    // Replaces the tree (and empties the queue, whose nodes die with it) with the file's
    // content and then what the journal beside it adds; an empty name means FileName. A missing
    // file gives an empty tree. `events` may be null. Returns false only when an existing file
    // cannot be read.
    bool LoadFromFile(TSiteMapEvents* events, std::string_view fileName = {});
    // The same from the bytes of a site map file; FileName is kept.
    void LoadFromBytes(TSiteMapEvents* events, std::string_view bytes);
    // Writes the tree through a temporary file renamed over the old one; FileName := the name.
    // A failed save keeps the old file and Modified, and says why in `error`. A complete save
    // removes the journal the new file makes void. Takes the lock.
    bool SaveToFile(std::string_view fileName, std::string* error = nullptr);
    // SaveToFile(FileName) when Modified; true when nothing had to be written.
    bool SaveIfModified(std::string* error = nullptr);
    // Adds a URL at a link level; the node where it ends, or none for a blank URL.
    tNodeObj* AddUrl(int level, std::string_view url);

    // The site-map lock: one re-entrant mutex for the process; Lock waits without limit.
    void Lock();
    void Unlock();

    // The pre-order walk: First moves to the first host, Next one step on.
    void First();
    void Next();
    void RefreshCurrent();
    // Empties the queue and the tree; the walk is at its end.
    void ClearAll();
    void SetCurrentState(std::uint8_t state);
    std::uint8_t CurrentState() const;
    int HostCount() const;
    // Removes the node and its subtree. The caller makes sure that neither the queue nor a
    // worker refers to it; a cursor inside it moves to the end of the walk.
    void DeleteNode(tNodeObj* node);
    tNodeObj* NextQueued(int retryLimit);
    // Moves the cursor past the current subtree and returns the new current node.
    tNodeObj* PastSubtree();
    // Whether the URL's host (reduced to its last two labels unless exactHost) is one of the
    // hosts marked dirin::Host in DirIn[set]; http and https of a host count as one host.
    bool HostInScope(bool exactHost, std::string_view url, int set) const;
    // Whether the URL lies in a directory marked dirin::Dir in DirIn[set].
    bool DirInScope(std::string_view url, int set) const;
    // The node at a path of child positions from the root (outermost first), as the tree view
    // shows it; none when a position is not a valid child index.
    tNodeObj* NodeForTreeNode(const std::vector<int>& path) const;

private:
    void LoadLines(TSiteMapEvents* events, std::string_view bytes,
                   const TJournalReplay* journal = nullptr);
    // The position of the cursor's ancestor at `depth` (>= 1) in its parent.
    int WalkPosition(const tNodeObj* node);

    // Hints of the positions of the cursor and its ancestors in their parents (index = depth-1),
    // so the walk steps without searching lists; checked before each use.
    std::vector<int> walkHint_;
};

// A walk over the tree in the site map's order (depth first, parents before children, the root
// excluded) with a cursor of its own, so that nothing else that walks or saves moves it. The
// tree must not lose the walk's node while the walk is in use. UI thread only.
class TSiteWalk {
public:
    explicit TSiteWalk(const TListObj& map) : map_(map) {}

    tNodeObj* Current = nullptr;  // none before First and after the last node
    bool EndOfWalk = true;

    // Moves to the first host.
    void First();
    // One step on in the walk.
    void Next();
    // Makes `node` the current node (none ends the walk).
    void MoveTo(tNodeObj* node);
    // Moves past the current subtree as TListObj::PastSubtree does and returns the new node.
    tNodeObj* PastSubtree();
    // The current node's URL as TListObj::CurrentUrl spells it; empty at the end.
    std::string CurrentUrl() const;

private:
    const TListObj& map_;
    std::vector<int> hint_;
};

// The URL of a node as the walk shows it: the names from the host down joined with "/", a
// directory node ending in "/".
std::string WalkUrl(const tNodeObj* node);

// Holds the site-map lock for a scope.
class TSiteMapLock {
public:
    explicit TSiteMapLock(TListObj& map) : map_(map) { map_.Lock(); }
    ~TSiteMapLock() { map_.Unlock(); }
    TSiteMapLock(const TSiteMapLock&) = delete;
    TSiteMapLock& operator=(const TSiteMapLock&) = delete;

private:
    TListObj& map_;
};

// The eight stored fields of a node joined by "|": Wanted, State, DirIn[0], date, Level, File,
// SizeOrig, Size.
std::string NodeRecordText(const tNodeObj& node);

}  // namespace core
