/*
 * Decides what happens when this process's window is closed or shown. CloseRouter stops the close
 * event and starts handleWindowClose, which reads the quit-on-close preference, prompts where
 * needed and ends in closeWindow. From there a main window either hides and locks or enters
 * AppQuitFlow, while a secondary window takes leave of the main one and ends its process.
 * showMainWindow and showAllWindow wait for the AppLock gate before they show anything. install
 * must run first, since it sets the window and the hooks the rest relies on.
 */
#include "lifecycle/window_visibility.h"

#include "base/detached_task.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/quit_flow.h"
#include "l10n/app_localizations.h"
#include "base/global.h"
#include "platform/app_window.h"
#include "platform/method_channel.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "base/user_prompts.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "l10n/texts.h"

#include <QEvent>
#include <QPointer>

namespace cirrodesk {

const QString WindowVisibility::kTrayAlreadyWarnedKey = QStringLiteral("tray_already_warned");
const QString WindowVisibility::kQuitOnCloseKey = QStringLiteral("tovir.quitOnClose");

namespace {

// Keeps the window's close button from closing it; the close is decided by
// handleWindowClose.
class CloseRouter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While AppWindow is destroying the window, the close event passes through; otherwise the
        // filter would hold back the program's own final close as well.
        if (event->type() == QEvent::Close && watched == AppWindow::window() && !AppWindow::isDestroying()) {
            // Both steps count: a close event starts out accepted, so it must be ignored for the
            // window to stay open, and returning true keeps it from the window's own handler. The
            // decision needs waits, which an event filter cannot do, so it runs detached.
            event->ignore();
            runDetached(WindowVisibility::handleWindowClose(), QStringLiteral("Closing the window"));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// An absent or unreadable entry gives the fallback. With false, a broken quit-on-close entry means
// hiding to the tray, and a broken notice entry means the notice is shown again.
bool readBool(const QString& key, bool fallback)
{
    try {
        return Preferences::instance().getBool(key).value_or(fallback);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Reading %1 failed: %2").arg(key, QString::fromStdString(error.what())));
        return fallback;
    }
}

} // namespace

void WindowVisibility::install(QObject* window, ChannelMessenger* messenger)
{
    AppWindow::setWindow(window);
    // The window is the filter's parent and deletes it along with itself.
    if (window)
        window->installEventFilter(new CloseRouter(window));

    CommServer::appLockShowGate.install([] { return AppLock::instance().showGate(); });
    CommServer::showMainWindow.install([] { AppWindow::show(); });
    CommServer::isMainWindowVisible.install([] { return AppWindow::isVisible(); });
    CommClient::showWindow.install([] { AppWindow::show(); });
    CommClient::hideWindow.install([] { AppWindow::hide(); });

    // The dock icon's clicks reach showAllWindow through the start-up's dock
    // listener.
    if (messenger)
        AppQuitChannel::attach(*messenger);
}

// Runs detached from the event filter, so exceptions are logged here instead of reaching a caller.
QCoro::Task<void> WindowVisibility::handleWindowClose()
{
    try {
        if (!readBool(kQuitOnCloseKey, false)) {
            // The notice is awaited before the window is hidden, so the user reads it while the
            // window is still there.
            co_await trayNotice();
            co_await closeWindow(false);
            co_return;
        }
        if (Global::isMainWindow()) {
            const bool last = co_await isLastWindow();
            // Other windows are still connected, so quitting would end them too; a prompt
            // dismissed without an answer counts as cancel.
            if (!last) {
                const AppLocalizations& l = textsOf();
                const QList<PromptChoice> choices { PromptChoice { l.ok(), true }, PromptChoice { l.cancel(), false } };
                const QString title = l.quitOnCloseConfirmTitle();
                const QString text = l.quitOnCloseConfirmMessage();
                const std::optional<QVariant> answer = co_await UserPrompts::instance().choose(title, text, choices);
                if (!answer || !answer->toBool())
                    co_return;
            }
        }
        co_await closeWindow(true);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Closing the window failed: ") + QString::fromStdString(error.what()));
    }
}

QCoro::Task<bool> WindowVisibility::trayNotice()
{
    if (readBool(kTrayAlreadyWarnedKey, false))
        co_return true;
    const bool last = co_await isLastWindow();
    // The key is not set on this path, so the notice still comes at a later close that does leave
    // the last window.
    if (!last)
        co_return true;
    const AppLocalizations& l = textsOf();
    const QList<PromptChoice> choices { PromptChoice { l.ok(), true } };
    const QString title = l.appRunningInBackgroundTitle();
    const QString text = l.runInBackgroundNotice();
    co_await UserPrompts::instance().choose(title, text, choices);
    Preferences::instance().setBool(kTrayAlreadyWarnedKey, true);
    co_return true;
}

QCoro::Task<void> WindowVisibility::closeWindow(bool forceDestroy)
{
    logUsageEvent(QStringLiteral("on_close_window"),
                  QVariantMap { { QStringLiteral("isMainWindow"), Global::isMainWindow() },
                                { QStringLiteral("forceDestroy"), forceDestroy } });
    // A secondary window ends its process whatever forceDestroy says; only the main window can
    // hide to the tray.
    if (!Global::isMainWindow()) {
        co_await closeSubWindowProcess();
        co_return;
    }
    if (forceDestroy) {
        // The same transfer check as every other quit.
        co_await AppQuitFlow::instance().run(QuitOrigin::closeButton);
        co_return;
    }
    // The tray is set up before hiding, so there is a way back to the window once it is gone.
    if (setupTray)
        setupTray();
    AppWindow::hide();
    // Hidden to the tray: the next showing asks for the password, and the
    // other windows lock as well.
    AppLock::instance().engage(true);
}

// The order matters because nothing runs after the exit: the main window is told first (window 3
// sends "child_closing:3"), then the host gets its approval, and only then do the window and the
// process go.
QCoro::Task<void> WindowVisibility::closeSubWindowProcess()
{
    CommClient::instance().sendMessage(QStringLiteral("child_closing:") + QString::number(Global::windowId()));
    co_await AppQuitChannel::approveAppQuit();
    if (FinalExit::destroyWindow)
        FinalExit::destroyWindow();
    if (FinalExit::exitProcess)
        FinalExit::exitProcess(0);
}

QCoro::Task<void> WindowVisibility::showMainWindow()
{
    if (!Global::isMainWindow())
        co_return;
    const bool admitted = co_await AppLock::instance().showGate();
    if (admitted)
        AppWindow::show();
}

QCoro::Task<void> WindowVisibility::showAllWindow()
{
    // One gate covers both steps: a refusal neither shows this window nor sends the broadcast.
    const bool admitted = co_await AppLock::instance().showGate();
    if (!admitted)
        co_return;
    if (Global::isMainWindow())
        CommServer::instance().broadcastMessage(QStringLiteral("show_window"));
    AppWindow::show();
}

// The main window counts connected secondary windows, hidden or not, whereas a secondary window
// asks for the number of visible ones. A failed or late answer counts as "not the last", which
// makes trayNotice skip its prompt.
QCoro::Task<bool> WindowVisibility::isLastWindow()
{
    if (Global::isMainWindow())
        co_return Global::commServerClientCount() == 0;
    try {
        const QString answer = co_await CommClient::instance().askVisibleWindowCount(visibleCountLimit);
        co_return answer == QLatin1String("1");
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("visible_window_count failed: ") + QString::fromStdString(error.what()));
        co_return false;
    }
}

bool WindowVisibility::isMainWindowActuallyVisible()
{
    return AppWindow::isVisible() && !AppWindow::isMinimized();
}

} // namespace cirrodesk
