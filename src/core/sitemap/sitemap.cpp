#include "core/sitemap/sitemap.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>

namespace core {

namespace {

constexpr std::size_t kSaveBuffer = 8192;
// Loading reports its progress in this many steps.
constexpr int kProgressSteps = 20;
constexpr int kStatusRange = 3;
constexpr int kStatusPosition = 4;

std::recursive_mutex& SiteMapMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void AppendInt(std::string& out, std::int64_t n) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, result.ptr);
}

// The eight stored fields joined by "|", appended to `out`.
void AppendRecord(std::string& out, const tNodeObj& node) {
    if (node.Wanted) {
        out += '1';
    }
    out += '|';
    AppendInt(out, node.State);
    out += '|';
    AppendInt(out, node.DirIn[0] & 3);
    out += '|';
    if (node.Date != 0) {
        out += FormatDate(node.Date);
    }
    out += '|';
    AppendInt(out, node.Level);
    out += '|';
    out += node.File;
    out += '|';
    AppendInt(out, node.SizeOrig);
    out += '|';
    AppendInt(out, node.Size);
}

// Asks for a node's memory ahead of its turn in a walk, so that waiting for it overlaps the work
// on the nodes before it.
void Prefetch(const tNodeObj* node) {
    if (node != nullptr) {
        const auto* bytes = reinterpret_cast<const char*>(node);
        for (std::size_t at = 0; at < sizeof(tNodeObj); at += 64) {
            __builtin_prefetch(bytes + at);
        }
    }
}

// The stored date: exactly ten characters after trimming, day, month and year at fixed
// places whatever the separators; anything else, or an impossible date, is 0.
TDateTime ParseStoredDate(std::string_view text) {
    text = Trim(text);
    if (text.size() != 10) {
        return 0;
    }
    TDateParts parts;
    parts.Day = ParseIntOrZero(text.substr(0, 2));
    parts.Month = ParseIntOrZero(text.substr(3, 2));
    parts.Year = ParseIntOrZero(text.substr(6, 4));
    if (parts.Year < 1 || parts.Month < 1 || parts.Month > 12 || parts.Day < 1 || parts.Day > 31) {
        return 0;
    }
    const TDateTime value = EncodeDateTime(parts);
    const TDateParts back = DecodeDateTime(value);
    if (back.Year != parts.Year || back.Month != parts.Month || back.Day != parts.Day) {
        return 0;
    }
    return value;
}

// Applies up to eight "|"-separated stored fields in their order; missing ones stay as Add set
// them.
void ApplyFields(tNodeObj& node, std::string_view fields) {
    for (int index = 0; index < 8 && !fields.empty(); ++index) {
        fields.remove_prefix(1);  // the "|" in front of the field
        const std::size_t end = fields.find('|');
        const std::string_view field = fields.substr(0, end);
        fields = end == std::string_view::npos ? std::string_view() : fields.substr(end);
        switch (index) {
            case 0:
                node.Wanted = Trim(field) == "1";
                break;
            case 1:
                node.State = static_cast<std::uint8_t>(ParseIntOrZero(field) & 0xFF);
                break;
            case 2:
                node.DirIn[0] = static_cast<std::uint8_t>(ParseIntOrZero(field) & 3);
                break;
            case 3:
                node.Date = ParseStoredDate(field);
                break;
            case 4:
                node.Level = ParseIntOrZero(field);
                break;
            case 5:
                node.File.assign(field);
                break;
            case 6:
                node.SizeOrig = ParseInt64OrZero(field);
                break;
            default:
                node.Size = ParseInt64OrZero(field);
                break;
        }
    }
}

