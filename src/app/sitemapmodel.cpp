#include "app/sitemapmodel.h"

#include <algorithm>
#include <cassert>
#include <map>

#include "app/crawl.h"

namespace app {

namespace {

// Shorter lists find a row by scanning; longer ones keep a table of rows.
constexpr std::size_t kScanRowsBelow = 32;

}  // namespace

TSiteMapModel::TSiteMapModel(TCrawlController& ctl, QObject* parent)
    : QAbstractItemModel(parent), ctl_(ctl) {
    flush_.setSingleShot(true);
    flush_.setInterval(0);
    connect(&flush_, &QTimer::timeout, this, [this] { FlushChanged(); });
    sync_.setSingleShot(true);
    sync_.setInterval(kSyncMs);
    connect(&sync_, &QTimer::timeout, this, [this] { SyncNow(); });
}

TSiteMapModel::~TSiteMapModel() = default;

core::tNodeObj* TSiteMapModel::Root() const {
    return ctl_.SiteMap ? &ctl_.SiteMap->Root : nullptr;
}

core::tNodeObj* TSiteMapModel::ParentNode(const QModelIndex& parent) const {
    if (resetDepth_ > 0) {
        return nullptr;
    }
    if (!parent.isValid()) {
        return Root();
    }
    return NodeAt(parent);
}

core::tNodeObj* TSiteMapModel::NodeAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || resetDepth_ > 0) {
        return nullptr;
    }
    return static_cast<core::tNodeObj*>(index.internalPointer());
}

TSiteMapModel::TSnapshot* TSiteMapModel::FindSnapshot(const core::tNodeObj* node) const {
    const auto it = snapshots_.find(node);
    return it == snapshots_.end() ? nullptr : it->second.get();
}

TSiteMapModel::TSnapshot& TSiteMapModel::Snapshot(core::tNodeObj* node) const {
    if (TSnapshot* found = FindSnapshot(node)) {
        return *found;
    }
    // Rows exist only below rows: a snapshot's node is a row of its parent's snapshot.
    assert(node == Root() || (FindSnapshot(node->Parent) != nullptr &&
                              RowIn(*FindSnapshot(node->Parent), node) >= 0));
    auto snap = std::make_unique<TSnapshot>();
    {
        // Reading the order may settle a long list, which only the lock's holder may do.
        core::TSiteMapLock lock(*ctl_.SiteMap);
        const int count = node->ChildCount();
        snap->Children.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            snap->Children.push_back(node->Child(i));
        }
    }
    TSnapshot& result = *snap;
    snapshots_.emplace(node, std::move(snap));
    return result;
}

int TSiteMapModel::RowIn(const TSnapshot& snap, const core::tNodeObj* child) const {
    const auto& list = snap.Children;
    if (list.size() < kScanRowsBelow) {
        const auto it = std::find(list.begin(), list.end(), child);
        return it == list.end() ? -1 : static_cast<int>(it - list.begin());
    }
    if (!snap.RowsValid) {
        snap.Rows.clear();
        snap.Rows.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            snap.Rows.emplace(list[i], static_cast<int>(i));
        }
        snap.RowsValid = true;
    }
    const auto it = snap.Rows.find(child);
    return it == snap.Rows.end() ? -1 : it->second;
}

QModelIndex TSiteMapModel::IndexIn(core::tNodeObj* node) const {
    if (node == nullptr || node == Root()) {
        return {};
    }
    const TSnapshot* snap = FindSnapshot(node->Parent);
    const int row = snap != nullptr ? RowIn(*snap, node) : -1;
    return row < 0 ? QModelIndex() : createIndex(row, 0, node);
}

QModelIndex TSiteMapModel::index(int row, int column, const QModelIndex& parent) const {
    core::tNodeObj* node = ParentNode(parent);
    if (node == nullptr || row < 0 || column != 0) {
        return {};
    }
    const TSnapshot& snap = Snapshot(node);
    if (static_cast<std::size_t>(row) >= snap.Children.size()) {
        return {};
    }
    return createIndex(row, 0, snap.Children[static_cast<std::size_t>(row)]);
}

QModelIndex TSiteMapModel::parent(const QModelIndex& child) const {
    const core::tNodeObj* node = NodeAt(child);
    if (node == nullptr) {
        return {};
    }
    return IndexIn(node->Parent);
}

int TSiteMapModel::rowCount(const QModelIndex& parent) const {
    core::tNodeObj* node = parent.column() > 0 ? nullptr : ParentNode(parent);
    return node == nullptr ? 0 : static_cast<int>(Snapshot(node).Children.size());
}

int TSiteMapModel::columnCount(const QModelIndex& /*parent*/) const {
    return 1;
}

