/*
 * Serves the crawl controller's site map as a one-column Qt tree and its worker rows as a
 * four-column table, reading both in place on every call. Tree indexes carry the node itself as
 * their internal pointer. Every lookup goes through Map(), which yields the map only while it is
 * still the one Reset recorded, so indexes made for a replaced map resolve to nothing. Calls that
 * walk children or look up a node's row take the site map lock first. The table reads the
 * controller's Rows vector directly and holds no state of its own.
 */
#include "gui/treemodels.h"

#include "app/crawl.h"
#include "core/sitemap/sitemap.h"
#include "gui/icons.h"
#include "gui/qtext.h"

namespace gui {

namespace {

// Precedence decides the icon. A depth-1 node or one flagged as host is a host even when it has
// children. Next, a dir flag or any child makes a folder. Only a leaf reaches the loaded, error
// and pending checks, in that order, so a leaf with both Loaded and Error bits shows as loaded.
TNodeIcon IconOf(const core::tNodeObj& node) {
    if (node.Depth == 1 || (node.DirIn[0] & core::dirin::Host) != 0) {
        return TNodeIcon::Host;
    }
    if ((node.DirIn[0] & core::dirin::Dir) != 0 || node.ChildCount() > 0) {
        return TNodeIcon::Folder;
    }
    if ((node.State & core::tNodeObj::Loaded) != 0) {
        return TNodeIcon::Loaded;
    }
    if ((node.State & core::tNodeObj::Error) != 0) {
        return TNodeIcon::Failed;
    }
    return TNodeIcon::Pending;
}

}  // namespace

TSiteTreeModel::TSiteTreeModel(app::TCrawlController& ctl, QObject* parent)
    : QAbstractItemModel(parent), ctl_(ctl) {}

core::TListObj* TSiteTreeModel::Map() const {
    core::TListObj* map = ctl_.SiteMap.get();
    // When the controller now holds a different map, or none, than the one recorded by the last
    // Reset, this returns null. The model then reports no rows and resolves no index until Reset
    // records the new map.
    return map != nullptr && map == shown_ ? map : nullptr;
}

void TSiteTreeModel::Reset() {
    beginResetModel();
    // The new map is recorded between the begin and end calls, so views re-query against it once
    // endResetModel fires.
    shown_ = ctl_.SiteMap.get();
    endResetModel();
}

core::tNodeObj* TSiteTreeModel::NodeAt(const QModelIndex& index) const {
    if (!index.isValid() || Map() == nullptr) {
        return nullptr;
    }
    // The pointer is the node that index() or IndexOf() stored. It is read only while Map() still
    // matches, which the check above enforces.
    return static_cast<core::tNodeObj*>(index.internalPointer());
}

QModelIndex TSiteTreeModel::IndexOf(core::tNodeObj* node) const {
    core::TListObj* map = Map();
    // A node without a parent is the map's root, which is never shown as an item, so it maps to
    // the invalid index.
    if (map == nullptr || node == nullptr || node->Parent == nullptr) {
        return QModelIndex();
    }
    core::TSiteMapLock lock(*map);
    // The row is found by searching the parent's children under the lock. A node no longer among
    // them gives -1 and an invalid index.
    const int row = node->Parent->IndexOf(node);
    return row < 0 ? QModelIndex() : createIndex(row, 0, node);
}

QModelIndex TSiteTreeModel::index(int row, int column, const QModelIndex& parent) const {
    core::TListObj* map = Map();
    if (map == nullptr || column != 0 || row < 0) {
        return QModelIndex();
    }
    core::TSiteMapLock lock(*map);
    // An invalid parent stands for map->Root, whose children are the top rows.
    const core::tNodeObj* owner = parent.isValid() ? NodeAt(parent) : &map->Root;
    // A null child, such as a row that is no longer present, yields an invalid index rather than
    // one holding a null pointer.
    core::tNodeObj* child = owner != nullptr ? owner->Child(row) : nullptr;
    return child == nullptr ? QModelIndex() : createIndex(row, 0, child);
}

QModelIndex TSiteTreeModel::parent(const QModelIndex& child) const {
    core::tNodeObj* node = NodeAt(child);
    // A node whose parent is the root (Parent->Parent null) is a top-level item, so its parent is
    // the invalid index. Otherwise the parent's own row is looked up through IndexOf, which locks.
    if (node == nullptr || node->Parent == nullptr || node->Parent->Parent == nullptr) {
        return QModelIndex();
    }
    return IndexOf(node->Parent);
}

int TSiteTreeModel::rowCount(const QModelIndex& parent) const {
    core::TListObj* map = Map();
    // Under Qt's tree convention only column 0 has children, so a parent index in another column
    // reports none.
    if (map == nullptr || parent.column() > 0) {
        return 0;
    }
    core::TSiteMapLock lock(*map);
    const core::tNodeObj* node = parent.isValid() ? NodeAt(parent) : &map->Root;
    return node != nullptr ? node->ChildCount() : 0;
}

int TSiteTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TSiteTreeModel::data(const QModelIndex& index, int role) const {
    const core::tNodeObj* node = NodeAt(index);
    if (node == nullptr) {
        return QVariant();
    }
    switch (role) {
        case Qt::DisplayRole:
            // The tree shows the node's own name, while the tooltip shows its full URL.
            return ToQ(node->Name());
        case Qt::DecorationRole:
            return NodeIcon(IconOf(*node));
        case Qt::ToolTipRole:
            return ToQ(node->Url());
        default:
            return QVariant();
    }
}

TDownloadsModel::TDownloadsModel(app::TCrawlController& ctl, QObject* parent)
    : QAbstractTableModel(parent), ctl_(ctl) {}

void TDownloadsModel::Reset() {
    beginResetModel();
    // Rows are read from the controller on each call, so a reset only tells views to re-read
    // everything after the controller's row list changed.
    endResetModel();
}

int TDownloadsModel::RowIdAt(int row) const {
    // Out-of-range rows, negatives included, give 0, the same value as "no row".
    if (row < 0 || row >= static_cast<int>(ctl_.Rows.size())) {
        return 0;
    }
    return ctl_.Rows[static_cast<std::size_t>(row)].Id;
}

int TDownloadsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ctl_.Rows.size());
}

int TDownloadsModel::columnCount(const QModelIndex& parent) const {
    // Column 0 is the caption and columns 1 to 3 come from Cells, matching the four headers below.
    return parent.isValid() ? 0 : 4;
}

QVariant TDownloadsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() ||
        index.row() >= static_cast<int>(ctl_.Rows.size())) {
        return QVariant();
    }
    const app::TStatusRow& row = ctl_.Rows[static_cast<std::size_t>(index.row())];
    if (index.column() == 0) {
        return ToQ(row.Caption);
    }
    // Column c reads Cells[c - 1]. For example, column 3 (Time) reads Cells[2].
    return ToQ(row.Cells[static_cast<std::size_t>(index.column() - 1)]);
}

QVariant TDownloadsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QVariant();
    }
    static const char* const kColumns[] = {"URL", "State", "Size", "Time"};
    // Sections outside 0..3 give an empty variant.
    return section >= 0 && section < 4 ? QString::fromLatin1(kColumns[section]) : QVariant();
}

}  // namespace gui
