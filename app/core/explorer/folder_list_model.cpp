/*
 * Answers a table view's queries from one stored folder listing. A section number is a position in
 * columns(), and cells, headers and sort requests all translate it through that list, so its order
 * can change in one place. setRows swaps the whole listing at once; sort leaves the rows alone and
 * only emits a request, so a new order appears once reordered rows come in through setRows.
 */
#include "explorer/folder_list_model.h"

#include "base/column_header.h"
#include "base/filesize_formatter.h"
#include "explorer/explorer_common.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QDateTime>

#include <utility>

namespace cirrodesk {

const QList<ColumnId>& FolderListModel::columns()
{
    static const QList<ColumnId> list { ColumnId::name, ColumnId::dateModified, ColumnId::size, ColumnId::type };
    return list;
}

FolderListModel::FolderListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void FolderListModel::setRows(ListingRows rows)
{
    beginResetModel();
    // The swap has to stand between the two reset calls: views drop their old indexes there and
    // ask for the row count anew.
    _rows = std::move(rows);
    endResetModel();
}

std::optional<FileItem> FolderListModel::itemAt(int row) const
{
    if (row < 0 || row >= _rows.size())
        return std::nullopt;
    return _rows.at(row);
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(_rows.size());
}

int FolderListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns().size());
}

QString FolderListModel::modificationTimeText(const QString& modTime)
{
    if (modTime.isEmpty())
        return QString();
    const QDateTime time = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    if (!time.isValid())
        return QString();
    // A text ending in Z is read as UTC: 23:30 there shows as 00:30 of the next day on a machine
    // one hour ahead.
    return time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index becomes row -1, so the range check below turns it away too.
    const int row = index.isValid() ? index.row() : -1;
    if (row < 0 || row >= _rows.size() || index.column() >= columns().size())
        return {};
    const ColumnId column = columns().at(index.column());
    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case ColumnId::size:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case ColumnId::type:
            return int(Qt::AlignCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case ColumnId::name:
        return _rows.shownName(row).toString();
    case ColumnId::dateModified:
        return modificationTimeText(_rows.modTime(row).toString());
    case ColumnId::size:
        // Folders and negative sizes stay blank, while a file of 0 bytes still gets a size text.
        if (_rows.isDir(row) || _rows.fileSize(row) < 0)
            return QString();
        return FileSizeFormatter::readableFileSize(double(_rows.fileSize(row)));
    case ColumnId::type:
        return listingTypeText(_rows.at(row));
    case ColumnId::icon:
        break;
    }
    return {};
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section < 0 || section >= columns().size())
        return {};
    return centredColumnHeader(orientation, role, [&]() -> QVariant {
        const AppLocalizations& texts = textsOf(this);
        switch (columns().at(section)) {
        case ColumnId::name:
            return texts.name();
        case ColumnId::dateModified:
            return texts.dateModified();
        case ColumnId::size:
            return texts.size();
        case ColumnId::type:
            return texts.type();
        case ColumnId::icon:
            break;
        }
        return {};
    });
}

void FolderListModel::sort(int column, Qt::SortOrder order)
{
    // A view may pass column -1 for "no sorting"; that is dropped like a refused click.
    if (!_sortingEnabled || column < 0 || column >= columns().size())
        return;
    emit sortRequested({ SortColumn { columns().at(column), order == Qt::AscendingOrder } });
}

} // namespace cirrodesk
