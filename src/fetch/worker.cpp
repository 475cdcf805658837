/*
 * Runs one fetch on its own thread: thGetUrl either downloads a URL through THttpCli or, for an
 * import, reads a local file. It then stores the document, scans it for links when it is a page,
 * and hands links and node updates to the window. Online, the client's callbacks drive the work.
 * HeaderReceived names the file and decides whether the body is held in memory for scanning or
 * streamed to file_, DocDataReceived collects the body, and Finish saves it and writes a redirect
 * stub when needed. State bits live in the atomic state_, where StopRequested and TimedOut survive
 * every Assign. Node changes gather in node_ and reach the node only in ApplyNodeView, under the
 * site map lock.
 */
#include "fetch/worker.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "fetch/translate.h"

namespace fetch {

namespace {

constexpr std::size_t kBlockSize = 4096;

// Right-aligns the number in ten places: 2048 gives "      2048".
std::string Format10(std::int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10lld", static_cast<long long>(n));
    return buf;
}

// Modification time of a file as a date-time (UTC, like the dates servers send); false when the
// file cannot be examined.
bool FileDate(const std::string& path, core::TDateTime& out) {
    std::error_code ec;
    const auto ft = std::filesystem::last_write_time(path, ec);
    if (ec) {
        return false;
    }
    // Converts the file clock to the system clock, then adds the milliseconds since the Unix
    // epoch, as a fraction of a day, to the epoch's date-time. For example, 129600000 ms adds 1.5
    // days.
    const auto sys = std::chrono::file_clock::to_sys(ft);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch());
    out = core::UnixToDateTime(0) + static_cast<double>(ms.count()) / 86400000.0;
    return true;
}

// Reads a whole file in blocks; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out, const std::atomic<bool>* stop) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.clear();
    std::array<char, kBlockSize> block;
    // A short last block sets eof, and gcount still gives its bytes. The result is true unless the
    // stream went bad, so a read ended by `stop` returns true with what it has read so far.
    while (in) {
        in.read(block.data(), block.size());
        out.append(block.data(), static_cast<std::size_t>(in.gcount()));
        if (stop != nullptr && stop->load(std::memory_order_acquire)) {
            break;
        }
    }
    return !in.bad();
}

// Every stub page starts with this head, and IsRedirectStub tells a stub by this head alone.
constexpr std::string_view kStubHead = "<!DOCTYPE html>\r\n<!-- brannock: moved -->\r\n";
// A stub is a few hundred bytes; anything much larger at its name is a real page.
constexpr std::int64_t kMaxStubSize = 8192;

