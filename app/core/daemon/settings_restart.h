#pragma once

#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_settings.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace cirrodesk {

class SettingsState;

// How long a caller waits for a daemon start or restart; tests shorten it.
struct SettingsRestartTiming {
    static inline std::chrono::milliseconds deadline = std::chrono::seconds(90);
};

// The daemon settings of a settings record, as a normal start reads them
// from the preferences: no log file and no level while logging is off, the
// default log folder for an empty one.
RcloneSettings rcloneSettingsOf(const SettingsState& state);

// Waits for a start or restart at most SettingsRestartTiming::deadline. In
// time: its response, or its error thrown again. Too late: logs that the
// waiting gave up and answers a failed response with timedOutMessage(); the
// start is not cancelled, it goes on and its late result is dropped.
QCoro::Task<RcloneStartResponse> awaitRestartWithDeadline(QCoro::Task<RcloneStartResponse> future,
                                                          std::function<QString()> timedOutMessage);

// The text of a restart that ran out of time, in the main page's language
// (English without a main page).
QString restartTimedOutMessage();

// Restarts this window's daemon with the record's settings through the
// restart coordinator, waiting at most the deadline. No dialogs.
QCoro::Task<RcloneStartResponse> restartWithSettings(SettingsState state);

} // namespace cirrodesk
