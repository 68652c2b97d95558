/*
 * Keeps the lock state of a window process and connects it to the other windows, the password
 * prompt and the quit flow. Locking raises two flags, the lock's own unlock requirement and the
 * process-wide Global::appLocked(), and then emits lockEngaged() for the prompt. The code here
 * only ever sets the process-wide flag; start-up waits in awaitUnlocked() until it is cleared
 * elsewhere. Default hooks are put in place when a lock is created or installed.
 */
#include "lifecycle/app_lock.h"

#include "lifecycle/quit_flow.h"
#include "lifecycle/window_visibility.h"
#include "base/global.h"
#include "lifecycle/app_lock_password.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "base/dprint.h"
#include "base/observable.h"
#include "base/secure_storage.h"
#include "base/service_slot.h"

#include <qcoro/qcorosignal.h>

#include <memory>

namespace cirrodesk {

namespace {

void defaultBroadcastLock()
{
    if (Global::isMainWindow())
        CommServer::instance().broadcastMessage(QStringLiteral("lock_app"));
    else
        CommClient::instance().sendMessage(QStringLiteral("lock_app"));
}

QCoro::Task<bool> defaultExitFromLock()
{
    // A secondary window ends only itself and answers true; the main window passes on the answer
    // of the quit flow.
    if (!Global::isMainWindow()) {
        appLogInfo(QStringLiteral("quit: exit from the app lock in a sub-window; closing it"));
        co_await WindowVisibility::closeSubWindowProcess();
        co_return true;
    }
    appLogInfo(QStringLiteral("quit: exit from the app lock"));
    co_return co_await AppQuitFlow::instance().run(QuitOrigin::lockDialog);
}

} // namespace

QCoro::Task<void> AppLock::logResetUnavailable()
{
    appLogWarning(QStringLiteral("reset: the application reset is not available"));
    co_return;
}

namespace {

// Keeps hooks that were installed already unless replace is set.
void installDefaults(bool replace)
{
    // Without replace, a hook installed before the first instance() call survives the creation of
    // the lock.
    if (replace || !AppLock::broadcastLock)
        AppLock::broadcastLock.install(&defaultBroadcastLock);
    if (replace || !AppLock::exitFromLock)
        AppLock::exitFromLock.install(&defaultExitFromLock);
    // Lock messages from the other windows.
    CommServer::onLockRequested.install([] { AppLock::instance().engage(false); });
    // Passing false keeps a received lock from being sent out again, which would make the windows
    // message each other in circles.
    CommClient::onLockRequested.install([] { AppLock::instance().engage(false); });
}

ServiceSlot<AppLock> g_appLockSlot([] {
    auto* created = new AppLock();
    installDefaults(false);
    return created;
});

} // namespace

AppLock& AppLock::instance() { return g_appLockSlot.get(); }

void AppLock::setInstance(AppLock* lock)
{
    g_appLockSlot.install(lock);
    if (lock)
        installDefaults(false);
}

void AppLock::resetForTests()
{
    g_appLockSlot.resetForTests();
    installDefaults(true);
}

AppLock::~AppLock() { g_appLockSlot.uninstall(this); }

void AppLock::setEnabled(bool enabled)
{
    _enabled = enabled;
    if (!enabled)
        _unlockRequired = false;
}

void AppLock::requireUnlockAfterMinimize()
{
    if (_enabled)
        _unlockRequired = true;
}

QCoro::Task<bool> AppLock::showGate()
{
    if (_enabled && _unlockRequired && unlockPromptHook) {
        // The copy keeps the function object, and whatever it captured, alive while the prompt is
        // awaited, even if unlockPromptHook is replaced meanwhile.
        const auto hook = unlockPromptHook;
        co_return co_await hook();
    }
    co_return true;
}

QCoro::Task<bool> AppLock::prompt(std::function<QCoro::Task<bool>()> ask)
{
    auto onJoin = [] { appLogInfo(QStringLiteral("App lock: a password prompt is already shown; waiting for it")); };
    co_return co_await _prompt.run(std::move(ask), onJoin);
}

// A failed read of the switch leaves the lock off, so the call then ends without locking. The
// others are told unless both flags were already up: after a minimise only the unlock requirement
// may be set, and a lock started here is still broadcast. lockEngaged() is emitted on a repeated
// lock too.
void AppLock::engage(bool fromHere)
{
    if (!fromHere && !_enabled) {
        try {
            _enabled = AppLockPassword::lockOnAtStart(SecureSharedPreferences::instance());
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("App lock: reading the lock setting failed: ")
                          + QString::fromStdString(error.what()));
        }
    }
    if (!_enabled)
        return;
    // Already locked everywhere: the others were told when it began.
    const bool alreadyLocked = _unlockRequired && Global::appLocked().value();
    _unlockRequired = true;
    Global::appLocked().set(true);
    emit lockEngaged(false);
    if (fromHere && !alreadyLocked && broadcastLock)
        broadcastLock();
}

QCoro::Task<void> AppLock::startLocked(SecureSharedPreferences& store)
{
    AppLock& lock = instance();
    lock.setEnabled(AppLockPassword::lockOnAtStart(store));
    if (!lock.enabled())
        co_return;
    appLogInfo(QStringLiteral("App lock: locked until the password is entered"));
    // Both flags are up before the signal, so a slot that unlocks at once is not missed:
    // awaitUnlocked() looks at the value before it waits.
    lock._unlockRequired = true;
    Global::appLocked().set(true);
    emit lock.lockEngaged(true);
    co_await awaitUnlocked(Global::appLocked());
}

QCoro::Task<void> AppLock::awaitUnlocked(Observable<bool>& locked)
{
    // Checked again after each change, since a change may leave the value true. The caller must
    // keep locked alive until this completes.
    while (locked.value())
        co_await qCoro(&locked, &ObservableNotifier::changed);
}

} // namespace cirrodesk
