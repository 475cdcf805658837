#pragma once

// The site map as a tree model for the window's tree view. It copies nothing out of the map: a
// row's internal pointer is its tNodeObj, and for each parent the view has asked about it keeps
// only the child pointers it last reported. The live lists grow at sorted positions while a crawl
// runs, so the controller's calls bring those snapshots in line, one insert signal per run of
// new children. That needs every removal announced before the node is freed, and every
// reordering inside a reset; a list found shorter than its snapshot resets the model instead.
// UI thread only; the map is read under its lock.

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QAbstractItemModel>
#include <QTimer>

#include "core/sitemap/node.h"

namespace app {

class TCrawlController;

class TSiteMapModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    // The tree's icons, numbered as its image list.
    enum TIconKind : int {
        IconHost = 1,     // a host, or a node marked as a start host
        IconFolder = 2,   // marked as a start folder, or has children
        IconLoaded = 3,   // a page or file stored
        IconPending = 4,  // any other page or file
        IconError = 5,    // a page or file whose fetch failed
    };
    // The icon kind as an int; Qt::DecorationRole gives the same, for the window to map.
    static constexpr int IconKindRole = Qt::UserRole + 1;

    explicit TSiteMapModel(TCrawlController& ctl, QObject* parent = nullptr);
    ~TSiteMapModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // -- What the controller tells, forwarded by the window's view.
    // Nodes were added, or fields of any nodes changed: shown parents take their new children
    // at the next sync, at most kSyncMs later.
    void SiteMapChanged();
    // A node's download fields changed; redrawn in a batch at the next turn of the event loop.
    void NodeChanged(core::tNodeObj* node);
    // The node and its subtree are freed after this returns: its row goes now.
    void NodeAboutToBeDeleted(core::tNodeObj* node);
    // The whole map is cleared, replaced, reordered or freed between these two; pairs may nest.
    void SiteMapAboutToBeReset();
    void SiteMapReset();

    // Brings every shown parent in line now and redraws the rows the view knows.
    void SyncNow();
    static constexpr int kSyncMs = 50;

    // The node of a row; none for the invalid index.
    core::tNodeObj* NodeAt(const QModelIndex& index) const;
    // The row of a node, bringing the parents on its way in line first; invalid when the node
    // is not in the open map.
    QModelIndex IndexOf(core::tNodeObj* node);

    static TIconKind IconKind(const core::tNodeObj& node);

private:
    // The children of one parent as the model last reported them.
    struct TSnapshot {
        std::vector<core::tNodeObj*> Children;
        // Rows by node for long lists, built when first needed after a change.
        mutable std::unordered_map<const core::tNodeObj*, int> Rows;
        mutable bool RowsValid = false;
    };

    core::tNodeObj* Root() const;
    // The node of an index, or the root for the invalid one; none without a map or mid-reset.
    core::tNodeObj* ParentNode(const QModelIndex& parent) const;
    TSnapshot* FindSnapshot(const core::tNodeObj* node) const;
    // The snapshot of `node`, taken from the live list when the view asks for the first time.
    TSnapshot& Snapshot(core::tNodeObj* node) const;
    int RowIn(const TSnapshot& snap, const core::tNodeObj* child) const;
    QModelIndex IndexIn(core::tNodeObj* node) const;
    // Brings one parent's snapshot in line; false when the live list did more than grow.
    bool Sync(core::tNodeObj* node);
    void DropSubtree(const core::tNodeObj* node);
    void ResetAll();
    void FlushChanged();
    void EmitRowChanged(const QModelIndex& parent, int first, int last);

    TCrawlController& ctl_;
    mutable std::unordered_map<const core::tNodeObj*, std::unique_ptr<TSnapshot>> snapshots_;
    std::unordered_set<core::tNodeObj*> changed_;  // NodeChanged since the last flush
    QTimer flush_;
    QTimer sync_;
    int resetDepth_ = 0;
};

}  // namespace app
