/*
 * Connects tray menu picks to the page of the main window. One guarded pointer names the listening
 * page; while it is null, picks are dropped, otherwise they go on to TrayController.
 */
#include "ui/shell/main_page_tray.h"

#include "base/dprint.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/window_visibility.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/shell/main_page.h"
#include "ui/shell/tray_controller.h"

#include <QPointer>

namespace cirrodesk {

namespace {

// QPointer becomes null by itself when the page is destroyed, so a page that never unregisters
// leaves no dangling pointer.
QPointer<QObject> g_trayListenerPage;

} // namespace

void MainPageTrayActions::registerListener(QObject& page) { g_trayListenerPage = &page; }

void MainPageTrayActions::unregisterListener(QObject& page)
{
    // An old page that unregisters late must not remove a newer one registered since.
    if (g_trayListenerPage == &page)
        g_trayListenerPage = nullptr;
}

bool MainPageTrayActions::listening() { return !g_trayListenerPage.isNull(); }

QCoro::Task<void> MainPageTrayActions::onTrayMenuItemClick(QString key)
{
    if (!listening()) {
        appLogInfo(QStringLiteral("Tray: no page listens yet; ignoring ") + key);
        co_return;
    }
    co_await TrayController::defaultMenuItemClick(std::move(key));
}

void MainPageTrayActions::openRemoteInPanels(const QString& remoteName, int panelCount,
                                             const std::function<ExplorerPanelViewState*(int index)>& panelAt)
{
    ExplorerPanelViewState* panel = ExplorerNavigation::panelForPath(remoteName, std::nullopt, panelCount, panelAt);
    if (!panel)
        return;
    if (panel->isRemoteTabOpen(remoteName))
        panel->selectOrAddTabUsingRemoteName(remoteName);
    else
        panel->addTab(remoteName);
}

QCoro::Task<void> MainPageTrayActions::openRemote(QString remoteName)
{
    const bool admitted = co_await AppLock::instance().showGate();
    // The listener is tested after the wait because the page may go away while the gate is
    // showing.
    if (!admitted || !listening())
        co_return;
    openRemoteInPanels(remoteName, MainPage::shownPanelCount(), &MainPage::explorerPanel);
    co_await WindowVisibility::showMainWindow();
}

} // namespace cirrodesk
