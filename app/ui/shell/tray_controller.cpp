/*
 * Builds the tray icon's menu and carries out the entries picked from it. Mounts and remote names
 * go through TrayMenuModel::build into a list of entries, installMenu turns that list into a
 * QMenu, and a triggered action hands its id to pick, which finds the entry's key and passes it to
 * onMenuItemClick. Model and menu have to be replaced together, because each build gives out new
 * ids. A language change rebuilds both from the mounts kept at the last build, without loading
 * them again.
 */
#include "ui/shell/tray_controller.h"

#include "base/app_scoped.h"
#include "base/detached_task.h"
#include "lifecycle/quit_flow.h"
#include "lifecycle/window_visibility.h"
#include "l10n/app_localizations.h"
#include "ui/components/app_icons.h"
#include "ui/theme/app_theme.h"
#include "base/global.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace cirrodesk {

namespace {

// The icon's widgets must go while the application object still exists.
AppScoped<TrayController> g_trayController;

// The logo in its own colours, the cloud on its tile: it stands out on a
// light and on a dark panel alike, which a one-colour symbol does not.
QIcon trayLogoIcon()
{
    const AppTheme& theme = AppTheme::current();
    QIcon icon;
    // The sizes panels ask for, and twice the largest for dense screens.
    for (const int size : { 16, 22, 32, 64 })
        icon.addPixmap(appLogoPixmap(size, theme.color(ColorRole::primary), theme.color(ColorRole::onPrimary)));
    return icon;
}

// The menu's labels in the interface language of the moment.
TrayMenuTexts trayTextsNow()
{
    const AppLocalizations& l = textsOf();
    // The values are matched to the fields by position and are all strings, so a swapped pair
    // would compile and show the wrong labels. The order has to follow TrayMenuTexts.
    return TrayMenuTexts { l.showWindow(), l.exit(), l.unmountAll(), l.newMount(), l.open(), l.mount() };
}

// Fills the menu in list order and calls itself for each submenu, so nesting may be of any depth.
// Separator and submenu entries get no connection and never reach pick.
void addEntries(QMenu& menu, const QList<TrayMenuEntry>& entries, TrayController& controller)
{
    for (const TrayMenuEntry& entry : entries) {
        switch (entry.kind) {
        case TrayMenuEntry::Kind::separator:
            menu.addSeparator();
            break;
        case TrayMenuEntry::Kind::submenu: {
            QMenu* sub = menu.addMenu(entry.label);
            addEntries(*sub, entry.submenu, controller);
            break;
        }
        case TrayMenuEntry::Kind::normal:
        case TrayMenuEntry::Kind::checkbox: {
            QAction* action = menu.addAction(entry.label);
            action->setEnabled(!entry.disabled);
            if (entry.kind == TrayMenuEntry::Kind::checkbox) {
                action->setCheckable(true);
                // setChecked does not emit triggered, so showing a mount as checked starts no
                // action.
                action->setChecked(entry.checked);
            }
            const int id = entry.id;
            // The id is captured by value, as the entry belongs to a model that the next rebuild
            // replaces. The controller as context object ends the connection when it is destroyed.
            QObject::connect(action, &QAction::triggered, &controller, [&controller, id] { controller.pick(id); });
            break;
        }
        }
    }
}

// Runs detached from the menu, so an exception is logged here together with the key. The key is
// taken by value to live in the coroutine's frame across the suspension.
QCoro::Task<void> runPick(QString key)
{
    try {
        // The local copy keeps the callable alive while its coroutine is suspended, even if the
        // hook is given another function meanwhile.
        const auto click = TrayController::onMenuItemClick.function();
        if (click)
            co_await click(key);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Tray menu action %1 failed: %2").arg(key, QString::fromStdString(error.what())));
    }
}

} // namespace

TrayController::TrayController()
{
    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, &TrayController::retranslate);
}
TrayController::~TrayController() = default;

TrayController& TrayController::instance()
{
    // Installs the default handler before the first controller is made, and leaves a handler that
    // is already set in place.
    if (!g_trayController.existing() && !onMenuItemClick)
        onMenuItemClick.install(&TrayController::defaultMenuItemClick);
    return g_trayController.get([] { return new TrayController; });
}

void TrayController::resetForTests()
{
    g_trayController.reset();
    onMenuItemClick = &TrayController::defaultMenuItemClick;
}

