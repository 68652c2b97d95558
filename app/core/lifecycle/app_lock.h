#pragma once

#include "base/hook.h"
#include "base/single_flight.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

namespace cirrodesk {

class SecureSharedPreferences;
template <typename T>
class Observable;

// The app lock of this window process: whether it is on, whether the next
// showing of a window needs the password, the single password prompt and the
// show gate. Locking is application-wide: a window that locks tells every
// other window process over the window channel ("lock_app"), and each of them
// locks too. Interface thread only.
class AppLock : public QObject {
    Q_OBJECT
public:
    // The installed lock (AppServices), else the process-wide one.
    static AppLock& instance();
    // Installs a lock owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(AppLock* lock);
    // Tests only: the next instance() without an installed one is a new
    // lock, and the hooks are back at their defaults.
    static void resetForTests();

    AppLock() = default;
    ~AppLock() override;

    // The lock is on (switch on and a password stored at start; the settings
    // dialog sets it at once). Turning it off also clears unlockRequired.
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);
    bool unlockRequired() const { return _unlockRequired; }
    void setUnlockRequired(bool required) { _unlockRequired = required; }
    // After a minimise: the next showing through the gate asks first.
    void requireUnlockAfterMinimize();

    // The main window's prompt (installed by its lock guard); none in a
    // secondary window, whose gate then always admits.
    std::function<QCoro::Task<bool>()> unlockPromptHook;

    // Whether a window may be shown now: asks for the password when the lock
    // is on, unlocking is required and a prompt exists.
    QCoro::Task<bool> showGate();

    // One password prompt at a time: callers that arrive while one is shown
    // share its answer (true = unlocked).
    QCoro::Task<bool> prompt(std::function<QCoro::Task<bool>()> ask);
    bool promptInFlight() const { return _prompt.inFlight(); }

    // Locks this window process now (the cover shows, the next showing asks).
    // fromHere: this window started the lock, so the others are told too.
    // A lock message from elsewhere re-reads the switch first, since another
    // window may have turned the lock on meanwhile.
    void engage(bool fromHere);

    // The start-up's lock: reads the switch and the password, and when the
    // lock is on marks the process locked and completes once it is unlocked.
    // The daemon and the services start after it.
    static QCoro::Task<void> startLocked(SecureSharedPreferences& store);
    // Completes once locked is not true.
    static QCoro::Task<void> awaitUnlocked(Observable<bool>& locked);

    // Tells the other windows to lock (main window: every secondary window;
    // secondary window: the main window, which passes it on).
    static inline Hook<void()> broadcastLock { "AppLock::broadcastLock", realDefault };
    // The lock dialog's Exit: answers false when the user stayed (the dialog
    // asks again); when the process ends it may never answer.
    static inline Hook<QCoro::Task<bool>()> exitFromLock { "AppLock::exitFromLock", realDefault };
    // The lock dialog's Reset App: the application reset (ends the process).
    // Until one is installed it only logs that there is none.
    static QCoro::Task<void> logResetUnavailable();
    static inline Hook<QCoro::Task<void>()> resetApp { "AppLock::resetApp", &AppLock::logResetUnavailable };

signals:
    // The lock engaged in this process (at start, after a minimise or hide,
    // or by another window): the window guard prompts at once (promptNow, at
    // start) or when the window is visible.
    void lockEngaged(bool promptNow);

private:
    bool _enabled = false;
    bool _unlockRequired = false;
    SingleFlight<bool> _prompt;
};

} // namespace cirrodesk
