#pragma once

// The fetch worker: one thread per URL. It fetches the document (or reads a local file for an
// import), decides whether the stored copy is good enough, stores the document, has it scanned
// for links and hands the links to the window through its TWorkerSink.
//
// Threads: the creator (the UI thread) constructs the worker, sets the fields marked "creator",
// then calls Start. While the thread runs, the UI thread may call SetState, State and
// Terminate, and touch Settings.TimeoutTicks; everything else belongs to the worker until
// TWorkerSink::PostWorkerEnded. The node's result fields are written on the UI thread during
// the synchronized hand-over (under the site-map lock when SiteMap is set), never from the
// worker's thread, so the UI's reads of them never tear. core/sitemap/sitemap.h says once who
// may touch what in the site map.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/params.h"
#include "core/sitemap/node.h"
#include "core/sitemap/sitemap.h"
#include "core/text.h"
#include "fetch/docfile.h"
#include "fetch/http.h"
#include "fetch/linkpass.h"
#include "fetch/messages.h"
#include "fetch/naming.h"
#include "fetch/page.h"

namespace fetch {

// The per-fetch settings. The creator fills one; the worker keeps its own copy. The live state
// word is not part of the copy: it is thGetUrl::State().
struct TrcHttp {
    bool IsFolderPage = false;       // output: the stored page is a folder's index page
    TWorkerSink* Window = nullptr;   // receives the worker's messages; none = no messages
    core::tNodeObj* Node = nullptr;  // the node fetched; none for an import. Outlives the
                                     // worker: the completion handler runs before removal
    std::int32_t TimeoutTicks = 0;   // UI thread only: seconds counted in the fetching phase
    std::int32_t LevelLimit = 0;     // the project's, 0 = no limit
    std::int32_t Level = 0;          // link level of the node (start URLs 0)
    std::string BaseUrl;             // import: base for the file's links; empty when fetching
    std::string Url;                 // the URL, or the local file of an import
    std::string Agent;               // "User-Agent"
    std::string Sender;              // "From"
    std::string Reference;           // "Referer"
    bool UseProxy = false;
    std::string ProxyHost;
    std::string ProxyUser;
    std::string ProxyPassword;
    std::string ProxyPort;
    bool UseSiteLogin = false;
    std::string SiteUser;
    std::string SitePassword;
    int ListItem = kNoListItem;  // the worker's row; passed back in its messages
    std::uint8_t Online = 1;     // 1 = fetch Url over HTTP, 0 = import the file Url
};

// The largest page a worker takes. A page that is scanned is held in memory whole, so a server
// that announces or sends more (an endless body) fails the fetch instead of exhausting the
// memory. Documents that are not scanned go to disk as they arrive, whatever their size.
constexpr std::int64_t kMaxDocumentBytes = std::int64_t{256} << 20;

// The extension of a URL path: the text after the last "." before the first "?", outside quotes
// and followed by no "/", "'" or '"'; empty when there is none.
std::string PathExtension(std::string_view path);
// Extensions whose links stay on the page's own level (images, archives, scripts, styles).
bool IsNoPageExtension(std::string_view ext);

// The page left at a redirected URL's local name so that offline links to that URL still lead
// to the stored document: a refresh and a plain link to `link` (already percent-encoded).
std::string RedirectStubPage(std::string_view link);
// Whether stored bytes are such a page (and not a real document, which a stub never replaces).
bool IsRedirectStub(std::string_view bytes);

class thGetUrl final {
public:
    // Bits of the state word.
    enum : std::uint16_t {
        Constructed = 0x0001,
        Fetching = 0x0002,  // the window's time-out counts while this is set
        FileRead = 0x0004,  // an import's file was read
        Fetched = 0x000C,
        Finishing = 0x0010,      // around the hand-over
        StopRequested = 0x0020,  // set by the window: stop as soon as possible
        Failed = 0x0080,
        TimedOut = 0x0100,  // set by the window together with StopRequested
        Redirected = 0x0200,
        LocalCopyUsed = 0x0400,
        Suspended = 0x0800,  // never set
    };

    // Copies the settings; the node's fields are read here, so construct on the UI thread.
    thGetUrl(std::shared_ptr<const core::TParamProObj> project, const TrcHttp& settings);
    // Joins the thread when it was started and not joined yet.
    ~thGetUrl();
    thGetUrl(const thGetUrl&) = delete;
    thGetUrl& operator=(const thGetUrl&) = delete;

