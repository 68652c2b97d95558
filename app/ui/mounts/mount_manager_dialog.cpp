/*
 * Shows the saved mounts of the selected connection in a modal dialog and starts the actions on
 * them. The first show starts loadConfiguredMounts, which fills _mounts from the stored rows and
 * then replaces them with the reconciled ones. Table and button events go to handlers that look up
 * the current record by id and run a coroutine detached. These change _mounts, the sets of busy
 * ids and the flags, and then call rebuild, which redraws everything from that state. Coroutines
 * hold the dialog through a QPointer, because it can be deleted while they wait.
 */
#include "ui/mounts/mount_manager_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "connections/compat_dns.h"
#include "connections/connection_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/configured_mounts.h"
#include "mounts/mount_point_checks.h"
#include "mounts/mount_refresh_runner.h"
#include "mounts/mount_remote.h"
#include "mounts/unmount.h"
#include "platform/platform.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/mounts/mount_attempt_notices.h"
#include "ui/mounts/mount_manager_table.h"
#include "ui/shell/tray_controller.h"
#include "ui/shell/tray_menu.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <memory>

namespace cirrodesk {

namespace {

// Opens the editor and waits for it to end, giving true only if it was accepted. If no dialog
// opens, the answer is false, the same as a cancel.
QCoro::Task<bool> mountManagerOpenEditor(QPointer<QWidget> context, MountDialog::Inputs inputs)
{
    MountDialog* dialog = MountDialog::open(context.data(), inputs);
    if (!dialog)
        co_return false;
    detail::DialogEndWaiter waiter(dialog);
    // The dialog may have ended already; waiting then for a signal that has been emitted before
    // would never return.
    if (!waiter.hasEnded())
        co_await qCoro(&waiter, &detail::DialogEndWaiter::ended);
    co_return waiter.result() == QDialog::Accepted;
}

bool mountManagerOpenFolder(const QString& absolutePath)
{
    // A file URL for the desktop's handler, never a command line: nothing in
    // the path can become an option or a second command.
    return Platform::instance().openUrl(QUrl::fromLocalFile(QDir::cleanPath(absolutePath)));
}

void mountManagerRebuildTray(const QList<Mount>& rows)
{
    TrayController& tray = TrayController::instance();
    // Without a tray menu there is nothing to update.
    if (!tray.menu())
        return;
    QList<TrayMount> entries;
    for (const Mount& row : rows) {
        entries.append({ row.id.valueOr(0), row.remoteName.valueOr(QString()), row.remotePath.valueOr(QString()),
                         row.mountPoint.valueOr(QString()), row.status.valueOr(QString()) });
    }
    // Runs detached, so the load that calls this does not wait for the tray.
    runDetached(tray.setTrayContextMenu(entries), QStringLiteral("tray menu"));
}

} // namespace

// The actions open the editor and folders through these two hooks, not by calling the functions
// above directly.
Hook<QCoro::Task<bool>(QPointer<QWidget>, MountDialog::Inputs)> MountManagerHooks::openMountEditor {
    "MountManagerHooks::openMountEditor", realDefault, mountManagerOpenEditor
};
Hook<bool(const QString&)> MountManagerHooks::openFolder { "MountManagerHooks::openFolder", realDefault,
                                                           mountManagerOpenFolder };

MountManagerDlg::MountManagerDlg(QWidget* parent)
    : QDialog(parent)
{
    // The texts are looked up from the parent where there is one, and from the dialog itself
    // otherwise.
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setObjectName(QStringLiteral("mountManager"));
    setWindowTitle(l.mountManager());
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    // Title row.
    auto* titleRow = new QHBoxLayout();
    auto* title = plainTextLabel(l.mountManager(), this, true);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    _checkingSpinner = new BusyIndicator(16, this);
    titleRow->addWidget(_checkingSpinner);
    _checking = plainTextLabel(l.mountCheckingStatus(), this);
    titleRow->addWidget(_checking);
    titleRow->addStretch(1);
    _newMount = new QPushButton(noMnemonic(l.newMount()), this);
    _newMount->setObjectName(QStringLiteral("mountManagerNewMount"));
    connect(_newMount, &QPushButton::clicked, this,
            [this] { runDetached(handleNewMount(this), QStringLiteral("New mount")); });
    titleRow->addWidget(_newMount);
    const AppTheme& theme = AppTheme::current();
    _reload = new QToolButton(this);
    _reload->setAutoRaise(true);
    _reload->setIcon(appIcon(AppIcon::restart, theme.color(ColorRole::onSurface), 20));
    _reload->setObjectName(QStringLiteral("mountManagerReload"));
    _reload->setToolTip(l.reload());
    _reload->setAccessibleName(l.reload());
    connect(_reload, &QToolButton::clicked, this, [this] {
        MountManagerHooks::logUsageEvent(QStringLiteral("click_refresh_mounts"));
        runDetached(loadConfiguredMounts(this), QStringLiteral("Reloading the mounts"));
    });
    titleRow->addWidget(_reload);
    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 20));
    close->setObjectName(QStringLiteral("mountManagerClose"));
    close->setToolTip(l.close());
    close->setAccessibleName(l.close());
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    outer->addLayout(titleRow);

    // Body: loading, empty or the table.
    _body = new QStackedWidget(this);
    _loadingPage = new QWidget(_body);
    auto* loadingLayout = new QVBoxLayout(_loadingPage);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new BusyIndicator(36, _loadingPage), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    _emptyPage = new QWidget(_body);
    auto* emptyLayout = new QVBoxLayout(_emptyPage);
    emptyLayout->addStretch(1);
    // A wrapping label placed by the layout's alignment gets a width that does
    // not match the height it asks for, and its lines are cut: it takes the
    // whole width and centres its own text.
    auto* emptyText = plainTextLabel(l.noSavedMounts(), _emptyPage);
    emptyText->setObjectName(QStringLiteral("mountManagerEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    _emptyNewMount = new QPushButton(noMnemonic(l.newMount()), _emptyPage);
    connect(_emptyNewMount, &QPushButton::clicked, this,
            [this] { runDetached(handleNewMount(this), QStringLiteral("New mount")); });
    emptyLayout->addWidget(_emptyNewMount, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    _table = new MountManagerTable(_body);
    _table->setAccessibleName(textsOf(_table).listMounts());
    // The table only reports what was clicked; the dialog holds the sort order and the rows and
    // hands them back in rebuild.
    _table->onSort = [this](MountSortColumn column) { onSort(column); };
    _table->onPrimary = [this](const MountRowView& row, MountPrimaryAction action) { onPrimary(row, action); };
    _table->onMenu = [this](const MountRowView& row, MountMenuAction action) { onMenu(row, action); };
    _table->onDoubleTap = [this](const MountRowView& row) { onDoubleTap(row); };
    _body->addWidget(_loadingPage);
    _body->addWidget(_emptyPage);
    _body->addWidget(_table);
    _body->setMaximumHeight(560);
    outer->addWidget(_body, 1);

    // Footer.
    auto* footer = new QHBoxLayout();
    _summary = plainTextLabel(QString(), this);
    footer->addWidget(_summary, 1);
    _unmountAllSpinner = new BusyIndicator(16, this);
    footer->addWidget(_unmountAllSpinner);
    _unmountAll = new QPushButton(noMnemonic(l.unmountAll()), this);
    _unmountAll->setObjectName(QStringLiteral("mountManagerUnmountAll"));
    connect(_unmountAll, &QPushButton::clicked, this,
            [this] { runDetached(unmountAll(this), QStringLiteral("Unmount all")); });
    footer->addWidget(_unmountAll);
    auto* footerBox = new QWidget(this);
    footerBox->setLayout(footer);
    footerBox->setFixedHeight(48);
    footer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(footerBox);

    // The content is as wide as the window less 80, at most the table's own
    // width; the margins come on top.
    const QWidget* window = parent ? parent->window() : nullptr;
    // A 900 pixel window gives 820, and no parent gives 1044 - 80 = 964, both cut to the table's
    // width if that is smaller. A window narrower than 80 gives 0, not a negative width.
    const int width = std::clamp((window ? window->width() : 1044) - 80, 0, MountManagerTable::kMinimumTableWidth);
    const QMargins margins = outer->contentsMargins();
    resize(width + margins.left() + margins.right(), 660);

    // Warnings can change at any time, also while the dialog is hidden, when a redraw is of no
    // use.
    connect(&MountRefreshRunner::instance().warningsNotifier(), &ObservableNotifier::changed, this, [this] {
        if (shown())
            rebuild();
    });
    // Puts the pages, spinners and footer into a state that matches the members before the dialog
    // is first shown.
    rebuild();
}

MountManagerDlg::~MountManagerDlg() = default;

// Opens the manager over the given widget, or over the main page when there is none. The dialog
// deletes itself on close, so a caller that keeps the result must not use it after that without a
// QPointer.
MountManagerDlg* MountManagerDlg::show(QWidget* context)
{
    auto* dialog = new MountManagerDlg(context ? context : DialogPresenter::mainPage());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

void MountManagerDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be hidden and shown again; only the first show starts the load.
    if (_started)
        return;
    _started = true;
    runDetached(loadConfiguredMounts(this), QStringLiteral("Loading the mounts"));
}

// ---- loading ----------------------------------------------------------------

QCoro::Task<void> MountManagerDlg::loadConfiguredMounts(QPointer<MountManagerDlg> self)
{
    // Loads in two steps, so that rows appear early: first the stored ones, then the result of
    // configuredMounts. self may be null from the start or become null at either wait; the second
    // step still runs then, for the tray.
    std::optional<QList<Mount>> saved;
    try {
        saved = co_await Mount::getAll();
    } catch (const std::exception&) {
        // A failed read leaves the rows from before in place, unlike an empty result, which clears
        // them.
        saved.reset();
    }
    if (self && self->shown()) {
        if (saved) {
            QList<Mount> mine;
            const ConnectionController& connections = ConnectionController::instance();
            for (const Mount& row : std::as_const(*saved)) {
                // This first step filters the rows by connection itself; the reconciled list below
                // is taken as it comes.
                if (connections.mountBelongsToSelectedConnection(row.rcloneInfo.toOptional()))
                    mine.append(row);
            }
            self->_mounts = mine;
        }
        // Set after a failed read too, so the loading page goes away. With no rows the empty page
        // shows, along with the mark that the status is still being checked.
        self->_loading = false;
        self->_reconciling = true;
        self->rebuild();
    }
    try {
        const QList<Mount> reconciled = co_await configuredMounts();
        if (self && self->shown()) {
            self->_mounts = reconciled;
            self->rebuild();
        }
        // The tray follows even when the manager closed meanwhile.
        mountManagerRebuildTray(reconciled);
    } catch (const std::exception&) {
        // The rows as read stay.
    }
    // Reached after a failed reconcile as well, so the checking mark does not stay on.
    if (self && self->shown()) {
        self->_reconciling = false;
        self->rebuild();
    }
}

// ---- rows -------------------------------------------------------------------

bool MountManagerDlg::isUnmounting(const Mount& mount) const
{
    // True for a row with its own unmount running. During an unmount of all, rows stored as
    // mounted count as well, while one in error, for example, keeps its own state.
    if (mount.id.hasValue() && _unmountingIds.contains(*mount.id))
        return true;
    return _unmountAllBusy && mount.status.valueOr(QString()) == Mount::kMounted;
}

// Builds what the table shows for one record. The stored status alone is not enough: a mount or
// unmount in progress, the automatic mount setting and an unmount by the user all go into the
// state. A record without an id can have no refresh warning.
MountRowView MountManagerDlg::rowFor(const Mount& mount) const
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    const bool windowsHost = selected && mount_points::mountHostIsWindows(selected->os(), selected->isInternal);
    MountRowView row = mountRowFromRecord(mount, windowsHost);
    const bool mounting = mount.id.hasValue() && _mountingIds.contains(*mount.id);
    row.state = mountRowState(row.autoMount, mounting, mount.status.valueOr(QString()), isUnmounting(mount),
                              UserUnmountedMounts::contains(mount.mountPoint.valueOr(QString())));
    if (mount.id.hasValue()) {
        const MountRefreshWarnings& warnings = MountRefreshRunner::instance().warnings();
        const auto warning = warnings.constFind(*mount.id);
        if (warning != warnings.constEnd())
            row.refreshWarning = mountRefreshWarningText(*warning, textsOf(this));
    }
    return row;
}

QList<MountRowView> MountManagerDlg::rowViews() const
{
    QList<MountRowView> rows;
    for (const Mount& mount : _mounts)
        rows.append(rowFor(mount));
    return rows;
}

// Returns a copy of the current record, so a coroutine can keep it while _mounts is replaced.
// Negative ids find nothing.
std::optional<Mount> MountManagerDlg::mountById(qint64 id) const
{
    if (id < 0)
        return std::nullopt;
    for (const Mount& mount : _mounts) {
        if (mount.id.hasValue() && *mount.id == id)
            return mount;
    }
    return std::nullopt;
}

// Changes only the copies in _mounts. It neither writes the stored row nor redraws, so callers do
// both themselves; an id that is not in the list changes nothing.
void MountManagerDlg::setStatusInMemory(qint64 id, const QString& status)
{
    for (Mount& mount : _mounts) {
        if (mount.id.hasValue() && *mount.id == id)
            mount.status = status;
    }
}

// Swaps in a whole record, so that the error and time written with a status show up too. A record
// that is not in the list is not added.
void MountManagerDlg::replaceInMemory(const Mount& mount)
{
    for (Mount& shown : _mounts) {
        if (shown.id.hasValue() && mount.id.hasValue() && *shown.id == *mount.id)
            shown = mount;
    }
}

// Brings every changing widget in line with the members. Code that changes the rows, the busy ids,
// the flags or the sort order must call this afterwards, or the dialog keeps showing the old
// state.
void MountManagerDlg::rebuild()
{
    const AppLocalizations& l = textsOf(this);
    _checking->setVisible(_reconciling);
    _checkingSpinner->setVisible(_reconciling);
    const QList<MountRowView> rows = rowViews();
    if (_loading)
        _body->setCurrentWidget(_loadingPage);
    else if (rows.isEmpty())
        _body->setCurrentWidget(_emptyPage);
    else
        _body->setCurrentWidget(_table);
    // The rows are set even while another page is in front, so the table is current when it comes
    // up.
    _table->setRows(rows, _sortColumn, _sortAscending);
    int mounted = 0;
    int attention = 0;
    // The counts use the derived state, not the stored status. Two mounted rows, one in error and
    // one off give 4 rows, 2 mounted and 1 needing attention.
    for (const MountRowView& row : rows) {
        if (row.state == MountRowState::mounted)
            ++mounted;
        if (row.state == MountRowState::error || row.state == MountRowState::disconnected)
            ++attention;
    }
    _summary->setText(l.mountManagerSummary(rows.size(), mounted, attention));
    _unmountAll->setEnabled(!_unmountAllBusy);
    _unmountAllSpinner->setVisible(_unmountAllBusy);
    emit rebuilt();
}

void MountManagerDlg::onSort(MountSortColumn column)
{
    // The same column again flips the direction, and another column starts ascending. Clicking A,
    // A, B from a different column gives A ascending, A descending, B ascending.
    if (_sortColumn == column) {
        _sortAscending = !_sortAscending;
    } else {
        _sortColumn = column;
        _sortAscending = true;
    }
    rebuild();
}

// ---- row actions ------------------------------------------------------------

void MountManagerDlg::onPrimary(const MountRowView& row, MountPrimaryAction action)
{
    // The row is only what the table last drew, so the record is fetched by id. If a reload has
    // removed it meanwhile, the click does nothing.
    const std::optional<Mount> mount = mountById(row.id);
    if (!mount)
        return;
    // Every action other than unmount ends up as a mount, which is also how a remount is done.
    if (action == MountPrimaryAction::unmount)
        runDetached(handleUnmountSavedConfig(this, *mount), QStringLiteral("Unmount"));
    else
        runDetached(handleMountSavedConfig(this, *mount), QStringLiteral("Mount"));
}

void MountManagerDlg::onMenu(const MountRowView& row, MountMenuAction action)
{
    const std::optional<Mount> mount = mountById(row.id);
    if (!mount)
        return;
    const QString point = mount->mountPoint.valueOr(QString());
    switch (action) {
    case MountMenuAction::openFolder:
        // The state comes from the row as drawn, the path from the current record.
        if (row.state == MountRowState::mounted && !point.isEmpty())
            openMountPath(point);
        break;
    case MountMenuAction::copyPath:
        if (!point.isEmpty())
            QGuiApplication::clipboard()->setText(point);
        break;
    case MountMenuAction::edit:
        // A locked row is turned away here by its drawn state; handleEdit and handleDelete check
        // the current state again before they act.
        if (!mountRowLocked(row.state))
            runDetached(handleEdit(this, *mount), QStringLiteral("Edit mount"));
        break;
    case MountMenuAction::duplicate:
        // Allowed in any state, since the editor gets the row's id only as the source of a copy.
        runDetached(handleDuplicate(this, *mount), QStringLiteral("Duplicate mount"));
        break;
    case MountMenuAction::delete_:
        if (!mountRowLocked(row.state))
            runDetached(handleDelete(this, *mount), QStringLiteral("Delete mount"));
        break;
    }
}

void MountManagerDlg::onDoubleTap(const MountRowView& row)
{
    // A double click opens the folder of a mounted row and the editor of an idle or failed one.
    // While a mount or unmount is running it does nothing.
    switch (row.state) {
    case MountRowState::mounted:
        if (!row.mountPoint.isEmpty())
            openMountPath(row.mountPoint);
        return;
    case MountRowState::mounting:
    case MountRowState::unmounting:
        return;
    case MountRowState::error:
    case MountRowState::disconnected:
    case MountRowState::off:
        if (const std::optional<Mount> mount = mountById(row.id))
            runDetached(handleEdit(this, *mount), QStringLiteral("Edit mount"));
        return;
    }
}

} // namespace cirrodesk
