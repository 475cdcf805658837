// The commands the window calls on the site map: delete, paste, redownload, import, export,
// locate and search. Each runs on the UI thread; what a view must redraw is told to it.

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include <QElapsedTimer>

#include "app/crawl.h"
#include "app/project.h"
#include "core/text.h"
#include "fetch/worker.h"

namespace app {

namespace {

// The search runs on the UI thread: it lets the window's events run this often.
constexpr int kSearchSliceMs = 5;

// Lowers only 'A' to 'Z'. Every other byte, including each byte of a multi-byte character, passes
// through unchanged, so case is ignored for ASCII letters only.
char AsciiLower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Whether `name` holds `lowerPattern`, ignoring ASCII case, without building a lower-case copy
// of every name of a large map.
bool HoldsIgnoringCase(std::string_view name, std::string_view lowerPattern) {
    if (lowerPattern.size() > name.size()) {
        return false;
    }
    // Tries each start i that leaves room for the whole pattern. For name "IndexPage" (9 bytes)
    // and pattern "page" (4), i runs 0 to 5, and at i = 5 all four bytes match. An empty pattern
    // matches at i = 0.
    for (std::size_t i = 0; i + lowerPattern.size() <= name.size(); ++i) {
        std::size_t k = 0;
        // k counts the pattern bytes matched from i. Only the name side is lowered, so the pattern
        // must already be lower case, as SearchFrom makes it.
        while (k < lowerPattern.size() && AsciiLower(name[i + k]) == lowerPattern[k]) {
            ++k;
        }
        if (k == lowerPattern.size()) {
            return true;
        }
    }
    return false;
}

// Climbs from node through its Parent links to the root. Gives true when node itself or any
// ancestor is in tops, and false for a null node.
bool InsideAny(const core::tNodeObj* node, const std::set<const core::tNodeObj*>& tops) {
    for (const core::tNodeObj* n = node; n != nullptr; n = n->Parent) {
        if (tops.count(n) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Refuses while a run is busy or draining, or while a search walk runs, because workers and the
// walk hold node pointers. Returns true only when at least one subtree was deleted.
bool TCrawlController::DeleteNodes(const std::vector<core::tNodeObj*>& nodes) {
    if (!SiteMap || Busy() || RunDraining() || walking_ > 0) {
        return false;
    }
    std::set<const core::tNodeObj*> chosen;
    for (core::tNodeObj* node : nodes) {
        if (node != nullptr && node->Depth > 0) {
            chosen.insert(node);
        }
    }
    // A node inside another chosen one goes with it; freeing it first would free it twice.
    std::vector<core::tNodeObj*> tops;
    std::set<const core::tNodeObj*> topSet;
    // Keeps the caller's order and drops duplicates through topSet. It also drops a node whose
    // parent or any higher ancestor is chosen; the test starts at the parent so that a node does
    // not exclude itself.
    for (core::tNodeObj* node : nodes) {
        if (node == nullptr || node->Depth == 0 || topSet.count(node) != 0 ||
            InsideAny(node->Parent, chosen)) {
            continue;
        }
        tops.push_back(node);
        topSet.insert(node);
    }
    if (tops.empty()) {
        return false;
    }
    core::TSiteMapLock lock(*SiteMap);
    // Queued nodes inside a deleted subtree leave the queue first, so the queue keeps no pointer
    // to a freed node.
    for (core::tNodeObj* queued : SiteMap->Queue.Entries()) {
        if (InsideAny(queued, topSet)) {
            SiteMap->Queue.RemoveEverywhere(queued);
        }
    }
    // The start node is forgotten when it lies in a deleted subtree, because FinishStep's
    // RebuildTree reads it.
    if (FirstStartNode != nullptr && InsideAny(FirstStartNode, topSet)) {
        FirstStartNode = nullptr;
    }
    // The view hears of each node while its pointer is still valid, before it is freed. Deletion
    // runs from the last top to the first.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        view_.NodeAboutToBeDeleted(*it);
        SiteMap->DeleteNode(*it);
    }
    SiteMap->Journal.Flush();
    SyncTreeCount();
    view_.RefreshCommands();
    return true;
}

bool TCrawlController::DeleteAllLinks() {
    if (!SiteMap || Busy() || RunDraining() || walking_ > 0) {
        return false;
    }
    if (!view_.AskYesNo("Do you want to delete all links of the site map?", Ml2[21])) {
        return false;
    }
    // The view is told before ClearAll and again after it, so its items never point into the freed
    // nodes.
    view_.SiteMapAboutToBeReset();
    {
        core::TSiteMapLock lock(*SiteMap);
        SiteMap->ClearAll();
        SiteMap->Modified = true;  // the empty map is saved
        SiteMap->Journal.Flush();
    }
    FirstStartNode = nullptr;
    SetPartial(false);
    treeHosts_ = 0;
    view_.TreeCleared();
    SyncTreeCount();
    view_.SiteMapReset();
    view_.RefreshCommands();
    return true;
}

// Returns the node AddUrl gives for the trimmed text at level 0, the level DownloadFill uses for
// start URLs. Returns null when busy, when the text is empty, or when it is not a URL.
core::tNodeObj* TCrawlController::PasteUrl(const std::string& text) {
    const std::string url(core::Trim(text));
    if (!SiteMap || Busy() || url.empty()) {
        return nullptr;
    }
    // Text with blanks or line breaks inside is no URL: it would become a host of that name.
    if (std::any_of(url.begin(), url.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) <= ' '; })) {
        view_.RefreshCommands();
        return nullptr;
    }
    core::tNodeObj* node = nullptr;
    {
        core::TSiteMapLock lock(*SiteMap);
        node = SiteMap->AddUrl(0, url);
        SiteMap->Journal.Flush();
    }
    if (node != nullptr) {
        SyncTreeCount();
        view_.SiteMapChanged();
    }
    view_.RefreshCommands();
    return node;
}

// Starts a one-shot run for one node. NoFollow keeps MergeLinks from queueing found links, and
// after the first dispatch pass NoFollowDispatched stops any further dispatch.
bool TCrawlController::Redownload(core::tNodeObj* node) {
    if (!SiteMap || Busy() || RunDraining()) {
        return false;
    }
    SendToWindow(this, fetch::WM_HOLD_DISPATCH, 0, 0);
    Set(flags::ResumeRun | flags::Running);
    view_.RefreshCommands();
    SiteMap->WwwEquivalent = Project.HasFlag(core::TParamProObj::WwwEquivalent);
    ResumeStartUrl.clear();
    SiteMap->Queue.Clear();
    if (node == nullptr && SiteMap->Root.ChildCount() > 0) {
        node = SiteMap->Root.Child(0);
    }
    if (node != nullptr) {
        core::TSiteMapLock lock(*SiteMap);
        node->Wanted = true;
        // Only the Error bit is cleared and None is added; other bits such as Dir stay. The retry
        // count starts from zero again.
        node->State = static_cast<std::uint8_t>((node->State & ~core::tNodeObj::Error) |
                                                core::tNodeObj::None);
        node->CountRetry = 0;
        ResumeStartUrl = node->Url();
        if (Project.HasFlag(core::TParamProObj::StayInDirectory)) {
            node->MarkDir(1);
        }
        if ((Project.HasFlag(core::TParamProObj::StayInDomainList) ||
             Project.HasFlag(core::TParamProObj::StayInSubdomain)) &&
            node->Host() != nullptr) {
            node->Host()->MarkHost(1);
        }
        SiteMap->Queue.Append(node);
        SiteMap->Journal.NoteFields(node);
        SiteMap->Journal.Flush();
        view_.NodeChanged(node);
    }
    ClearRows();
    Project.ProcessedCount = 0;
    Project.BytesLoaded = 0;
    // Stopping is left from the last run's finish: without clearing it a Stop would not reach
    // the worker and the run would wait for its time-out.
    Clear(flags::Stopping | flags::Halted | flags::QueueExhausted);
    Set(flags::RunStarted | flags::NoFollow);
    StartRunTimers();
    return true;
}

bool TCrawlController::ImportLinksClick() {
    if (!SiteMap || Busy() || RunDraining()) {
        return false;
    }
    std::string file;
    std::string base;
    if (!view_.AskImportSource(file, base)) {
        return false;
    }
    return ImportLinks(file, base);
}

// A .txt or .url file is merged here at once; the extension is lower-cased first, so ".TXT" also
// counts. Any other file goes to an import worker thread, with baseUrl as its base or else the
// file's own name.
bool TCrawlController::ImportLinks(const std::string& file, const std::string& baseUrl) {
    if (!SiteMap || Busy() || RunDraining() || file.empty()) {
        return false;
    }
    const std::string ext = core::LowerCase(std::filesystem::path(file).extension().string());
    if (ext == ".txt" || ext == ".url") {
        std::vector<std::string> lines;
        ReadStartListFile(file, lines);  // an unreadable list adds nothing
        fetch::TResultList list;
        // MergeLinks takes the first entry as the head and merges from the second. With head level
        // 1 and the lines at level 0, followed lines are appended rather than pushed to the front.
        list.push_back({"", 1});
        for (const std::string& line : lines) {
            list.push_back({std::string(core::Trim(line)), 0});
        }
        MergeLinks(list, true);
        SiteMap->Journal.Flush();
        SyncTreeCount();
        view_.SiteMapChanged();
        SaveSiteMap();
        PostToWindow(this, fetch::WM_RUN_ENDED, 0, 0);
        return true;
    }
    const std::string base =
        baseUrl.empty() ? std::filesystem::path(file).filename().string() : baseUrl;
    ClearRows();
    // No run timers start here: the import worker's end reaches WorkerFinished, which posts the
    // finish.
    Set(flags::RunStarted | flags::Running);
    Clear(flags::Stopping | flags::Halted | flags::QueueExhausted);
    view_.RefreshCommands();
    Project.ProcessedCount = 0;
    Project.BytesLoaded = 0;
    StartImportWorker(file, base);
    return true;
}

// Online 0 marks the import for WorkerFinished. With no Node, the worker's end touches no map
// node. Each import takes a fresh copy of the parameters.
void TCrawlController::StartImportWorker(const std::string& file, const std::string& baseUrl) {
    TStatusRow row;
    row.Caption = file;
    const int rowId = AddRow(std::move(row));
    fetch::TrcHttp rec;
    rec.Window = &sink_;
    rec.Node = nullptr;
    rec.BaseUrl = baseUrl;
    rec.Url = file;
    rec.ListItem = rowId;
    rec.Online = 0;
    snapshot_ = std::make_shared<const core::TParamProObj>(Project);
    auto worker = std::make_unique<fetch::thGetUrl>(snapshot_, rec);
    worker->SiteMap = SiteMap.get();
    if (TStatusRow* taken = FindRow(rowId)) {
        taken->Busy = true;
        rowWorkers_[rowId] = worker.get();
        view_.StatusRowChanged(rowId);
    }
    worker->Start();
    workers_.push_back(std::move(worker));
    CountWorkers();
}

bool TCrawlController::ExportUrlsClick() {
    if (!SiteMap || Busy() || SiteMap->Root.ChildCount() == 0) {
        return false;  // an empty map shows no dialog
    }
    TFileQuestion question;
    question.Title = "Export all links";
    question.Filter = Ml2[17] + " (*.txt)|*.txt|" + Ml2[27] + " (*.*)|*.*";
    question.Save = true;
    std::string chosen;
    if (!view_.AskFile(question, chosen) || chosen.empty()) {
        return false;
    }
    // With filter index 1 chosen and no extension typed, ".txt" is added: "links" becomes
    // "links.txt", while "links.csv" stays as it is.
    if (question.FilterIndex == 1 && std::filesystem::path(chosen).extension().empty()) {
        chosen += ".txt";
    }
    return ExportUrls(chosen);
}

// Writes one URL per node in walk order, each ended by CR LF, through WriteFileAtomic. On failure
// the reason goes to error when given, and a warning is queued.
bool TCrawlController::ExportUrls(const std::string& fileName, std::string* error) {
    if (!SiteMap) {
        return false;
    }
    std::string bytes;
    core::TSiteWalk walk(*SiteMap);
    // Siblings share their parent's URL: it is built once per parent, not once per node. Names
    // with a slash at the seam, and empty ones, take the general rule.
    const core::tNodeObj* lastParent = nullptr;
    std::string parentUrl;
    for (walk.First(); !walk.EndOfWalk; walk.Next()) {
        const core::tNodeObj* node = walk.Current;
        const core::tNodeObj* parent = node->Parent;
        const std::string& name = node->Name();
        // The fast path needs a node below host depth, a non-empty name that does not start with
        // '/', and a parent name that is neither empty nor ends in '/'.
        if (node->Depth > 1 && !name.empty() && name.front() != '/' && !parent->Name().empty() &&
            parent->Name().back() != '/') {
            if (parent != lastParent) {
                parentUrl = core::WalkUrl(parent);
                if ((parent->State & core::tNodeObj::Dir) != 0 && !parentUrl.empty() &&
                    parentUrl.back() == '/') {
                    parentUrl.pop_back();
                }
                lastParent = parent;
            }
            bytes += parentUrl;
            bytes += '/';
            bytes += name;
            if ((node->State & core::tNodeObj::Dir) != 0) {
                bytes += '/';
            }
        } else {
            bytes += walk.CurrentUrl();
        }
        bytes += "\r\n";
    }
    std::string why;
    if (!core::WriteFileAtomic(fileName, bytes, &why)) {
        if (error != nullptr) {
            *error = why;
        }
        Warn(Ml2[36] + " : " + fileName, Ml2[21]);
        return false;
    }
    return true;
}

// Follows the URL's parts from the root and returns the deepest node matched, which may be an
// ancestor of the URL. If "/b/missing" is absent, the b node is returned; the result is null when
// not even the host matched.
core::tNodeObj* TCrawlController::FindUrl(const std::string& url) const {
    if (!SiteMap) {
        return nullptr;
    }
    std::string scheme;
    std::string_view rest = url;
    const auto sep = url.find("://");
    if (sep != std::string::npos && sep + 3 <= 9) {
        scheme = url.substr(0, sep + 3);
        rest.remove_prefix(sep + 3);
    }
    std::vector<std::string> parts;
    core::Split('/', rest, parts);
    const core::tNodeObj* node = &SiteMap->Root;
    core::tNodeObj* found = nullptr;
    for (std::size_t i = 0; i < parts.size() && node->ChildCount() > 0; ++i) {
        core::tNodeObj* child = node->FindChild(i == 0 ? scheme + std::string(core::Trim(parts[0]))
                                                       : std::string(core::Trim(parts[i])));
        if (child == nullptr) {
            break;
        }
        found = child;
        node = child;
    }
    return found;
}

core::tNodeObj* TCrawlController::LocateUrl(const std::string& url) {
    core::tNodeObj* node = FindUrl(url);
    if (node != nullptr) {
        view_.SelectNode(node);
    }
    return node;
}

core::tNodeObj* TCrawlController::Search() {
    if (!SiteMap || SiteMap->Root.ChildCount() == 0) {
        return nullptr;
    }
    std::string text = SearchText;
    if (!view_.AskSearchText(text)) {
        return nullptr;
    }
    text = std::string(core::Trim(text));
    if (text.empty()) {
        return nullptr;
    }
    SearchText = text;
    return SearchFrom(nullptr, text);
}

core::tNodeObj* TCrawlController::FindNext(core::tNodeObj* from) {
    if (!SiteMap || SiteMap->Root.ChildCount() == 0 || SearchText.empty()) {
        return nullptr;
    }
    return SearchFrom(from, SearchText);
}

core::tNodeObj* TCrawlController::SearchFrom(core::tNodeObj* after, const std::string& text) {
    if (!SiteMap || text.empty()) {
        return nullptr;
    }
    std::string pattern = core::LowerCase(text);
    pattern.resize(std::min<std::size_t>(pattern.size(), 255));
    if (Project.HasFlag(core::TParamProObj::ExpandToNode)) {
        Project.SetFlag(core::TParamProObj::ExpandToNode, false);
    }
    // Messages run between nodes: the walk has a cursor of its own, and nothing may free a
    // node while it runs.
    ++walking_;
    core::TSiteWalk walk(*SiteMap);
    if (after != nullptr) {
        // Starts after the given node, with MoveTo then Next, so a repeated search does not stop
        // again at the same match.
        walk.MoveTo(after);
        walk.Next();
    } else {
        walk.First();
    }
    core::tNodeObj* match = nullptr;
    QElapsedTimer slice;
    slice.start();
    unsigned count = 0;
    while (!walk.EndOfWalk && SiteMap) {
        if (HoldsIgnoringCase(walk.Current->Name(), pattern)) {
            match = walk.Current;
            break;
        }
        // The clock is read only every 64 nodes, when count & 63 is 0. Messages are served once at
        // least 5 ms have passed since the last round.
        walk.Next();
        // Timers and workers are served every few milliseconds, not after every node: a
        // round of the event loop costs more than testing many names.
        if ((++count & 63U) == 0 && slice.elapsed() >= kSearchSliceMs) {
            ProcessPendingMessages();
            slice.restart();
        }
    }
    --walking_;
    if (match != nullptr) {
        view_.SelectNode(match);
    } else {
        Inform(Ml2[34], "");
    }
    return match;
}

}  // namespace app
