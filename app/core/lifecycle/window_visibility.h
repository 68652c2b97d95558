#pragma once

#include "base/hook.h"

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>


class QObject;

namespace cirrodesk {

class ChannelMessenger;

// Closing, hiding and showing the windows. Closing the main window hides it
// to the tray (with a one-time notice), or quits when "tovir.quitOnClose" is
// set; a secondary window's close ends its own process. Every showing from
// outside passes the app-lock gate first.
class WindowVisibility {
public:
    // This process's window: its close button comes here, the window
    // channel's show and hide requests show and hide it. messenger may be
    // null (no host channels).
    static void install(QObject* window, ChannelMessenger* messenger);

    // The close button (and the close shortcut).
    static QCoro::Task<void> handleWindowClose();
    // The notice that the application keeps running in the tray: shown once,
    // when this is the last visible window. Always answers true.
    static QCoro::Task<bool> trayNotice();
    // Hides the main window to the tray, or quits the application (main
    // window, forced: through the quit sequence's transfer check), or ends
    // this secondary window's process.
    static QCoro::Task<void> closeWindow(bool forceDestroy);
    // Ends a secondary window's process.
    static QCoro::Task<void> closeSubWindowProcess();
    // Main window only: shows it when the app-lock gate admits.
    static QCoro::Task<void> showMainWindow();
    // Shows this window and tells the secondary windows to show themselves,
    // when the app-lock gate admits.
    static QCoro::Task<void> showAllWindow();
    // Main window: no secondary window is connected. Secondary window: the
    // main window counts one visible window (this one).
    static QCoro::Task<bool> isLastWindow();
    // Visible and not minimised.
    static bool isMainWindowActuallyVisible();

    // The tray icon and menu (the tray installs it); run when the main
    // window hides to the tray.
    static inline Hook<void()> setupTray { "WindowVisibility::setupTray", [] {} };
    // Usage events, until that subsystem installs its own.
    static inline Hook<void(const QString& event, const QVariantMap& parameters)> logUsageEvent { "WindowVisibility::logUsageEvent",
        [](const QString&, const QVariantMap&) {} };
    static inline std::chrono::milliseconds visibleCountLimit = std::chrono::seconds(2);

    static const QString kTrayAlreadyWarnedKey; // "tray_already_warned"
    static const QString kQuitOnCloseKey;       // "tovir.quitOnClose"
};

} // namespace cirrodesk
