#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// One entry of the tray menu. Separators are disabled entries of their kind.
struct TrayMenuEntry {
    enum class Kind { normal, checkbox, separator, submenu };

    int id = 0;
    QString key;
    Kind kind = Kind::normal;
    QString label;
    QString icon;
    bool checked = false;
    bool disabled = false;
    QList<TrayMenuEntry> submenu;
};

// What the menu shows of a saved mount.
struct TrayMount {
    qint64 id = 0;
    QString remoteName;
    QString remotePath;
    QString mountPoint;
    // "mounted" when mounted.
    QString status;
};

// The labels taken from the catalogue when the tray is set up.
struct TrayMenuTexts {
    QString showWindow;
    QString exit;
    QString unmountAll;
    QString newMount;
    // The two submenus.
    QString open;
    QString mount;
};

// The tray menu as data, so it can be checked without a tray: Show Window; a
// separator; Open with one entry per remote; Mount with one checkbox per
// saved mount that has a remote and a mount point (then a separator and
// Unmount all), and New mount; a separator; Exit. Ids are unique within the
// process.
class TrayMenuModel {
public:
    static QList<TrayMenuEntry> build(const TrayMenuTexts& texts, const QStringList& remoteNames,
                                      const QList<TrayMount>& mounts);
    // The entry with the id, searched through the submenus.
    static std::optional<TrayMenuEntry> find(const QList<TrayMenuEntry>& menu, int id);

    static const QString kShowWindowKey;     // "show-window"
    static const QString kExitKey;           // "exit-app"
    static const QString kUnmountAllKey;     // "mount-remote-unmount-all"
    static const QString kNewMountKey;       // "mount-remote-new-mount"
    static const QString kOpenRemotePrefix;  // "open-remote"
    static const QString kMountRemotePrefix; // "mount-remote"
};

} // namespace cirrodesk
