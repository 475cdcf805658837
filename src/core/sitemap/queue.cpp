#include "core/sitemap/queue.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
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

// One bucket: its entries in queue order, plus what keeps Next from rescanning them. A crawl moves
// nodes None -> Loading -> Loaded or Error and back to None only through a Redownload (which
// empties the queue first) or a caller that appends the node again. So:
// - fresh_ holds, in order, the entries that may be None or Aborted; one seen in another state
//   leaves it for good, and the search for new nodes never passes over it again;
// - watch_ holds the entries that may still turn Error (new, None, Loading), in no order;
// - errors_ holds the Error entries by (attempts when last seen, position). Attempts only grow,
//   so the first entry still Error with the count it was filed under is the bucket's retry
//   choice; entries that moved on are refiled when they reach the front.
// Each entry is looked at a bounded number of times per change of its state.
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
        const TSlot slot{node, 0, kInFresh | kInWatch};
        if (atFront) {
            seq = --base_;
            slots_.push_front(slot);
            fresh_.push_front(seq);
        } else {
            seq = base_ + static_cast<std::int64_t>(slots_.size());
            slots_.push_back(slot);
            fresh_.push_back(seq);
        }
        watch_.push_back(seq);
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
        if ((slot.Lists & kInErrors) != 0) {
            errors_.erase({slot.Count, found->second});
        }
        slot = TSlot{nullptr, 0, 0};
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

    // Keeps in `best` the retry candidate with the fewest attempts, the earlier bucket on a tie.
    void ScanRetries(int retryLimit, tNodeObj*& best) {
        std::size_t kept = 0;
        for (const std::int64_t seq : watch_) {
            TSlot* slot = SlotAt(seq);
            if (slot == nullptr || slot->Node == nullptr) {
                continue;
            }
            if ((slot->Node->State & tNodeObj::Error) != 0) {
                File(*slot, seq);
                continue;
            }
            if (!MayRetry(slot->Node)) {
                slot->Lists &= static_cast<std::uint8_t>(~kInWatch);
                continue;
            }
            watch_[kept++] = seq;
        }
        watch_.resize(kept);
        while (!errors_.empty()) {
            const auto front = errors_.begin();
            const auto [count, seq] = *front;
            TSlot* filed = SlotAt(seq);
            if (filed == nullptr || filed->Node == nullptr) {
                errors_.erase(front);
                continue;
            }
            TSlot& slot = *filed;
            tNodeObj* node = slot.Node;
            if ((node->State & tNodeObj::Error) == 0) {
                // Taken for a retry (or done) since it was filed.
                errors_.erase(front);
                slot.Lists &= static_cast<std::uint8_t>(~kInErrors);
                if (MayRetry(node)) {
                    slot.Lists |= kInWatch;
                    watch_.push_back(seq);
                }
                continue;
            }
            if (node->CountRetry != count) {
                errors_.erase(front);
                File(slot, seq);
                continue;
            }
            // Counts only grow: the entries behind this one have as many attempts or more.
            if (IsRetryCandidate(node, retryLimit) &&
                (best == nullptr || node->CountRetry < best->CountRetry)) {
                best = node;
            }
            return;
        }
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
    enum : std::uint8_t { kInFresh = 1, kInWatch = 2, kInErrors = 4 };

    struct TSlot {
        tNodeObj* Node;      // none once removed
        std::int32_t Count;  // CountRetry when filed in errors_
        std::uint8_t Lists;  // the searches that hold the entry
    };

    TSlot* SlotAt(std::int64_t seq) {
        const std::int64_t i = seq - base_;
        if (i < 0 || i >= static_cast<std::int64_t>(slots_.size())) {
            return nullptr;
        }
        return &slots_[static_cast<std::size_t>(i)];
    }

    // Files an Error entry under its present count.
    void File(TSlot& slot, std::int64_t seq) {
        slot.Lists = static_cast<std::uint8_t>((slot.Lists & ~kInWatch) | kInErrors);
        slot.Count = slot.Node->CountRetry;
        errors_.emplace(slot.Count, seq);
    }

    void Revive(std::int64_t seq) {
        TSlot& slot = *SlotAt(seq);
        tNodeObj* node = slot.Node;
        if ((slot.Lists & kInFresh) == 0 && IsFresh(node)) {
            slot.Lists |= kInFresh;
            fresh_.insert(std::lower_bound(fresh_.begin(), fresh_.end(), seq), seq);
        }
        // A count set back from outside would leave the entry filed too late.
        if ((slot.Lists & kInErrors) != 0 &&
            ((node->State & tNodeObj::Error) == 0 || node->CountRetry < slot.Count)) {
            errors_.erase({slot.Count, seq});
            slot.Lists &= static_cast<std::uint8_t>(~kInErrors);
        }
        if ((slot.Lists & (kInWatch | kInErrors)) == 0 && MayRetry(node)) {
            slot.Lists |= kInWatch;
            watch_.push_back(seq);
        }
    }

    // Drops removed entries and renumbers the rest.
    void Compact() {
        std::deque<TSlot> slots;
        fresh_.clear();
        watch_.clear();
        errors_.clear();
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
            if ((slot.Lists & kInWatch) != 0) {
                watch_.push_back(seq);
            }
            if ((slot.Lists & kInErrors) != 0) {
                errors_.emplace(slot.Count, seq);
            }
        }
        slots_ = std::move(slots);
        base_ = 0;
    }

    std::deque<TSlot> slots_;
    std::int64_t base_ = 0;  // the sequence number of slots_.front()
    std::size_t live_ = 0;
    std::unordered_map<const tNodeObj*, std::int64_t> where_;  // node -> sequence number
    std::deque<std::int64_t> fresh_;                           // ascending
    std::vector<std::int64_t> watch_;
    std::set<std::pair<std::int32_t, std::int64_t>> errors_;
};

TQuereObj::TQuereObj() = default;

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

bool TQuereObj::RemoveEverywhere(const tNodeObj* node) {
    bool removed = false;
    for (auto& entry : buckets_) {
        if (entry.second->Contains(node) && entry.second->Remove(node)) {
            --Pending;
            removed = true;
        }
    }
    return removed;
}

tNodeObj* TQuereObj::Next(int retryLimit) {
    for (auto& entry : buckets_) {
        if (tNodeObj* node = entry.second->FirstFresh()) {
            return node;
        }
    }
    tNodeObj* best = nullptr;
    for (auto& entry : buckets_) {
        entry.second->ScanRetries(retryLimit, best);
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