bool IsFolderIndexName(std::string_view name) {
    static constexpr std::array<const char*, 5> kNames = {"index.htm", "index.html", "default.html",
                                                          "document.htm", "document.html"};
    for (const char* n : kNames) {
        if (core::SameText(name, n)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string PathExtension(std::string_view path) {
    // Text from the first "?" on is ignored. The last dot outside quotes marks the extension, and
    // a later "/" or quote cancels it. So "a/b.tar.gz?x=1" gives "gz", "a.b/c" gives "", and
    // "'x.y'" gives "" because its dot is quoted.
    path = path.substr(0, path.find('?'));
    bool inSingle = false;
    bool inDouble = false;
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (c == '"' && !inSingle) {
            inDouble = !inDouble;
        } else if (c == '.' && !inSingle && !inDouble) {
            dot = i;
            continue;
        }
        if (c == '/' || c == '\'' || c == '"') {
            dot = std::string_view::npos;
        }
    }
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

bool IsNoPageExtension(std::string_view ext) {
    static constexpr std::array<const char*, 15> kNoPage = {"exe", "zip",  "arj", "lzh", "gfx",
                                                            "jpg", "jpeg", "gif", "bmp", "tif",
                                                            "com", "bat",  "js",  "css", "swf"};
    for (const char* e : kNoPage) {
        if (core::SameText(ext, e)) {
            return true;
        }
    }
    // Besides the list, any extension starting with "js" counts unless it starts with "jsp":
    // "json" is no page, while "jsp" and "jspx" are not flagged.
    return core::StartsWithText(ext, "js") && !core::StartsWithText(ext, "jsp");
}

std::string RedirectStubPage(std::string_view link) {
    // A zero-delay meta refresh sends the browser on at once, and the anchor serves a browser that
    // ignores refresh. `link` is inserted as given, so the caller passes it encoded.
    std::string page(kStubHead);
    page += "<html><head><meta http-equiv=\"refresh\" content=\"0; url=";
    page += link;
    page += "\"><title>Moved</title></head>\r\n<body><a href=\"";
    page += link;
    page += "\">";
    page += link;
    page += "</a></body></html>\r\n";
    return page;
}

bool IsRedirectStub(std::string_view bytes) {
    return bytes.substr(0, kStubHead.size()) == kStubHead;
}

thGetUrl::thGetUrl(std::shared_ptr<const core::TParamProObj> project, const TrcHttp& settings)
    : Project(std::move(project)), Settings(settings) {
    // The worker works on a copy of the node's state and sizes. ApplyNodeView writes the results
    // back under the site map lock.
    if (Settings.Node != nullptr) {
        node_.State = Settings.Node->State;
        node_.Size = Settings.Node->Size;
        node_.SizeOrig = Settings.Node->SizeOrig;
    }
}

thGetUrl::~thGetUrl() {
    // The thread runs Run on `this`, so the object must outlive the thread; joining here ensures
    // that.
    Join();
}

void thGetUrl::Start() {
    // Call at most once: assigning to thread_ while it is still joinable terminates the program.
    thread_ = std::thread([this] { Run(); });
}

void thGetUrl::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void thGetUrl::SetState(std::uint16_t value) {
    // Only the stop and timeout bits can be set this way; other bits in `value` are ignored.
    // Online, a stop also aborts a client that is ready or between DNS lookup and the body wait.
    // This happens under clientMu_, because Execute and CommonTail swap client_.
    const std::uint16_t bits = value & (StopRequested | TimedOut);
    AddBits(bits);
    if ((bits & StopRequested) == 0 || Settings.Online != 1) {
        return;
    }
    std::scoped_lock lock(clientMu_);
    if (client_) {
        const int s = client_->State();
        if (s == THttpCli::httpReady ||
            (s >= THttpCli::httpDnsLookup && s <= THttpCli::httpWaitingBody)) {
            client_->Abort();
        }
    }
}

void thGetUrl::Assign(std::uint16_t value) {
    // Replaces the state by `value` in a compare-and-swap loop that carries the stop and timeout
    // bits over. A SetState made on another thread between the load and the store is therefore not
    // lost.
    std::uint16_t old = state_.load(std::memory_order_acquire);
    while (!state_.compare_exchange_weak(
        old, static_cast<std::uint16_t>(value | (old & (StopRequested | TimedOut))),
        std::memory_order_acq_rel)) {
    }
}

void thGetUrl::Run() {
    Execute();
    // The window hears of the end only after Execute, CommonTail included, has finished.
    if (Settings.Window != nullptr) {
        Settings.Window->PostWorkerEnded(*this);
    }
}

void thGetUrl::Execute() {
    bool ok = false;
    Document.clear();
    Links.clear();
    Sheets.clear();
    RecordLinks = false;
    ResultList.clear();
    RedirectCount = 0;
    Settings.IsFolderPage = false;
    try {
        {
            // The client is built outside the lock and published under it, so SetState sees either
            // no client or a whole one.
            auto client = std::make_unique<THttpCli>();
            std::scoped_lock lock(clientMu_);
            client_ = std::move(client);
        }
        if (Settings.Online == 1) {
            ExecuteOnline(ok);
        } else {
            ExecuteImport(ok);
        }
    } catch (const std::exception&) {
        // Out of memory or a bug: the fetch fails like any other.
        ok = false;
        // An exception marks the fetch and the node failed. CommonTail still runs, in its own try
        // block, so the window gets its hand-over.
        AddBits(Failed);
        NodeFailed();
    }
    try {
        CommonTail(ok);
    } catch (const std::exception&) {
        Succeeded = false;
    }
}

void thGetUrl::ExecuteOnline(bool& ok) {
    THttpCli& cli = *client_;
    std::string url = Settings.Url;
    // Spaces become "%20", and stepping three past each replacement skips the inserted text: "a b
    // c" gives "a%20b%20c".
    for (std::size_t at = 0; (at = url.find(' ', at)) != std::string::npos; at += 3) {
        url.replace(at, 1, "%20");
    }
    cli.URL = url;
    cli.Agent = Settings.Agent;
    cli.Sender = Settings.Sender;
    cli.Reference = Settings.Reference;
    if (Settings.UseProxy) {
        cli.Proxy = Settings.ProxyHost;
        cli.ProxyUsername = Settings.ProxyUser;
        cli.ProxyPassword = Settings.ProxyPassword;
        cli.ProxyPort = Settings.ProxyPort;
    }
    if (Settings.UseSiteLogin) {
        cli.Username = Settings.SiteUser;
        cli.Password = Settings.SitePassword;
    }
    // The callbacks capture `this`; CommonTail destroys the client before the thread ends.
    cli.OnDocData = [this](const char* data, std::size_t length) { DocDataReceived(data, length); };
    cli.OnStateChange = [this] { ClientStateChanged(); };
    cli.OnHeaderEnd = [this] { HeaderReceived(); };
    cli.OnCookie = [this](std::string_view value) { CookieReceived(value); };
    cli.LingerTimeout = 1;
    cli.CaFile = ExtraCaFile();
    cli.Pool = Pool;

    Assign(Fetching);
    // A stop that came before the client existed must still end the request.
    if (Stopping()) {
        cli.Abort();
    }
    ok = cli.Get();
    // A compressed body's size is known only now: the size rules judge what is stored.
    if (ok && !cli.ContentEncoding.empty() && !NoSave && !SizeRuleAdmits(DocumentBytes())) {
        ok = false;
    }
    // Using the stored copy makes HeaderReceived abort the request, so Get reports failure;
    // LocalCopyUsed turns that into a success.
    if (ok || (State() & LocalCopyUsed) != 0) {
        ok = true;
        // Assign would drop the Redirected bit, so it is passed on explicitly.
        Assign((State() & Redirected) != 0 ? Fetched | Redirected : Fetched);
        // Without a length from the header, the original size is taken from the bytes that
        // arrived.
        if (Settings.Node != nullptr && node_.SizeOrig == 0) {
            node_.SizeOrig = DocumentBytes();
            node_.Written = true;
        }
        if (Project->HasFlag(core::TParamProObj::ExtractLocalLinks) ||
            Project->HasFlag(core::TParamProObj::ExternalLinksOnly)) {
            DecideParse();
        }
        // For a compressed body the header's length is the encoded one, so the decoded byte count
        // replaces it. An unset size is filled the same way.
        if (Settings.Node != nullptr && (node_.Size == 0 || !cli.ContentEncoding.empty())) {
            node_.Size = DocumentBytes();
            node_.Written = true;
        }
    } else {
        AddBits(Failed);
    }
    // Finish runs after a failure too: it then saves nothing but still records the node's failure.
    Finish();
}

bool thGetUrl::ReadLocalFile() {
    std::error_code ec;
    // In import mode Settings.Url is a local path, and anything but a regular file fails.
    if (!std::filesystem::is_regular_file(Settings.Url, ec)) {
        AddBits(Failed);
        return false;
    }
    Assign(Fetching);
    if (!ReadWholeFile(Settings.Url, Document, nullptr)) {
        AddBits(Failed);
        return false;
    }
    Assign(FileRead);
    return true;
}

void thGetUrl::ExecuteImport(bool& ok) {
    ok = ReadLocalFile();
    if (ok && !Stopping()) {
        Assign(Fetched);
        if (!Document.empty()) {
            // The path is set as the client's URL and Location. ParsePage takes the page address
            // from them, and KnownStyleSheet uses them for its lookups.
            client_->Location = Settings.Url;
            client_->URL = Settings.Url;
            Status = kStatusExtraction;
            SendStatus();
            try {
                ParsePage(Settings.BaseUrl);
            } catch (const std::exception&) {
                // A scan that fails leaves the links found so far.
            }
        }
    }
    if ((State() & Failed) != 0 && Settings.Node != nullptr) {
        NodeFailed();
    } else if (!Terminated() && !Links.empty()) {
        Status = kStatusAdding;
        SendStatus();
        // An import lists every link even after a stop request, since FillResultList(false) breaks
        // only on termination.
        FillResultList(false);
    }
}

void thGetUrl::CommonTail(bool ok) {
    // Finishing marks the span in which HandOver runs. HandOver runs on the window's thread
    // through Synchronize when there is a window, else here.
    AddBits(Finishing);
    if (Settings.Window != nullptr) {
        Settings.Window->Synchronize([this] { HandOver(); });
    } else {
        HandOver();
    }
    ClearBits(Finishing);
    {
        // The client leaves client_ under the lock, so SetState can no longer reach it, and is
        // destroyed outside the lock when this block ends. Its error text is kept only when no
        // HTTP status arrived.
        std::unique_ptr<THttpCli> client;
        {
            std::scoped_lock lock(clientMu_);
            client = std::move(client_);
        }
        if (client && HttpStatus == 0) {
            FailText = client->ErrorText;
        }
    }
    Links.clear();
    ResultList.clear();
    Document.clear();
    // shrink_to_fit gives back the document's capacity, not only its bytes.
    Document.shrink_to_fit();
    file_.Discard();
    // Succeeded is set last, after the hand-over.
    Succeeded = ok;
}

void thGetUrl::ApplyNodeView() {
    core::tNodeObj* node = Settings.Node;
    if (node == nullptr) {
        return;
    }
    // The site map lock, when there is a site map, covers every node write below.
    std::optional<core::TSiteMapLock> lock;
    if (SiteMap != nullptr) {
        lock.emplace(*SiteMap);
    }
    if (node_.Written) {
        node->Size = node_.Size;
        node->SizeOrig = node_.SizeOrig;
    }
    if (node_.File) {
        node->File = *node_.File;
    }
    if (node_.Date) {
        node->Date = *node_.Date;
    }
    // Bits in StateClear are removed first and StateSet applied after, so a bit named in both ends
    // set.
    node->State = static_cast<std::uint8_t>((node->State & ~node_.StateClear) | node_.StateSet);
    // A folder page adds an entry named by its stored file to the node, with the WwwEquivalent
    // setting.
    if (node_.AddIndexChild && !node->File.empty()) {
        node->Add(node->File, Project->HasFlag(core::TParamProObj::WwwEquivalent));
    }
}

void thGetUrl::HandOver() {
    // The node gets its results even when the worker was terminated; only the window messages are
    // skipped.
    ApplyNodeView();
    if (Terminated()) {
        return;
    }
    Status = kStatusAdding;
    SendStatus();
    if (!ResultList.empty()) {
        // The list handed over begins with an entry holding the client's cookie and the level
        // instead of a link. The first argument to SendLinksFound is 1 for an import and 0 online.
        ResultList.insert(ResultList.begin(),
                          TResultEntry{client_ ? client_->Cookie : std::string(), Settings.Level});
        if (Settings.Window != nullptr) {
            Settings.Window->SendLinksFound(Settings.Online == 0 ? 1 : 0, ResultList);
        }
    }
    Status = (State() & Failed) != 0 ? kStatusError : kStatusOk;
    SendStatus();
}

void thGetUrl::SendStatus() {
    if (!Terminated() && Settings.ListItem != kNoListItem && Settings.Window != nullptr) {
        Settings.Window->SendStatus(Settings.ListItem, Status);
    }
}

void thGetUrl::SendProgress() {
    if (!Terminated() && Settings.Window != nullptr) {
        Settings.Window->SendProgress(Settings.ListItem, ProgressText);
    }
}

void thGetUrl::ClientStateChanged() {
    const int s = client_->State();
    // Client states from 0 to httpAborting map onto the statuses after kStatusClientBase. Any
    // other state resends the last status.
    if (s >= 0 && s <= THttpCli::httpAborting) {
        Status = kStatusClientBase + s;
    }
    SendStatus();
}

void thGetUrl::CookieReceived(std::string_view value) {
    // Cookies accumulate on the client, and HandOver puts them at the head of the result list.
    client_->Cookie.append(value);
}

void thGetUrl::DocDataReceived(const char* data, std::size_t length) {
    // Data after a stop or termination, and empty chunks, are dropped.
    if (Stopping() || Terminated() || length == 0) {
        return;
    }
    if (streaming_) {
        if (!file_.Write(std::string_view(data, length))) {
            AddBits(Failed);
            client_->Abort();
            return;
        }
    } else if (static_cast<std::int64_t>(length) >
               kMaxDocumentBytes - static_cast<std::int64_t>(Document.size())) {
        // Reached when this chunk would push the held body past kMaxDocumentBytes. The test
        // subtracts the current size instead of adding, so it cannot overflow.
        AddBits(Failed);
        client_->Abort();
        return;
    } else {
        if (Document.empty() && client_->ContentLength > 0) {
            // One buffer of the announced size instead of a chain of doublings, each of which
            // briefly holds the document twice. Pages are only used as the body arrives.
            Document.reserve(
                static_cast<std::size_t>(std::min(client_->ContentLength, kMaxDocumentBytes)));
        }
        Document.append(data, length);
    }
    const std::int64_t have = DocumentBytes();
    const std::int64_t announced = client_->ContentLength;
    // Progress shows the bytes so far, then the announced length in angle brackets when known: "
    // 2048 <      8192>".
    ProgressText =
        announced > 0 ? Format10(have) + " <" + Format10(announced) + ">" : Format10(have) + " ";
    SendProgress();
    if (Stopping()) {
        client_->Abort();
    }
}

bool thGetUrl::SizeRuleAdmits(std::int64_t contentLength) const {
    const std::string ext = core::LowerCase(PathExtension(name_.FileName));
    bool ok = true;
    // The extension comes from the stored file name, lowercased. An unknown or zero length, or a
    // name without an extension, is admitted.
    if (contentLength <= 0 || ext.empty()) {
        return ok;
    }
    // In each list the first entry with this extension decides for that list, and lists are
    // checked in order until one rejects. A matching entry without CheckSize admits.
    for (const core::TFileTypeList& list : Project->FileTypeLists) {
        if (!ok) {
            break;
        }
        for (const core::TFileTypeEntry& entry : list) {
            if (!core::SameText(entry.Ext, ext)) {
                continue;
            }
            const core::TSizerObj& rule = entry.Rule;
            if (!rule.CheckSize) {
                ok = true;
            } else {
                // A bound of 0 KB is no bound. With MinKB 10 and MaxKB 100, 5000 bytes fail
                // because 10240 exceeds them, while 50000 bytes pass.
                const std::int64_t min = static_cast<std::int64_t>(rule.MinKB) * 1024;
                const std::int64_t max = static_cast<std::int64_t>(rule.MaxKB) * 1024;
                ok = !((rule.MinKB != 0 && min > contentLength) ||
                       (rule.MaxKB != 0 && max < contentLength));
            }
            break;
        }
    }
    return ok;
}

bool thGetUrl::UseStoredCopy(std::int64_t contentLength) {
    const std::uint8_t mode = Project->DownloadMode;
    const std::string path = name_.Path();
    std::error_code ec;
    // Mode 0 always downloads, as does a missing file. Mode 3 keeps any stored file, and modes
    // above 3 download.
    if (mode == 0 || !std::filesystem::exists(path, ec)) {
        return false;
    }
    bool download = true;
    if (mode == 3) {
        download = false;
    } else if (mode == 1 || mode == 2) {
        core::TDateTime stored = 0;
        // Modes 1 and 2 download only when the stored file's date can be read and
        // CompareAtPrecision at precision 5 against DocDate is positive. Mode 2 also downloads
        // when the length is unknown or differs from the recorded original size.
        download = FileDate(path, stored) && core::CompareAtPrecision(5, stored, DocDate) > 0;
        if (mode == 2 && !download && (contentLength <= 0 || contentLength != node_.SizeOrig)) {
            download = true;
        }
    }
    if (download) {
        return false;
    }
    // Only a page that is scanned needs its stored copy read.
    if (KeepsInMemory()) {
        std::string stored;
        if (!ReadWholeFile(path, stored, nullptr)) {
            return false;
        }
        Document = std::move(stored);
    }
    // NoSave keeps Finish from writing the copy again. LocalCopyUsed makes ExecuteOnline count the
    // aborted request as done.
    NoSave = true;
    AddBits(LocalCopyUsed);
    return true;
}

void thGetUrl::HeaderReceived() {
    if (Stopping() || Terminated()) {
        return;
    }
    THttpCli& cli = *client_;
    // Each header, including one after a redirect, starts afresh: saving allowed, no open file,
    // body held in memory.
    NoSave = false;
    file_.Discard();
    streaming_ = false;
    const int code = cli.StatusCode;
    HttpStatus = code;  // an error status aborts the request, which then reads as aborted
    // 301, 302 and every status from 400 on are not content. Codes below 300 go on to naming;
    // other codes go to the redirect branch.
    bool ok = !(code >= 400 || code == 301 || code == 302);
    if (ok && code < 300) {
        try {
            TNameInput in;
            in.Url = cli.URL;
            in.ContentType = cli.ContentType;
            in.DirNode = (node_.State & core::tNodeObj::Dir) != 0;
            in.Redirected = (State() & Redirected) != 0;
            ok = NameLocalFile(*Project, in, name_);
            // A name the rule refuses means no saving, and the request is aborted below.
            NoSave = !ok;
        } catch (const std::exception&) {
            // A naming error still lets the body be fetched and saved.
            ok = true;
            NoSave = false;
        }
        // The length of a compressed body is not the stored size: its rule waits for the body.
        const bool encoded = !cli.ContentEncoding.empty();
        if (ok) {
            // The memory limit binds only a body that is held in memory; a streamed one may exceed
            // it.
            ok = (encoded || SizeRuleAdmits(cli.ContentLength)) &&
                 (cli.ContentLength <= kMaxDocumentBytes || !KeepsInMemory());
        }
        DocDate = cli.DocDate;
        try {
            // A usable stored copy turns `ok` false, so the request is aborted below.
            if (ok && UseStoredCopy(cli.ContentLength)) {
                ok = false;
            }
            if (cli.ContentLength > 0 && Settings.Node != nullptr) {
                node_.SizeOrig = cli.ContentLength;
                if (!encoded) {
                    node_.Size = cli.ContentLength;
                }
                node_.Written = true;
            }
        } catch (const std::exception&) {
            // The stored-copy check failed half-way; the decision so far stands.
        }
        // Only a body that is saved and not scanned is streamed; if the file cannot be opened, the
        // request is aborted.
        if (ok && !NoSave && !KeepsInMemory()) {
            streaming_ = true;
            ok = file_.Open(name_);
        }
    } else {
        // A 301 or 302 goes on only with a Location header, matched through StartsWithText with
        // its value trimmed, and with fewer than five redirects so far. Other 3xx codes go on
        // without being counted and are also marked Redirected.
        if (code == 301 || code == 302) {
            std::string location;
            for (const std::string& line : cli.RcvdHeader) {
                if (line.size() >= 9 && core::StartsWithText(line, "Location:")) {
                    location = std::string(core::Trim(std::string_view(line).substr(9)));
                    break;
                }
            }
            ok = RedirectCount < 5 && !location.empty();
            if (ok) {
                ++RedirectCount;
            }
        }
        if (ok) {
            AddBits(Redirected);
        }
    }
    // For an error status the request then reads as aborted.
    if (!ok) {
        cli.Abort();
    }
}

// Whether the body of the response at hand is held in memory: only pages that will be scanned
// (HTML and style sheets, or a document of no stated type). Anything else goes to disk as it
// arrives. Decided from the header, with the same rules as DecideParse.
bool thGetUrl::KeepsInMemory() const {
    // Nothing is scanned unless link extraction is on. A LevelLimit of 0 means no limit; past the
    // limit, pages are not scanned.
    if (!Project->HasFlag(core::TParamProObj::ExtractLocalLinks) &&
        !Project->HasFlag(core::TParamProObj::ExternalLinksOnly)) {
        return false;
    }
    if (Settings.LevelLimit != 0 && Settings.LevelLimit < Settings.Level) {
        return false;
    }
    const THttpCli& cli = *client_;
    const std::string& type = cli.ContentType;
    // A ".js" address, taken from Location when set, is never held in memory. An empty content
    // type is held.
    if (core::EndsWithText(cli.Location.empty() ? cli.URL : cli.Location, ".js")) {
        return false;
    }
    return type.empty() || type.find("text/html") != std::string::npos ||
           type.find("application/xhtml+xml") != std::string::npos ||
           type.find("text/css") != std::string::npos || KnownStyleSheet();
}

bool thGetUrl::KnownStyleSheet() const {
    // Both the current URL and the URL the worker was given are checked, as a redirect changes the
    // first.
    return Journal != nullptr &&
           (Journal->IsStyleSheet(client_->URL) || Journal->IsStyleSheet(Settings.Url));
}

std::int64_t thGetUrl::DocumentBytes() const {
    return streaming_ ? file_.Written() : static_cast<std::int64_t>(Document.size());
}

void thGetUrl::DecideParse() {
    if (Stopping()) {
        return;
    }
    const THttpCli& cli = *client_;
    const int code = cli.StatusCode;
    // Scanning needs a status below 400 with a body, or NoSave set, whatever the status.
    if (!((code < 400 && !Document.empty()) || NoSave)) {
        return;
    }
    // The extension comes from Location, else from the stored name, lowercased and dotted:
    // "Photo.JPG" gives ".jpg".
    std::string ext = PathExtension(cli.Location);
    if (ext.empty()) {
        ext = PathExtension(name_.FileName);
    }
    if (!ext.empty()) {
        ext = core::LowerCase(ext);
        ext.insert(ext.begin(), '.');
    }
    const std::string type = core::LowerCase(cli.ContentType);
    constexpr std::string_view kBinaryTypes = "application/zip|application/octet-stream|image/";
    constexpr std::string_view kImageExts = ".gif .jpg .tif .jpeg .bmp ";
    // A page linked or imported it as a style sheet: whatever the server calls it, it is one.
    const bool sheet = KnownStyleSheet();
    // The whole content type is searched for in kBinaryTypes, so "application/zip" matches there,
    // and "image/png" is caught by the "image/" test. A known style sheet is scanned regardless.
    if (!sheet && ((!type.empty() && kBinaryTypes.find(type) != std::string_view::npos) ||
                   type.find("image/") != std::string::npos ||
                   (!ext.empty() && kImageExts.find(ext) != std::string_view::npos))) {
        return;
    }
    if (Settings.LevelLimit == 0 || Settings.LevelLimit >= Settings.Level) {
        Status = kStatusExtraction;
        SendStatus();
        try {
            // An empty base is passed, unlike the import, which passes Settings.BaseUrl.
            ParsePage("");
        } catch (const std::exception&) {
            // A scan that fails leaves the links found so far.
        }
    }
}

void thGetUrl::FillResultList(bool stopOnStopRequest) {
    for (const std::string& link : Links) {
        if (Terminated() || (stopOnStopRequest && Stopping())) {
            break;
        }
        if (core::Trim(link).empty()) {
            continue;
        }
        const tUrlPart parts = SplitUrl(link);
        // Links that are no page, by extension or as a known style sheet, stay at this level; the
        // rest go one deeper. At level 2, "a.jpg" gets 2 and "b.htm" gets 3.
        const bool noPage = IsNoPageExtension(PathExtension(parts.Path)) || Sheets.contains(link);
        ResultList.push_back(TResultEntry{link, noPage ? Settings.Level : Settings.Level + 1});
    }
}

void thGetUrl::NodeFailed() {
    // Failure is recorded as bits for ApplyNodeView: Loading is cleared, Error is set, and a
    // Loaded set earlier is withdrawn.
    node_.StateClear |= core::tNodeObj::Loading;
    node_.StateSet = static_cast<std::uint8_t>((node_.StateSet & ~core::tNodeObj::Loaded) |
                                               core::tNodeObj::Error);
}

void thGetUrl::Finish() {
    const THttpCli& cli = *client_;
    if (!Terminated() && !Links.empty()) {
        Status = kStatusAdding;
        SendStatus();
        // Online, a stop request ends the listing early.
        FillResultList(true);
    }
    if (!Terminated() && (State() & Redirected) != 0) {
        // The redirect target goes first in the list, at this page's level.
        ResultList.insert(ResultList.begin(), TResultEntry{cli.Location, Settings.Level});
    }
    bool success = false;
    if (Terminated()) {
        success = false;
    } else if (Stopping() || (State() & Failed) != 0 || cli.StatusCode > 399 ||
               DocumentBytes() == 0) {
        // A fetch that stopped, failed, got an error status or no bytes saves nothing. It counts
        // as a success only when NoSave is set, as with a stored copy.
        success = NoSave;
    } else {
        Status = kStatusDownLoad;
        SendStatus();
        std::int64_t written = 0;
        if (streaming_) {
            success = file_.Commit(name_, DocDate);
            written = file_.Written();
        } else {
            success = SaveDocument(name_, Document, DocDate, written);
        }
        // The page's translated links go to the journal only once the file is stored, under
        // name_.RelPath().
        if (success && RecordLinks && Journal != nullptr) {
            PageLinks.File = name_.RelPath();
            Journal->PageStored(PageLinks);
        }
        if (Settings.Node != nullptr) {
            node_.Size = written;
            node_.Written = true;
        }
    }
    // A stub is written only for a stored, redirected document and never after a stop, and a
    // failure while writing it is swallowed.
    if (success && (State() & Redirected) != 0 && !Stopping()) {
        try {
            WriteRedirectStub();
        } catch (const std::exception&) {
            // The document is stored; only the way to it from the old name is missing.
        }
    }
    if (Settings.Node == nullptr) {
        return;
    }
    if (!success) {
        NodeFailed();
        return;
    }
    const std::string& fileName = name_.FileName;
    // The node's file name and date are set only when the stored name has a folder and a non-blank
    // file name.
    if (!name_.Folder.empty() && !core::Trim(fileName).empty()) {
        node_.File = std::string();
        const tUrlPart fetched = SplitUrl(cli.URL, cli.ContentType);
        const std::string& path = fetched.Path;
        const bool dirNode = (node_.State & core::tNodeObj::Dir) != 0;
        Settings.IsFolderPage = false;
        // A folder URL, meaning a directory node, an empty path, "/" or a path ending in "/", is a
        // folder page when its stored name is one of the index names.
        if (dirNode || path.empty() || path == "/" || path.back() == '/') {
            Settings.IsFolderPage = IsFolderIndexName(fileName);
        }
        // A page named like a folder ("h/dir" served as HTML) is stored as that folder's index
        // page, so it is one for the tree and the preview too.
        if (core::SameText(fileName, "index.htm") && !core::SameText(fetched.DocName, fileName)) {
            Settings.IsFolderPage = true;
        }
        // The node keeps an explicit file name when bit 64 of its state is set, when the stored
        // name differs from the URL's document name, or for a folder page. Otherwise File stays
        // empty.
        if ((node_.State & 64) != 0 || !core::SameText(fileName, fetched.DocName) ||
            Settings.IsFolderPage) {
            node_.File = fileName;
        }
        node_.Date = DocDate;
    }
    // Success clears Loading and sets Loaded, withdrawing any Error set earlier.
    node_.StateClear |= core::tNodeObj::Loading;
    node_.StateSet = static_cast<std::uint8_t>((node_.StateSet & ~core::tNodeObj::Error) |
                                               core::tNodeObj::Loaded);
    if (Settings.IsFolderPage) {
        node_.AddIndexChild = true;
    }
}

// A document that could not be written whole (a full disk) must not stay behind under its name:
// offline it would pass for the page, and the download modes would take it for a good stored
// copy. A file this save never wrote to is left alone.
// Links to the URL the worker was given were translated to that URL's local name, but the
// document is stored under the name of the URL it was redirected to. A stub at the old name
// sends the browser on. A real document stored there is never replaced.
void thGetUrl::WriteRedirectStub() {
    // Without a stored file there is no stub.
    if (name_.Folder.empty() || core::Trim(name_.FileName).empty()) {
        return;
    }
    // The stub goes where the given URL would be stored. When that is the stored document's own
    // path, nothing is written.
    const TLocalName stub = LocalPageName(*Project, Settings.Url);
    const std::string stubPath = stub.Path();
    if (stub.FileName.empty() || stubPath == name_.Path()) {
        return;
    }
    std::string finalUrl = client_->URL;
    finalUrl.resize(std::min(finalUrl.find('#'), finalUrl.size()));
    // The link that translation writes for the final URL, with the file name the document was
    // actually saved under (SaveDocument may have picked another one in the same folder).
    const TLocalName page = LocalPageName(*Project, finalUrl);
    // The link can be adjusted only when the final URL names the same folder and sub-path as the
    // stored document. Otherwise no stub is written.
    if (page.Folder + page.SubPath != name_.Folder + name_.SubPath) {
        return;
    }
    // The namer has no host or base, so no www respelling happens; the final URL carries its own
    // host.
    TLinkNamer namer;
    namer.Params = Project.get();
    namer.FromFolder = stub.RelFolder;
    std::string link;
    RelativeLink(namer, finalUrl, link);
    const std::string pageFile = LinkEncode(page.FileName);
    // The link must end with the encoded file name the final URL would get. That tail is then
    // swapped for the name actually saved: "../b/page.htm" becomes "../b/page-1.htm" if the
    // document went to "page-1.htm".
    if (link.size() < pageFile.size() ||
        link.compare(link.size() - pageFile.size(), pageFile.size(), pageFile) != 0) {
        return;
    }
    link.resize(link.size() - pageFile.size());
    link += LinkEncode(name_.FileName);

    // If the stub's folder cannot be made, nothing is written.
    if (!core::CreatePath(stub.Folder)) {
        return;
    }
    core::TAtomicFile file(false);
    if (file.Open(stubPath) && file.Write(RedirectStubPage(link))) {
        // The predicate judges a file already at the path. Such a file is replaced only when it is
        // at most kMaxStubSize bytes and begins with the stub head.
        file.CommitIf([](const std::string& path) {
            std::string old;
            return core::FileSize64(path) <= kMaxStubSize && core::ReadFileBytes(path, old) &&
                   IsRedirectStub(old);
        });
    }
}

void thGetUrl::ParsePage(std::string_view base) {
    const THttpCli& cli = *client_;
    TPageContext page;
    // The document moves into the scan context instead of being copied. When this function leaves,
    // normally or by an exception, TGiveBack moves it back and merges the links found.
    page.Document = std::move(Document);
    // The page address is the redirect target when there is one.
    page.PageAddress = cli.Location.empty() ? cli.URL : cli.Location;
    page.Level = Settings.Level;
    page.Online = Settings.Online == 1;
    page.Params = Project.get();
    // PageFolder is set only online, and only when the file has a stored folder.
    if (page.Online && !name_.Folder.empty()) {
        page.PageFolder = name_.RelFolder;
    }
    // A style sheet is scanned as one whatever its address: served as one, or linked or imported
    // as one by a page scanned before.
    page.StyleSheet = core::FindText(cli.ContentType, "text/css") != std::string::npos ||
                      KnownStyleSheet() ||
                      (Journal != nullptr && Journal->IsStyleSheet(page.PageAddress));
    // The scan polls these to stop early and to report progress through SendProgress.
    page.StopRequested = [this] { return Stopping() || Terminated(); };
    page.Progress = [this](const std::string& text) {
        ProgressText = text;
        SendProgress();
    };
    // The document and the links found so far come back even when the scan fails.
    struct TGiveBack {
        TPageContext& page;
        thGetUrl& worker;
        ~TGiveBack() {
            worker.Document = std::move(page.Document);
            worker.Links.merge(page.Links);
        }
    } giveBack{page, *this};
    fetch::ParsePage(page, base);
    // Style sheets found join the worker's set and, when there is a journal, are reported to it,
    // where KnownStyleSheet later looks them up.
    Sheets.merge(page.StyleSheets);
    if (Journal != nullptr && !Sheets.empty()) {
        Journal->StyleSheetsFound(std::vector<std::string>(Sheets.begin(), Sheets.end()));
    }
    // The translated links are kept for Finish, which records them in the journal after the file
    // is stored.
    RecordLinks = page.Online && Project->HasFlag(core::TParamProObj::TranslateLinks);
    PageLinks.FromFolder = page.FromFolder;
    PageLinks.StyleSheet = page.ScannedAsStyleSheet;
    PageLinks.Absolute = false;
    PageLinks.Urls = std::move(page.Translated);
}

}  // namespace fetch
