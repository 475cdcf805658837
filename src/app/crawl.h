#pragma once

// The crawl controller: the engine half of the main window. It owns the open project (its
// parameters, start list and site map), starts and stops runs, hands queued nodes to fetch
// workers up to the connection limit, merges the links they find, counts time-outs and
// retries, runs automatic Resume passes, scheduled and batched runs, and the finish step that
// saves everything. It lives on the UI thread and keeps no widget: whatever a view shows is
// told to a TCrawlView.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include "app/messages.h"
#include "app/reopen.h"
#include "core/params.h"
#include "core/sitemap/sitemap.h"
#include "fetch/messages.h"

namespace fetch {
class thGetUrl;
class TConnectionPool;
class TLinkJournal;
struct TLinkPassStats;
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

// The run modes of StartRun; the commands' tags (Download 0, Resume 1) are these numbers.
constexpr int kDownload = 0;
constexpr int kResume = 1;

constexpr int kHeartbeatMs = 10;
constexpr int kTimeOutTickMs = 1000;
constexpr int kScheduleCheckMs = 10000;
// What a run changed reaches the site map's journal at every fetch's end, and the device at
// least this often.
constexpr int kJournalSyncMs = 1000;

// The window's message lists ml and ml2 in English; positions are part of the language files.
const std::vector<std::string>& DefaultMl();
const std::vector<std::string>& DefaultMl2();

// A file dialog as the engine asks for it; the view shows it and says what was chosen.
struct TFileQuestion {
    std::string Title;
    std::string Filter;   // "Text files (*.txt)|*.txt|All files (*.*)|*.*": caption|pattern pairs
    std::string Preset;   // the file name shown first
    bool Save = false;    // a save dialog (else an open dialog)
    int FilterIndex = 1;  // the filter shown first; the view sets the one chosen (1-based)
};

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

    // -- Questions a command needs answered. They come from commands only, never from inside a
    // message handler or a timer tick. The defaults answer No / cancel.
    virtual bool AskYesNo(const std::string& /*text*/, const std::string& /*caption*/) {
        return false;
    }
    // A file dialog; false when cancelled, else the chosen name in `chosen`.
    virtual bool AskFile(TFileQuestion& /*question*/, std::string& /*chosen*/) { return false; }
    // The "Load Links From File" dialog: an existing file and a base URL ("" or ending in "/").
    virtual bool AskImportSource(std::string& /*file*/, std::string& /*baseUrl*/) { return false; }
    // The "Search Item" dialog with the last search text; false when cancelled.
    virtual bool AskSearchText(std::string& /*text*/) { return false; }

    // -- The window's own business, asked for by the engine.
    // The site map in memory holds only part of its file (its load was stopped): it will not
    // be saved over the file until it is cleared or read again whole.
    virtual void SiteMapPartial(bool /*partial*/) {}
    // Open the options dialog on the project's parameters (true) or on the default ones.
    virtual void OpenOptions(bool /*project*/) {}
    // Close an open options dialog (its project is being closed).
    virtual void CloseOptions() {}
    // Apply the current language again to the open windows.
    virtual void Retranslate(int /*wParam*/) {}
    // The toolbar shows the project's connections, time-out and "follow new links".
    virtual void SyncToolbar(int /*connections*/, int /*timeOutSeconds*/, bool /*follow*/) {}
    // The recent-projects list changed; entry 0 is the open project.
    virtual void ReopenChanged(const std::vector<std::string>& /*entries*/) {}
    // The project is about to be written: the view puts what it holds of it (the start list
    // being edited, the panel sizes) into the controller first.
    virtual void StoreProjectState() {}
    // A project has been opened and its site map loaded (whole or in part).
    virtual void ProjectOpened() {}
    // The run has stopped after a close query: close the window (its close query runs again).
    virtual void CloseWindow() {}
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
    // The record of stored pages' links for the end-of-run link pass ("<project>.links").
    std::unique_ptr<fetch::TLinkJournal> LinkJournal;

    // -- Controller state.
    std::uint16_t State = 0;  // flags::
    int WorkerCount = 0;      // the live workers; always the number of workers that exist
    int AutoResumeCount = 0;
    std::string ResumeStartUrl;
    core::tNodeObj* FirstStartNode = nullptr;
    bool OptionsOpen = false;
    int TimeOutSeconds = 50;       // the toolbar's time-out; saved as Project.TimeoutSeconds
    std::vector<TStatusRow> Rows;  // the list of active downloads; its workers are kept apart
    std::vector<std::string> Ml = DefaultMl();
    std::vector<std::string> Ml2 = DefaultMl2();
    TReopenList Reopen;      // the recent projects, newest first
    std::string SearchText;  // the last search, kept for Find next
    // One unit of AutoSaveMinutes; tests shorten it to drive the real autosave timer quickly.
    std::chrono::milliseconds AutoSaveUnit{60000};