    // Starts the thread (the worker is created suspended).
    void Start();
    // Waits for the thread; immediate once PostWorkerEnded has been delivered.
    void Join();

    // UI thread. Adds the window's bits of `value` (StopRequested, TimedOut) to the state word;
    // the worker's own bits are never overwritten. A stop aborts a request in progress.
    void SetState(std::uint16_t value);
    std::uint16_t State() const { return state_.load(std::memory_order_acquire); }
    // Asks every loop and message to stop quietly; pair it with a stop to end a request too.
    void Terminate() { terminated_.store(true, std::memory_order_release); }
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

    const std::shared_ptr<const core::TParamProObj> Project;  // read-only for the worker
    TrcHttp Settings;                                         // the worker's copy
    bool SelectNodeWhenDone = false;        // creator; read by the completion handler only
    core::TListObj* SiteMap = nullptr;      // creator: its lock guards the node writes; may be none
    std::shared_ptr<TConnectionPool> Pool;  // creator: the run's kept connections; may be none
    TLinkJournal* Journal = nullptr;        // creator: records stored pages and sheets; may be none
    bool Succeeded = false;                 // set at the very end of the thread's work
    // The status of the last response header, else why no answer came; read after Join.
    int HttpStatus = 0;
    std::string FailText;

private:
    // Download fields of the node as this worker sees and changes them; applied to the node on
    // the UI thread in the hand-over.
    struct TNodeView {
        std::uint8_t State = 0;
        std::int64_t Size = 0;
        std::int64_t SizeOrig = 0;
        std::optional<std::string> File;
        std::optional<core::TDateTime> Date;
        std::uint8_t StateClear = 0;
        std::uint8_t StateSet = 0;
        bool Written = false;  // Size / SizeOrig were assigned
        bool AddIndexChild = false;
    };

    void Run();
    void Execute();
    void ExecuteOnline(bool& ok);
    void ExecuteImport(bool& ok);
    bool ReadLocalFile();
    void CommonTail(bool ok);
    void HandOver();
    void ApplyNodeView();
    void HeaderReceived();
    void DocDataReceived(const char* data, std::size_t length);
    void ClientStateChanged();
    void CookieReceived(std::string_view value);
    void DecideParse();
    void ParsePage(std::string_view base);
    void Finish();
    void WriteRedirectStub();
    void FillResultList(bool stopOnStopRequest);
    bool SizeRuleAdmits(std::int64_t contentLength) const;
    bool UseStoredCopy(std::int64_t contentLength);
    bool KeepsInMemory() const;
    // A page linked or imported the URL as a style sheet.
    bool KnownStyleSheet() const;
    std::int64_t DocumentBytes() const;
    void SendStatus();
    void SendProgress();
    void NodeFailed();
    // The worker's own whole-word assignments keep the window's bits.
    void Assign(std::uint16_t value);
    void AddBits(std::uint16_t bits) { state_.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearBits(std::uint16_t bits) {
        state_.fetch_and(static_cast<std::uint16_t>(~bits), std::memory_order_acq_rel);
    }
    bool Stopping() const { return (State() & StopRequested) != 0; }

    std::atomic<std::uint16_t> state_{Constructed};
    std::atomic<bool> terminated_{false};
    std::thread thread_;

    std::mutex clientMu_;
    std::unique_ptr<THttpCli> client_;  // guarded by clientMu_ for SetState; the worker thread
                                        // alone creates, uses and frees it

    TNodeView node_;
    std::string Document;
    TDocumentFile file_;      // the document of a response that is not scanned, as it arrives
    bool streaming_ = false;  // this response's body goes to file_, not to Document
    TLocalName name_;         // Folder, SubPath, FileName of the stored document
    bool NoSave = false;
    core::TDateTime DocDate = 0;
    int Status = 0;
    std::string ProgressText;
    TLinkSet Links;        // accepted absolute links, sorted ignoring case
    TLinkSet Sheets;       // the links that name style sheets: fetched on the page's level
    TPageLinks PageLinks;  // the stored page's translated links, for the journal
    bool RecordLinks = false;
    TResultList ResultList;
    std::int32_t RedirectCount = 0;
};

}  // namespace fetch