void TrayController::setupTray()
{
    _texts = trayTextsNow();
    _textsSet = true;
    // The pointer is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would go with the temporary lambda at the end of this
    // statement.
    QCoro::Task<void> showing = [](QPointer<TrayController> self) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->setTrayContextMenu();
        // The controller may have been destroyed while the mounts were loading.
        if (!self)
            co_return;
        // A second setupTray reuses the icon, so the theme and click connections are made once.
        if (!self->_icon) {
            self->_icon = new QSystemTrayIcon(trayLogoIcon(), self);
            // The logo follows the theme's accent.
            connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, self->_icon,
                    [icon = self->_icon] { icon->setIcon(trayLogoIcon()); });
            connect(self->_icon, &QSystemTrayIcon::activated, self, [self](QSystemTrayIcon::ActivationReason reason) {
                if (!self || !self->_menu)
                    return;
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                    self->_menu->popup(QCursor::pos());
            });
        }
        // On the first run installMenu found no icon to attach the menu to, so it is attached
        // here.
        self->_icon->setContextMenu(self->_menu.get());
        // Without a system tray the icon object still exists, so hasIcon is true although nothing
        // is shown.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            self->_icon->show();
        else
            appLogInfo(QStringLiteral("No system tray on this desktop; the tray icon is not shown"));
    }(QPointer<TrayController>(this));
    runDetached(std::move(showing), QStringLiteral("tray menu"));
}

// Failures are logged, not passed on. If loading the mounts fails, the menu is still built with an
// empty mount list, so Show Window and Exit stay reachable; if remoteNames or the build throws,
// the earlier model and menu remain.
QCoro::Task<void> TrayController::setTrayContextMenu(std::optional<QList<TrayMount>> mounts)
{
    QPointer<TrayController> self(this);
    if (!_textsSet) {
        _texts = trayTextsNow();
        _textsSet = true;
    }
    QList<TrayMount> list;
    if (mounts) {
        list = *mounts;
    } else {
        try {
            const auto load = configuredMounts.function();
            list = co_await load();
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("Error loading mounts for tray menu: ") + QString::fromStdString(error.what()));
        }
    }
    if (!self)
        co_return;
    try {
        const QStringList remotes = remoteNames ? remoteNames() : QStringList();
        _model = TrayMenuModel::build(_texts, remotes, list);
        _mounts = list;
        installMenu();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Error setting tray menu: ") + QString::fromStdString(error.what()));
    }
}

void TrayController::installMenu()
{
    auto menu = std::make_unique<QMenu>();
    addEntries(*menu, _model, *this);
    // The icon gets the new menu before the assignment below destroys the old one, so it is never
    // left pointing at a deleted menu.
    if (_icon)
        _icon->setContextMenu(menu.get());
    _menu = std::move(menu);
}

void TrayController::retranslate()
{
    // Before the first setup there are no labels to replace; setupTray or setTrayContextMenu will
    // take them in the language of that moment.
    if (!_textsSet)
        return;
    _texts = trayTextsNow();
    if (!_menu)
        return;
    try {
        _model = TrayMenuModel::build(_texts, remoteNames ? remoteNames() : QStringList(), _mounts);
        installMenu();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Error setting tray menu: ") + QString::fromStdString(error.what()));
    }
}

void TrayController::pick(int id)
{
    const std::optional<TrayMenuEntry> entry = TrayMenuModel::find(_model, id);
    // An id from a menu that has since been rebuilt finds no entry, and separators and submenu
    // headings have an empty key; neither starts an action.
    if (!entry || entry->key.isEmpty())
        return;
    runDetached(runPick(entry->key), QStringLiteral("Tray menu action"));
}

// The two fixed keys are compared first, then the prefixes. Cutting off the prefix and one dash
// keeps later dashes: "open-remote-my-disk" gives "my-disk", and "mount-remote-unmount-all" gives
// "unmount-all", so Unmount all and New mount reach mountItem just as a mount id does.
QCoro::Task<void> TrayController::defaultMenuItemClick(QString key)
{
    if (key == TrayMenuModel::kShowWindowKey) {
        co_await WindowVisibility::showAllWindow();
    } else if (key == TrayMenuModel::kExitKey) {
        co_await AppQuitFlow::instance().run(QuitOrigin::trayExit);
    } else if (key.startsWith(TrayMenuModel::kOpenRemotePrefix + u'-')) {
        const auto open = openRemote.function();
        if (open)
            co_await open(key.mid(TrayMenuModel::kOpenRemotePrefix.size() + 1));
    } else if (key.startsWith(TrayMenuModel::kMountRemotePrefix + u'-')) {
        const auto mount = mountItem.function();
        if (mount)
            co_await mount(key.mid(TrayMenuModel::kMountRemotePrefix.size() + 1));
    }
}

} // namespace cirrodesk