// The scheme and host of a URL as the scope rule compares them: no scheme counts as http, https
// as http, the default port dropped, and the host cut to its last two labels unless exactHost.
std::string ScopeHost(bool exactHost, std::string_view url) {
    const TUrlHead head = SplitUrlHead(Trim(url));
    std::string scheme = head.Scheme.empty() ? "http://" : LowerCase(head.Scheme);
    if (scheme == "https://") {
        scheme = "http://";
    }
    std::string_view host = head.Host;
    if (!exactHost) {
        const std::size_t last = host.rfind('.');
        if (last != std::string_view::npos && last > 0) {
            const std::size_t second = host.rfind('.', last - 1);
            if (second != std::string_view::npos) {
                host.remove_prefix(second + 1);
            }
        }
    }
    std::string out = scheme;
    out.append(host);
    if (!head.Port.empty()) {
        out += ':';
        out.append(head.Port);
    }
    return out;
}

}  // namespace

std::string NodeRecordText(const tNodeObj& node) {
    std::string r;
    r.reserve(32 + node.File.size());
    AppendRecord(r, node);
    return r;
}

TListObj::TListObj(std::string fileName) : FileName(std::move(fileName)) {
    Journal.SetFileName(JournalFileName(FileName));
}

TListObj::~TListObj() {
    // The queue refers to nodes: empty it before the tree goes.
    Queue.Clear();
    Root.Clear();
}

void TListObj::Lock() {
    SiteMapMutex().lock();
}

void TListObj::Unlock() {
    SiteMapMutex().unlock();
}

bool TListObj::LoadFromFile(TSiteMapEvents* events, std::string_view fileName) {
    // Every queued node dies with the tree.
    Queue.Clear();
    Root.Clear();
    Current = nullptr;
    // Notes about the tree being replaced are void.
    Journal.Forget();
    const std::string name(fileName.empty() ? std::string_view(FileName) : fileName);
    const std::string journalName = name.empty() ? std::string() : JournalFileName(name);
    std::error_code ec;
    LoadStopped = false;
    std::string journal;
    if (!journalName.empty() && std::filesystem::exists(journalName, ec) &&
        !ReadFileBytes(journalName, journal)) {
        Modified = false;
        return false;
    }
    const bool haveMap = !name.empty() && std::filesystem::exists(name, ec);
    if (!haveMap && journal.empty()) {
        Modified = false;
        return true;
    }
    FileName = name;
    Journal.SetFileName(journalName);
    const TJournalReplay scan = ScanJournal(journal);
    std::string bytes;
    // A journal that empties the tree makes the file under it void: no need to read it.
    if (haveMap && !scan.Cleared && !ReadFileBytes(name, bytes)) {
        Modified = false;
        return false;
    }
    LoadLines(events, bytes, &scan);
    return true;
}

void TListObj::LoadFromBytes(TSiteMapEvents* events, std::string_view bytes) {
    Queue.Clear();
    Root.Clear();
    Current = nullptr;
    LoadLines(events, bytes);
}

void TListObj::LoadLines(TSiteMapEvents* events, std::string_view bytes,
                         const TJournalReplay* journal) {
    const auto step = static_cast<std::int64_t>(bytes.size() / kProgressSteps);
    if (events != nullptr) {
        events->Status(kStatusRange, kProgressSteps);
    }
    std::int64_t counter = 0;
    int progress = 0;
    tNodeObj* previous = nullptr;
    std::size_t pos = 0;
    LoadStopped = false;
    while (pos < bytes.size() && !Abort) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end;
        if (pos < bytes.size()) {
            pos += bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n' ? 2 : 1;
        }
        if (!line.empty()) {
            const std::size_t tabs = std::min(line.find_first_not_of('\t'), line.size());
            tNodeObj* parent = &Root;
            if (tabs > 0) {
                const auto depth = static_cast<std::int32_t>(std::min<std::size_t>(tabs, INT_MAX));
                parent = previous != nullptr ? previous : &Root;
                while (parent->Depth > depth && parent->Parent != nullptr) {
                    parent = parent->Parent;
                }
            }
            const std::size_t bar = line.find('|', tabs);
            const std::string_view name = line.substr(tabs, bar - std::min(bar, tabs));
            parent->SetChildrenSorted(true);
            // An indented blank name is the empty folder name of a doubled "/": Add would
            // reject it and scatter the folder's subtree over the root.
            tNodeObj* node = parent != &Root && Trim(name).empty()
                                 ? parent->AddName({})
                                 : parent->Add(name, WwwEquivalent);
            Current = node;
            previous = node;
            if (node != nullptr && bar != std::string_view::npos) {
                ApplyFields(*node, line.substr(bar));
            }
        }
        counter += static_cast<std::int64_t>(line.size()) + 2;
        if (step > 0 && counter > step && !Abort) {
            progress += static_cast<int>(counter / step);
            counter %= step;
            if (events != nullptr) {
                events->Status(kStatusPosition, progress);
            }
        }
        if (events != nullptr) {
            events->ProcessMessages();
        }
    }
    LoadStopped = pos < bytes.size();
    // The journal goes on where the file stopped; a load cut short is no base for it.
    bool replayed = false;
    if (journal != nullptr && journal->Batches > 0) {
        if (Abort) {
            LoadStopped = true;  // the journal's part of the map is missing
        } else {
            Root.SetChildrenSorted(true);
            ApplyJournal(*journal, Root);
            replayed = true;
        }
    }
    Root.SortTree();
    if (events != nullptr) {
        events->Status(kStatusRange, 0);
    }
    // What the journal added is not in the file yet: the next save writes it there.
    Modified = replayed;
}

