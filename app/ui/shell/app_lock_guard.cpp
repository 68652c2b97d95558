/*
 * Keeps a window covered and its contents disabled while the app is locked, and asks for the
 * password when it comes back into use. The global locked flag drives the cover through
 * updateCover(), whichever code changes it. Engaging the lock or minimizing the window sets
 * _lockOnRestore, and a later show, activation or state change uses it up to start one prompt.
 * Prompts go through AppLock::prompt() to askForPassword(), which repeats the dialog until the
 * password is right or the app is exiting. Coroutines and deferred calls hold the guard by
 * QPointer, because it belongs to the window and can go while they wait.
 */
#include "ui/shell/app_lock_guard.h"

#include "base/detached_task.h"
#include "lifecycle/app_lock.h"
#include "ui/theme/app_theme.h"
#include "ui/components/app_icons.h"
#include "base/global.h"
#include "ui/components/dialogs.h"
#include "base/dprint.h"
#include "ui/shell/app_lock_dialog.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace cirrodesk {

// Mouse events stop here instead of passing on to the window behind, and the strong focus policy
// lets the cover take focus by click or Tab.
AppLockCover::AppLockCover(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appLockCover"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
}

void AppLockCover::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), theme.color(ColorRole::surface));
    const QColor ink = theme.color(ColorRole::onSurface);
    // The logo, the name and the padlock stand centred across the window and
    // above its middle, where the password dialog opens, so that it does not
    // hide them.
    constexpr qreal logoSize = 92;
    // Logo 92, gap 12, name 40, gap 20 and padlock 22 make 186. In a window 800 high, top is 400 -
    // 80 - 186 = 134 and the padlock ends at 320, which is 80 above the middle. Below a height of
    // 548 the result would drop under 8, so the group stays at 8 from the top edge.
    const qreal groupHeight = logoSize + 12 + 40 + 20 + 22;
    const qreal top = std::max(qreal(8), height() / 2.0 - 80 - groupHeight);
    const QPointF centre(rect().center().x(), top + logoSize + 12 + 40);

    paintAppLogo(painter, QRectF(centre.x() - logoSize / 2, top, logoSize, logoSize), theme.color(ColorRole::primary),
                 theme.color(ColorRole::onPrimary));

    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(0, centre.y() - 40, width(), 40), Qt::AlignCenter, QStringLiteral("Cirrodesk"));

    // A padlock under the name.
    const QRectF body(centre.x() - 14, centre.y() + 20, 28, 22);
    QPainterPath shackle;
    shackle.moveTo(body.left() + 6, body.top());
    shackle.lineTo(body.left() + 6, body.top() - 6);
    // Starts at the left end of the circle and turns clockwise over the top. It ends 22 from the
    // body's left edge, which is where the right leg comes down.
    shackle.arcTo(QRectF(body.left() + 6, body.top() - 14, 16, 16), 180, -180);
    shackle.lineTo(body.right() - 6, body.top());
    painter.setPen(QPen(ink, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shackle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(body, 4, 4);
}

AppLockGuard::AppLockGuard(QWidget* window)
    : QObject(window)
    , _window(window)
{
    // Created before the event filter and the signals are connected, as their handlers use the
    // cover without testing it.
    _cover = new AppLockCover(window);
    _cover->hide();
    window->installEventFilter(this);
    connect(&Global::appLocked(), &ObservableNotifier::changed, this, &AppLockGuard::updateCover);
    connect(&AppLock::instance(), &AppLock::lockEngaged, this, &AppLockGuard::onLockEngaged);
    if (Global::isMainWindow()) {
        QPointer<AppLockGuard> self(this);
        // The guard is passed to the inner coroutine as a parameter, so it is copied into the
        // coroutine's frame; a capture would live only as long as the lambda object. If the guard
        // has gone, the answer is true only when the lock is off.
        AppLock::instance().unlockPromptHook = [self] {
            return [](QPointer<AppLockGuard> guard) -> QCoro::Task<bool> {
                if (!guard)
                    co_return !AppLock::instance().enabled();
                co_return co_await guard->promptForPassword();
            }(self);
        };
    }
    // The signal reports changes only, so a lock that is already set has to be applied here.
    updateCover();
    // Locked before the guard existed (at start): ask once the loop runs.
    if (Global::appLocked().value() && AppLock::instance().enabled())
        onLockEngaged(true);
}

AppLockGuard::~AppLockGuard() = default;

// True means that the window may be used, which includes the case of a disabled lock. The callable
// given to AppLock::prompt() tests the guard again, since it may have gone by the time it is
// called.
QCoro::Task<bool> AppLockGuard::promptForPassword()
{
    AppLock& lock = AppLock::instance();
    if (!lock.enabled())
        co_return true;
    if (!_window)
        co_return false;
    QPointer<AppLockGuard> self(this);
    auto ask = [self] {
        return [](QPointer<AppLockGuard> guard) -> QCoro::Task<bool> {
            if (!guard)
                co_return false;
            co_return co_await guard->askForPassword();
        }(self);
    };
    co_return co_await lock.prompt(ask);
}

QCoro::Task<bool> AppLockGuard::askForPassword()
{
    QPointer<AppLockGuard> self(this);
    // Cleared before the window is restored and shown, because those steps send events to
    // eventFilter() that would otherwise find a restore check still due.
    _lockOnRestore = false;
    Global::appLocked().set(true);
    if (!_window)
        co_return false;
    const bool wasMinimized = _window->isMinimized();
    if (wasMinimized)
        _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    if (!_window->isVisible() || wasMinimized)
        _window->show();
    while (self && self->_window) {
        // A new dialog for each round: it deletes itself on closing, so only the result may be
        // used after the wait.
        auto* dialog = new AppLockPasswordDialog(self->_window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        const int result = co_await presentAndWait(dialog);
        if (!self)
            co_return false;
        if (result == QDialog::Accepted) {
            AppLock::instance().setUnlockRequired(false);
            self->_lockOnRestore = false;
            Global::appLocked().set(false);
            co_return true;
        }
        const auto exit = AppLock::exitFromLock.function();
        // Without an exit function, leaving the dialog counts as exiting. That path returns false
        // with appLocked still true, so the cover stays.
        const bool exiting = exit ? co_await exit() : true;
        if (exiting)
            co_return false;
        // The user stayed: the dialog asks again.
    }
    co_return false;
}

// One restore can bring several events, such as a state change, Show and WindowActivate. Clearing
// the flag before prompting lets only the first of them ask, while an early return leaves it set
// for a later event.
void AppLockGuard::handleRestoreLockCheck()
{
    AppLock& lock = AppLock::instance();
    if (!_lockOnRestore || !lock.enabled() || lock.promptInFlight())
        return;
    // A window hidden to the tray is neither restored nor in use: the focus
    // a window manager hands back to it late (once the notice over it has
    // gone) must not bring it back with the prompt. Its next showing goes
    // through the show gate, which asks.
    if (!_window || !_window->isVisible())
        return;
    _lockOnRestore = false;
    runDetached(promptForPassword(), QStringLiteral("Asking for the app password"));
}

void AppLockGuard::onLockEngaged(bool promptNow)
{
    if (!AppLock::instance().enabled())
        return;
    _lockOnRestore = true;
    QPointer<AppLockGuard> self(this);
    // Deferred until control is back in the event loop. With promptNow the password is asked for
    // even if the window is hidden or minimized; otherwise a window out of view keeps the flag and
    // asks when it returns.
    QTimer::singleShot(0, this, [self, promptNow] {
        if (!self || !self->_window)
            return;
        if (promptNow) {
            self->_lockOnRestore = false;
            runDetached(self->promptForPassword(), QStringLiteral("Asking for the app password"));
        } else if (self->_window->isVisible() && !self->_window->isMinimized()) {
            self->handleRestoreLockCheck();
        }
    });
}

void AppLockGuard::updateCover()
{
    if (!_window)
        return;
    const bool locked = Global::appLocked().value();
    if (locked) {
        _cover->setGeometry(_window->rect());
        _cover->raise();
        _cover->show();
        for (QWidget* child : _window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Child windows are skipped, or the password dialog itself would be disabled. Children
            // that are already disabled are not recorded: of three children with one disabled, two
            // enter the list and only those two are enabled on unlock. This also keeps a repeated
            // call from adding a child twice.
            if (child == _cover || child->isWindow() || !child->isEnabled())
                continue;
            child->setEnabled(false);
            _disabled.append(child);
        }
    } else {
        _cover->hide();
        for (const QPointer<QWidget>& child : std::as_const(_disabled)) {
            if (child)
                child->setEnabled(true);
        }
        _disabled.clear();
    }
}

bool AppLockGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        _cover->setGeometry(_window->rect());
        break;
    case QEvent::WindowStateChange: {
        AppLock& lock = AppLock::instance();
        if (_window->isMinimized()) {
            if (lock.enabled()) {
                // Set while minimized so that the restore finds it. Other state changes, such as
                // maximizing, take the branch below and do nothing unless a check is due.
                _lockOnRestore = true;
                lock.requireUnlockAfterMinimize();
                lock.engage(true);
            }
        } else {
            handleRestoreLockCheck();
        }
        break;
    }
    case QEvent::WindowActivate:
    case QEvent::Show:
        handleRestoreLockCheck();
        break;
    default:
        break;
    }
    // The filter only observes, so the window still handles each event itself.
    return QObject::eventFilter(watched, event);
}

} // namespace cirrodesk
