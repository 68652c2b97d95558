/*
 * Builds the tray menu as a tree of plain entries and finds an entry in it by id. An entry that
 * can be picked carries a key that names its action, with the remote's name or the mount's id at
 * the end; separators and submenu headings have an empty key. The ids come from one counter for
 * the whole process, so those of an earlier build match nothing in a later one.
 */
#include "ui/shell/tray_menu.h"

#include <atomic>

namespace cirrodesk {

const QString TrayMenuModel::kShowWindowKey = QStringLiteral("show-window");
const QString TrayMenuModel::kExitKey = QStringLiteral("exit-app");
const QString TrayMenuModel::kUnmountAllKey = QStringLiteral("mount-remote-unmount-all");
const QString TrayMenuModel::kNewMountKey = QStringLiteral("mount-remote-new-mount");
const QString TrayMenuModel::kOpenRemotePrefix = QStringLiteral("open-remote");
const QString TrayMenuModel::kMountRemotePrefix = QStringLiteral("mount-remote");

namespace {

int nextId()
{
    static std::atomic<int> counter { 0 };
    // Counts up before returning, so the first id is 1 and differs from the 0 of an entry that was
    // never numbered.
    return ++counter;
}

TrayMenuEntry entry(const QString& key, const QString& label, TrayMenuEntry::Kind kind = TrayMenuEntry::Kind::normal)
{
    TrayMenuEntry e;
    e.id = nextId();
    e.key = key;
    e.kind = kind;
    e.label = label;
    return e;
}

TrayMenuEntry separator()
{
    TrayMenuEntry e = entry(QString(), QString(), TrayMenuEntry::Kind::separator);
    e.disabled = true;
    return e;
}

} // namespace

QList<TrayMenuEntry> TrayMenuModel::build(const TrayMenuTexts& texts, const QStringList& remoteNames,
                                          const QList<TrayMount>& mounts)
{
    QList<TrayMenuEntry> menu;
    menu.append(entry(kShowWindowKey, texts.showWindow));
    menu.append(separator());

    TrayMenuEntry open = entry(QString(), texts.open, TrayMenuEntry::Kind::submenu);
    for (const QString& name : remoteNames)
        open.submenu.append(entry(kOpenRemotePrefix + u'-' + name, name));
    // append copies the entry, so its submenu has to be filled before this.
    menu.append(open);

    TrayMenuEntry mount = entry(QString(), texts.mount, TrayMenuEntry::Kind::submenu);
    for (const TrayMount& m : mounts) {
        if (m.remoteName.isEmpty() || m.mountPoint.isEmpty())
            continue;
        // Mount 7 of "disk" at path "docs" gets the key "mount-remote-7" and the label "disk:docs
        // (/mnt/docs)" when its mount point is /mnt/docs.
        TrayMenuEntry item = entry(kMountRemotePrefix + u'-' + QString::number(m.id),
                                   m.remoteName + u':' + m.remotePath + QStringLiteral(" (") + m.mountPoint + u')',
                                   TrayMenuEntry::Kind::checkbox);
        item.icon = QStringLiteral("assets/images/local.png");
        item.checked = m.status == QLatin1String("mounted");
        mount.submenu.append(item);
    }
    // Skipped mounts do not count: if none was listed, the submenu holds New mount alone.
    if (!mount.submenu.isEmpty()) {
        mount.submenu.append(separator());
        mount.submenu.append(entry(kUnmountAllKey, texts.unmountAll));
    }
    mount.submenu.append(entry(kNewMountKey, texts.newMount));
    menu.append(mount);

    menu.append(separator());
    menu.append(entry(kExitKey, texts.exit));
    return menu;
}

// Searches depth first and returns a copy, which stays valid when the model is replaced.
std::optional<TrayMenuEntry> TrayMenuModel::find(const QList<TrayMenuEntry>& menu, int id)
{
    for (const TrayMenuEntry& e : menu) {
        if (e.id == id)
            return e;
        if (auto inner = find(e.submenu, id))
            return inner;
    }
    return std::nullopt;
}

} // namespace cirrodesk
