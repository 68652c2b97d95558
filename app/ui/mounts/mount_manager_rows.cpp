/*
 * Works out what a saved mount's row shows and what can be done with it. mountRowFromRecord fills
 * the fields the record holds, while the state and the refresh warning have to be set by the
 * caller, with mountRowState and mountRefreshWarningText giving the values. Button label, enabled
 * menu items and second line all follow from that state, so a row whose state is not yet set reads
 * as off. No data is kept between calls.
 */
#include "ui/mounts/mount_manager_rows.h"

#include "l10n/app_localizations.h"
#include "mounts/mount.h"
#include "mounts/mount_form_values.h"

#include <QRegularExpression>

#include <algorithm>

namespace cirrodesk {

namespace {

// Negative when a goes first, positive when b does, zero for a tie. States compare by their place
// in the enumeration: error against mounted gives 0 - 4 = -4, so errors lead. Reordering the
// enumeration therefore reorders the table.
int mountRowsCompare(const MountRowView& a, const MountRowView& b, MountSortColumn column)
{
    switch (column) {
    case MountSortColumn::state:
        return int(a.state) - int(b.state);
    case MountSortColumn::source:
        return a.source.toLower().compare(b.source.toLower());
    case MountSortColumn::mountPoint:
        return a.mountPoint.toLower().compare(b.mountPoint.toLower());
    }
    return 0;
}

} // namespace

MountRowState mountRowState(bool autoMount, bool mounting, const QString& status, bool unmounting, bool userUnmounted)
{
    // The running operation wins over the stored status, which may still hold the earlier outcome:
    // a row stored as error that is being mounted again shows mounting, not error.
    if (mounting)
        return MountRowState::mounting;
    if (unmounting)
        return MountRowState::unmounting;
    if (status == Mount::kMounted)
        return MountRowState::mounted;
    if (status == Mount::kError)
        return MountRowState::error;
    // With auto-mount on and no mounted or error status, the row counts as disconnected; the same
    // row after the user unmounted it is plain off.
    if (autoMount && !userUnmounted)
        return MountRowState::disconnected;
    return MountRowState::off;
}

QList<MountRowView> sortMountRows(QList<MountRowView> rows, MountSortColumn column, bool ascending)
{
    // The direction flips the comparison instead of reversing the finished list, so ties keep
    // their A to Z order: two mounted rows "a" and "b" stay a, b both ways. Rows equal in source
    // too keep their incoming order, thanks to the stable sort.
    std::stable_sort(rows.begin(), rows.end(), [column, ascending](const MountRowView& a, const MountRowView& b) {
        const int result = mountRowsCompare(a, b, column);
        if (result != 0)
            return ascending ? result < 0 : result > 0;
        return a.source.toLower().compare(b.source.toLower()) < 0;
    });
    return rows;
}

QString formatMountErrorTime(const QDateTime& at, const QDateTime& now)
{
    // Both times become local before their dates are compared. At UTC+2, an error stamped 23:30
    // UTC belongs to the next day and reads 01:30.
    const QDateTime local = at.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

MountRowView mountRowFromRecord(const Mount& mount, bool windowsHost)
{
    MountRowView row;
    // A record without an id gets -1, the same value as a fresh MountRowView.
    row.id = mount.id.hasValue() ? *mount.id : -1;
    const QString name = mount.remoteName.valueOr(QString());
    const QString path = mount.remotePath.valueOr(QString());
    // The colon appears only with a path: "remote" and "docs" give "remote:docs", an empty path
    // gives just "remote".
    row.source = path.isEmpty() ? name : name + QLatin1Char(':') + path;
    row.mountPoint = mount.mountPoint.valueOr(QString());
    if (windowsHost) {
        row.method = QStringLiteral("WinFsp");
    } else {
        const QString type = mount.mountCmdType.valueOr(QString());
        row.method = type.isEmpty() ? QStringLiteral("\u2013") : type;
    }
    row.autoMount = Mount::isOn(mount.autoMount);
    if (mount.lastError.hasValue())
        row.lastError = *mount.lastError;
    if (mount.lastErrorAt.hasValue()) {
        const QDateTime at = QDateTime::fromString(*mount.lastErrorAt, Qt::ISODateWithMs);
        // A time that cannot be parsed is dropped, and the error is then shown without one.
        if (at.isValid())
            row.lastErrorAt = at;
    }
    row.isMedia = mount.mountKind.valueOr(QString()) == kMountKindMedia;
    return row;
}

// A busy row keeps the action that matches its operation, so the label does not jump while
// mountPrimaryEnabled holds the button disabled.
MountPrimaryAction mountPrimaryAction(MountRowState state)
{
    switch (state) {
    case MountRowState::error:
    case MountRowState::disconnected:
        return MountPrimaryAction::remount;
    case MountRowState::unmounting:
    case MountRowState::mounted:
        return MountPrimaryAction::unmount;
    case MountRowState::mounting:
    case MountRowState::off:
        return MountPrimaryAction::mount;
    }
    return MountPrimaryAction::mount;
}

bool mountPrimaryEnabled(MountRowState state)
{
    return state != MountRowState::mounting && state != MountRowState::unmounting;
}

QString mountPrimaryLabel(MountPrimaryAction action, const AppLocalizations& texts)
{
    switch (action) {
    case MountPrimaryAction::remount:
        return texts.mountRemount();
    case MountPrimaryAction::unmount:
        return texts.unmount();
    case MountPrimaryAction::mount:
        return texts.mount();
    }
    return QString();
}

QString mountStateLabel(MountRowState state, const AppLocalizations& texts)
{
    switch (state) {
    case MountRowState::error:
        return texts.mountStateError();
    case MountRowState::disconnected:
        return texts.mountStateDisconnected();
    case MountRowState::mounting:
        return texts.mountStateMounting();
    case MountRowState::unmounting:
        return texts.mountStateUnmounting();
    case MountRowState::mounted:
        return texts.mountStateMounted();
    case MountRowState::off:
        return texts.mountStateOff();
    }
    return QString();
}

bool mountRowLocked(MountRowState state)
{
    return state == MountRowState::mounted || state == MountRowState::mounting || state == MountRowState::unmounting;
}

bool mountMenuItemEnabled(MountMenuAction action, MountRowState state)
{
    switch (action) {
    case MountMenuAction::openFolder:
        return state == MountRowState::mounted;
    case MountMenuAction::copyPath:
    case MountMenuAction::duplicate:
        return true;
    case MountMenuAction::edit:
    case MountMenuAction::delete_:
        return !mountRowLocked(state);
    }
    return false;
}

std::optional<MountSecondLine> mountSecondLine(const MountRowView& row, const QDateTime& now, const AppLocalizations& texts)
{
    if (row.state == MountRowState::error) {
        static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
        QString text = row.lastError.value_or(QString());
        text.replace(breaks, QStringLiteral(" "));
        text = text.trimmed();
        // An error row with blank error text gets no second line at all, even if it has a refresh
        // warning.
        if (text.isEmpty())
            return std::nullopt;
        if (row.lastErrorAt)
            text = texts.mountErrorWithTime(text, formatMountErrorTime(*row.lastErrorAt, now));
        // The tooltip takes the untouched error with its line breaks, while the cell text has each
        // run of breaks turned into one space.
        return MountSecondLine { MountSecondLine::Kind::error, text, row.lastError.value_or(QString()) };
    }
    if (row.state == MountRowState::disconnected) {
        const QString text = texts.mountDisconnectedDetail();
        return MountSecondLine { MountSecondLine::Kind::disconnected, text, text };
    }
    if (row.refreshWarning)
        return MountSecondLine { MountSecondLine::Kind::warning, *row.refreshWarning, *row.refreshWarning };
    return std::nullopt;
}

std::optional<QString> mountRefreshWarningText(const std::optional<QString>& warning, const AppLocalizations& texts)
{
    if (!warning)
        return std::nullopt;
    if (*warning == QLatin1String("duplicate"))
        return texts.mountRefreshDuplicateSource();
    // The prefix is 7 characters long, so "failed:timeout" passes "timeout" to the message.
    if (warning->startsWith(QLatin1String("failed:")))
        return texts.mountRefreshFailed(warning->mid(7));
    return std::nullopt;
}

QString mountRowDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("\u2013") : text;
}

QString mountRowKey(qint64 id)
{
    return QStringLiteral("mountRow-") + QString::number(id);
}

QString mountPrimaryKey(qint64 id)
{
    return QStringLiteral("mountPrimary-") + QString::number(id);
}

// The table gives this key to the row's popup menu as its object name.
QString mountMenuKey(qint64 id)
{
    return QStringLiteral("mountMenu-") + QString::number(id);
}

} // namespace cirrodesk
