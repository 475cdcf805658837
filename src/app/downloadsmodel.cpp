/*
 * Shows the controller's list of active downloads as a Qt table model that stores only row ids and
 * reads every cell from the controller's Rows by id when asked. The controller's row calls reach
 * RowAdded, RowChanged and RowRemoved, which keep ids_ in the controller's order and send Qt's
 * insert, change and remove notifications. When ml2 is translated, Retranslate redraws the State
 * column.
 */
#include "app/downloadsmodel.h"

#include <algorithm>

#include "app/crawl.h"

namespace app {

namespace {

// Uses the byte count rather than a terminating null, so the whole string is converted as UTF-8.
QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

TDownloadsModel::TDownloadsModel(TCrawlController& ctl, QObject* parent)
    : QAbstractTableModel(parent), ctl_(ctl) {
    // A model created while rows already exist starts with those rows, in the controller's order.
    for (const TStatusRow& row : ctl_.Rows) {
        ids_.push_back(row.Id);
    }
    connect(&ctl_, &TCrawlController::messagesTranslated, this, &TDownloadsModel::Retranslate);
}

int TDownloadsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int TDownloadsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TDownloadsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // The row is looked up by id on every call, so a cell always shows the controller's current
    // text.
    const TStatusRow* row = ctl_.FindStatusRow(ids_[static_cast<std::size_t>(index.row())]);
    if (row == nullptr) {
        return QString();  // removed from the list; its RowRemoved is on its way
    }
    switch (index.column()) {
        case ColUrl:
            return Text(row->Caption);
        case ColState:
            return Text(StatusRowStateText(*row, ctl_.Ml2));
        case ColSize:
            return Text(row->Size);
        case ColTime:
            return Text(row->Time);
        default:
            return {};
    }
}

QVariant TDownloadsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Sections outside 0..3 get an empty value rather than an out-of-bounds read of captions_.
    if (section < 0 || section >= ColumnCount) {
        return {};
    }
    return captions_[section];
}

bool TDownloadsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount ||
        (role != Qt::EditRole && role != Qt::DisplayRole)) {
        return false;
    }
    // headerDataChanged makes an attached header view repaint the new caption.
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

int TDownloadsModel::RowOf(int id) const {
    // A linear search that gives -1 for an unknown id.
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    return it == ids_.end() ? -1 : static_cast<int>(it - ids_.begin());
}

void TDownloadsModel::RowAdded(int id) {
    // An id that is already shown is only redrawn, never inserted twice.
    if (RowOf(id) >= 0) {
        RowChanged(id);
        return;
    }
    // The controller appends its rows; a row found in the middle keeps the same order here.
    int at = static_cast<int>(ids_.size());
    // When the id is the controller's last row it is appended. Otherwise its position is the
    // number of earlier controller rows this model already shows. For example, with controller ids
    // 3, 5, 7 and shown ids 3, 7, adding 5 finds 3 shown (seen 1), so 5 goes in at 1. An id
    // missing from the controller is appended.
    const bool last = !ctl_.Rows.empty() && ctl_.Rows.back().Id == id;
    for (std::size_t i = 0, seen = 0; !last && i < ctl_.Rows.size(); ++i) {
        if (ctl_.Rows[i].Id == id) {
            at = static_cast<int>(seen);
            break;
        }
        if (RowOf(ctl_.Rows[i].Id) >= 0) {
            ++seen;
        }
    }
    beginInsertRows({}, at, at);
    ids_.insert(ids_.begin() + at, id);
    endInsertRows();
}

void TDownloadsModel::RowChanged(int id) {
    const int row = RowOf(id);
    // An unknown id changes nothing; all four columns of the row are redrawn.
    if (row >= 0) {
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

void TDownloadsModel::RowRemoved(int id) {
    const int row = RowOf(id);
    // An id that is not shown is ignored, so a repeated removal does nothing.
    if (row < 0) {
        return;
    }
    beginRemoveRows({}, row, row);
    ids_.erase(ids_.begin() + row);
    endRemoveRows();
}

void TDownloadsModel::Retranslate() {
    // Skipped when there are no rows, since index(-1, ...) would be invalid; only the State column
    // depends on ml2.
    if (!ids_.empty()) {
        emit dataChanged(index(0, ColState), index(rowCount() - 1, ColState));
    }
}

int TDownloadsModel::RowIdAt(int row) const {
    return row < 0 || row >= rowCount() ? 0 : ids_[static_cast<std::size_t>(row)];
}

}  // namespace app
