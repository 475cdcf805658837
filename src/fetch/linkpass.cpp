#include "fetch/linkpass.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"
#include "fetch/extract.h"
#include "fetch/translate.h"

namespace fetch {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "brannock links 1";

// Every line ends with a check of its text, so that a line a kill cut short is never read.
void AddLine(std::string& out, std::string_view body) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += body;
    out += "\t#";
    std::uint32_t h = core::NameHash(body);
    char buf[8];
    for (int i = 7; i >= 0; --i) {
        buf[i] = kHex[h & 15];
        h >>= 4;
    }
    out.append(buf, 8);
    out += "\r\n";
}

// The text of a checked line; nothing for a line that fails its check.
std::optional<std::string_view> CheckedBody(std::string_view line) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t mark = line.size() >= 10 ? line.size() - 10 : std::string_view::npos;
    if (mark == std::string_view::npos || line.compare(mark, 2, "\t#") != 0) {
        return std::nullopt;
    }
    const std::string_view body = line.substr(0, mark);
    std::uint32_t h = core::NameHash(body);
    for (std::size_t i = line.size(); i-- > mark + 2;) {
        if (line[i] != kHex[h & 15]) {
            return std::nullopt;
        }
        h >>= 4;
    }
    return body;
}

bool Storable(std::string_view text) {
    return text.find_first_of("\t\r\n") == std::string_view::npos;
}

void AddPageLine(std::string& out, const TPageLinks& page) {
    if (!Storable(page.File) || !Storable(page.FromFolder)) {
        return;
    }
    std::string body = "P\t";
    body += page.Absolute ? 'A' : 'T';
    body += '\t';
    body += page.StyleSheet ? 'C' : 'H';
    body += '\t';
    body += page.File;
    body += '\t';
    body += page.FromFolder;
    std::unordered_set<std::string_view> seen;
    for (const std::string& url : page.Urls) {
        if (Storable(url) && seen.insert(url).second) {
            body += '\t';
            body += url;
        }
    }
    AddLine(out, body);
}

// A page record as it stands in the journal's text: views into it.
struct TPageView {
    std::string_view File;
    std::string_view FromFolder;
    bool StyleSheet = false;
    bool Absolute = false;
    std::vector<std::string_view> Urls;
};

TPageLinks ToPageLinks(const TPageView& view) {
    TPageLinks page;
    page.File.assign(view.File);
    page.FromFolder.assign(view.FromFolder);
    page.StyleSheet = view.StyleSheet;
    page.Absolute = view.Absolute;
    page.Urls.assign(view.Urls.begin(), view.Urls.end());
    return page;
}

struct TJournalText {
    std::vector<TPageView> Pages;  // the latest record per file, in the order first stored
    std::vector<std::string_view> Sheets;
    bool Unfinished = false;  // the last run that began did not end
};

// Parses in place: the result views `text`, which must outlive it.
TJournalText ParseJournal(std::string_view text) {
    TJournalText out;
    std::unordered_map<std::string_view, std::size_t> byFile;
    std::vector<std::string_view> f;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::optional<std::string_view> body = CheckedBody(line);
        if (!body) {
            continue;
        }
        f.clear();
        for (std::size_t from = 0;;) {
            const std::size_t tab = body->find('\t', from);
            f.push_back(body->substr(from, tab == std::string_view::npos ? tab : tab - from));
            if (tab == std::string_view::npos) {
                break;
            }
            from = tab + 1;
        }
        if (f[0] == "R" && f.size() == 2) {
            out.Unfinished = f[1] == "begin";
        } else if (f[0] == "S" && f.size() == 2) {
            out.Sheets.push_back(f[1]);
        } else if (f[0] == "P" && f.size() >= 5) {
            const auto [it, added] = byFile.emplace(f[3], out.Pages.size());
            if (added) {
                out.Pages.emplace_back();
            }
            TPageView& page = out.Pages[it->second];
            page.Absolute = f[1] == "A";
            page.StyleSheet = f[2] == "C";
            page.File = f[3];
            page.FromFolder = f[4];
            page.Urls.assign(f.begin() + 5, f.end());
        }
    }
    return out;
}

// Writes all of `bytes` to `fd`.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string_view WithoutFragment(std::string_view url) {
    return url.substr(0, url.find('#'));
}

