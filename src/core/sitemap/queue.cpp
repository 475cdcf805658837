#include "core/sitemap/queue.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <deque>
#include <unordered_map>

#include "core/sitemap/node.h"

namespace core {

namespace {

bool IsFresh(const tNodeObj* node) {
    return (node->State & (tNodeObj::None | tNodeObj::Aborted)) != 0;
}

// States from which a queued node can still become a retry candidate.
bool MayRetry(const tNodeObj* node) {
    return (node->State &
            (tNodeObj::None | tNodeObj::Aborted | tNodeObj::Error | tNodeObj::Loading)) != 0;
}

bool IsRetryCandidate(const tNodeObj* node, int retryLimit) {
    return node->CountRetry == 0 || (retryLimit > 0 && node->CountRetry < retryLimit);
}

}  // namespace

// One bucket: its entries in queue order, plus two ordered lists of the entries still worth
// looking at. A crawl moves nodes None -> Loading -> Loaded or Error and only a Redownload (after
// emptying the queue) moves them back, so an entry seen in another state leaves the search for
// None nodes for good, and an entry seen Loaded (or removed) leaves the search for retries.
// Error entries over the retry limit are parked until a higher limit is asked for. Each entry
// is therefore passed over a bounded number of times, and a crawl never turns quadratic.
class TQueueBucket {
public:
    // Adds a node at one end; when it is already in the bucket, puts it back into the searches
    // it may have left. True when an entry was added.
    bool Insert(tNodeObj* node, bool atFront) {
        const auto found = where_.find(node);
        if (found != where_.end()) {
            Revive(found->second);
            return false;
        }
        std::int64_t seq;
        if (atFront) {
            seq = --base_;
            slots_.push_front({node, kInFresh | kInRetry});
            fresh_.push_front(seq);
            retry_.push_front(seq);
        } else {
            seq = base_ + static_cast<std::int64_t>(slots_.size());
            slots_.push_back({node, kInFresh | kInRetry});
            fresh_.push_back(seq);
            retry_.push_back(seq);
        }
        where_.emplace(node, seq);
        ++live_;
        return true;
    }

    bool Contains(const tNodeObj* node) const { return where_.count(node) != 0; }

    bool Remove(const tNodeObj* node) {
        const auto found = where_.find(node);
        if (found == where_.end()) {
            return false;
        }
        TSlot& slot = *SlotAt(found->second);
        slot.Node = nullptr;
        slot.Lists = 0;
        where_.erase(found);
        --live_;
        const std::size_t dead = slots_.size() - live_;
        if (dead > 64 && dead > live_) {
            Compact();
        }
        return true;
    }

    // The first entry in state None or Aborted.
    tNodeObj* FirstFresh() {
        while (!fresh_.empty()) {
            TSlot* slot = SlotAt(fresh_.front());
            if (slot != nullptr && slot->Node != nullptr) {
                if (IsFresh(slot->Node)) {
                    return slot->Node;
                }
                slot->Lists &= static_cast<std::uint8_t>(~kInFresh);
            }
            fresh_.pop_front();
        }
        return nullptr;
    }

    // Keeps in `best` the retry candidate with the fewest attempts, the first on a tie.
    void ScanRetries(int retryLimit, tNodeObj*& best, int& parkLimit) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < retry_.size(); ++i) {
            const std::int64_t seq = retry_[i];
            TSlot* slot = SlotAt(seq);
            if (slot == nullptr || slot->Node == nullptr) {
                continue;
            }
            tNodeObj* node = slot->Node;
            if ((node->State & tNodeObj::Error) != 0) {
                if (!IsRetryCandidate(node, retryLimit)) {
                    slot->Lists = static_cast<std::uint8_t>((slot->Lists & ~kInRetry) | kParked);
                    parked_.push_back(seq);
                    parkLimit = std::min(parkLimit, retryLimit);
                    continue;
                }
                if (best == nullptr || node->CountRetry < best->CountRetry) {
                    best = node;
                }
            } else if (!MayRetry(node)) {
                slot->Lists &= static_cast<std::uint8_t>(~kInRetry);
                continue;
            }
            retry_[kept++] = seq;
        }
        retry_.resize(kept);
    }

    // Puts every parked entry back into the search for retries.
    void Unpark() {
        if (parked_.empty()) {
            return;
        }
        std::vector<std::int64_t> live;
        for (const std::int64_t seq : parked_) {
            TSlot* slot = SlotAt(seq);
            if (slot != nullptr && slot->Node != nullptr && (slot->Lists & kParked) != 0) {
                slot->Lists = static_cast<std::uint8_t>((slot->Lists & ~kParked) | kInRetry);
                live.push_back(seq);
            }
        }
        parked_.clear();
        std::sort(live.begin(), live.end());
        live.erase(std::unique(live.begin(), live.end()), live.end());
        std::deque<std::int64_t> merged;
        std::merge(retry_.begin(), retry_.end(), live.begin(), live.end(),
                   std::back_inserter(merged));
        retry_ = std::move(merged);
    }

    int CountNotLoaded() const {
        int n = 0;
        for (const TSlot& slot : slots_) {
            if (slot.Node != nullptr && (slot.Node->State & tNodeObj::Loaded) == 0) {
                ++n;
            }
        }
        return n;
    }

    void AppendEntries(std::vector<tNodeObj*>& out) const {
        for (const TSlot& slot : slots_) {
            if (slot.Node != nullptr) {
                out.push_back(slot.Node);
            }
        }
    }