bool TListObj::SaveToFile(std::string_view fileName, std::string* error) {
    // Notes go to the journal first: should the process die between the new file and the
    // journal's removal, the journal then repeats the file instead of going back behind it.
    if (Journal.HasNotes() && Journal.Flush()) {
        Journal.Sync();
    }
    FileName.assign(fileName);
    // A save can come while workers run (autosave, Save As): keep their index-file Add and
    // their node fields out of the walk.
    TSiteMapLock lock(*this);
    const std::filesystem::path path(FileName);
    const std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec) &&
        !CreatePath(folder.string())) {
        if (error != nullptr) {
            *error = "Cannot create the folder " + folder.string();
        }
        return false;
    }
    TAtomicFile out;
    if (!out.Open(FileName, error)) {
        return false;
    }
    std::string buffer;
    buffer.reserve(kSaveBuffer * 2);
    std::vector<std::pair<const tNodeObj*, int>> stack{{&Root, 0}};
    while (!stack.empty() && !Abort) {
        const tNodeObj* node = stack.back().first;
        const int next = stack.back().second;
        if (next >= node->ChildCount()) {
            stack.pop_back();
            continue;
        }
        stack.back().second = next + 1;
        const tNodeObj* child = node->Child(next);
        Prefetch(node->Child(next + 1));
        buffer.append(static_cast<std::size_t>(std::max(child->Depth - 1, 0)), '\t');
        buffer += child->Name();
        buffer += '|';
        AppendRecord(buffer, *child);
        buffer += "\r\n";
        if (buffer.size() >= kSaveBuffer) {
            if (!out.Write(buffer, error)) {
                return false;
            }
            buffer.clear();
        }
        stack.emplace_back(child, 0);
    }
    const bool complete = stack.empty();
    // An aborted save commits what it wrote, as a stopped walk always did.
    if (!out.Write(buffer, error) || !out.Commit(error)) {
        return false;
    }
    Journal.SetFileName(JournalFileName(FileName));
    if (complete) {
        Journal.Discard();
    }
    Modified = false;
    // The walk the save made leaves the cursor past the end.
    Current = nullptr;
    EndOfWalk = true;
    RefreshCurrent();
    return true;
}

bool TListObj::SaveIfModified(std::string* error) {
    return !Modified || SaveToFile(FileName, error);
}

tNodeObj* TListObj::AddUrl(int level, std::string_view url) {
    bool changed = false;
    tNodeObj* node = Root.Add(url, WwwEquivalent, Journal.Enabled ? &changed : nullptr);
    EndOfWalk = Root.ChildCount() == 0;
    if (node != nullptr) {
        const bool relevelled = node->Created && node->Level != level;
        if (node->Created) {
            node->Level = level;
        }
        Modified = Modified || node->Created;
        // Most links name nodes already known: only a change is worth a note, and a known node
        // that only took a new level is noted once per batch however many links name it.
        if (changed) {
            Journal.NoteAdd(WwwEquivalent, level, url);
        } else if (relevelled) {
            Journal.NoteFields(node);
        }
    }
    return node;
}

