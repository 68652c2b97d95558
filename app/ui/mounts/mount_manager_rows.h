#pragma once

// The rows of the mount manager: what one saved mount shows (its state, its
// source and second line, its primary action and menu), how rows sort, and
// the short form of an error time. Pure functions, no widgets.

#include "explorer/explorer_menu.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace cirrodesk {

class AppLocalizations;
struct Mount;

// In sort order.
enum class MountRowState { error, disconnected, mounting, unmounting, mounted, off };
enum class MountPrimaryAction { remount, unmount, mount };
enum class MountSortColumn { state, source, mountPoint };

struct MountRowView {
    qint64 id = -1;
    MountRowState state = MountRowState::off;
    QString source;
    QString mountPoint;
    QString method;
    bool autoMount = false;
    std::optional<QString> lastError;
    std::optional<QDateTime> lastErrorAt;
    std::optional<QString> refreshWarning;
    bool isMedia = false;

    bool operator==(const MountRowView&) const = default;
};

// The first rule that holds: mounting, unmounting, stored "mounted", stored
// "error", auto-mount not taken down by the user (disconnected), else off.
MountRowState mountRowState(bool autoMount, bool mounting, const QString& status, bool unmounting, bool userUnmounted);

// A new list ordered by the column (state in enumeration order; source and
// mount point as lower-cased text); ties go by lower-cased source, A to Z,
// whatever the direction.
QList<MountRowView> sortMountRows(QList<MountRowView> rows, MountSortColumn column, bool ascending);

// "HH:mm" on the same local day as now, else "yyyy-MM-dd HH:mm".
QString formatMountErrorTime(const QDateTime& at, const QDateTime& now);

// The row's fields that come from the saved record alone: source, mount
// point, method ("WinFsp" on a Windows rclone host), auto-mount, error and
// its time, media kind. State and refresh warning are the manager's.
MountRowView mountRowFromRecord(const Mount& mount, bool windowsHost);

// The primary action of a state, and whether it can be pressed.
MountPrimaryAction mountPrimaryAction(MountRowState state);
bool mountPrimaryEnabled(MountRowState state);
QString mountPrimaryLabel(MountPrimaryAction action, const AppLocalizations& texts);
QString mountStateLabel(MountRowState state, const AppLocalizations& texts);

// Mounted, mounting and unmounting rows can be neither edited nor deleted.
bool mountRowLocked(MountRowState state);
// Whether a menu item is enabled in the state.
bool mountMenuItemEnabled(MountMenuAction action, MountRowState state);

// The line under the source: the error (one line, with its time), the
// disconnected detail, else the refresh warning; none when there is nothing.
struct MountSecondLine {
    enum class Kind { error, disconnected, warning };
    Kind kind = Kind::error;
    QString text;
    QString toolTip;
};
std::optional<MountSecondLine> mountSecondLine(const MountRowView& row, const QDateTime& now, const AppLocalizations& texts);

// The localised refresh warning of a runner warning ("duplicate" or
// "failed:" + error); none for none or an unknown one.
std::optional<QString> mountRefreshWarningText(const std::optional<QString>& warning, const AppLocalizations& texts);

// The text, or "–" when it is empty.
QString mountRowDash(const QString& text);

// The interface keys of a row and its buttons.
QString mountRowKey(qint64 id);
QString mountPrimaryKey(qint64 id);
QString mountMenuKey(qint64 id);

} // namespace cirrodesk
