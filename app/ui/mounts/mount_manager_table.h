#pragma once

// The mount manager's table: one painted row per saved mount (no widget per
// row), sortable by state, source and mount point. It only shows rows and
// reports the user's choices through its callbacks; it changes nothing.

#include "ui/mounts/mount_manager_rows.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <functional>


namespace cirrodesk {

class MountManagerTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { statusColumn, sourceColumn, mountPointColumn, methodColumn, autoColumn, actionsColumn, columnCount_ };
    // The row's MountRowView (as a pointer-free copy through rowAt) and its
    // interface key.
    static constexpr int InterfaceKeyRole = Qt::UserRole + 1;

    explicit MountManagerTableModel(QObject* parent = nullptr);

    void setRows(const QList<MountRowView>& rows, MountSortColumn column, bool ascending);
    const QList<MountRowView>& rows() const { return _rows; }
    const MountRowView& rowAt(int row) const { return _rows.at(row); }
    MountSortColumn sortColumn() const { return _sortColumn; }
    bool sortAscending() const { return _ascending; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<MountRowView> _rows;
    MountSortColumn _sortColumn = MountSortColumn::state;
    bool _ascending = true;
};

class MountManagerTable : public QTableView {
    Q_OBJECT
public:
    explicit MountManagerTable(QWidget* parent = nullptr);

    // Shows the rows in the order of the column and direction.
    void setRows(const QList<MountRowView>& rows, MountSortColumn column, bool ascending);
    MountManagerTableModel* tableModel() const { return _model; }

    std::function<void(MountSortColumn column)> onSort;
    std::function<void(const MountRowView& row, MountPrimaryAction action)> onPrimary;
    std::function<void(const MountRowView& row, MountMenuAction action)> onMenu;
    std::function<void(const MountRowView& row)> onDoubleTap;

    // Where the row's buttons are drawn, in viewport coordinates.
    QRect primaryButtonRect(int row) const;
    QRect menuButtonRect(int row) const;
    // The row menu of a row, not shown yet: its items in order (the divider
    // included), each carrying its MountMenuAction as data.
    QMenu* buildRowMenu(const MountRowView& row, QWidget* parent);
    // Opens the row menu under the row's menu button; the menu closes itself.
    QMenu* openRowMenu(int row);
    // The row menu that is open now; null when none.
    QMenu* openMenu() const { return _openMenu; }

    // The spinner's angle in degrees (turns while a row is busy).
    int spinnerAngle() const;

    static constexpr int kRowHeight = 56;
    static constexpr int kMinimumTableWidth = 964;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutColumns();
    void updateSpinner();
    void pressPrimary(int row);

    MountManagerTableModel* _model = nullptr;
    QTimer _spinnerTimer;
    QElapsedTimer _spinnerClock;
    QPointer<QMenu> _openMenu;
    int _pressedRow = -1;
};

} // namespace cirrodesk