void TListObj::First() {
    Current = &Root;
    walkHint_.clear();
    Next();
}

namespace {

// The position of `node` in its parent, checked against the walk's hint for its depth first.
int HintedPosition(const tNodeObj* node, std::vector<int>& hint) {
    const auto slot = static_cast<std::size_t>(node->Depth - 1);
    const tNodeObj* parent = node->Parent;
    if (slot < hint.size() && parent->Child(hint[slot]) == node) {
        return hint[slot];
    }
    const int index = parent->IndexOf(node);
    if (hint.size() <= slot) {
        hint.resize(slot + 1, -1);
    }
    hint[slot] = index;
    return index;
}

// The node after `current` in the walk; none at the end.
tNodeObj* WalkStep(tNodeObj* current, std::vector<int>& hint) {
    if (current == nullptr) {
        return nullptr;
    }
    if (current->ChildCount() > 0) {
        hint.resize(static_cast<std::size_t>(current->Depth), -1);
        hint.push_back(0);
        return current->Child(0);
    }
    const tNodeObj* node = current;
    while (node->Parent != nullptr && node->Depth > 0) {
        tNodeObj* parent = node->Parent;
        const int index = HintedPosition(node, hint);
        if (index >= 0 && index + 1 < parent->ChildCount()) {
            hint.resize(static_cast<std::size_t>(node->Depth - 1));
            hint.push_back(index + 1);
            return parent->Child(index + 1);
        }
        node = parent;
    }
    return nullptr;
}

// PastSubtree's rule on a cursor: the first node after the subtree of `current` (after its
// parent's subtree for a leaf below a host, the next node for a host without children).
tNodeObj* PastSubtreeOf(tNodeObj* current, std::vector<int>& hint) {
    if (current->Depth == 1 && current->ChildCount() == 0) {
        return WalkStep(current, hint);
    }
    if (current->ChildCount() == 0 && current->Parent != nullptr) {
        current = current->Parent;
    }
    current = current->LastDescendant();
    return current != nullptr ? WalkStep(current, hint) : nullptr;
}

}  // namespace

int TListObj::WalkPosition(const tNodeObj* node) {
    return HintedPosition(node, walkHint_);
}

void TListObj::Next() {
    Current = WalkStep(Current, walkHint_);
    EndOfWalk = Current == nullptr;
    RefreshCurrent();
}

void TListObj::RefreshCurrent() {
    CurrentUrl.clear();
    CurrentIndentedName.clear();
    CurrentRecord.clear();
    CurrentWanted = false;
    CurrentDepth = 0;
    CurrentLevel = 0;
    if (Current == nullptr) {
        return;
    }
    EndOfWalk = false;
    CurrentWanted = Current->Wanted;
    CurrentDepth = Current->Depth;
    CurrentLevel = Current->Level;
    CurrentUrl = WalkUrl(Current);
    if (Current->Depth > 0) {
        CurrentIndentedName.assign(static_cast<std::size_t>(Current->Depth - 1), '\t');
        CurrentIndentedName += Current->Name();
    }
    CurrentRecord = NodeRecordText(*Current);
}

void TListObj::ClearAll() {
    if (Journal.Enabled) {
        Journal.NoteClear();
    }
    Queue.Clear();
    Root.Clear();
    // The cursor cannot point into the emptied tree.
    Current = nullptr;
    walkHint_.clear();
    EndOfWalk = true;
}

void TListObj::SetCurrentState(std::uint8_t state) {
    if (Current != nullptr) {
        Current->State = state;
    }
}

std::uint8_t TListObj::CurrentState() const {
    return Current != nullptr ? Current->State : 0;
}

int TListObj::HostCount() const {
    return Root.ChildCount();
}