bool TSiteMapModel::hasChildren(const QModelIndex& parent) const {
    core::tNodeObj* node = parent.column() > 0 ? nullptr : ParentNode(parent);
    if (node == nullptr) {
        return false;
    }
    if (const TSnapshot* snap = FindSnapshot(node)) {
        return !snap->Children.empty();
    }
    // The rows are read when the view opens the node. A node shown closed that gains its first
    // children is redrawn with its parent's rows at the next sync.
    core::TSiteMapLock lock(*ctl_.SiteMap);
    return node->ChildCount() > 0;
}

QVariant TSiteMapModel::data(const QModelIndex& index, int role) const {
    const core::tNodeObj* node = NodeAt(index);
    if (node == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole: {
            const std::string& name = node->Name();
            return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        }
        case Qt::DecorationRole:
        case IconKindRole: {
            core::TSiteMapLock lock(*ctl_.SiteMap);
            return static_cast<int>(IconKind(*node));
        }
        default:
            return {};
    }
}

Qt::ItemFlags TSiteMapModel::flags(const QModelIndex& index) const {
    return NodeAt(index) == nullptr ? Qt::NoItemFlags : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

TSiteMapModel::TIconKind TSiteMapModel::IconKind(const core::tNodeObj& node) {
    // Only the marks of a Download (set 0) count, in this order.
    if (node.Depth == 1 || (node.DirIn[0] & core::dirin::Host) != 0) {
        return IconHost;
    }
    if ((node.DirIn[0] & core::dirin::Dir) != 0 || node.ChildCount() > 0) {
        return IconFolder;
    }
    if ((node.State & core::tNodeObj::Loaded) != 0) {
        return IconLoaded;
    }
    if ((node.State & core::tNodeObj::Error) != 0) {
        return IconError;
    }
    return IconPending;
}

void TSiteMapModel::EmitRowChanged(const QModelIndex& parent, int first, int last) {
    emit dataChanged(index(first, 0, parent), index(last, 0, parent));
}

bool TSiteMapModel::Sync(core::tNodeObj* node) {
    TSnapshot& snap = *FindSnapshot(node);
    const std::size_t known = snap.Children.size();
    const auto live = static_cast<std::size_t>(node->ChildCount());
    // Deletions are announced and taken out at once, so an unchanged length means no change.
    if (live == known) {
        return true;
    }
    if (live < known) {
        return false;
    }
    std::vector<core::tNodeObj*> now;
    now.reserve(live);
    for (std::size_t i = 0; i < live; ++i) {
        now.push_back(node->Child(static_cast<int>(i)));
    }
    const QModelIndex parentIndex = IndexIn(node);
    auto& list = snap.Children;
    std::size_t pos = 0;
    while (pos < now.size()) {
        if (pos < list.size() && list[pos] == now[pos]) {
            ++pos;
            continue;
        }
        // A run of new children ends where the next known child comes back.
        std::size_t end = now.size();
        if (pos < list.size()) {
            end = pos;
            while (end < now.size() && now[end] != list[pos]) {
                ++end;
            }
            if (end == now.size()) {
                return false;  // a known child is gone: the list did more than grow
            }
        }
        beginInsertRows(parentIndex, static_cast<int>(pos), static_cast<int>(end - 1));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos),
                    now.begin() + static_cast<std::ptrdiff_t>(pos),
                    now.begin() + static_cast<std::ptrdiff_t>(end));
        snap.RowsValid = false;
        endInsertRows();
        pos = end;
    }
    if (known == 0 && parentIndex.isValid()) {
        EmitRowChanged(parentIndex.parent(), parentIndex.row(), parentIndex.row());  // a folder now
    }
    return list.size() == now.size();
}

void TSiteMapModel::SiteMapChanged() {
    // A crawl merges links many times a second: the view takes them in batches.
    if (resetDepth_ == 0 && Root() != nullptr && !sync_.isActive()) {
        sync_.start();
    }
}

void TSiteMapModel::SyncNow() {
    sync_.stop();
    if (resetDepth_ > 0 || Root() == nullptr) {
        return;
    }
    FlushChanged();
    core::TSiteMapLock lock(*ctl_.SiteMap);
    // The view may ask about new parents while it takes the signals; those start in line.
    std::vector<const core::tNodeObj*> parents;
    parents.reserve(snapshots_.size());
    for (const auto& entry : snapshots_) {
        parents.push_back(entry.first);
    }
    for (const core::tNodeObj* node : parents) {
        if (FindSnapshot(node) != nullptr && !Sync(const_cast<core::tNodeObj*>(node))) {
            ResetAll();  // only a change nobody announced gets here
            return;
        }
    }
    // Fields may have changed anywhere, and shown nodes may have gained their first children:
    // redraw the rows the view knows, one signal per parent.
    parents.clear();
    for (const auto& [node, snap] : snapshots_) {
        if (!snap->Children.empty()) {
            parents.push_back(node);
        }
    }
    for (const core::tNodeObj* node : parents) {
        const TSnapshot* snap = FindSnapshot(node);
        if (snap == nullptr) {
            continue;
        }
        const QModelIndex parentIndex = IndexIn(const_cast<core::tNodeObj*>(node));
        if (parentIndex.isValid() || node == Root()) {
            EmitRowChanged(parentIndex, 0, static_cast<int>(snap->Children.size()) - 1);
        }
    }
}

