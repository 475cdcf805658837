#pragma once

// Read-only models of the site map and of the active downloads for the window's views, until
// the engine's own models take their place. Both are refreshed as a whole (reset) when the
// engine says something changed; nothing is copied out of the site map.

#include <QAbstractItemModel>
#include <QAbstractTableModel>

namespace core {
class tNodeObj;
class TListObj;
}  // namespace core

namespace app {
class TCrawlController;
}

namespace gui {

class TSiteTreeModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit TSiteTreeModel(app::TCrawlController& ctl, QObject* parent = nullptr);

    // The site map may have changed in any way: every index is invalid from here on.
    void Reset();
    core::tNodeObj* NodeAt(const QModelIndex& index) const;
    QModelIndex IndexOf(core::tNodeObj* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // The site map the indexes were made for; none when no project is open.
    core::TListObj* Map() const;

    app::TCrawlController& ctl_;
    const core::TListObj* shown_ = nullptr;
};

class TDownloadsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TDownloadsModel(app::TCrawlController& ctl, QObject* parent = nullptr);

    void Reset();
    // The id of the worker row shown at `row`; 0 when none.
    int RowIdAt(int row) const;

    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    app::TCrawlController& ctl_;
};

}  // namespace gui
