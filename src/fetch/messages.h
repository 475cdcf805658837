#pragma once

// The private message protocol between the fetch workers, the timers and the main window: the
// message numbers with what their parameters carry, and the sink through which a worker talks
// to the window. fetch knows no event loop: the crawl controller implements TWorkerSink on the UI
// thread's queue, tests call straight through. Whatever a handler does to the site map, it does
// on the UI thread under the rules of core/sitemap/sitemap.h.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fetch {

class thGetUrl;

constexpr int WM_USER = 1024;

// Message numbers. Numbers in the range that are not listed have no handler.
enum : int {
    WM_DISPATCH = WM_USER + 400,          // posted by the heartbeat; wParam -1, lParam 0
    WM_FINISH = WM_USER + 401,            // posted; wParam a kFinish reason, lParam 0
    WM_HOLD_DISPATCH = WM_USER + 404,     // sent at a run's start; stops the heartbeat
    WM_LOAD_SITE_MAP = WM_USER + 406,     // posted by LoadProject; wParam 1
    WM_OPEN_OPTIONS = WM_USER + 410,      // posted; wParam 1 project options, else defaults
    WM_SAVE_PROJECT = WM_USER + 411,      // wParam 0 save, 1 save as
    WM_REFRESH_COMMANDS = WM_USER + 412,  // wParam 0..3, no meaning
    WM_RETRANSLATE = WM_USER + 414,       // sent; wParam 0 or 1
    WM_LINKS_FOUND = WM_USER + 416,       // sent in a worker's hand-over; wParam 1 = import
    WM_WORKER_STATUS = WM_USER + 417,     // sent by a worker; wParam row, lParam kStatus index
    WM_WORKER_PROGRESS = WM_USER + 418,   // sent by a worker; wParam row, lParam the text
    WM_STARTUP = WM_USER + 419,           // posted once when the main window exists
    WM_RUN_ENDED = WM_USER + 420,         // the run's end in the view
    WM_CLOSE_PROJECT = WM_USER + 421,     // posted after a site-map load that a close awaited
    WM_STATUS = WM_USER + 422,            // posted; wParam a kStatusBar kind, lParam its value
};

// wParam of WM_FINISH: why the run ends.
enum : int {
    kFinishDone = 0,     // the heartbeat found nothing left to do
    kFinishStopped = 2,  // the Stop command
    kFinishImport = 4,   // a local-file import worker ended
    kFinishBatch = 5,    // the schedule timer ended a batch
};

// wParam of WM_STATUS.
enum : int {
    kStatusOptionsOpen = 1,    // lParam 1 when the options dialog opens, 0 when it stored
    kStatusCounters = 2,       // refresh queued, processed and kilobytes
    kStatusProgressRange = 3,  // lParam the maximum; 0 ends the display
    kStatusProgressPos = 4,    // lParam the position
};

// lParam of WM_WORKER_STATUS: positions in the window's translatable list ml2.
constexpr int kStatusExtraction = 0;  // "Extraction"
constexpr int kStatusAdding = 1;      // "Adding"
constexpr int kStatusOk = 2;          // "Ok"
constexpr int kStatusDownLoad = 3;    // "DownLoad"
constexpr int kStatusClientBase = 4;  // + the HTTP client state 0..7: "Ready" .. "Aborting"
constexpr int kStatusError = 38;      // "Error"

// The worker's row in the window's worker list; the worker only passes it back.
constexpr int kNoListItem = -1;

// One entry of a link list: a text with an integer.
struct TResultEntry {
    std::string Text;
    std::int32_t Value = 0;
};
// The list handed over with WM_LINKS_FOUND: entry 0 is the head (its text is the cookie text
// collected by the worker, its value the level of the page); every further entry is a link with
// the level it is to get.
using TResultList = std::vector<TResultEntry>;

// The window as a worker sees it. "Send" calls return only once the UI thread has handled the
// message, so anything passed by reference stays valid for the whole handler. Any thread may
// call; a blocking send from the UI thread itself must run the handler directly.
class TWorkerSink {
public:
    virtual ~TWorkerSink() = default;
    // WM_WORKER_STATUS: the row's "State" cell := ml2 item `status`.
    virtual void SendStatus(int listItem, int status) = 0;
    // WM_WORKER_PROGRESS: the row's "Size" cell := `text`.
    virtual void SendProgress(int listItem, const std::string& text) = 0;
    // Runs `call` on the UI thread and returns after it ran: the worker's synchronized step.
    virtual void Synchronize(const std::function<void()>& call) = 0;
    // WM_LINKS_FOUND, sent from inside Synchronize (so already on the UI thread): merge the
    // links into the site map and the queue. `links` is valid only during the call.
    virtual void SendLinksFound(int imported, const TResultList& links) = 0;
    // Posted as the very last thing the worker's thread does: the completion handler may join
    // the thread (at once) and free the worker.
    virtual void PostWorkerEnded(thGetUrl& worker) = 0;
};

// The status words and progress texts that workers queue for the UI thread, which shows them
// together at its next turn. Any thread may Push; the UI thread Takes. Push returns true when
// the queue was empty of a pending take: the caller must then have Take run on the UI thread
// once (post it). Every pushed update reaches exactly one Take, in the order of the pushes.
class TDisplayQueue {
public:
    struct TUpdate {
        int ListItem = kNoListItem;
        int Status = -1;  // an ml2 index, or -1 when this is a progress text
        std::string Text;
    };

    bool Push(TUpdate update);
    std::vector<TUpdate> Take();

private:
    std::mutex mu_;
    std::vector<TUpdate> updates_;  // guarded by mu_
    bool takePending_ = false;      // guarded by mu_
};

// A sink without an event loop, for tests, benchmarks and batch tools: every message runs its
// handler directly on the calling thread, one at a time, as if a single UI thread handled them.
// Set the handlers before the first worker starts; unset ones do nothing. OnWorkerEnded runs
// on the ending worker's own thread, so it must not join that thread.
class TDirectSink final : public TWorkerSink {
public:
    std::function<void(int listItem, int status)> OnStatus;
    std::function<void(int listItem, const std::string& text)> OnProgress;
    std::function<void(int imported, const TResultList& links)> OnLinksFound;
    std::function<void(thGetUrl& worker)> OnWorkerEnded;

    void SendStatus(int listItem, int status) override;
    void SendProgress(int listItem, const std::string& text) override;
    void Synchronize(const std::function<void()>& call) override;
    void SendLinksFound(int imported, const TResultList& links) override;
    void PostWorkerEnded(thGetUrl& worker) override;

private:
    std::recursive_mutex mu_;  // stands for the UI thread; re-entered by a send in Synchronize
};

}  // namespace fetch
