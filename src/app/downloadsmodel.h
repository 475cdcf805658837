#pragma once

// The list of active downloads as a table model: one row per row of the controller's list, in
// its order, with the columns "URL", "State", "Size" and "Time". Rows are read from the
// controller by id; the model keeps only the ids, so the controller's calls say when rows come,
// change and go. The "State" cell is the row's status word in the current language. UI thread.

#include <vector>

#include <QAbstractTableModel>
#include <QString>

namespace app {

class TCrawlController;

class TDownloadsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn : int { ColUrl = 0, ColState = 1, ColSize = 2, ColTime = 3, ColumnCount = 4 };

    explicit TDownloadsModel(TCrawlController& ctl, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // The column captions are the language files' to change.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // -- What the controller tells, forwarded by the window's view.
    void RowAdded(int id);
    void RowChanged(int id);
    void RowRemoved(int id);
    // The language changed: the "State" cells are read again from the new ml2.
    void Retranslate();

    // The id of a row for the row's commands (Abort, Copy); 0 when out of range.
    int RowIdAt(int row) const;

private:
    int RowOf(int id) const;

    TCrawlController& ctl_;
    std::vector<int> ids_;
    QString captions_[ColumnCount] = {QStringLiteral("URL"), QStringLiteral("State"),
                                      QStringLiteral("Size"), QStringLiteral("Time")};
};

}  // namespace app