    bool Has(std::uint16_t flag) const { return (State & flag) != 0; }
    void Set(std::uint16_t flag) { State |= flag; }
    void Clear(std::uint16_t flag) { State &= static_cast<std::uint16_t>(~flag); }
    bool Busy() const { return Has(flags::Running) || Has(flags::TreeLoading); }
    // The row with this id; none when it is gone.
    const TStatusRow* FindStatusRow(int rowId) const;
    // The site map holds only part of its file: it is never saved until cleared or reloaded.
    bool SiteMapPartial() const { return partial_; }

    // -- Commands of the run.
    // Download (kDownload) or Resume (kResume) by hand: the schedule's run state becomes "by
    // hand", then StartRun.
    void sbScanClick(int tag);
    // Stop: aborts a site-map load, else ends the run through the finish step.
    void sbStopClick();
    // The row's "Abort": stop that row's worker.
    void AbortRow(int rowId);
    // The toolbar's connections (clamped to 1..999) and time-out (1..32767 s), written into the
    // project; a running crawl uses them at its next heartbeat and time-out tick.
    void SetConnections(int value);
    void SetTimeOut(int seconds);

    // -- Engine operations.
    // Starts a Download (clears the map, queues the start list) or a Resume (queues what is
    // not loaded). Refused (false) while workers are alive, while the last run's finish step
    // has not run, while a site map loads, and without a site map. An empty start list on
    // Download says "Nothing to scan" and changes nothing.
    bool StartRun(int mode);
    // One dispatch pass: queued nodes go to new workers up to Connections.
    void DispatchPass();
    // The heartbeat tick: posts a dispatch, waits for workers, or finishes / auto-resumes.
    void Heartbeat();
    // The time-out tick: counts each fetching worker's seconds and stops it at TimeOutSeconds.
    void TimeOutTick();
    // Adds a worker's links to the site map and, when following, to the queue.
    void MergeLinks(const fetch::TResultList& list, bool skipAdmission);
    // A worker's completion: applies its end to its node and frees it.
    void WorkerFinished(fetch::thGetUrl* worker);
    // The finish step: stops the workers; once none is left, saves and ends the run.
    void FinishStep(int reason);
    // Stops the heartbeat.
    void HoldDispatch();
    // The run's end in the view: clears ResumeRun, RunStarted and Running.
    void EndOfRun();
    // The autosave tick: every AutoSaveMinutes of a run, the project's files when changed.
    void AutoSave();
    bool IsAdmissible(const std::string& url, int mode, bool checkScope) const;
    // The handlers of the worker's status and progress sends.
    void WorkerStatus(int rowId, int index);
    void WorkerProgress(int rowId, const std::string& text);

    // -- Commands on the site map (commands.cpp). Each is refused (false, nothing changed)
    // while Busy unless it says otherwise.
    // Deletes the nodes and their subtrees (out of the queue too); a node inside another one
    // of the list goes with it. FirstStartNode is forgotten when it goes.
    bool DeleteNodes(const std::vector<core::tNodeObj*>& nodes);
    // Asks, then empties the site map; the empty map is saved at the next save.
    bool DeleteAllLinks();
    // Adds a URL at level 0 without queueing it; the node, or none.
    core::tNodeObj* PasteUrl(const std::string& text);
    // Fetches one node again (none: the first node): its links are merged but not followed.
    bool Redownload(core::tNodeObj* node);
    // Asks for a file and a base URL, then ImportLinks.
    bool ImportLinksClick();
    // Fills the site map from a text list (".txt", ".url": every line a link, at once) or from
    // a stored HTML page (a local-file worker run; Stop stops it). Admission is skipped.
    bool ImportLinks(const std::string& file, const std::string& baseUrl);
    // Asks for a file name, then ExportUrls; false when cancelled, empty or not written.
    bool ExportUrlsClick();
    // Writes every URL of the site map in walk order, one per line, through a temporary file.
    bool ExportUrls(const std::string& fileName, std::string* error = nullptr);
    // The deepest node on the URL's path (as the tree shows it); none when not even its host
    // is there. LocateUrl also selects it in the view.
    core::tNodeObj* FindUrl(const std::string& url) const;
    core::tNodeObj* LocateUrl(const std::string& url);
    // Search asks for a text and finds the first node whose name holds it (ignoring case);
    // FindNext goes on after `from` with the last text. Both walk without wrapping around,
    // select the match and say "Not found" without one. Allowed during a run.
    core::tNodeObj* Search();
    core::tNodeObj* FindNext(core::tNodeObj* from);
    core::tNodeObj* SearchFrom(core::tNodeObj* after, const std::string& text);