private:
    enum : std::uint8_t { kInFresh = 1, kInRetry = 2, kParked = 4 };

    struct TSlot {
        tNodeObj* Node;      // none once removed
        std::uint8_t Lists;  // the searches that still hold the entry
    };

    TSlot* SlotAt(std::int64_t seq) {
        const std::int64_t i = seq - base_;
        if (i < 0 || i >= static_cast<std::int64_t>(slots_.size())) {
            return nullptr;
        }
        return &slots_[static_cast<std::size_t>(i)];
    }

    static void InsertSorted(std::deque<std::int64_t>& list, std::int64_t seq) {
        list.insert(std::lower_bound(list.begin(), list.end(), seq), seq);
    }

    void Revive(std::int64_t seq) {
        TSlot& slot = *SlotAt(seq);
        if ((slot.Lists & kInFresh) == 0 && IsFresh(slot.Node)) {
            slot.Lists |= kInFresh;
            InsertSorted(fresh_, seq);
        }
        if ((slot.Lists & kInRetry) == 0 && MayRetry(slot.Node)) {
            // A parked entry comes back too: its count may have been reset. Its stale place in
            // parked_ is skipped by Unpark.
            slot.Lists = static_cast<std::uint8_t>((slot.Lists & ~kParked) | kInRetry);
            InsertSorted(retry_, seq);
        }
    }

    // Drops removed entries and renumbers the rest.
    void Compact() {
        std::deque<TSlot> slots;
        fresh_.clear();
        retry_.clear();
        parked_.clear();
        for (const TSlot& slot : slots_) {
            if (slot.Node == nullptr) {
                continue;
            }
            const auto seq = static_cast<std::int64_t>(slots.size());
            slots.push_back(slot);
            where_[slot.Node] = seq;
            if ((slot.Lists & kInFresh) != 0) {
                fresh_.push_back(seq);
            }
            if ((slot.Lists & kInRetry) != 0) {
                retry_.push_back(seq);
            }
            if ((slot.Lists & kParked) != 0) {
                parked_.push_back(seq);
            }
        }
        slots_ = std::move(slots);
        base_ = 0;
    }

    std::deque<TSlot> slots_;
    std::int64_t base_ = 0;  // the sequence number of slots_.front()
    std::size_t live_ = 0;
    std::unordered_map<const tNodeObj*, std::int64_t> where_;  // node -> sequence number
    std::deque<std::int64_t> fresh_;    // ascending: entries that may be None or Aborted
    std::deque<std::int64_t> retry_;    // ascending: entries that may be or become Error
    std::vector<std::int64_t> parked_;  // Error entries over the retry limit
};

TQuereObj::TQuereObj() : parkLimit_(INT_MAX) {}

TQuereObj::~TQuereObj() {
    Clear();
}

std::string TQuereObj::BucketKey(int level) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4d", level);
    return buf;
}

void TQuereObj::Clear() {
    buckets_.clear();
    Pending = 0;
    parkLimit_ = INT_MAX;
}

bool TQuereObj::Insert(tNodeObj* node, bool atFront) {
    if (node == nullptr) {
        return false;
    }
    auto& bucket = buckets_[BucketKey(node->Level)];
    if (!bucket) {
        bucket = std::make_unique<TQueueBucket>();
    }
    if (bucket->Insert(node, atFront)) {
        ++Pending;
    }
    return true;
}

bool TQuereObj::Append(tNodeObj* node) {
    return Insert(node, false);
}

bool TQuereObj::PushFront(tNodeObj* node) {
    return Insert(node, true);
}

bool TQuereObj::Remove(tNodeObj* node) {
    if (node == nullptr) {
        return false;
    }
    bool removed = false;
    const auto own = buckets_.find(BucketKey(node->Level));
    if (own != buckets_.end()) {
        removed = own->second->Remove(node);
    } else {
        for (auto& entry : buckets_) {
            if (entry.second->Contains(node)) {
                removed = entry.second->Remove(node);
                break;
            }
        }
    }
    if (removed) {
        --Pending;
    }
    return removed;
}

tNodeObj* TQuereObj::Next(int retryLimit) {
    if (retryLimit > parkLimit_) {
        for (auto& entry : buckets_) {
            entry.second->Unpark();
        }
        parkLimit_ = INT_MAX;
    }
    for (auto& entry : buckets_) {
        if (tNodeObj* node = entry.second->FirstFresh()) {
            return node;
        }
    }
    tNodeObj* best = nullptr;
    for (auto& entry : buckets_) {
        entry.second->ScanRetries(retryLimit, best, parkLimit_);
    }
    return best;
}

int TQuereObj::BucketCount() const {
    return static_cast<int>(buckets_.size());
}

void TQuereObj::Recount() {
    int n = 0;
    for (const auto& entry : buckets_) {
        n += entry.second->CountNotLoaded();
    }
    Pending = n;
}

std::vector<tNodeObj*> TQuereObj::Entries() const {
    std::vector<tNodeObj*> out;
    for (const auto& entry : buckets_) {
        entry.second->AppendEntries(out);
    }
    return out;
}

}  // namespace core