void TListObj::DeleteNode(tNodeObj* node) {
    if (node == nullptr) {
        return;
    }
    for (const tNodeObj* n = Current; n != nullptr; n = n->Parent) {
        if (n == node) {
            // The cursor would point into the freed subtree.
            Current = nullptr;
            EndOfWalk = true;
            break;
        }
    }
    if (Journal.Enabled) {
        if (node == &Root) {
            Journal.NoteClear();
        } else {
            Journal.NoteDelete(*node);
        }
    }
    node->Clear();
    Modified = true;
    if (node->Parent != nullptr) {
        node->Parent->DeleteChild(node);
    }
}

tNodeObj* TListObj::NextQueued(int retryLimit) {
    return Queue.Next(retryLimit);
}

tNodeObj* TListObj::PastSubtree() {
    if (Current == nullptr && Root.ChildCount() > 0) {
        Current = Root.Child(0);
    }
    if (Current == nullptr) {
        return nullptr;
    }
    Current = PastSubtreeOf(Current, walkHint_);
    EndOfWalk = Current == nullptr;
    RefreshCurrent();
    return Current;
}

std::string WalkUrl(const tNodeObj* current) {
    if (current == nullptr) {
        return {};
    }
    // The URL is joined from the node up to its host; building it backwards keeps deep nodes
    // linear.
    std::string reversed;
    std::size_t steps = 0;
    for (const tNodeObj* node = current; node->Parent != nullptr && node->Depth > 0;
         node = node->Parent) {
        const std::string& name = node->Name();
        if (steps == 0) {
            if ((current->State & tNodeObj::Dir) != 0) {
                reversed += '/';
            }
        } else if (reversed == "/") {
            reversed.clear();
        } else {
            const bool restBegins = !reversed.empty() && reversed.back() == '/';
            const bool nameEnds = !name.empty() && name.back() == '/';
            if (restBegins && nameEnds) {
                reversed.pop_back();
            } else if (!restBegins && !nameEnds && !name.empty() && !reversed.empty()) {
                reversed += '/';
            }
        }
        reversed.append(name.rbegin(), name.rend());
        ++steps;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

void TSiteWalk::First() {
    hint_.clear();
    MoveTo(map_.Root.ChildCount() > 0 ? map_.Root.Child(0) : nullptr);
    if (Current != nullptr) {
        hint_.push_back(0);
    }
}

void TSiteWalk::Next() {
    Current = WalkStep(Current, hint_);
    EndOfWalk = Current == nullptr;
}

void TSiteWalk::MoveTo(tNodeObj* node) {
    Current = node != nullptr && node->Depth > 0 ? node : nullptr;
    EndOfWalk = Current == nullptr;
}

tNodeObj* TSiteWalk::PastSubtree() {
    if (Current == nullptr && map_.Root.ChildCount() > 0) {
        Current = map_.Root.Child(0);
    }
    if (Current != nullptr) {
        Current = PastSubtreeOf(Current, hint_);
    }
    EndOfWalk = Current == nullptr;
    return Current;
}

std::string TSiteWalk::CurrentUrl() const {
    return WalkUrl(Current);
}

bool TListObj::HostInScope(bool exactHost, std::string_view url, int set) const {
    if (set != 0 && set != 1) {
        return false;
    }
    const std::string wanted = ScopeHost(exactHost, url);
    for (int i = 0; i < Root.ChildCount(); ++i) {
        const tNodeObj* host = Root.Child(i);
        if ((host->DirIn[set] & dirin::Host) != 0 &&
            SameText(ScopeHost(exactHost, host->Name()), wanted)) {
            return true;
        }
    }
    return false;
}

bool TListObj::DirInScope(std::string_view url, int set) const {
    return Root.FindDirMark(url, WwwEquivalent, set) != nullptr;
}

tNodeObj* TListObj::NodeForTreeNode(const std::vector<int>& path) const {
    if (path.empty()) {
        return nullptr;
    }
    const tNodeObj* node = &Root;
    for (const int index : path) {
        node = node->Child(index);
        if (node == nullptr) {
            return nullptr;
        }
    }
    return const_cast<tNodeObj*>(node);
}

}  // namespace core
