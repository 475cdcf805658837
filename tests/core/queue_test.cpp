#include "core/sitemap/queue.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sitemap/node.h"

namespace core {
namespace {

// Free-standing nodes: the queue only refers to them.
class QueueTest : public testing::Test {
protected:
    tNodeObj* Make(int level, std::uint8_t state = tNodeObj::None, int countRetry = 0) {
        nodes_.push_back(std::make_unique<tNodeObj>(2, true));
        tNodeObj* n = nodes_.back().get();
        n->Level = level;
        n->State = state;
        n->CountRetry = countRetry;
        return n;
    }

    TQuereObj queue_;
    std::vector<std::unique_ptr<tNodeObj>> nodes_;
};

TEST_F(QueueTest, NewNodesBeforeRetries) {
    tNodeObj* failed = Make(1, tNodeObj::Error, 2);
    tNodeObj* fresh = Make(3);
    queue_.Append(failed);
    queue_.Append(fresh);
    EXPECT_EQ(fresh, queue_.Next(5));
    EXPECT_EQ(fresh, queue_.Next(5));  // Next does not remove

    fresh->State = tNodeObj::Loading;
    EXPECT_EQ(failed, queue_.Next(3));
    EXPECT_EQ(nullptr, queue_.Next(2));  // count 2 is not below 2
    EXPECT_EQ(nullptr, queue_.Next(0));  // no retries, and the count is not 0
    failed->CountRetry = 0;
    queue_.Append(failed);              // a count changed from outside is announced again
    EXPECT_EQ(failed, queue_.Next(0));  // a count of 0 is always a candidate
    EXPECT_EQ(2, queue_.Pending);
}

TEST_F(QueueTest, RetryPicksFewestAttemptsFirstOnTie) {
    tNodeObj* a = Make(0, tNodeObj::Error, 2);
    tNodeObj* b = Make(0, tNodeObj::Error, 1);
    tNodeObj* c = Make(1, tNodeObj::Error, 1);
    tNodeObj* loaded = Make(0, tNodeObj::Loaded);
    for (tNodeObj* n : {loaded, a, b, c}) {
        queue_.Append(n);
    }
    EXPECT_EQ(b, queue_.Next(3));
    b->CountRetry = 2;
    EXPECT_EQ(c, queue_.Next(3));
    c->CountRetry = 2;
    EXPECT_EQ(a, queue_.Next(3));  // all at 2: the first in order
    EXPECT_EQ(4, queue_.Pending);  // skipped nodes stay queued
    // Aborted counts as new; Loaded|None (a redownloaded node) too.
    tNodeObj* aborted = Make(7, tNodeObj::Aborted);
    queue_.Append(aborted);
    EXPECT_EQ(aborted, queue_.Next(3));
    loaded->State = tNodeObj::Loaded | tNodeObj::None;
    queue_.Append(loaded);  // already queued: stays in place, Pending unchanged
    EXPECT_EQ(loaded, queue_.Next(3));
    EXPECT_EQ(5, queue_.Pending);
}

TEST_F(QueueTest, BucketsByLevelAndPushFront) {
    tNodeObj* l10 = Make(10);
    tNodeObj* l2a = Make(2);
    tNodeObj* l2b = Make(2);
    tNodeObj* l9 = Make(9);
    tNodeObj* front = Make(2);
    queue_.Append(l10);
    queue_.Append(l2a);
    queue_.Append(l2b);
    queue_.Append(l9);
    queue_.PushFront(front);
    EXPECT_EQ((std::vector<tNodeObj*>{front, l2a, l2b, l9, l10}), queue_.Entries());
    EXPECT_EQ(3, queue_.BucketCount());
    EXPECT_EQ("   2", TQuereObj::BucketKey(2));
    EXPECT_EQ(front, queue_.Next(0));
    front->State = tNodeObj::Loading;
    EXPECT_EQ(l2a, queue_.Next(0));
    l2a->State = tNodeObj::Loaded;
    l2b->State = tNodeObj::Error;
    EXPECT_EQ(l9, queue_.Next(0));
    // A node pushed to the front later is picked before what was passed over.
    tNodeObj* late = Make(2);
    queue_.PushFront(late);
    EXPECT_EQ(late, queue_.Next(0));
}

TEST_F(QueueTest, AppendOncePerBucket) {
    tNodeObj* n = Make(1);
    EXPECT_TRUE(queue_.Append(n));
    EXPECT_TRUE(queue_.Append(n));
    EXPECT_TRUE(queue_.PushFront(n));
    EXPECT_EQ(1, queue_.Pending);
    EXPECT_EQ(1U, queue_.Entries().size());
    n->Level = 2;
    EXPECT_TRUE(queue_.Append(n));
    EXPECT_EQ(2, queue_.Pending);
    EXPECT_EQ(2, queue_.BucketCount());
    EXPECT_FALSE(queue_.Append(nullptr));
}

TEST_F(QueueTest, RemoveFromOwnBucketOrFirstHolder) {
    tNodeObj* n = Make(1);
    tNodeObj* other = Make(3);
    queue_.Append(n);
    queue_.Append(other);
    n->Level = 2;  // no bucket "   2": taken from the first bucket that holds it
    EXPECT_TRUE(queue_.Remove(n));
    EXPECT_EQ(1, queue_.Pending);
    EXPECT_FALSE(queue_.Remove(n));

    queue_.Append(n);  // now in bucket 2
    n->Level = 3;      // bucket 3 exists but does not hold it: nothing is removed
    EXPECT_FALSE(queue_.Remove(n));
    EXPECT_EQ(2, queue_.Pending);
    EXPECT_EQ(3, queue_.BucketCount());  // emptied buckets stay
    queue_.Clear();
    EXPECT_EQ(0, queue_.Pending);
    EXPECT_EQ(0, queue_.BucketCount());
    EXPECT_EQ(nullptr, queue_.Next(3));
}

TEST_F(QueueTest, RecountCountsNotLoaded) {
    tNodeObj* a = Make(0);
    tNodeObj* b = Make(0, tNodeObj::Loaded);
    tNodeObj* c = Make(1, tNodeObj::Error);
    queue_.Append(a);
    queue_.Append(b);
    queue_.Append(c);
    queue_.Remove(a);
    queue_.Pending = 42;
    queue_.Recount();
    EXPECT_EQ(1, queue_.Pending);
}

TEST_F(QueueTest, ExhaustedRetriesReturnWithAHigherLimit) {
    tNodeObj* n = Make(0, tNodeObj::Error, 2);
    queue_.Append(n);
    EXPECT_EQ(nullptr, queue_.Next(0));
    EXPECT_EQ(nullptr, queue_.Next(2));
    EXPECT_EQ(n, queue_.Next(3));
    EXPECT_EQ(nullptr, queue_.Next(1));
    EXPECT_EQ(n, queue_.Next(5));

    // A count set back behind an exhausted entry is seen once the node is appended again.
    tNodeObj* ahead = Make(0, tNodeObj::Error, 1);
    queue_.PushFront(ahead);
    EXPECT_EQ(nullptr, queue_.Next(0));
    n->CountRetry = 0;
    queue_.Append(n);
    EXPECT_EQ(n, queue_.Next(0));
}

// The queue's picking rules as a plain scan over every entry: the reference Next must agree with.
class ModelQueue {
public:
    void Insert(tNodeObj* n, bool front) {
        auto& bucket = buckets_[TQuereObj::BucketKey(n->Level)];
        if (std::find(bucket.begin(), bucket.end(), n) != bucket.end()) {
            return;
        }
        bucket.insert(front ? bucket.begin() : bucket.end(), n);
    }
    void Remove(tNodeObj* n) {
        auto own = buckets_.find(TQuereObj::BucketKey(n->Level));
        if (own != buckets_.end()) {
            auto it = std::find(own->second.begin(), own->second.end(), n);
            if (it != own->second.end()) {
                own->second.erase(it);
            }
            return;
        }
        for (auto& [key, bucket] : buckets_) {
            auto it = std::find(bucket.begin(), bucket.end(), n);
            if (it != bucket.end()) {
                bucket.erase(it);
                return;
            }
        }
    }
    tNodeObj* Next(int limit) const {
        tNodeObj* candidate = nullptr;
        for (const auto& [key, bucket] : buckets_) {
            for (tNodeObj* n : bucket) {
                if ((n->State & (tNodeObj::None | tNodeObj::Aborted)) != 0) {
                    return n;
                }
                if ((n->State & tNodeObj::Error) != 0 &&
                    (n->CountRetry == 0 || (limit > 0 && n->CountRetry < limit)) &&
                    (candidate == nullptr || n->CountRetry < candidate->CountRetry)) {
                    candidate = n;
                }
            }
        }
        return candidate;
    }
    std::vector<tNodeObj*> Entries() const {
        std::vector<tNodeObj*> out;
        for (const auto& [key, bucket] : buckets_) {
            out.insert(out.end(), bucket.begin(), bucket.end());
        }
        return out;
    }

private:
    std::map<std::string, std::vector<tNodeObj*>> buckets_;
};

// Random crawls along the node lifecycle (None -> Loading -> Loaded or Error, retries, links
// queued at the front or the end, removals, changing retry limits, redownloads that append a
// node again) must pick exactly what the plain scan picks.
TEST_F(QueueTest, AgreesWithThePlainScanOverRandomCrawls) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        TQuereObj queue;
        ModelQueue model;
        std::mt19937 rng(seed);
        std::vector<tNodeObj*> known;
        auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        int limit = 2;
        for (int step = 0; step < 3000; ++step) {
            const std::size_t op = pick(12);
            if (op < 3 || known.empty()) {
                tNodeObj* n = Make(static_cast<int>(pick(4)));
                known.push_back(n);
                const bool front = op == 1;
                front ? queue.PushFront(n) : queue.Append(n);
                model.Insert(n, front);
            } else if (op < 6) {
                // The dispatcher takes the next node.
                tNodeObj* want = model.Next(limit);
                ASSERT_EQ(want, queue.Next(limit)) << "step " << step;
                if (want != nullptr) {
                    want->State = static_cast<std::uint8_t>((want->State & tNodeObj::Dir) |
                                                            tNodeObj::Loading);
                    ++want->CountRetry;
                }
            } else if (op < 8) {
                // A worker ends.
                tNodeObj* n = known[pick(known.size())];
                if ((n->State & tNodeObj::Loading) != 0) {
                    if (pick(3) == 0) {
                        n->State = tNodeObj::Error;
                    } else {
                        n->State = tNodeObj::Loaded;
                        queue.Remove(n);
                        model.Remove(n);
                    }
                }
            } else if (op == 8) {
                // A known link is found again and queued once more.
                tNodeObj* n = known[pick(known.size())];
                const bool front = pick(2) == 0;
                front ? queue.PushFront(n) : queue.Append(n);
                model.Insert(n, front);
            } else if (op == 9) {
                tNodeObj* n = known[pick(known.size())];
                queue.Remove(n);
                model.Remove(n);
            } else if (op == 10) {
                limit = static_cast<int>(pick(4));
            } else {
                // A node set back to None is appended again.
                tNodeObj* n = known[pick(known.size())];
                n->State = static_cast<std::uint8_t>(n->State | tNodeObj::None);
                n->State = static_cast<std::uint8_t>(n->State & ~tNodeObj::Error);
                n->CountRetry = 0;
                queue.Append(n);
                model.Insert(n, false);
            }
            ASSERT_EQ(model.Next(limit), queue.Next(limit)) << "step " << step;
        }
        EXPECT_EQ(model.Entries(), queue.Entries());
        // Drain the queue the way a crawl ends: most entries go, so the buckets compact.
        for (tNodeObj* n : known) {
            if ((n->State & tNodeObj::Loading) != 0) {
                n->State = tNodeObj::Error;
            }
        }
        limit = 2;
        for (int step = 0; step < 100000; ++step) {
            tNodeObj* want = model.Next(limit);
            ASSERT_EQ(want, queue.Next(limit)) << "drain step " << step;
            if (want == nullptr) {
                break;
            }
            ++want->CountRetry;
            if (pick(4) == 0) {
                want->State = tNodeObj::Error;
            } else {
                want->State = tNodeObj::Loaded;
                queue.Remove(want);
                model.Remove(want);
            }
        }
        EXPECT_EQ(model.Entries(), queue.Entries());
    }
}

}  // namespace
}  // namespace core
