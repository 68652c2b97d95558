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

FolderListModel::~FolderListModel()
{
    releaseListingOnWorker(std::move(_rows));
}

void FolderListModel::setRows(QList<FileItem> rows)
{
    beginResetModel();
    QList<FileItem> old = std::exchange(_rows, std::move(rows));
    endResetModel();
    releaseListingOnWorker(std::move(old));
}

const FileItem* FolderListModel::itemAt(int row) const
{
    return row >= 0 && row < _rows.size() ? &_rows.at(row) : nullptr;
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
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
    return time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    const FileItem* item = index.isValid() ? itemAt(index.row()) : nullptr;
    if (!item || index.column() >= columns().size())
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
        return item->displayName.value_or(item->name);
    case ColumnId::dateModified:
        return modificationTimeText(item->modTime);
    case ColumnId::size:
        if (item->isDir || item->size < 0)
            return QString();
        return FileSizeFormatter::readableFileSize(double(item->size));
    case ColumnId::type:
        return listingTypeText(*item);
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
    if (!_sortingEnabled || column < 0 || column >= columns().size())
        return;
    emit sortRequested({ SortColumn { columns().at(column), order == Qt::AscendingOrder } });
}

} // namespace cirrodesk
