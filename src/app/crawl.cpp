/*
 * Drives crawl runs on the UI thread. A command calls StartRun, which clears or keeps the map,
 * fills the queue through DownloadFill or ResumeFill, and starts the timers. The heartbeat then
 * posts WM_DISPATCH, and DispatchPass starts one worker thread per queued node, up to Connections.
 * Workers report through sink_: MergeLinks adds the links a page gave, and WorkerFinished records
 * the node's end and refills the slot. FinishStep first asks the workers to stop, then, once none
 * is left, sorts, saves and ends the run; the schedule timer drives the same path in batches.
 * Flags, queue and map are shared by all these steps, and ProcessPendingMessages lets them
 * interleave, hence the inDispatch_ and walking_ guards.
 */
#include "app/crawl.h"

#include <algorithm>
#include <cassert>
#include <set>
#include <thread>

#include <QCoreApplication>

#include "core/admission.h"
#include "core/schedule.h"
#include "core/text.h"
#include "fetch/worker.h"

namespace app {

namespace {

// The start-line cleaning of the start list: trimmed, leading bytes above 'z' dropped; fewer
// than two characters left yield nothing.
std::string CleanStartLine(std::string_view line) {
    // Drops bytes above 122 ('z') from the front after trimming. For " ~x ", the trim gives "~x",
    // '~' (126) is dropped, and the single "x" left yields nothing.
    std::string_view s = core::Trim(line);
    while (!s.empty() && static_cast<unsigned char>(s.front()) > 122) {
        s.remove_prefix(1);
    }
    return s.size() < 2 ? std::string() : std::string(s);
}

// The level of a folder node that exists only because a deeper URL passes through it.
constexpr int kPassThroughLevel = 99;

// Orders start URLs by CompareNames, so URLs that are equal under it are queued once. DownloadFill
// queues them in this order, not in the list's order.
struct TCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return core::CompareNames(a, b) < 0;
    }
};

// The URL cut before its last "/": the referer a page's parent gives.
std::string ParentUrl(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? std::string() : url.substr(0, slash);
}

}  // namespace

const std::vector<std::string>& DefaultMl() {
    static const std::vector<std::string> items = {"Close active project",
                                                   "Attention",
                                                   "Initialization Error",
                                                   "",
                                                   "Do you want to quit the program?",
                                                   "No Internet connection..",
                                                   "Error"};
    return items;
}

// Strings are picked by position, as Ml2[21] and Ml2[34] are. Here 21 is "Attention" and 34 is
// "Not found", so inserting an entry shifts every later one.
const std::vector<std::string>& DefaultMl2() {
    static const std::vector<std::string> items = {"Extraction",
                                                   "Adding",
                                                   "Ok",
                                                   "DownLoad",
                                                   "Ready",
                                                   "Not Connected",
                                                   "Connected",
                                                   "DnsLookup",
                                                   "DnsLookupDone",
                                                   "WaitingHeader",
                                                   "WaitingBody",
                                                   "Aborting",
                                                   "Stopping ...",
                                                   "Download completed",
                                                   "Resume",
                                                   "Stoped",
                                                   "Flushing into Tree",
                                                   "Text files",
                                                   "The file already exists",
                                                   "Rewrite",
                                                   "Yes-Rewrite/No-Append/Cancel-nothing",
                                                   "Attention",
                                                   "-Directory does not exist",
                                                   "Nothing to scan",
                                                   "",
                                                   "",
                                                   "Project files",
                                                   "All files",
                                                   "Stop downloading before new project load",
                                                   "Resume",
                                                   "Not enable open file",
                                                   "Stop",
                                                   "Not enable save to file",
                                                   "Not enable save Url list into file",
                                                   "Not found",
                                                   "Delete Project",
                                                   "Not enable save data into file",
                                                   "No internet connection..",
                                                   "Error",
                                                   "View File Error",
                                                   "",
                                                   "The process has been completed"};
    return items;
}

// A timed-out row shows "TimeOut" before anything else. A word within ml2 shows that entry. Any
// other word, negative or out of range, falls back to the row's own text.
std::string StatusRowStateText(const TStatusRow& row, const std::vector<std::string>& ml2) {
    if (row.StateWord == kTimeOutWord) {
        return "TimeOut";
    }
    if (row.StateWord >= 0 && static_cast<std::size_t>(row.StateWord) < ml2.size()) {
        return ml2[static_cast<std::size_t>(row.StateWord)];
    }
    return row.StateText;
}

// Only wires the timers; none is started here. Now is the clock the schedule reads, so it can be
// replaced.
TCrawlController::TCrawlController(TCrawlView& view, QObject* parent)
    : QObject(parent), view_(view), sink_(*this) {
    Now = [] { return core::LocalNow(); };
    gTimer_.setInterval(kHeartbeatMs);
    timerOut_.setInterval(kTimeOutTickMs);
    timerSch_.setInterval(kScheduleCheckMs);
    timerSch_.setSingleShot(false);
    connect(&gTimer_, &QTimer::timeout, this, [this] { Heartbeat(); });
    connect(&timerOut_, &QTimer::timeout, this, [this] { TimeOutTick(); });
    connect(&timerSch_, &QTimer::timeout, this, [this] { TimerSchTimer(); });
    connect(&autoSave_, &QTimer::timeout, this, [this] { AutoSave(); });
    journalTimer_.setInterval(kJournalSyncMs);
    // During a run the journal is also flushed and synced on its own period, not only at each
    // node's end.
    connect(&journalTimer_, &QTimer::timeout, this, [this] {
        if (SiteMap) {
            SiteMap->Journal.Flush();
            SiteMap->Journal.Sync();
        }
    });
}

