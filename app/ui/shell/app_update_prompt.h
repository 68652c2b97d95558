#pragma once

#include "app_update/app_updater.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The update check's own windows (fixed English texts).
struct AppUpdatePrompt {
    // A check the user asked for: its outcome is always shown, except in a
    // window without an update feed, where the request only reaches the log.
    static QCoro::Task<void> runUserCheck(QPointer<QWidget> context);
    // A check nobody asked for (scheduled or monthly): only a newer release
    // is shown.
    static QCoro::Task<void> runQuietCheck(QPointer<QWidget> context);
    // Offers a newer release; Download opens its address in the browser.
    static QCoro::Task<void> offerRelease(AppRelease release);
};

} // namespace cirrodesk
