#pragma once

// The mount manager: the saved mounts of the selected connection with their
// real state, and every action on them (mount, remount, unmount, open or
// copy the folder, new, edit, duplicate, delete, unmount all).

#include "base/hook.h"
#include "mounts/mount.h"
#include "ui/mounts/mount_dialog.h"
#include "ui/mounts/mount_manager_rows.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace cirrodesk {

class BusyIndicator;
class MountManagerTable;

struct MountManagerHooks {
    // Opens the mount editor with the inputs over context; answers true when
    // the editor saved something.
    static Hook<QCoro::Task<bool>(QPointer<QWidget> context, MountDialog::Inputs inputs)> openMountEditor;
    // Shows a local folder with the desktop's file manager through the
    // platform's URL opener; false when it could not be started.
    static Hook<bool(const QString& absolutePath)> openFolder;
    static inline Hook<void(const QString& event)> logUsageEvent { "MountManagerHooks::logUsageEvent",
                                                                   [](const QString&) {} };
};

class MountManagerDlg : public QDialog {
    Q_OBJECT
public:
    explicit MountManagerDlg(QWidget* parent = nullptr);
    ~MountManagerDlg() override;

    // Opens the manager over context (the main page when null), modal,
    // dismissed by Escape; returns at once.
    static MountManagerDlg* show(QWidget* context);

    // Reads the saved mounts of the selected connection, then reconciles
    // them with rclone and the system.
    static QCoro::Task<void> loadConfiguredMounts(QPointer<MountManagerDlg> self);
    static QCoro::Task<void> handleNewMount(QPointer<MountManagerDlg> self);
    static QCoro::Task<void> handleMountSavedConfig(QPointer<MountManagerDlg> self, Mount mount);
    static QCoro::Task<void> handleUnmountSavedConfig(QPointer<MountManagerDlg> self, Mount mount);
    static QCoro::Task<void> handleEdit(QPointer<MountManagerDlg> self, Mount mount);
    static QCoro::Task<void> handleDuplicate(QPointer<MountManagerDlg> self, Mount mount);
    static QCoro::Task<void> handleDelete(QPointer<MountManagerDlg> self, Mount mount);
    static QCoro::Task<void> unmountAll(QPointer<MountManagerDlg> self);

    // The table's callbacks.
    void onPrimary(const MountRowView& row, MountPrimaryAction action);
    void onMenu(const MountRowView& row, MountMenuAction action);
    void onDoubleTap(const MountRowView& row);
    void onSort(MountSortColumn column);

    // ---- state ------------------------------------------------------------
    const QList<Mount>& mounts() const { return _mounts; }
    bool isLoading() const { return _loading; }
    bool isReconciling() const { return _reconciling; }
    const QSet<qint64>& mountingIds() const { return _mountingIds; }
    const QSet<qint64>& unmountingIds() const { return _unmountingIds; }
    bool unmountAllBusy() const { return _unmountAllBusy; }
    MountSortColumn sortColumn() const { return _sortColumn; }
    bool sortAscending() const { return _sortAscending; }
    // The rows as built now, in load order.
    QList<MountRowView> rowViews() const;

    // ---- widgets ------------------------------------------------------------
    MountManagerTable* table() const { return _table; }
    QPushButton* newMountButton() const { return _newMount; }
    QPushButton* emptyNewMountButton() const { return _emptyNewMount; }
    QToolButton* reloadButton() const { return _reload; }
    QPushButton* unmountAllButton() const { return _unmountAll; }
    QLabel* summaryLabel() const { return _summary; }
    QLabel* checkingLabel() const { return _checking; }

signals:
    // The screen was rebuilt from the state (tests wait on it).
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool shown() const { return isVisible(); }
    void rebuild();
    MountRowView rowFor(const Mount& mount) const;
    bool isUnmounting(const Mount& mount) const;
    std::optional<Mount> mountById(qint64 id) const;
    void setStatusInMemory(qint64 id, const QString& status);
    // Puts the stored row in place of the shown one with the same id.
    void replaceInMemory(const Mount& mount);
    void openMountPath(const QString& path);
    void showAlert(const QString& title, const QString& text);
    static QCoro::Task<void> runMountEditor(QPointer<MountManagerDlg> self, MountDialog::Inputs inputs);

    QList<Mount> _mounts;
    bool _loading = true;
    bool _reconciling = false;
    QSet<qint64> _mountingIds;
    QSet<qint64> _unmountingIds;
    bool _unmountAllBusy = false;
    MountSortColumn _sortColumn = MountSortColumn::state;
    bool _sortAscending = true;
    bool _started = false;

    BusyIndicator* _checkingSpinner = nullptr;
    QLabel* _checking = nullptr;
    QPushButton* _newMount = nullptr;
    QToolButton* _reload = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _loadingPage = nullptr;
    QWidget* _emptyPage = nullptr;
    QPushButton* _emptyNewMount = nullptr;
    MountManagerTable* _table = nullptr;
    QLabel* _summary = nullptr;
    QPushButton* _unmountAll = nullptr;
    BusyIndicator* _unmountAllSpinner = nullptr;
};

} // namespace cirrodesk