std::string_view FragmentOf(std::string_view url) {
    const std::size_t hash = url.find('#');
    return hash == std::string_view::npos ? std::string_view() : url.substr(hash);
}

}  // namespace

TLinkJournal::TLinkJournal(std::string fileName) : fileName_(std::move(fileName)) {}

TLinkJournal::~TLinkJournal() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool TLinkJournal::Open() {
    std::string text;
    if (!core::ReadFileBytes(fileName_, text)) {
        return false;
    }
    const TJournalText parsed = ParseJournal(text);
    std::scoped_lock lock(mu_);
    for (const std::string_view url : parsed.Sheets) {
        sheets_.insert(core::LowerCase(url));
    }
    return parsed.Unfinished;
}

void TLinkJournal::Append(const std::string& lines) {
    std::scoped_lock lock(mu_);
    if (fd_ < 0) {
        fd_ = ::open(fileName_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            return;
        }
        struct stat st {};
        char last = '\n';
        if (::fstat(fd_, &st) == 0 && st.st_size == 0) {
            std::string head;
            AddLine(head, kHeader);
            WriteAll(fd_, head);
        } else if (::pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') {
            // A kill cut the last line short: the next line must not be glued to it.
            WriteAll(fd_, "\r\n");
        }
    }
    // One write per record: a kill cuts at most the last line, which its check then refuses.
    WriteAll(fd_, lines);
}

void TLinkJournal::BeginRun() {
    std::string line;
    AddLine(line, "R\tbegin");
    Append(line);
}

