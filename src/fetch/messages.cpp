/*
 * Implements the display queue, which gathers worker updates so that only the first push after a
 * take asks for one, and the direct sink, which runs each handler on the calling thread under one
 * recursive lock.
 */
#include "fetch/messages.h"

namespace fetch {

bool TDisplayQueue::Push(TUpdate update) {
    std::scoped_lock lock(mu_);
    updates_.push_back(std::move(update));
    // A take is already asked for and will collect this update with the others.
    if (takePending_) {
        return false;
    }
    takePending_ = true;
    return true;
}

std::vector<TDisplayQueue::TUpdate> TDisplayQueue::Take() {
    std::vector<TUpdate> updates;
    std::scoped_lock lock(mu_);
    // Swapping and clearing takePending_ under one lock hands over every queued update at once and
    // makes the next push ask for a new take.
    updates.swap(updates_);
    takePending_ = false;
    return updates;
}

void TDirectSink::SendStatus(int listItem, int status) {
    std::scoped_lock lock(mu_);
    if (OnStatus) {
        OnStatus(listItem, status);
    }
}

void TDirectSink::SendProgress(int listItem, const std::string& text) {
    std::scoped_lock lock(mu_);
    if (OnProgress) {
        OnProgress(listItem, text);
    }
}

void TDirectSink::Synchronize(const std::function<void()>& call) {
    // The lock is held while `call` runs; being recursive, it lets a SendLinksFound made inside
    // `call` take it again.
    std::scoped_lock lock(mu_);
    call();
}

void TDirectSink::SendLinksFound(int imported, const TResultList& links) {
    std::scoped_lock lock(mu_);
    if (OnLinksFound) {
        OnLinksFound(imported, links);
    }
}

void TDirectSink::PostWorkerEnded(thGetUrl& worker) {
    std::scoped_lock lock(mu_);
    if (OnWorkerEnded) {
        OnWorkerEnded(worker);
    }
}

}  // namespace fetch
