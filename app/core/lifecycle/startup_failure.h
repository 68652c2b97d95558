#pragma once

#include "base/hook.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// The start-up failure log: a failure before the window is shown leaves the
// user with nothing on screen, so it is appended to "startup_error.log" in
// the application's support folder (or, when that cannot be written, in the
// system's temporary folder or on the standard error). One entry per process
// at most; the file keeps its last kStartupLogLimit characters.
inline constexpr qsizetype kStartupLogLimit = 65536;
inline constexpr int kStartupStackLines = 20;

// The message of a failure of the start-up body.
QString startupFailureMessage();

// Records the failure when the app view has not started yet and nothing was
// recorded in this process; answers whether it recorded it. The flag is set
// before the first wait, so a second failure meanwhile is not recorded.
QCoro::Task<bool> handleStartupFailure(std::optional<QString> error, std::optional<QString> stack,
                                       std::optional<QString> version);

// Appends one entry to the log and cuts the file to its tail; the path of the
// file written. When the support folder cannot be written, the log of the
// same name in the system's temporary folder takes the entry and a line on
// the standard error says where it went; when neither can be written, the
// entry goes to the standard error and the answer is nullopt.
QCoro::Task<std::optional<QString>> recordStartupError(std::optional<QString> version, QString message,
                                                       std::optional<QString> error = std::nullopt,
                                                       std::optional<QString> stack = std::nullopt);

// One entry: the header line, the message, the error line and up to 20 stack
// lines (blank ones dropped), then a count of the lines left out.
QString formatStartupErrorEntry(const std::optional<QString>& error, const std::optional<QString>& stack,
                                const QDateTime& time, const std::optional<QString>& version, const QString& message);

// The last kStartupLogLimit characters, starting at the beginning of a line.
// A line that is itself longer than the limit keeps its last part.
QString keepLogTail(const QString& text);

QString startupErrorLogPath();

// The flags of this process's start-up: whether the app view has started
// (failures from then on are not start-up failures) and whether a failure was
// recorded.
struct StartupFailureState {
    static inline bool appViewStarted = false;
    static inline bool failureRecorded = false;
    // The support folder; the default asks the platform for the application
    // data folder and falls back to the system's temporary folder.
    static Hook<QString()> supportFolder;
    static void resetForTests();
};

} // namespace cirrodesk
