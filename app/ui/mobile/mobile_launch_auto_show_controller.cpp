/*
 * Ties the automatic showing of a dialog to the life of a page and its window. run() hands a
 * trigger to the sequencer, which calls back into the lambdas set in the constructor: attempt()
 * builds the steps and awaits their outcome, while arm and disarm put the focus and restore
 * listener on the window or take it off. Lambdas and coroutines hold a QPointer, since the page
 * can be destroyed while one of them waits.
 */
#include "ui/mobile/mobile_launch_auto_show_controller.h"

#include "mobile/mobile_launch_video.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/global.h"
#include "base/preferences.h"
#include "l10n/localization_scope.h"
#include "lifecycle/window_visibility.h"
#include "ui/mobile/mobile_launch_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QWindowStateChangeEvent>

namespace cirrodesk {

MobileLaunchWindowShownListener::MobileLaunchWindowShownListener(std::function<void(const QString&)> callback, QObject* parent)
    : QObject(parent)
    , _callback(std::move(callback))
{
}

bool MobileLaunchWindowShownListener::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::FocusIn) {
        _callback(QStringLiteral("window focus"));
    } else if (event->type() == QEvent::WindowStateChange) {
        auto* change = static_cast<QWindowStateChangeEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only leaving the minimized state counts; a change between normal and maximized has no
        // minimized old state and is passed over.
        if ((change->oldState() & Qt::WindowMinimized) && widget && !(widget->windowState() & Qt::WindowMinimized))
            _callback(QStringLiteral("window restore"));
    }
    // False lets the window handle the event itself; the filter only looks on.
    return false;
}

MobileLaunchAutoShowController::MobileLaunchAutoShowController(QWidget* page)
    : QObject(page)
    , _page(page)
{
    // of() finds the controller again by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("mobileLaunchAutoShow"));
    QPointer<MobileLaunchAutoShowController> self(this);
    _listener = new MobileLaunchWindowShownListener(
        [self](const QString& trigger) {
            if (self)
                self->_sequencer->onWindowMaybeShown(trigger);
        },
        this);
    MobileLaunchAutoShowSequencer::Callbacks callbacks;
    callbacks.attempt = [self] { return attempt(self); };
    callbacks.arm = [self] {
        // Qt keeps one entry per filter object, so arming twice does not make events arrive twice.
        if (self && self->_page)
            self->_page->window()->installEventFilter(self->_listener);
    };
    callbacks.disarm = [self] {
        if (self && self->_page)
            self->_page->window()->removeEventFilter(self->_listener);
    };
    callbacks.isMounted = [self] { return self && self->_page; };
    callbacks.report = [](MobileLaunchAutoShowResult, const QString&) {};
    _sequencer = new MobileLaunchAutoShowSequencer(std::move(callbacks), this);
}

MobileLaunchAutoShowController::~MobileLaunchAutoShowController()
{
    // This runs before QObject deletes the children, so _sequencer is still alive here.
    dispose();
}

MobileLaunchAutoShowController& MobileLaunchAutoShowController::of(QWidget* page)
{
    if (auto* existing = page->findChild<MobileLaunchAutoShowController*>(QStringLiteral("mobileLaunchAutoShow"),
                                                                           Qt::FindDirectChildrenOnly))
        return *existing;
    return *new MobileLaunchAutoShowController(page);
}

void MobileLaunchAutoShowController::run(const QString& trigger)
{
    if (!Global::isMainWindow())
        return;
    runDetached(_sequencer->run(trigger), QStringLiteral("mobile launch auto-show"));
}

void MobileLaunchAutoShowController::dispose()
{
    if (_sequencer)
        _sequencer->dispose();
    if (_prefetch)
        _prefetch->abort();
}

// Static, with the pointer taken by value: the copy lives in the coroutine frame and can tell
// after a wait that the controller is gone.
QCoro::Task<MobileLaunchAutoShowResult> MobileLaunchAutoShowController::attempt(QPointer<MobileLaunchAutoShowController> self)
{
    MobileLaunchAutoShowSteps steps;
    steps.isDue = [] {
        Preferences::instance().reload();
        return shouldAutoShowMobileLaunch(Preferences::instance());
    };
    steps.isWindowVisible = [] { return WindowVisibility::isMainWindowActuallyVisible(); };
    // Another dialog over the page, or the app-lock cover.
    steps.isBlocked = [] { return QApplication::activeModalWidget() != nullptr || Global::appLocked().value(); };
    steps.isMounted = [self] { return self && self->_page && !self->_sequencer->disposed(); };
    // The outer lambda is no coroutine; it passes self as an argument to an inner one without
    // captures. Captures belong to the lambda object, which may be gone after a suspension,
    // whereas arguments are copied into the frame.
    steps.prefetch = [self]() -> QCoro::Task<void> { return [](QPointer<MobileLaunchAutoShowController> owner) -> QCoro::Task<void> {
        if (!owner)
            co_return;
        const QLocale locale(LocalizationScope::instance().locale().toString());
        MobileLaunchVideoPrefetch* prefetch = startMobileLaunchVideoPrefetch(locale, owner.data());
        owner->_prefetch = prefetch;
        const bool ready = co_await prefetch->ready();
        // The controller may have been destroyed during the wait, so this is tested before the
        // member is written.
        if (!owner)
            co_return;
        owner->_fetchVideo = ready;
        if (!ready)
            appLogWarning(QStringLiteral("Mobile launch dialog auto-show: video not downloaded; opening with the still image"));
    }(self); };
    steps.show = [self] {
        if (self && self->_page)
            MobileLaunchDlg::show(self->_page, QStringLiteral("auto"), self->_fetchVideo);
    };
    co_return co_await tryAutoShowMobileLaunch(std::move(steps));
}

} // namespace cirrodesk