void TSiteMapModel::NodeChanged(core::tNodeObj* node) {
    if (resetDepth_ > 0 || node == nullptr) {
        return;
    }
    changed_.insert(node);
    if (!flush_.isActive()) {
        flush_.start();
    }
}

void TSiteMapModel::FlushChanged() {
    flush_.stop();
    if (changed_.empty() || resetDepth_ > 0 || Root() == nullptr) {
        changed_.clear();
        return;
    }
    std::map<core::tNodeObj*, std::vector<int>> rowsByParent;
    for (core::tNodeObj* node : changed_) {
        if (node == Root()) {
            continue;
        }
        if (const TSnapshot* snap = FindSnapshot(node->Parent)) {
            const int row = RowIn(*snap, node);
            if (row >= 0) {
                rowsByParent[node->Parent].push_back(row);
            }
        }
    }
    changed_.clear();
    for (auto& [parentNode, rows] : rowsByParent) {
        const QModelIndex parentIndex = IndexIn(parentNode);
        if (!parentIndex.isValid() && parentNode != Root()) {
            continue;
        }
        std::sort(rows.begin(), rows.end());
        std::size_t first = 0;
        for (std::size_t i = 1; i <= rows.size(); ++i) {
            if (i == rows.size() || rows[i] != rows[i - 1] + 1) {
                EmitRowChanged(parentIndex, rows[first], rows[i - 1]);
                first = i;
            }
        }
    }
}

void TSiteMapModel::NodeAboutToBeDeleted(core::tNodeObj* node) {
    if (resetDepth_ > 0 || node == nullptr || Root() == nullptr || node == Root()) {
        return;
    }
    FlushChanged();  // rows of the subtree may be waiting to be redrawn
    core::TSiteMapLock lock(*ctl_.SiteMap);
    core::tNodeObj* parentNode = node->Parent;
    if (TSnapshot* snap = FindSnapshot(parentNode)) {
        const int row = RowIn(*snap, node);
        if (row >= 0) {
            const QModelIndex parentIndex = IndexIn(parentNode);
            // The subtree's snapshots stay until the rows are gone: Qt walks up from the
            // persistent indexes inside it while it removes them.
            beginRemoveRows(parentIndex, row, row);
            snap->Children.erase(snap->Children.begin() + row);
            snap->RowsValid = false;
            endRemoveRows();
            if (snap->Children.empty() && parentIndex.isValid()) {
                EmitRowChanged(parentIndex.parent(), parentIndex.row(), parentIndex.row());
            }
        }
    }
    DropSubtree(node);
}

void TSiteMapModel::DropSubtree(const core::tNodeObj* node) {
    for (auto it = snapshots_.begin(); it != snapshots_.end();) {
        const core::tNodeObj* n = it->first;
        while (n != nullptr && n != node) {
            n = n->Parent;
        }
        it = n == node ? snapshots_.erase(it) : std::next(it);
    }
}

void TSiteMapModel::ResetAll() {
    // Rather start over than show a list whose change cannot be told as inserts.
    beginResetModel();
    snapshots_.clear();
    changed_.clear();
    endResetModel();
}

void TSiteMapModel::SiteMapAboutToBeReset() {
    if (resetDepth_++ == 0) {
        flush_.stop();
        sync_.stop();
        beginResetModel();
        snapshots_.clear();
        changed_.clear();
    }
}

void TSiteMapModel::SiteMapReset() {
    if (resetDepth_ == 0) {
        beginResetModel();  // a reset nobody announced
    } else if (--resetDepth_ > 0) {
        return;
    }
    snapshots_.clear();
    changed_.clear();
    endResetModel();
}

QModelIndex TSiteMapModel::IndexOf(core::tNodeObj* node) {
    core::tNodeObj* root = Root();
    if (resetDepth_ > 0 || node == nullptr || root == nullptr || node == root) {
        return {};
    }
    core::TSiteMapLock lock(*ctl_.SiteMap);
    std::vector<core::tNodeObj*> path;
    const core::tNodeObj* n = node;
    for (; n != nullptr && n != root; n = n->Parent) {
        path.push_back(const_cast<core::tNodeObj*>(n));
    }
    if (n != root) {
        return {};  // not a node of the open map
    }
    QModelIndex found;
    core::tNodeObj* parentNode = root;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (FindSnapshot(parentNode) != nullptr && !Sync(parentNode)) {
            ResetAll();
            return IndexOf(node);  // every snapshot is taken afresh now
        }
        const int row = RowIn(Snapshot(parentNode), *it);
        if (row < 0) {
            return {};
        }
        found = createIndex(row, 0, *it);
        parentNode = *it;
    }
    return found;
}

}  // namespace app
