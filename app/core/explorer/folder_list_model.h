#pragma once

// The rows of one folder listing as a table model. It never sorts itself: a
// click on a header asks its owner for that order (sortRequested), which puts
// the rows in it off the interface thread.

#include "explorer/folder_listing.h"

#include <QAbstractTableModel>
#include <QList>

namespace cirrodesk {

class FolderListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns in display order.
    static const QList<ColumnId>& columns();

    explicit FolderListModel(QObject* parent = nullptr);
    // A large list of rows is let go on a worker.
    ~FolderListModel() override;

    void setRows(QList<FileItem> rows);
    const QList<FileItem>& rows() const { return _rows; }
    const FileItem* itemAt(int row) const;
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
    QList<FileItem> _rows;
    bool _sortingEnabled = true;
};

} // namespace cirrodesk