TCrawlController::~TCrawlController() {
    // Set first, so that customEvent ignores every message and WorkerFinished returns right after
    // joining, without touching the map or the view.
    destroying_ = true;
    gTimer_.stop();
    timerOut_.stop();
    timerSch_.stop();
    autoSave_.stop();
    // A worker ends with a hand-over that waits for this thread, so live workers are told to
    // stop and what they hand over is served until the last one has ended; joining without
    // serving them would wait forever. Nothing else runs meanwhile: no event loop turns.
    for (auto& w : workers_) {
        w->SetState(fetch::thGetUrl::StopRequested);
    }
    while (!workers_.empty()) {
        // Sleeps 1 ms between rounds while any worker remains.
        sink_.Serve();
        if (!workers_.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void TCrawlController::customEvent(QEvent* event) {
    const int number = TMsgEvent::NumberOf(*event);
    // Events with number 0 are not handled here, and none is handled once destruction has begun.
    if (number == 0 || destroying_) {
        return;
    }
    const auto* msg = static_cast<TMsgEvent*>(event);
    HandleMessage(number, msg->WParam, msg->LParam);
}

void TCrawlController::HandleMessage(int number, std::intptr_t wParam, std::intptr_t lParam) {
    switch (number) {
        case fetch::WM_DISPATCH:
            // Cleared as the message arrives, so Heartbeat and PostDispatchIfFree can post the
            // next one; at most one WM_DISPATCH from them waits at a time.
            dispatchPosted_ = false;
            DispatchPass();
            break;
        case fetch::WM_FINISH:
            FinishStep(static_cast<int>(wParam));
            break;
        case fetch::WM_HOLD_DISPATCH:
            HoldDispatch();
            break;
        case fetch::WM_SAVE_PROJECT:
            if (wParam == 1) {
                SaveProjectAs();
            } else {
                SaveProject();
            }
            break;
        case fetch::WM_OPEN_OPTIONS:
            if (wParam == 1) {
                // With wParam 1, the schedule timer stops and the project is saved before the
                // options open. Afterwards the www setting and the toolbar are reread from
                // Project.
                timerSch_.stop();
                SaveProject();
                view_.OpenOptions(true);
                if (SiteMap) {
                    SiteMap->WwwEquivalent = Project.HasFlag(core::TParamProObj::WwwEquivalent);
                }
                view_.SyncToolbar(Project.Connections, TimeOutSeconds,
                                  Project.HasFlag(core::TParamProObj::FollowNewLinks));
            } else {
                view_.OpenOptions(false);
            }
            break;
        case fetch::WM_RETRANSLATE:
            view_.Retranslate(static_cast<int>(wParam));
            break;
        case fetch::WM_LOAD_SITE_MAP:
            if (!Busy()) {
                LoadSiteMap();
            }
            break;
        case fetch::WM_CLOSE_PROJECT:
            // Pending messages run first. The window closes only when CloseProject succeeds and a
            // close was asked for.
            ProcessPendingMessages();
            if (CloseProject() && Has(flags::ClosePending)) {
                view_.CloseWindow();
            }
            break;
        case fetch::WM_STARTUP:
            Startup();
            break;
        case fetch::WM_REFRESH_COMMANDS:
            view_.RefreshCommands();
            break;
        case fetch::WM_RUN_ENDED:
            EndOfRun();
            break;
        case fetch::WM_STATUS:
            if (wParam == fetch::kStatusOptionsOpen) {
                // The schedule timer runs only while the schedule is enabled and no options dialog
                // is open.
                OptionsOpen = lParam == 1;
                if (Project.Schedule.Enabled && !OptionsOpen) {
                    timerSch_.start();
                } else {
                    timerSch_.stop();
                }
                break;
            }
            // While a close is pending, counter and progress updates are dropped.
            if (Has(flags::ClosePending)) {
                break;
            }
            if (wParam == fetch::kStatusCounters) {
                view_.CountersChanged(SiteMap ? SiteMap->Queue.Pending : 0, Project.ProcessedCount,
                                      Project.BytesLoaded);
            } else if (wParam == fetch::kStatusProgressRange) {
                view_.ProgressRange(static_cast<int>(lParam));
            } else if (wParam == fetch::kStatusProgressPos) {
                view_.ProgressPosition(static_cast<int>(lParam));
            }
            break;
        default:
            break;  // numbers without a handler are ignored
    }
}

void TCrawlController::ProcessPendingMessages() {
    // Handlers of any message may run inside this call, including hand-overs and dispatch
    // requests. Callers that hold node pointers guard themselves with inDispatch_ or walking_.
    QCoreApplication::processEvents();
}

void TCrawlController::PostCounters() {
    PostToWindow(this, fetch::WM_STATUS, fetch::kStatusCounters, 0);
}

void TCrawlController::Inform(const std::string& text, const std::string& caption) {
    // A box runs a nested event loop: never inside a handler of the engine.
    QMetaObject::invokeMethod(
        this, [this, text, caption] { view_.ShowInfo(text, caption); }, Qt::QueuedConnection);
}

void TCrawlController::Warn(const std::string& text, const std::string& caption) {
    QMetaObject::invokeMethod(
        this, [this, text, caption] { view_.ShowError(text, caption); }, Qt::QueuedConnection);
}

// A partial map is never saved; the result then tells whether nothing is left unsaved. A modified
// partial map gives false, and no map gives true.
bool TCrawlController::SaveSiteMap() {
    if (!SiteMap || partial_) {
        return !SiteMap || !SiteMap->Modified;
    }
    std::string error;
    if (!SiteMap->SaveIfModified(&error)) {
        Warn(error, Ml2[21]);
        return false;
    }
    return true;
}

void TCrawlController::SetPartial(bool partial) {
    if (partial != partial_) {
        partial_ = partial;
        view_.SiteMapPartial(partial);
    }
}

bool TCrawlController::RunDraining() const {
    // Draining lasts while any worker object is still owned, even one whose thread has ended, or
    // while a stop is under way in a running run.
    return !workers_.empty() || (Has(flags::Running) && Has(flags::Stopping));
}

void TCrawlController::CountWorkers() {
    WorkerCount = static_cast<int>(workers_.size());
}

void TCrawlController::CheckStateFlags() const {
    // Debug checks only, run on every heartbeat; they compile away under NDEBUG.
    assert(WorkerCount == static_cast<int>(workers_.size()));
    // A run's timers start only inside a run; one-shot runs are runs that started.
    assert(!Has(flags::RunStarted) || Has(flags::Running) || Has(flags::Stopping));
    assert(!Has(flags::NoFollowDispatched) || Has(flags::NoFollow));
    assert(!Has(flags::NoFollow) || Has(flags::Running));
    assert(!Has(flags::CloseAfterLoad) || Has(flags::TreeLoading));
}

void TCrawlController::SetConnections(int value) {
    // 0 becomes 1 and 5000 becomes 999. During a run, extra slots are filled without waiting for
    // the heartbeat.
    Project.Connections = std::clamp(value, 1, 999);
    if (Has(flags::RunStarted)) {
        PostDispatchIfFree();  // a raised limit is filled at once
    }
}

void TCrawlController::SetTimeOut(int seconds) {
    // TimeOutTick compares each worker's tick count with this value.
    TimeOutSeconds = std::clamp(seconds, 1, 32767);
    Project.TimeoutSeconds = TimeOutSeconds;
}

void TCrawlController::SyncTreeCount() {
    if (SiteMap && treeHosts_ != SiteMap->HostCount()) {
        treeHosts_ = SiteMap->HostCount();
        view_.TreeHostCountChanged(treeHosts_);
    }
}

// ---- Commands

void TCrawlController::sbScanClick(int tag) {
    // RunState 6 marks a run started by hand: sbStopClick leaves it as it is, and AfterRun then
    // returns showCompleted unchanged.
    Project.Schedule.RunState = 6;
    StartRun(tag);
}

void TCrawlController::sbStopClick() {
    // While the tree loads, Stop only asks the load to abort; no run is touched.
    if (Has(flags::TreeLoading)) {
        if (SiteMap) {
            SiteMap->Abort = true;
        }
        return;
    }
    // The schedule goes back to checking. A scheduled run becomes RunState 4, which AfterRun turns
    // into 0, while a hand-started run keeps 6. The finish is posted, so it runs after this
    // handler.
    schTag_ = 1;
    timerSch_.setInterval(kScheduleCheckMs);
    if (Project.Schedule.RunState != 6) {
        Project.Schedule.RunState = 4;
    }
    PostToWindow(this, fetch::WM_FINISH, fetch::kFinishStopped, 0);
}

void TCrawlController::AbortRow(int rowId) {
    if (fetch::thGetUrl* worker = WorkerOfRow(rowId)) {
        // Adds StopRequested to the worker's bits, unlike FinishStep, which replaces them.
        worker->SetState(worker->State() | fetch::thGetUrl::StopRequested);
    }
}

// ---- Starting a run

bool TCrawlController::StartRun(int mode) {
    // The map's nodes belong to the workers of the last run until its finish step has run.
    if (!SiteMap || RunDraining() || Has(flags::TreeLoading) || walking_ > 0) {
        return false;
    }
    if (mode == kDownload && StartList.empty()) {
        // Checked before anything is cleared: the site map and the run state stay as they are.
        Inform(Ml2[23], "");
        return false;
    }
    timerSch_.stop();
    // HoldDispatch stops the heartbeat while the queue is rebuilt.
    SendToWindow(this, fetch::WM_HOLD_DISPATCH, 0, 0);
    // A Resume keeps AutoResumeCount, so automatic resumes go on counting; any other start resets
    // it.
    if (mode == kResume) {
        Set(flags::ResumeRun);
    } else {
        Clear(flags::ResumeRun);
        AutoResumeCount = 0;
    }
    Set(flags::Running);
    view_.RefreshCommands();
    ResumeStartUrl.clear();
    SiteMap->WwwEquivalent = Project.HasFlag(core::TParamProObj::WwwEquivalent);
    // Only a Download wipes the map; the view is told before ClearAll and after it.
    if (mode == kDownload) {
        view_.SiteMapAboutToBeReset();
        SiteMap->ClearAll();
        view_.SiteMapReset();
        SetPartial(false);
        FirstStartNode = nullptr;
        treeHosts_ = 0;
        view_.TreeCleared();
        SiteMap->First();
    }
    ClearRows();
    Clear(flags::Stopping | flags::Halted | flags::QueueExhausted);
    // The queue is cleared in every mode, and the fill rebuilds it.
    SiteMap->Queue.Clear();
    if (mode == kResume) {
        ResumeFill();
    } else {
        DownloadFill();
    }
    // The start of a Download reaches the journal before its first fetch.
    SiteMap->Journal.Flush();
    // When a finish step sets Halted while messages run during the fill, the fill is cut short,
    // and the timers and RunStarted are left alone.
    if (Has(flags::Halted)) {
        return true;
    }
    StartRunTimers();
    Set(flags::RunStarted);
    return true;
}

void TCrawlController::StartRunTimers() {
    CountWorkers();
    if (LinkJournal) {
        LinkJournal->BeginRun();
    }
    gTimer_.start();
    timerOut_.start();
    journalTimer_.start();
    if (Project.AutoSaveMinutes > 0) {
        // The period is AutoSaveMinutes times AutoSaveUnit; 0 minutes turns autosave off.
        autoSave_.start(Project.AutoSaveMinutes * AutoSaveUnit);
    }
}

void TCrawlController::DownloadFill() {
    Project.ProcessedCount = 0;
    Project.BytesLoaded = 0;
    FirstStartNode = nullptr;
    TStatusRow progress;
    // A temporary row shows the number of start lines, then each URL as its caption with the count
    // handled so far. It is removed when the fill ends.
    progress.StateText = std::to_string(StartList.size());
    const int tempRow = AddRow(std::move(progress));

    std::set<std::string, TCaseLess> urls;
    for (const std::string& line : StartList) {
        std::string cleaned = CleanStartLine(line);
        if (!cleaned.empty()) {
            urls.insert(std::move(cleaned));
        }
    }
    const bool stayDir = Project.HasFlag(core::TParamProObj::StayInDirectory);
    const bool stayHost = Project.HasFlag(core::TParamProObj::StayInDomainList) ||
                          Project.HasFlag(core::TParamProObj::StayInSubdomain);
    core::tNodeObj* first = nullptr;
    int handled = 0;
    try {
        for (const std::string& entry : urls) {
            if (Has(flags::Halted)) {
                break;
            }
            const std::string url(core::Trim(entry));
            if (url.empty()) {
                continue;
            }
            if (TStatusRow* row = FindRow(tempRow)) {
                row->Caption = url;
            }
            core::tNodeObj* node = SiteMap->AddUrl(0, url);
            // first is the first non-null node: a start URL that AddUrl rejects leaves it null for
            // the next one.
            if (first == nullptr) {
                first = node;
            }
            if (node != nullptr) {
                if (stayDir) {
                    node->MarkDir(0);
                }
                SiteMap->Queue.Append(node);
                if (stayHost && node->Host() != nullptr) {
                    node->Host()->MarkHost(0);
                }
                // The marks are stored fields: the journal takes the start URL's whole path.
                for (core::tNodeObj* n = node; n->Depth > 0; n = n->Parent) {
                    SiteMap->Journal.NoteFields(n);
                }
                SyncTreeCount();
                view_.SiteMapChanged();
            }
            if (TStatusRow* row = FindRow(tempRow)) {
                row->Size = std::to_string(++handled);
                view_.StatusRowChanged(tempRow);
            }
            // Stop and other messages run between entries; a finish step sets Halted and so ends
            // the loop at the next entry.
            ProcessPendingMessages();
        }
    } catch (const std::exception&) {
        // An entry that cannot be handled ends the fill; the run goes on with what is queued.
    }
    RemoveRow(tempRow);
    // The start node and the tree are set only for a fill that was not halted. The shared cursor
    // is reset in every case.
    if (!Has(flags::Halted)) {
        FirstStartNode = first;
        view_.RebuildTree(FirstStartNode);
    }
    SiteMap->First();
}

void TCrawlController::ResumeFill() {
    // The focused tree node is the resume point. Without one, and with hosts present, the first
    // host is.
    std::vector<int> startPath = view_.FocusedTreePath();
    if (startPath.empty() && SiteMap->HostCount() > 0) {
        startPath = {0};
    }
    // Messages run between nodes, and an autosave or a search would move a shared cursor.
    core::TSiteWalk walk(*SiteMap);
    walk.First();
    const bool stayDir = Project.HasFlag(core::TParamProObj::StayInDirectory);
    const bool stayHost = Project.HasFlag(core::TParamProObj::StayInDomainList) ||
                          Project.HasFlag(core::TParamProObj::StayInSubdomain);
    if (!walk.EndOfWalk) {
        // A first pass runs from the focused node. If it queued nothing, a second pass goes on
        // from where the walk stopped, with no tree node. A pass started from the walk's own
        // position is not repeated.
        for (int pass = 0; pass < 2; ++pass) {
            core::tNodeObj* node =
                startPath.empty() ? nullptr : SiteMap->NodeForTreeNode(startPath);
            if (node == nullptr) {
                node = walk.Current;
            }
            if (node == nullptr) {
                break;
            }
            ResumeStartUrl = node->Url();
            const bool fromTreeNode = !startPath.empty();
            walk.MoveTo(node);
            core::tNodeObj* end = nullptr;
            // Unless ResumeAll is set, only the node's subtree is walked: end is the first node
            // after it, and the walk is moved back to node before the loop.
            if (!Project.HasFlag(core::TParamProObj::ResumeAll)) {
                end = walk.PastSubtree();
            }
            walk.MoveTo(node);
            while (!walk.EndOfWalk && node != nullptr && node != end && !Has(flags::Halted)) {
                // LevelLimit 0 means no limit; with a limit of 3, levels 0 to 3 pass.
                const bool withinLimit =
                    Project.LevelLimit == 0 || node->Level <= Project.LevelLimit;
                // No worker runs while a run starts: a node still Loading lost its worker to a
                // crash (it was saved or journaled so), and the queue would never take it again.
                if ((node->State & core::tNodeObj::Loading) != 0) {
                    node->State = static_cast<std::uint8_t>(core::tNodeObj::None |
                                                            (node->State & core::tNodeObj::Dir));
                }
                if ((node->State & core::tNodeObj::Loaded) == 0 && withinLimit) {
                    // A folder met only on the way to deeper URLs was never a start folder:
                    // marking it would open its whole subtree (for a host, the whole host).
                    if (stayDir && node->Level != kPassThroughLevel) {
                        node->MarkDir(1);
                    }
                    if (stayHost && node->Host() != nullptr) {
                        node->Host()->MarkHost(1);
                    }
                    // Checks admission in resume mode (1) without the scope check. A node that
                    // fails keeps its marks but is not queued.
                    if (IsAdmissible(walk.CurrentUrl(), 1, false)) {
                        node->Wanted = true;
                        SiteMap->Queue.Append(node);
                    }
                }
                walk.Next();
                node = walk.Current;
                ProcessPendingMessages();
            }
            if (!SiteMap->Queue.Entries().empty() || !fromTreeNode) {
                break;
            }
            startPath.clear();  // the second pass starts where the first stopped
        }
    }
    // With nothing queued and retries configured, the count is raised to Retries, so Heartbeat
    // finishes the run instead of resuming it again.
    if (SiteMap->Queue.Entries().empty() && Project.Retries > 0 &&
        AutoResumeCount < Project.Retries) {
        AutoResumeCount = Project.Retries;
    }
}

// ---- The heartbeat and the dispatch pass

void TCrawlController::HoldDispatch() {
    if (gTimer_.isActive()) {
        gTimer_.stop();
    }
}

// Stops the timer on entry. With free slots and neither a halt nor a finished one-shot, one
// dispatch is posted; with workers still running, it waits again. Otherwise the run ends, unless
// the queue ran dry, retries are left and no stop or close is pending; in that case the run
// resumes itself.
void TCrawlController::Heartbeat() {
    gTimer_.stop();
    CheckStateFlags();
    const bool oneShotDone = Has(flags::NoFollow) && Has(flags::NoFollowDispatched);
    if (WorkerCount < Project.Connections && !Has(flags::Halted) && !oneShotDone) {
        if (!dispatchPosted_) {
            dispatchPosted_ = true;
            PostToWindow(this, fetch::WM_DISPATCH, -1, 0);
        }
    } else if (WorkerCount > 0) {
        gTimer_.start();
    } else if (Has(flags::Stopping) || Has(flags::ClosePending) || Project.Retries < 1 ||
               AutoResumeCount >= Project.Retries || !Has(flags::QueueExhausted)) {
        // A run that is being stopped ends here; it never resumes by itself, and a run that
        // neither finished nor resumed would stay Running for good.
        PostToWindow(this, fetch::WM_FINISH, fetch::kFinishDone, 0);
    } else {
        // With Retries 3, resumes 1, 2 and 3 run; after the third, AutoResumeCount is 3, and the
        // next exhausted queue finishes the run.
        ++AutoResumeCount;
        view_.ResumeCaption(Ml2[29] + std::to_string(AutoResumeCount));
        if (!StartRun(kResume)) {
            PostToWindow(this, fetch::WM_FINISH, fetch::kFinishDone, 0);
        }
    }
    PostCounters();
}

void TCrawlController::PostDispatchIfFree() {
    // A finished worker's slot is refilled at once instead of at the next heartbeat.
    if (!Has(flags::RunStarted) || Has(flags::Halted) || Has(flags::ClosePending) ||
        (Has(flags::NoFollow) && Has(flags::NoFollowDispatched)) ||
        WorkerCount >= Project.Connections || dispatchPosted_) {
        return;
    }
    dispatchPosted_ = true;
    PostToWindow(this, fetch::WM_DISPATCH, -1, 0);
}

// Starts workers for queued nodes until the connections are full, the queue gives nothing, or the
// run halts. The parameter copy dropped below is made again by StartWorker for the pass's first
// worker and shared by the rest of the pass.
void TCrawlController::DispatchPass() {
    if (!SiteMap) {
        return;
    }
    if (inDispatch_) {
        dispatchAgain_ = true;  // never nested: the running pass goes round once more
        return;
    }
    inDispatch_ = true;
    gTimer_.stop();
    // Workers read a copy of the parameters taken here, so edits during the run reach the next
    // workers while the running ones keep theirs.
    snapshot_.reset();
    {
        core::TSiteMapLock lock(*SiteMap);
        const int mode = Has(flags::ResumeRun) ? 1 : 0;
        do {
            dispatchAgain_ = false;
            for (;;) {
                core::tNodeObj* node = SiteMap->NextQueued(Project.Retries);
                // With nothing queued and no worker left, the run halts with QueueExhausted, which
                // Heartbeat reads to decide on an automatic resume.
                if (node == nullptr && WorkerCount == 0) {
                    Set(flags::Halted | flags::QueueExhausted);
                    break;
                }
                if (node != nullptr) {
                    // The tests below read CurrentWanted and CurrentUrl after RefreshCurrent.
                    SiteMap->Current = node;
                    SiteMap->RefreshCurrent();
                    // A node leaves the queue without a fetch in three cases: it is not wanted, it
                    // lies deeper than a non-zero LevelLimit, or it is below the start level and
                    // not admissible. A start-level node skips admission.
                    if (!SiteMap->CurrentWanted) {
                        SiteMap->Queue.Remove(node);
                    } else if (Project.LevelLimit > 0 && Project.LevelLimit < node->Level) {
                        SiteMap->Queue.Remove(node);
                    } else if (node->Level > 0 && !IsAdmissible(SiteMap->CurrentUrl, mode, true)) {
                        SiteMap->Queue.Remove(node);
                    } else {
                        node->State = static_cast<std::uint8_t>(
                            core::tNodeObj::Loading | (node->State & core::tNodeObj::Dir));
                        view_.NodeChanged(node);
                        const int row = AcquireStatusRow();
                        if (row != 0) {
                            StartWorker(node, row);
                        }
                    }
                }
                // A WM_DISPATCH that arrives here finds inDispatch_ set and only marks
                // dispatchAgain_, so the outer loop runs the pass once more.
                ProcessPendingMessages();
                if (Has(flags::Halted) || Has(flags::ClosePending) || node == nullptr ||
                    WorkerCount >= Project.Connections) {
                    break;
                }
            }
        } while (dispatchAgain_ && !Has(flags::Halted) && !Has(flags::ClosePending) &&
                 WorkerCount < Project.Connections);
    }
    if (Has(flags::NoFollow)) {
        // After the first pass of a one-shot run, no further dispatch is posted.
        Set(flags::NoFollowDispatched);
    }
    inDispatch_ = false;
    // A finish step that ran to its end inside the pass ended the run: a heartbeat now would
    // post a second finish.
    if (Has(flags::Running)) {
        gTimer_.start();
    }
}

// Returns 0 when the connections are full. While there are no more rows than connections, a free
// row is reused, blanked but keeping its Id. With more rows, every free row but the first is
// removed and none is taken. For example, with Connections lowered to 2 and rows [free, busy,
// free, free], the last two go, two rows remain, none can be added, and 0 is returned.
int TCrawlController::AcquireStatusRow() {
    if (WorkerCount >= Project.Connections) {
        return 0;
    }
    int taken = 0;
    auto freeRow =
        std::find_if(Rows.begin(), Rows.end(), [](const TStatusRow& r) { return !r.Busy; });
    if (freeRow != Rows.end()) {
        if (static_cast<int>(Rows.size()) > Project.Connections) {
            for (std::size_t i = Rows.size(); i-- > 1;) {
                if (!Rows[i].Busy) {
                    RemoveRow(Rows[i].Id);
                }
            }
        } else {
            taken = freeRow->Id;
            *freeRow = TStatusRow();
            freeRow->Id = taken;
            view_.StatusRowChanged(taken);
        }
    }
    if (taken == 0 && static_cast<int>(Rows.size()) < Project.Connections) {
        taken = AddRow({});
    }
    return taken;
}

// Each start counts as an attempt in CountRetry. With AutoReference the referer is the URL cut at
// its last slash. Proxy and site login values are copied only when their flag is set. Only the
// run's first worker, started before anything was processed, selects its node when done.
void TCrawlController::StartWorker(core::tNodeObj* node, int rowId) {
    fetch::TrcHttp rec;
    ++node->CountRetry;
    rec.Node = node;
    rec.TimeoutTicks = 0;
    rec.LevelLimit = Project.LevelLimit;
    rec.Level = node->Level;
    rec.Url = SiteMap->CurrentUrl;
    rec.Agent = Project.Agent;
    rec.Sender = Project.Sender;
    rec.Reference =
        Project.HasFlag(core::TParamProObj::AutoReference) ? ParentUrl(rec.Url) : Project.Reference;
    rec.UseProxy = Project.HasFlag(core::TParamProObj::UseProxy);
    if (rec.UseProxy) {
        rec.ProxyHost = Project.ProxyHost;
        rec.ProxyUser = Project.ProxyUser;
        rec.ProxyPassword = Project.ProxyPassword;
        rec.ProxyPort = Project.ProxyPort;
    }
    rec.UseSiteLogin = Project.HasFlag(core::TParamProObj::UseSiteLogin);
    if (rec.UseSiteLogin) {
        rec.SiteUser = Project.SiteUser;
        rec.SitePassword = Project.SitePassword;
    }
    rec.ListItem = rowId;
    rec.Online = 1;
    rec.Window = &sink_;
    if (!snapshot_) {
        snapshot_ = std::make_shared<const core::TParamProObj>(Project);
    }
    auto worker = std::make_unique<fetch::thGetUrl>(snapshot_, rec);
    worker->SiteMap = SiteMap.get();
    // One pool is kept across passes and runs; its capacity follows Connections at each worker
    // start.
    if (!pool_) {
        pool_ = std::make_shared<fetch::TConnectionPool>();
    }
    pool_->SetCapacity(Project.Connections);
    worker->Pool = pool_;
    worker->Journal = LinkJournal.get();
    worker->SelectNodeWhenDone = Project.ProcessedCount == 0 && WorkerCount == 0;
    if (TStatusRow* row = FindRow(rowId)) {
        *row = TStatusRow();
        row->Id = rowId;
        row->Busy = true;
        row->Caption = rec.Url;
        rowWorkers_[rowId] = worker.get();
        view_.StatusRowChanged(rowId);
    }
    worker->Start();
    workers_.push_back(std::move(worker));
    CountWorkers();
}

// ---- Results

bool TCrawlController::IsAdmissible(const std::string& url, int mode, bool checkScope) const {
    return SiteMap && core::IsAdmissible(Project, *SiteMap, url, mode, checkScope);
}

// list[0] is only the head: its Value is the level whose links go to the front of the queue. A
// later entry is skipped when it is deeper than a non-zero LevelLimit, not admissible (unless
// skipAdmission), empty, or holds "feed:". An entry is queued only when FollowNewLinks is on and
// the run is not one-shot.
void TCrawlController::MergeLinks(const fetch::TResultList& list, bool skipAdmission) {
    if (!SiteMap || list.empty()) {
        return;
    }
    core::TSiteMapLock lock(*SiteMap);
    const int headLevel = list.front().Value;
    const int mode = Has(flags::ResumeRun) ? 1 : 0;
    const bool follow =
        Project.HasFlag(core::TParamProObj::FollowNewLinks) && !Has(flags::NoFollow);
    try {
        for (std::size_t i = 1; i < list.size(); ++i) {
            const std::string& link = list[i].Text;
            const int level = list[i].Value;
            if (Project.LevelLimit != 0 && Project.LevelLimit < level) {
                continue;
            }
            if (!skipAdmission && !IsAdmissible(link, mode, true)) {
                continue;
            }
            if (link.empty() || link.find("feed:") != std::string::npos) {
                continue;
            }
            core::tNodeObj* node = SiteMap->AddUrl(level, link);
            if (node == nullptr) {
                continue;
            }
            // A node at depth 0 or 1 may be a new host, which changes the tree's host count.
            if (node->Depth <= 1) {
                SyncTreeCount();
            }
            if (follow) {
                if (level == headLevel) {
                    SiteMap->Queue.PushFront(node);
                } else {
                    SiteMap->Queue.Append(node);
                }
            }
        }
    } catch (const std::exception&) {
        // A link that cannot be merged ends the merge; the page's other results stand.
    }
    view_.SiteMapChanged();
}

void TCrawlController::WorkerStatus(int rowId, int index) {
    TStatusRow* row = FindRow(rowId);
    // An index outside Ml2 is ignored, so StateWord stays an Ml2 entry or one of the special
    // words.
    if (row == nullptr || index < 0 || index >= static_cast<int>(Ml2.size())) {
        return;
    }
    row->StateWord = index;
    view_.StatusRowChanged(rowId);
}

void TCrawlController::WorkerProgress(int rowId, const std::string& text) {
    if (TStatusRow* row = FindRow(rowId)) {
        row->Size = text;
        view_.StatusRowChanged(rowId);
    }
}

TStatusRow* TCrawlController::FindRow(int rowId) {
    for (TStatusRow& row : Rows) {
        if (row.Id == rowId) {
            return &row;
        }
    }
    return nullptr;
}

const TStatusRow* TCrawlController::FindStatusRow(int rowId) const {
    return const_cast<TCrawlController*>(this)->FindRow(rowId);
}

fetch::thGetUrl* TCrawlController::WorkerOfRow(int rowId) const {
    const auto it = rowWorkers_.find(rowId);
    return it == rowWorkers_.end() ? nullptr : it->second;
}

int TCrawlController::AddRow(TStatusRow row) {
    row.Id = nextRowId_++;
    Rows.push_back(std::move(row));
    view_.StatusRowAdded(Rows.back().Id);
    return Rows.back().Id;
}

void TCrawlController::RemoveRow(int rowId) {
    rowWorkers_.erase(rowId);
    const auto it = std::find_if(Rows.begin(), Rows.end(),
                                 [rowId](const TStatusRow& r) { return r.Id == rowId; });
    if (it != Rows.end()) {
        Rows.erase(it);
        view_.StatusRowRemoved(rowId);
    }
}

void TCrawlController::ClearRows() {
    while (!Rows.empty()) {
        RemoveRow(Rows.back().Id);
    }
}

// Takes ownership of the finished worker and joins it. A worker not in workers_ is ignored, so a
// second report changes nothing.
void TCrawlController::WorkerFinished(fetch::thGetUrl* worker) {
    auto it = std::find_if(workers_.begin(), workers_.end(),
                           [worker](const auto& w) { return w.get() == worker; });
    if (it == workers_.end()) {
        return;
    }
    std::unique_ptr<fetch::thGetUrl> owned = std::move(*it);
    workers_.erase(it);
    CountWorkers();
    owned->Join();  // the body has returned: its end was posted last
    if (destroying_) {
        return;
    }
    core::tNodeObj* node = owned->Settings.Node;
    if (owned->Settings.ListItem != fetch::kNoListItem) {
        RemoveRow(owned->Settings.ListItem);
    }
    if (node != nullptr && SiteMap) {
        core::TSiteMapLock lock(*SiteMap);
        // The node counts as stored when its Loaded bit is set. Start URLs fetched online are
        // recorded in StartOutcomes with their status and failure text.
        const bool stored = (node->State & core::tNodeObj::Loaded) != 0;
        StoredInRun += stored ? 1 : 0;
        if (owned->Settings.Level == 0 && owned->Settings.Online != 0) {
            StartOutcomes.push_back(
                {owned->Settings.Url, stored, owned->HttpStatus, owned->FailText});
        }
        if (stored) {
            core::tNodeObj* target = nullptr;
            // For a folder page, a child added under the node's File name is marked loaded; when
            // Add gives no node, the node itself is marked.
            if (owned->Settings.IsFolderPage) {
                target = node->Add(node->File, false);
            }
            if (target == nullptr) {
                target = node;
            }
            // Set to exactly Loaded: Loading and every other bit go.
            target->State = core::tNodeObj::Loaded;
            SiteMap->Journal.NoteFields(target);
            if (owned->SelectNodeWhenDone) {
                view_.SelectNode(target);
            }
            SiteMap->Queue.Remove(node);
            Project.BytesLoaded += static_cast<std::int32_t>(node->Size);
            SiteMap->Modified = true;
        }
        view_.NodeChanged(node);  // the hand-over wrote its fields
        view_.SiteMapChanged();   // and may have added its index page's node
        // Loaded or failed, the node's end goes to the journal with the links its page gave.
        SiteMap->Journal.NoteFields(node);
        SiteMap->Journal.Flush();
    }
    ++Project.ProcessedCount;
    if (owned->Settings.Online == 0) {
        // An import fetches nothing. A Stop already under way finishes through the heartbeat:
        // a second finish would save and end the run twice.
        if (!Has(flags::Stopping)) {
            PostToWindow(this, fetch::WM_FINISH, fetch::kFinishImport, 0);
        }
        return;
    }
    // An online fetch frees its slot for the next queued node at once.
    PostDispatchIfFree();
}

// Runs on every tick. Each fetching worker not yet timed out gains one tick and shows the count.
// At TimeOutSeconds ticks it is asked to stop and marked TimedOut; with 30 set, that is the 30th
// tick. Rows of idle workers are blanked once and then skipped.
void TCrawlController::TimeOutTick() {
    for (TStatusRow& row : Rows) {
        fetch::thGetUrl* worker = WorkerOfRow(row.Id);
        if (worker == nullptr) {
            continue;
        }
        const auto state = worker->State();
        if ((state & fetch::thGetUrl::Fetching) != 0 && (state & fetch::thGetUrl::TimedOut) == 0) {
            const int ticks = ++worker->Settings.TimeoutTicks;
            row.Time = std::to_string(ticks);
            if (ticks >= TimeOutSeconds) {
                worker->SetState(static_cast<std::uint16_t>(state | fetch::thGetUrl::StopRequested |
                                                            fetch::thGetUrl::TimedOut));
                row.StateWord = kTimeOutWord;
            }
        } else if (row.StateWord == kNoStatusWord && row.Size.empty() && row.Time.empty()) {
            continue;  // already blank: nothing to redraw
        } else {
            row.StateWord = kNoStatusWord;
            row.StateText.clear();
            row.Size.clear();
            row.Time.clear();
        }
        view_.StatusRowChanged(row.Id);
    }
}

// ---- Ending a run

void TCrawlController::FinishStep(int reason) {
    // Runs in two stages. The first call sets Halted and Stopping and asks every row's worker to
    // stop; once the last worker has ended, the heartbeat posts the finish again. A call with no
    // worker left does the end work: it saves, sorts and rebuilds the tree, ends the run, and
    // hands the schedule to AfterRun.
    const bool wasNoFollow = Has(flags::NoFollow);
    AutoResumeCount = 0;
    Set(flags::Halted);
    timerOut_.stop();
    if (SiteMap) {
        SiteMap->Queue.Recount();
    }
    PostCounters();
    gTimer_.stop();

    bool allGone = true;
    // A later call finds Stopping set and asks no worker again.
    if (!Has(flags::Stopping)) {
        Set(flags::Stopping);
        if (Has(flags::RunStarted)) {
            for (const auto& [rowId, worker] : rowWorkers_) {
                worker->SetState(fetch::thGetUrl::StopRequested);
                allGone = false;
            }
        }
    }
    if (!allGone || WorkerCount > 0) {
        // The heartbeat waits for the last worker and posts the finish again.
        gTimer_.start();
    } else {
        autoSave_.stop();
        journalTimer_.stop();
        if (pool_) {
            pool_->CloseIdle();
        }
        const auto& sch = Project.Schedule;
        // The completion box shows only for a run that started, was not one-shot, and ended
        // normally, without an enabled schedule or by hand (RunState 6).
        bool showCompleted = Has(flags::RunStarted) && !wasNoFollow &&
                             reason == fetch::kFinishDone && (!sch.Enabled || sch.RunState == 6);
        view_.ResumeCaption(Ml2[14]);
        EndOfRunLinks();
        SaveProject();
        if (SiteMap) {
            if (Has(flags::RunStarted)) {
                if (!Has(flags::ClosePending)) {
                    view_.SiteMapAboutToBeReset();
                    // Sorting moves nodes, so the view is reset around it and the tree is rebuilt
                    // from the start node; the sorted map is marked modified so that it is saved.
                    SiteMap->Root.SortTree();
                    view_.SiteMapReset();
                    view_.TreeCleared();
                    treeHosts_ = 0;
                    SyncTreeCount();
                    view_.RebuildTree(FirstStartNode);
                    SiteMap->Modified = true;
                }
            }
            SaveSiteMap();
        }
        // EndOfRun runs through this message before AfterRun. With a close pending it is skipped,
        // and the run flags are cleared below instead.
        if (!Has(flags::ClosePending)) {
            SendToWindow(this, fetch::WM_RUN_ENDED, 0, 0);
        }
        showCompleted = AfterRun(wasNoFollow, showCompleted);
        if (Has(flags::ClosePending)) {
            Clear(flags::Halted | flags::Running | flags::RunStarted | flags::ResumeRun |
                  flags::ClosePending);
            Clear(flags::NoFollow | flags::NoFollowDispatched);
            // The close query runs again now that the run has stopped.
            QMetaObject::invokeMethod(
                this, [this] { view_.CloseWindow(); }, Qt::QueuedConnection);
        } else if (showCompleted) {
            Inform("The process has been completed", "Attention");
        }
    }
    // Both one-shot flags are cleared by every call, the first stage included.
    Clear(flags::NoFollow | flags::NoFollowDispatched);
}

void TCrawlController::EndOfRun() {
    // The run's start URL gets the focus back: where a Resume or a redownload started, else the
    // first start URL.
    std::string url = Has(flags::ResumeRun) ? ResumeStartUrl : std::string();
    // With ResumeRun, the resume or redownload URL is used; otherwise the first start line that is
    // not blank after trimming.
    for (auto line = StartList.begin(); url.empty() && line != StartList.end(); ++line) {
        url = std::string(core::Trim(*line));
    }
    Clear(flags::ResumeRun | flags::RunStarted | flags::Running);
    view_.RefreshCommands();
    view_.RunEnded();
    if (!url.empty()) {
        LocateUrl(url);
    }
}

void TCrawlController::AutoSave() {
    // A crash during a long crawl must not lose the whole site map.
    if (!Has(flags::Running) || !SiteMap) {
        autoSave_.stop();
        return;
    }
    // Saves only a modified map; the timer stops itself once no run is under way.
    if (SiteMap->Modified) {
        SaveProject();
        SaveSiteMap();
    }
}

// ---- Scheduled and batched runs

void TCrawlController::EnableScheduleTimer() {
    // Puts the schedule back to checking for its due time; the timer runs only while the schedule
    // is enabled.
    schTag_ = 1;
    timerSch_.setInterval(kScheduleCheckMs);
    if (Project.Schedule.Enabled) {
        timerSch_.start();
    } else {
        timerSch_.stop();
    }
}

// schTag_ holds the step. Step 0 or 1 waits for the due time and starts a run (RunState 2, tag 2).
// Step 2 ends a batch when its time is up (RunState 5, tag 3, pause timer). Step 3 resumes after
// the pause once the batch's workers are gone. The timer is stopped on entry and restarted by each
// step that needs it.
void TCrawlController::TimerSchTimer() {
    timerSch_.stop();
    timerSch_.setInterval(kScheduleCheckMs);
    auto& sch = Project.Schedule;
    const auto batchTimer = [&] {
        // BatchMinutes 15 sets a 900000 ms timer; without batches, no batch timer is started.
        if (sch.Batches && sch.BatchMinutes > 0) {
            timerSch_.start(sch.BatchMinutes * 60000);
        }
    };
    switch (schTag_) {
        case 0:
        case 1: {
            const bool scanEnabled = SiteMap != nullptr && !Busy();
            // While the schedule is enabled, the timer keeps checking until RunState is 0, a scan
            // is possible, and the time is due.
            if (sch.RunState != 0 || !scanEnabled || !sch.IsDue(Now())) {
                if (sch.Enabled) {
                    timerSch_.start();
                }
                return;
            }
            // A map with any host resumes; an empty one starts a fresh download.
            if (!StartRun(treeHosts_ > 0 || SiteMap->HostCount() > 0 ? kResume : kDownload)) {
                return;
            }
            sch.RunState = 2;
            schTag_ = 2;
            batchTimer();
            return;
        }
        case 2:
            // If a stop or finish has changed RunState since the batch started, the batch timer
            // does nothing.
            if (sch.RunState != 2) {
                return;
            }
            sch.RunState = 5;
            PostToWindow(this, fetch::WM_FINISH, fetch::kFinishBatch, 0);
            schTag_ = 3;
            timerSch_.start(sch.PauseMinutes * 60000);
            return;
        case 3:
            if (RunDraining()) {
                // The batch's workers are still stopping: the pause ends once they are gone.
                timerSch_.start(kTimeOutTickMs);
                return;
            }
            sch.RunState = 2;
            schTag_ = 2;
            StartRun(kResume);
            batchTimer();
            return;
        default:
            return;
    }
}

// Decides what the schedule does after a run and returns whether the completion box shows. A
// stopped scheduled run (4) goes back to waiting. A batch end (5) becomes a pause (3), with its
// timer when batches are on. A hand-started run (6) changes nothing. Otherwise, a queue with work
// left waits for the next due time, and an empty one marks the schedule completed.
bool TCrawlController::AfterRun(bool wasNoFollow, bool showCompleted) {
    auto& sch = Project.Schedule;
    switch (sch.RunState) {
        case 6:
            return showCompleted;
        case 4:
            sch.RunState = 0;
            timerSch_.stop();
            timerSch_.setInterval(kScheduleCheckMs);
            schTag_ = 1;
            return showCompleted;
        case 5:
            sch.RunState = 3;
            schTag_ = 3;
            if (sch.Batches) {
                timerSch_.start(sch.PauseMinutes * 60000);
            } else {
                timerSch_.stop();
            }
            return showCompleted;
        default:
            break;
    }
    if (SiteMap && SiteMap->NextQueued(Project.Retries) != nullptr) {
        sch.RunState = 0;
        schTag_ = 1;
        timerSch_.setInterval(kScheduleCheckMs);
        if (sch.Enabled) {
            timerSch_.start();
        } else {
            timerSch_.stop();
        }
        return showCompleted;
    }
    sch.Completed(Now());
    timerSch_.stop();
    schTag_ = 1;
    timerSch_.setInterval(kScheduleCheckMs);
    if (sch.Enabled) {
        timerSch_.start();
    }
    // This path answers !wasNoFollow, whatever showCompleted was.
    return !wasNoFollow;
}

}  // namespace app
