#pragma once

// The crawl controller: the engine half of the main window. It owns the open project (its
// parameters, start list and site map), starts and stops runs, hands queued nodes to fetch
// workers up to the connection limit, merges the links they find, counts time-outs and
// retries, runs automatic Resume passes, scheduled and batched runs, and the finish step that
// saves everything. It lives on the UI thread and keeps no widget: whatever a view shows is
// told to a TCrawlView.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/messages.h"
#include "core/params.h"
#include "core/sitemap/sitemap.h"
#include "fetch/messages.h"

namespace fetch {
class thGetUrl;
class TConnectionPool;
}  // namespace fetch

namespace app {

// The window's state flags. Other parts read them; the controller owns them.
namespace flags {
enum : std::uint16_t {
    ResumeRun = 0x0001,           // the run keeps the site map and uses scope-mark set 1
    RunStarted = 0x0002,          // the run's timers have been started
    Stopping = 0x0004,            // the finish step has begun (or a project is being loaded)
    Halted = 0x0008,              // no further dispatch; fill loops stop
    QueueExhausted = 0x0010,      // a dispatch pass found nothing while no worker ran
    TreeLoading = 0x0020,         // the site map file is being read into the view
    SiteMapReady = 0x0080,        // a site map has been loaded into the view
    Running = 0x0100,             // a crawl, an import or a redownload is in progress
    CloseAfterLoad = 0x0200,      // a project close waits for the end of the site-map load
    ClosePending = 0x0400,        // the window closes when the run has stopped
    NoFollow = 0x0800,            // single-node run: links are not queued, one dispatch pass
    NoFollowDispatched = 0x1000,  // that one pass has been made
};
}  // namespace flags

constexpr int kHeartbeatMs = 10;
constexpr int kTimeOutTickMs = 1000;
constexpr int kScheduleCheckMs = 10000;
// What a run changed reaches the site map's journal at every fetch's end, and the device at
// least this often.
constexpr int kJournalSyncMs = 1000;

// The window's message list ml2 in English; positions are part of the language files.
const std::vector<std::string>& DefaultMl2();

// What the "State" cell shows besides a word of ml2.
constexpr int kNoStatusWord = -1;  // the row's StateText (empty for a worker's row)
constexpr int kTimeOutWord = -2;   // "TimeOut": the time-out stopped the worker

// One row of the list of active downloads as a view shows it: a live worker's URL and its three
// cells. The status word is kept as its position in ml2, so a language switch redraws it.
struct TStatusRow {
    int Id = 0;                     // the worker's ListItem; stable while the row lives
    bool Busy = false;              // a worker fetches for this row
    std::string Caption;            // the URL
    int StateWord = kNoStatusWord;  // "State": a position in ml2, or one of the two above
    std::string StateText;          // "State" when StateWord is kNoStatusWord
    std::string Size;               // "Size": the worker's last progress text
    std::string Time;               // "Time": seconds counted while fetching
};

// The "State" cell of a row in the language of `ml2`.
std::string StatusRowStateText(const TStatusRow& row, const std::vector<std::string>& ml2);

// What the controller tells the window. Every call comes on the UI thread; the defaults do
// nothing, so a headless runner overrides only what it shows.
class TCrawlView {
public:
    virtual ~TCrawlView() = default;
    // Recompute which commands are enabled from the state flags.
    virtual void RefreshCommands() {}
    // The status bar counters: queued, processed, bytes loaded.
    virtual void CountersChanged(int /*queued*/, int /*processed*/, std::int64_t /*bytes*/) {}
    // The progress bar while a site map loads: range (0 ends it) and position.
    virtual void ProgressRange(int /*maximum*/) {}
    virtual void ProgressPosition(int /*position*/) {}
    // The tree: emptied, its top-level count brought in line, rebuilt around a node, a node
    // shown and selected.
    virtual void TreeCleared() {}
    virtual void TreeHostCountChanged(int /*hosts*/) {}
    virtual void RebuildTree(core::tNodeObj* /*focus*/) {}
    virtual void SelectNode(core::tNodeObj* /*node*/) {}
    // The focused tree node as child positions from the top; empty when none is focused.
    virtual std::vector<int> FocusedTreePath() { return {}; }
    // The caption of the Resume command ("Resume", "Resume1", ...).
    virtual void ResumeCaption(const std::string& /*caption*/) {}
    // A message box: information, or an error; task-modal in the window.
    virtual void ShowInfo(const std::string& /*text*/, const std::string& /*caption*/) {}
    virtual void ShowError(const std::string& /*text*/, const std::string& /*caption*/) {}
    // The run's end in the view (after the finish step's saves).
    virtual void RunEnded() {}
    // The start list was replaced (loaded from its file).
    virtual void StartListChanged() {}

    // -- The site map as a model over it must see it. Every call comes on the UI thread.
    // Nodes were added, or node fields changed, since the last call; batched after a link merge,
    // a worker's hand-over (which may have added an index-page child), a paste or an import.
    virtual void SiteMapChanged() {}
    // A node's download fields (State, File, Size, ...) changed.
    virtual void NodeChanged(core::tNodeObj* /*node*/) {}
    // A node and its subtree are about to be freed; nothing is freed before this returns.
    virtual void NodeAboutToBeDeleted(core::tNodeObj* /*node*/) {}
    // The whole site map is about to be cleared, replaced or freed, and has been.
    virtual void SiteMapAboutToBeReset() {}
    virtual void SiteMapReset() {}
    // -- The rows of the active-downloads list, by row id.
    virtual void StatusRowAdded(int /*id*/) {}
    virtual void StatusRowChanged(int /*id*/) {}
    virtual void StatusRowRemoved(int /*id*/) {}
};

class TCrawlController final : public QObject {
    Q_OBJECT

public:
    explicit TCrawlController(TCrawlView& view, QObject* parent = nullptr);
    ~TCrawlController() override;
    TCrawlController(const TCrawlController&) = delete;
    TCrawlController& operator=(const TCrawlController&) = delete;

