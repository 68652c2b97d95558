#pragma once

#include "base/hook.h"
#include "daemon/stuck_fork.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace cirrodesk {

struct StuckForkWindowHooks {
    // Turns the compatible DNS mode on in the settings (stored before the
    // restart reads it).
    static Hook<QCoro::Task<void>()> enableCompatDnsMode;
};

// Shows the advice window for window (offerCompatRestart or externalAdvice);
// true when one was shown. Does not wait for it to close.
bool showStuckForkWindow(QPointer<QWidget> context, StuckForkWindow window);
// Probes the selected rclone and shows the fitting window; true when shown.
QCoro::Task<bool> showStuckForkWindowIfAny(QPointer<QWidget> context);
// The restart confirmation with the compatible DNS warning; on Proceed turns
// the mode on and restarts.
QCoro::Task<void> restartInCompatDnsMode(QPointer<QWidget> context);

// Installs the stuck-process watch of streamed core/command runs and the
// window it shows. Call once at start-up.
void installStuckForkHooks();

} // namespace cirrodesk