void TLinkJournal::EndRun() {
    std::string line;
    AddLine(line, "R\tend");
    Append(line);
    std::scoped_lock lock(mu_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TLinkJournal::MarkSwept() {
    std::string line;
    AddLine(line, "R\tswept");
    Append(line);
}

void TLinkJournal::PageStored(const TPageLinks& page) {
    std::string line;
    AddPageLine(line, page);
    if (!line.empty()) {
        Append(line);
    }
}

void TLinkJournal::StyleSheetsFound(const std::vector<std::string>& urls) {
    std::string lines;
    {
        std::scoped_lock lock(mu_);
        for (const std::string& url : urls) {
            const std::string_view bare = WithoutFragment(url);
            if (Storable(bare) && sheets_.insert(core::LowerCase(bare)).second) {
                AddLine(lines, "S\t" + std::string(bare));
            }
        }
    }
    if (!lines.empty()) {
        Append(lines);
    }
}

bool TLinkJournal::IsStyleSheet(std::string_view url) const {
    std::scoped_lock lock(mu_);
    return sheets_.count(core::LowerCase(WithoutFragment(url))) != 0;
}

std::vector<TPageLinks> TLinkJournal::ReadPages() const {
    std::string text;
    if (!core::ReadFileBytes(fileName_, text)) {
        return {};
    }
    std::vector<TPageLinks> pages;
    for (const TPageView& view : ParseJournal(text).Pages) {
        pages.push_back(ToPageLinks(view));
    }
    return pages;
}

bool TLinkJournal::Replace(const std::vector<TPageLinks>& pages, std::string* error) {
    std::scoped_lock lock(mu_);
    std::string text;
    AddLine(text, kHeader);
    for (const std::string& sheet : sheets_) {
        AddLine(text, "S\t" + sheet);
    }
    for (const TPageLinks& page : pages) {
        AddPageLine(text, page);
    }
    // Appends after the rename go to the new file.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // All or nothing for a kill, like the appends, without a flush to disk: a journal lost to a
    // power cut leaves links online, never broken, and the appends are not flushed either.
    core::TAtomicFile file(false);
    return file.Open(fileName_, error) && file.Write(text, error) && file.Commit(error);
}

namespace {

// The regular files of each folder the pass looks in, each folder listed once: thousands of
// targets share a few folders, and a look-up beats a file system call per target.
class TStoredFiles {
public:
    bool Has(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        auto it = folders_.find(folder);
        if (it == folders_.end()) {
            std::unordered_set<std::string> names;
            std::error_code ec;
            for (auto entry = fs::directory_iterator(folder, ec);
                 !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
                std::error_code e;
                if (entry->is_regular_file(e)) {
                    names.insert(entry->path().filename().string());
                }
            }
            it = folders_.emplace(folder, std::move(names)).first;
        }
        return it->second.count(slash == std::string::npos ? path : path.substr(slash + 1)) != 0;
    }

private:
    std::unordered_map<std::string, std::unordered_set<std::string>> folders_;
};

bool IsStoredFile(const std::string& path, TStoredFiles* files) {
    std::error_code ec;
    return files != nullptr ? files->Has(path) : fs::is_regular_file(path, ec);
}

std::optional<TLocalName> StoredPlaceIn(const core::TParamProObj& params,
                                        const core::TListObj* siteMap, std::string_view url,
                                        TLocalName& linked, TStoredFiles* files) {
    url = WithoutFragment(url);
    // The name a link takes first: when it is there the link works as written (a redirect's
    // stub, an earlier run's file). The node's own record can be ambiguous after a redirect.
    StoredDocument(params, url, std::nullopt, linked, true);
    if (IsStoredFile(linked.Path(), files)) {
        return linked;
    }
    if (siteMap != nullptr) {
        const core::tNodeObj* node = siteMap->Root.Find(url, siteMap->WwwEquivalent);
        if (node != nullptr && (node->State & core::tNodeObj::Loaded) != 0) {
            TLocalName name = StoredDocument(params, node->Url(), node->File);
            if (IsStoredFile(name.Path(), files)) {
                return name;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TLocalName> StoredPlace(const core::TParamProObj& params,
                                      const core::TListObj* siteMap, std::string_view url,
                                      TLocalName* linkedName) {
    TLocalName local;
    return StoredPlaceIn(params, siteMap, url, linkedName != nullptr ? *linkedName : local,
                         nullptr);
}

std::string AbsoluteLink(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (const char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F ||
            std::string_view("\"'<>()\\`").find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// User and system time of the whole process: the pass runs when the workers are gone, so its
// share is what the process spends meanwhile.
double ProcessCpuSeconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One page whose links must change: what each form of a link in it becomes, and the links that
// stay online. Filled on the calling thread; the page's own work may run on another.
struct TPageJob {
    std::size_t Record = 0;
    std::unordered_map<std::string, std::string> Want;  // text found -> text wanted
    std::vector<std::string> Pending;
    // Outcome.
    bool Started = false;
    bool Read = false;     // the page was there
    bool Written = false;  // it needed no edit, or its new text replaced it
    std::size_t Changed = 0;
};

// Reads the page, finds its links where they stand and writes the wanted forms in one
// replacement (temporary file and rename). The page keeps its date: the download modes compare
// it with the server's.
void RewritePage(const std::string& path, bool styleSheet, TPageJob& job) {
    job.Started = true;
    std::string doc;
    if (!core::ReadFileBytes(path, doc)) {
        return;  // the page is gone: nothing links from it any more
    }
    job.Read = true;
    TScanResult scan;
    if (styleSheet) {
        ScanCss(doc, scan);
    } else {
        ScanHtml(doc, scan);
    }
    TDocEdits edits;
    std::size_t changed = 0;
    for (std::size_t k = scan.Found.size(); k-- > 0;) {
        const TFoundLink& found = scan.Found[k];
        const auto it = job.Want.find(found.Text);
        if (it != job.Want.end() && it->second != found.Text) {
            edits.ReplaceAt(found.Pos, found.Text.size(), it->second);
            ++changed;
        }
    }
    if (edits.Empty()) {
        job.Written = true;
        return;
    }
    std::error_code ec;
    const auto date = fs::last_write_time(path, ec);
    core::TAtomicFile file(false);
    if (!(file.Open(path) && file.Write(edits.Apply(doc)) && file.Commit())) {
        return;  // tried again at the next run's end
    }
    if (!ec) {
        fs::last_write_time(path, date, ec);
    }
    job.Written = true;
    job.Changed = changed;
}

// The pages' reading, scanning and writing, on a few threads while the calling thread works out
// what the next pages need: each page is a file of its own. The calling thread publishes jobs
// as it fills them, then helps with what is left. `stop` is asked on the calling thread; pages
// not begun by then are left as they were.
class TPageWriters {
public:
    TPageWriters(std::string root, const std::vector<TPageView>& pages, std::size_t capacity)
        : root_(std::move(root)), pages_(pages) {
        jobs_.resize(capacity);
    }
    TPageWriters(const TPageWriters&) = delete;
    TPageWriters& operator=(const TPageWriters&) = delete;
    ~TPageWriters() { Finish({}); }

    // The job to fill next; Publish hands it over.
    TPageJob& NextJob() { return jobs_[filled_]; }
    void Publish() {
        {
            std::scoped_lock lock(mu_);
            ++filled_;
        }
        if (helpers_.empty()) {
            const unsigned cores = std::max(2U, std::thread::hardware_concurrency());
            for (unsigned t = 1; t < std::min(4U, cores); ++t) {
                helpers_.emplace_back([this] { Work({}); });
            }
        }
        ready_.notify_one();
    }
    // No more jobs: helps until every one is taken, then waits for the helpers. The jobs filled.
    std::vector<TPageJob>& Finish(const std::function<bool()>& stop) {
        {
            std::scoped_lock lock(mu_);
            closed_ = true;
        }
        ready_.notify_all();
        Work(stop);
        for (std::thread& helper : helpers_) {
            helper.join();
        }
        helpers_.clear();
        jobs_.resize(filled_);
        return jobs_;
    }

private:
    void Work(const std::function<bool()>& stop) {
        for (;;) {
            const bool stopNow = stop && stop();
            std::size_t i = 0;
            {
                std::unique_lock lock(mu_);
                stopped_ = stopped_ || stopNow;
                ready_.wait(lock, [&] { return stopped_ || taken_ < filled_ || closed_; });
                if (stopped_ || taken_ == filled_) {
                    return;
                }
                i = taken_++;
            }
            const TPageView& page = pages_[jobs_[i].Record];
            RewritePage(root_ + std::string(page.File), page.StyleSheet, jobs_[i]);
        }
    }

    const std::string root_;
    const std::vector<TPageView>& pages_;
    std::vector<TPageJob> jobs_;  // sized once: a helper's job never moves
    std::mutex mu_;
    std::condition_variable ready_;
    std::size_t filled_ = 0;  // guarded by mu_ for the helpers; jobs_[0, filled_) are theirs
    std::size_t taken_ = 0;   // guarded by mu_
    bool closed_ = false;     // guarded by mu_
    bool stopped_ = false;    // guarded by mu_
    std::vector<std::thread> helpers_;
};

}  // namespace

TLinkPassStats RunLinkPass(const core::TParamProObj& params, const core::TListObj* siteMap,
                           TLinkJournal& journal, const std::function<bool()>& stop) {
    const auto started = std::chrono::steady_clock::now();
    const double cpuStarted = ProcessCpuSeconds();
    TLinkPassStats stats;
    // The journal is read in place: only the records kept are copied out of its text.
    std::string text;
    if (!core::ReadFileBytes(journal.FileName(), text)) {
        text.clear();
    }
    const std::vector<TPageView> pages = ParseJournal(text).Pages;
    stats.Records = pages.size();
    // Each target is looked up once, however many pages link to it.
    struct TTarget {
        std::optional<TLocalName> Stored;
        TLocalName Linked;      // the name translation gave it
        bool AsLinked = false;  // stored under that very name
    };
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, TTarget, THash, std::equal_to<>> targets;
    TStoredFiles files;
    const auto target = [&](std::string_view url) -> const TTarget& {
        const std::string_view bare = WithoutFragment(url);
        auto it = targets.find(bare);
        if (it == targets.end()) {
            TTarget t;
            t.Stored = StoredPlaceIn(params, siteMap, bare, t.Linked, &files);
            t.AsLinked = t.Stored && t.Stored->RelPath() == t.Linked.RelPath();
            it = targets.emplace(std::string(bare), std::move(t)).first;
        }
        return it->second;
    };

    // What becomes of each record: kept as it is, dropped (its links are all local and right),
    // or its page rewritten (jobs).
    enum : char { kKeep, kDrop, kJob };
    std::vector<char> fate(pages.size(), kKeep);
    TPageWriters writers(DownloadRoot(params), pages, pages.size());
    bool rewrite = false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (stop && stop()) {
            break;
        }
        const TPageView& page = pages[i];
        bool change = false;
        for (const std::string_view url : page.Urls) {
            const TTarget& t = target(url);
            change = change || (page.Absolute ? t.Stored.has_value() : !t.AsLinked);
        }
        // A record kept as it was needs no new journal; anything else does.
        rewrite = rewrite || change || !page.Absolute;
        if (!change) {
            fate[i] = page.Absolute ? kKeep : kDrop;
            continue;
        }
        fate[i] = kJob;
        TPageJob& job = writers.NextJob();
        job.Record = i;
        // Every form a link to each target may stand in: the name translation wrote, the
        // absolute URL a pass wrote, the stored name.
        for (const std::string_view url : page.Urls) {
            const TTarget& t = target(url);
            const std::string_view fragment = FragmentOf(url);
            const std::string absolute = AbsoluteLink(url);
            std::string wanted = absolute;
            if (t.Stored) {
                wanted = LinkTo(page.FromFolder, *t.Stored);
                wanted += fragment;
            } else {
                job.Pending.emplace_back(url);
            }
            std::string linked = LinkTo(page.FromFolder, t.Linked);
            linked += fragment;
            job.Want.emplace(std::move(linked), wanted);
            job.Want.emplace(absolute, std::move(wanted));
        }
        writers.Publish();
    }
    std::vector<TPageJob>& jobs = writers.Finish(stop);

    std::vector<TPageLinks> kept;
    std::size_t j = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TPageView& page = pages[i];
        if (fate[i] == kKeep) {
            kept.push_back(ToPageLinks(page));
            continue;
        }
        if (fate[i] == kDrop) {
            continue;
        }
        TPageJob& job = jobs[j++];
        if (!job.Started || (job.Read && !job.Written)) {
            kept.push_back(ToPageLinks(page));  // not done: tried again at the next run's end
            continue;
        }
        if (!job.Read) {
            continue;
        }
        ++stats.PagesRead;
        stats.LinksChanged += job.Changed;
        if (!job.Pending.empty()) {
            TPageLinks left;
            left.File.assign(page.File);
            left.FromFolder.assign(page.FromFolder);
            left.StyleSheet = page.StyleSheet;
            left.Absolute = true;
            left.Urls = std::move(job.Pending);
            kept.push_back(std::move(left));
        }
    }
    stats.Pending = kept.size();
    // The journal then holds nothing but the run's marks after the records it keeps.
    if (rewrite || kept.size() != pages.size()) {
        journal.Replace(kept);
    }
    stats.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stats.CpuSeconds = ProcessCpuSeconds() - cpuStarted;
    return stats;
}

namespace {

// "<name>.tmp<digits>", the temporary file of a save of "<name>".
bool IsTempName(const std::string& name) {
    const std::size_t mark = name.rfind(".tmp");
    if (mark == std::string::npos || mark == 0 || name.size() == mark + 4 ||
        name.size() > mark + 14) {
        return false;
    }
    return name.find_first_not_of("0123456789", mark + 4) == std::string::npos;
}

}  // namespace

int RemoveTempFilesOf(const std::vector<std::string>& files) {
    int removed = 0;
    for (const std::string& file : files) {
        const fs::path target(file);
        const std::string prefix = target.filename().string() + ".tmp";
        std::error_code ec;
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code e;
            if (name.rfind(prefix, 0) == 0 && IsTempName(name) && it->is_regular_file(e) &&
                name.size() - prefix.size() <= 10 && fs::remove(it->path(), e)) {
                ++removed;
            }
        }
    }
    return removed;
}

int RemoveLeftTempFiles(const std::string& folder, bool recursive) {
    const auto isTemp = IsTempName;
    int removed = 0;
    std::error_code ec;
    const auto consider = [&](const fs::directory_entry& entry) {
        std::error_code e;
        if (entry.is_regular_file(e) && !entry.is_symlink(e) &&
            isTemp(entry.path().filename().string()) && fs::remove(entry.path(), e)) {
            ++removed;
        }
    };
    if (recursive) {
        for (auto it = fs::recursive_directory_iterator(
                 folder, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            consider(*it);
        }
    } else {
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            consider(*it);
        }
    }
    return removed;
}

}  // namespace fetch
