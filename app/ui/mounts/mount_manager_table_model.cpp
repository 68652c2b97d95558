/*
 * Holds the sorted copy of the mount rows behind the table and turns each cell into text, tooltip
 * or interface key when a view asks. setRows is the one way in: it sorts the rows itself and keeps
 * the column and direction beside them, so the order and the reported sort state match. Every
 * later read indexes into that sorted list, so row numbers hold only until the next setRows.
 */
#include "ui/mounts/mount_manager_table.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

namespace cirrodesk {

MountManagerTableModel::MountManagerTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void MountManagerTableModel::setRows(const QList<MountRowView>& rows, MountSortColumn column, bool ascending)
{
    // The whole replacement sits inside one reset, so views drop their old indexes instead of
    // reading rows that have moved or gone.
    beginResetModel();
    _rows = sortMountRows(rows, column, ascending);
    _sortColumn = column;
    _ascending = ascending;
    endResetModel();
}

int MountManagerTableModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has rows; a valid parent is a cell, and cells of a table have no
    // children.
    return parent.isValid() ? 0 : int(_rows.size());
}

int MountManagerTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columnCount_);
}

QVariant MountManagerTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const MountRowView& row = _rows.at(index.row());
    const AppLocalizations& texts = textsOf(parent());
    if (role == InterfaceKeyRole) {
        // The actions cell holds two painted buttons, so it answers with a list of two keys,
        // primary first; other columns share the row's single key.
        if (index.column() == actionsColumn)
            return QStringList { mountPrimaryKey(row.id), mountMenuKey(row.id) };
        return mountRowKey(row.id);
    }
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case statusColumn:
            return mountStateLabel(row.state, texts);
        case sourceColumn:
            return mountRowDash(row.source);
        case mountPointColumn:
            return mountRowDash(row.mountPoint);
        case methodColumn:
            return mountRowDash(row.method);
        case autoColumn:
            return row.autoMount ? QStringLiteral("\u2713") : QStringLiteral("\u2013");
        case actionsColumn:
            return mountPrimaryLabel(mountPrimaryAction(row.state), texts);
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        // The texts that can be cut short show whole in the tooltip.
        const int column = index.column();
        if (column == sourceColumn || column == mountPointColumn || column == methodColumn)
            return data(index, Qt::DisplayRole);
        return {};
    }
    return {};
}

QVariant MountManagerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const AppLocalizations& texts = textsOf(parent());
    switch (section) {
    case statusColumn:
        return texts.status();
    case sourceColumn:
        return texts.mountColSource();
    case mountPointColumn:
        return texts.mountColMountPoint();
    case methodColumn:
        return texts.mountColMethod();
    case autoColumn:
        return texts.mountColAuto();
    // The actions column lands here and gets an empty title.
    default:
        return QString();
    }
}

} // namespace cirrodesk