    // -- The open project.
    core::TParamProObj Defaults;         // "default.txt"
    core::TParamProObj Project;          // the current project's parameters
    std::vector<std::string> StartList;  // the start-URL list, one URL per line
    std::unique_ptr<core::TListObj> SiteMap;

    // -- Controller state.
    std::uint16_t State = 0;  // flags::
    int WorkerCount = 0;
    int AutoResumeCount = 0;
    std::string ResumeStartUrl;
    core::tNodeObj* FirstStartNode = nullptr;
    bool OptionsOpen = false;
    int TimeOutSeconds = 50;       // the toolbar's time-out, mirrors Project.TimeoutSeconds
    std::vector<TStatusRow> Rows;  // the list of active downloads; its workers are kept apart
    std::vector<std::string> Ml2 = DefaultMl2();

    bool Has(std::uint16_t flag) const { return (State & flag) != 0; }
    void Set(std::uint16_t flag) { State |= flag; }
    void Clear(std::uint16_t flag) { State &= static_cast<std::uint16_t>(~flag); }
    bool Busy() const { return Has(flags::Running) || Has(flags::TreeLoading); }
    // The row with this id; none when it is gone.
    const TStatusRow* FindStatusRow(int rowId) const;

    // -- Commands.
    // Download (0) or Resume (1) by hand: the schedule's run state becomes "by hand".
    void sbScanClick(int tag);
    void sbStopClick();
    // The row's "Abort": stop that row's worker.
    void AbortRow(int rowId);

    // -- Engine operations.
    bool StartRun(int mode);
    void DispatchPass();
    void Heartbeat();
    void TimeOutTick();
    void MergeLinks(const fetch::TResultList& list, bool skipAdmission);
    void WorkerFinished(fetch::thGetUrl* worker);
    void FinishStep(int reason);
    void HoldDispatch();
    void EndOfRun();
    // The autosave tick: every AutoSaveMinutes of a run, the project's files when changed.
    void AutoSave();
    bool IsAdmissible(const std::string& url, int mode, bool checkScope) const;
    // The handlers of the worker's status and progress sends.
    void WorkerStatus(int rowId, int index);
    void WorkerProgress(int rowId, const std::string& text);

    // -- Scheduled and batched runs.
    void TimerSchTimer();
    bool AfterRun(bool wasNoFollow, bool showCompleted);
    // The schedule timer as a test sees it: tag, interval and whether it runs.
    int SchTag() const { return schTag_; }
    int SchInterval() const { return timerSch_.interval(); }
    bool SchActive() const { return timerSch_.isActive(); }
    void EnableScheduleTimer();

    // -- Project files.
    // Opens a project like the program's start does for its first project: a missing file
    // becomes a new project from the default options. False with a message when its folder
    // cannot be created.
    bool LoadProject(const std::string& fileName, bool isNew, std::string* error = nullptr);
    // Saves and closes the open project (site map when changed, start list, project file).
    void CloseProject();
    // Reads "default.txt" from the program's writable folder.
    void LoadDefaults();
    bool SaveStartList(std::string* error = nullptr);
    // The start list, then the project file.
    bool SaveProject(std::string* error = nullptr);
    // Loads the project's site map file and start list, like the view's site-map load.
    void LoadSiteMap();

    // The clock the schedule reads; tests replace it.
    std::function<core::TDateTime()> Now;
    // The program's start URL for a new project.
    static constexpr const char* kDefaultStartUrl = "https://www.debian.org/";

protected:
    void customEvent(QEvent* event) override;

private:
    void HandleMessage(int number, std::intptr_t wParam, std::intptr_t lParam);
    void DownloadFill();
    void ResumeFill();
    int AcquireStatusRow();
    TStatusRow* FindRow(int rowId);
    int AddRow(TStatusRow row);
    void RemoveRow(int rowId);
    void ClearRows();
    fetch::thGetUrl* WorkerOfRow(int rowId) const;
    void StartWorker(core::tNodeObj* node, int rowId);
    void PostDispatchIfFree();
    void PostCounters();
    void SyncTreeCount();
    void ProcessPendingMessages();

    TCrawlView& view_;
    TQtSink sink_;
    QTimer gTimer_;
    QTimer timerOut_;
    QTimer timerSch_;
    QTimer autoSave_;
    QTimer journalTimer_;
    int schTag_ = 1;
    int nextRowId_ = 1;
    bool inDispatch_ = false;
    bool dispatchAgain_ = false;
    bool dispatchPosted_ = false;
    bool destroying_ = false;
    int treeHosts_ = 0;
    std::vector<std::unique_ptr<fetch::thGetUrl>> workers_;
    std::map<int, fetch::thGetUrl*> rowWorkers_;  // the worker of each busy row, by row id
    std::shared_ptr<const core::TParamProObj> snapshot_;
    std::shared_ptr<fetch::TConnectionPool> pool_;  // the workers' kept connections
};

}  // namespace app
