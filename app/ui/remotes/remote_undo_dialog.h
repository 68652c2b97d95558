#pragma once

#include "rclone_config/config_restore_points.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QPushButton;

namespace cirrodesk {

// The undo dialog: one row per restore point, newest first, each with an
// undo button that puts the remotes the import touched back as they were.
// A finished undo closes the dialog and a short notice says so; a failed one
// is shown and the restore point stays.
class RemoteUndoDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoteUndoDialog(QList<ConfigRestorePoint> points, QWidget* parent = nullptr);

    // Lists the store's restore points and opens the dialog through the
    // dialog presenter; it deletes itself when closed.
    static RemoteUndoDialog* open(const ConfigRestorePoints& store, QWidget* context);

    // The creation time as the row shows it: the interface language's date
    // with hours and minutes.
    static QString timeText(const ConfigRestorePoint& point);

    const QList<ConfigRestorePoint>& points() const { return _points; }
    // Per row, in the order of points().
    const QList<QLabel*>& titleLabels() const { return _titles; }
    const QList<QPushButton*>& undoButtons() const { return _undoButtons; }
    // Shown when there is nothing to undo (null otherwise).
    QLabel* nothingLabel() const { return _nothing; }
    QPushButton* closeButton() const { return _close; }
    bool isBusy() const { return _busy; }

    // Undoes the import of the point at index.
    QCoro::Task<void> undo(int index);

private:
    void setBusy(bool busy);

    QList<ConfigRestorePoint> _points;
    QList<QLabel*> _titles;
    QList<QPushButton*> _undoButtons;
    QLabel* _nothing = nullptr;
    QPushButton* _close = nullptr;
    bool _busy = false;
};

} // namespace cirrodesk
