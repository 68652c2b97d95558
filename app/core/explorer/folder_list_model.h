#pragma once

// The rows of one folder listing as a table model. It never sorts itself: a
// click on a header asks its owner for that order (sortRequested), which puts
// the rows in it off the interface thread.

#include "explorer/folder_listing.h"

#include <QAbstractTableModel>
#include <QList>

#include <optional>

namespace cirrodesk {

class FolderListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns in display order.
    static const QList<ColumnId>& columns();

    explicit FolderListModel(QObject* parent = nullptr);

    void setRows(ListingRows rows);
    const ListingRows& rows() const { return _rows; }
    // The row as an item of its own; none outside the rows.
    std::optional<FileItem> itemAt(int row) const;
    // Header sorting is refused while a listing runs.
    void setSortingEnabled(bool enabled) { _sortingEnabled = enabled; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;

    // "MM/dd/yyyy HH:mm" in local time; empty when the text is no ISO time.
    static QString modificationTimeText(const QString& modTime);

signals:
    void sortRequested(QList<SortColumn> columns);

private:
    ListingRows _rows;
    bool _sortingEnabled = true;
};

} // namespace cirrodesk