    // -- Project commands (project.cpp).
    // The program's start: default options, the recent list, the newest project or a new one.
    void Startup();
    // New: a project "nonameNN.pro" in the folder for new projects. Open: asks for a file.
    // Reopen: the project of a recent entry. False when refused or cancelled.
    bool NewProject();
    bool OpenProject();
    bool ReopenProject(const std::string& fileName);
    // Save: start list and project file. Save As asks for a name and moves the project there
    // with its companion files (every file ProjectFiles lists). Allowed during a run.
    bool SaveProject(std::string* error = nullptr);
    bool SaveProjectAs();
    bool SaveProjectAs(const std::string& newName);
    // Asks (No being the default), then deletes the project's files and opens the next
    // recent project or a new one.
    bool DeleteProject();
    // The window's close query: true when the window may close now. During a run it stops the
    // run and says no; the finish step then asks the view to close again (ClosePending).
    bool CloseQuery();

    // -- Scheduled and batched runs.
    void TimerSchTimer();
    bool AfterRun(bool wasNoFollow, bool showCompleted);
    // The schedule timer as a test sees it: tag, interval and whether it runs.
    int SchTag() const { return schTag_; }
    int SchInterval() const { return timerSch_.interval(); }
    bool SchActive() const { return timerSch_.isActive(); }
    void EnableScheduleTimer();

    // -- Project files.
    // Opens a project (a missing file becomes a new project from the default options). Refused
    // with a message while Busy or while workers are alive, and when its folder cannot be
    // created or one of its files cannot be read; the open project then stays open.
    bool LoadProject(const std::string& fileName, bool isNew, std::string* error = nullptr);
    // Saves and closes the open project (site map when changed, start list, project file).
    // During a run it stops the run and returns false; during a site-map load it stops the load
    // and closes when the load has ended (CloseAfterLoad).
    bool CloseProject();
    // Reads "default.txt" from the program's writable folder.
    void LoadDefaults();
    bool SaveStartList(std::string* error = nullptr);
    // Loads the project's site map file and start list, like the view's site-map load.
    void LoadSiteMap();
    // The companion files of a project besides the project file itself.
    static std::vector<std::string> CompanionFiles(const std::string& projectFile);
    // Opens the link journal of the project; after a run that was killed, removes the temporary
    // files it left beside stored documents. Removes those of the project's own files.
    void OpenLinkJournal(const std::string& projectFile);
    // The end-of-run link pass; its figures stay in LastLinkPass.
    void EndOfRunLinks();
    std::unique_ptr<fetch::TLinkPassStats> LastLinkPass;

    // How the start URLs (level 0) fared in the runs since the list was last cleared, and the
    // documents those runs stored: a runner tells a start that fetched nothing from a run.
    struct TStartOutcome {
        std::string Url;
        bool Stored = false;
        int HttpStatus = 0;    // 0 when no answer came
        std::string FailText;  // the client's error then
    };
    std::vector<TStartOutcome> StartOutcomes;
    int StoredInRun = 0;

    // The clock the schedule reads; tests replace it.
    std::function<core::TDateTime()> Now;
    // The program's start URL for a new project.
    static constexpr const char* kDefaultStartUrl = "https://www.debian.org/";

signals:
    // Ml2 was translated: views redraw the words they took from it.
    void messagesTranslated();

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
    void StartImportWorker(const std::string& file, const std::string& baseUrl);
    void PostDispatchIfFree();
    void PostCounters();
    void SyncTreeCount();
    void ProcessPendingMessages();
    void StartRunTimers();
    // A message box shown by the view after the current handler has returned.
    void Inform(const std::string& text, const std::string& caption);
    void Warn(const std::string& text, const std::string& caption);
    // The site map's file, unless the map is partial; errors are told to the view.
    bool SaveSiteMap();
    void SetPartial(bool partial);
    void ReopenAdd(const std::string& fileName);
    void ReopenRemove(const std::string& fileName);
    void SaveReopen();
    // Whether a run still has workers or a finish step to come.
    bool RunDraining() const;
    void CountWorkers();
    void CheckStateFlags() const;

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
    bool partial_ = false;
    int walking_ = 0;  // searches in progress: they let messages run and hold a node
    int treeHosts_ = 0;
    std::vector<std::unique_ptr<fetch::thGetUrl>> workers_;
    std::map<int, fetch::thGetUrl*> rowWorkers_;  // the worker of each busy row, by row id
    std::shared_ptr<const core::TParamProObj> snapshot_;
    std::shared_ptr<fetch::TConnectionPool> pool_;  // the workers' kept connections
};

}  // namespace app
