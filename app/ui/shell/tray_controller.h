#pragma once

#include "base/hook.h"
#include "ui/shell/tray_menu.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace cirrodesk {

// The main window's tray icon and its menu. The icon exists once setupTray
// has run (the main page runs it shortly after the start); the menu is
// rebuilt whenever the remotes or the mounts change, and takes a new
// interface language at once.
class TrayController : public QObject {
    Q_OBJECT
public:
    static TrayController& instance();
    static void resetForTests();
    ~TrayController() override;

    // Takes the current language's labels, builds the menu and shows the icon.
    void setupTray();
    // Rebuilds the menu; without mounts they are loaded with configuredMounts.
    QCoro::Task<void> setTrayContextMenu(std::optional<QList<TrayMount>> mounts = std::nullopt);

    const QList<TrayMenuEntry>& menuModel() const { return _model; }
    bool hasIcon() const { return _icon != nullptr; }
    QSystemTrayIcon* trayIcon() const { return _icon; }
    QMenu* menu() const { return _menu.get(); }
    // An entry was picked (by id): its key goes to onMenuItemClick.
    void pick(int id);

    // The selected connection's remotes, in list order (the remote list
    // installs its own).
    static inline Hook<QStringList()> remoteNames { "TrayController::remoteNames", [] { return QStringList(); } };
    // The saved mounts (the mount records install their own).
    static inline Hook<QCoro::Task<QList<TrayMount>>()> configuredMounts { "TrayController::configuredMounts",
        []() -> QCoro::Task<QList<TrayMount>> { co_return QList<TrayMount>(); } };
    // What a pick does. The default shows the windows ("show-window"), quits
    // ("exit-app"), and hands remote and mount entries to openRemote and
    // mountItem.
    static inline Hook<QCoro::Task<void>(QString key)> onMenuItemClick { "TrayController::onMenuItemClick", realDefault };
    // The remote's name / the text after "mount-remote-" (a mount id,
    // "unmount-all" or "new-mount"); the main page installs these.
    static inline Hook<QCoro::Task<void>(QString remoteName)> openRemote { "TrayController::openRemote",
        [](QString) -> QCoro::Task<void> { co_return; } };
    static inline Hook<QCoro::Task<void>(QString itemText)> mountItem { "TrayController::mountItem",
        [](QString) -> QCoro::Task<void> { co_return; } };

    static QCoro::Task<void> defaultMenuItemClick(QString key);

private:
    TrayController();
    void installMenu();
    // Rebuilds the menu from the last remotes and mounts in the language of
    // the moment (the language setting changed).
    void retranslate();

    TrayMenuTexts _texts;
    QList<TrayMenuEntry> _model;
    QList<TrayMount> _mounts;
    std::unique_ptr<QMenu> _menu;
    QSystemTrayIcon* _icon = nullptr;
    bool _textsSet = false;
};

} // namespace cirrodesk
