#pragma once

// The download queue: one bucket of node references per link level, taken lowest level first,
// new nodes before retries. It holds references only; the nodes belong to the site map, and a
// node must be removed (or the queue cleared) before it is destroyed. UI thread only (sitemap.h).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core {

class tNodeObj;
class TQueueBucket;

class TQuereObj {
public:
    TQuereObj();
    ~TQuereObj();
    TQuereObj(const TQuereObj&) = delete;
    TQuereObj& operator=(const TQuereObj&) = delete;

    int Pending = 0;  // entries added minus entries removed; recomputed by Recount

    // Frees every bucket; Pending := 0.
    void Clear();
    // Adds the node at the end of the bucket of its current Level unless it is already there;
    // true when it is in the bucket afterwards.
    bool Append(tNodeObj* node);
    // As Append, but a new entry goes to the front of its bucket.
    bool PushFront(tNodeObj* node);
    // Removes the node from the bucket of its current Level or, when there is no such bucket,
    // from the first bucket that holds it; true when an entry was removed.
    bool Remove(tNodeObj* node);
    // Removes the node from every bucket that holds it, whatever its Level is now: for a node
    // about to be destroyed. True when an entry was removed.
    bool RemoveEverywhere(const tNodeObj* node);
    // The node to fetch next, without removing it: the first in state None or Aborted (buckets
    // by level, entries in order); else the Error node with the fewest attempts among those with
    // CountRetry 0 or, when retryLimit > 0, CountRetry < retryLimit (the first on a tie); else
    // none. A queued node leaves the first search once seen in another state: a caller that
    // sets a queued node back to None, or lowers its CountRetry, appends it again.
    tNodeObj* Next(int retryLimit);
    // Buckets stay until Clear, even when empty.
    int BucketCount() const;
    // Pending := entries, over all buckets, whose node lacks Loaded.
    void Recount();
    // Every entry in queue order (buckets by key, entries in order); for views and tests.
    std::vector<tNodeObj*> Entries() const;

    // The bucket key of a level: the decimal right-aligned in 4 characters ("   2"). Buckets are
    // ordered by their keys, so levels 0..9999 come in ascending order.
    static std::string BucketKey(int level);

private:
    bool Insert(tNodeObj* node, bool atFront);

    std::map<std::string, std::unique_ptr<TQueueBucket>> buckets_;
};

}  // namespace core
