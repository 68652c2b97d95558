#pragma once

#include <QString>

class QObject;

#include <qcoro/qcorotask.h>

#include <functional>

namespace cirrodesk {

class ExplorerPanelViewState;

// What the main window's page does with the tray menu's entries. The page
// listens from its tray start-up step until it goes away; without a
// listening page a pick does nothing. Showing the windows, quitting and the
// mount entries are the tray's own actions (TrayController); opening a
// remote is the page's.
struct MainPageTrayActions {
    // The page (its QObject) that listens; it stops listening when it goes.
    static void registerListener(QObject& page);
    static void unregisterListener(QObject& page);
    static bool listening();

    // A picked entry's key (TrayController::onMenuItemClick).
    static QCoro::Task<void> onTrayMenuItemClick(QString key);
    // The "open-remote-" entry of remoteName: behind the app-lock gate, the
    // remote's tab is selected in the first shown panel that has one, else a
    // new tab opens in the last shown panel; then the main window shows.
    static QCoro::Task<void> openRemote(QString remoteName);

    // The panel part of openRemote over panelCount shown panels.
    static void openRemoteInPanels(const QString& remoteName, int panelCount,
                                   const std::function<ExplorerPanelViewState*(int index)>& panelAt);
};

} // namespace cirrodesk
