#pragma once

// What a job run needs of parts that come later or live in the interface:
// the chat messages, the completion e-mail, the desktop notification, the
// usage event, the sign-in dialog, the delete/rename/move/new-folder runs and
// the scheduler. Each is a replaceable hook the composition root installs.

#include "base/hook.h"
#include "rc/sign_in_gate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

struct Job;
struct JobStartRefusal;

enum class JobChatService { telegram, slack, discord };

// The job-started chat message.
struct JobStartedMessage {
    QString srcFs;
    QString dstFs;
    qint64 rcloneJobId = 0;
    qint64 jobId = 0; // the saved job's id (0 when none)
    QString name;
    QString startTime;
};

// The job-finished chat message.
struct JobFinishedMessage {
    QString dstPath;
    QString srcPath;
    QString transferTimeDisplay;
    bool hasErrors = false;
    qint64 rcloneJobId = 0;
    QString name;
    qint64 totalBytes = 0;
    qint64 totalFiles = 0;
};

enum class JobCompletionEmailStatus { success, failed, partial, cancelled };

struct JobCompletionEmail {
    QString dstPath;
    QString transferTimeDisplay;
    QString name;
    QString jobTypeLabel;
    bool scheduled = false;
    double transferTimeSeconds = 0;
    QString srcPath;
    QString startTime;
    JobCompletionEmailStatus status = JobCompletionEmailStatus::success;
    qint64 totalBytes = 0;
    qint64 totalFiles = 0;
};

// The usage event of a finished run.
struct JobRunResultEvent {
    qint64 bytes = 0;
    qint64 files = 0;
    QString typeLabel;
    QString result; // "success" or "failed"
    bool scheduled = false;
    std::optional<QString> srcType;
    std::optional<QString> dstType;
    qint64 elapsedMs = 0;
    std::optional<QString> error;
};

// The user's answer in the sign-in-blocked dialog.
enum class RemoteSignInBlockedChoice { signedIn, edited, dismissed };

using JobRefusalCallback = std::function<void(const JobStartRefusal& refusal)>;

struct JobRunHooks {
    // Sends one chat service's job-started message; a failure is only logged.
    static inline Hook<QCoro::Task<void>(JobChatService service, JobStartedMessage message)> notifyJobStarted {
        "JobRunHooks::notifyJobStarted", [](JobChatService, JobStartedMessage) -> QCoro::Task<void> { co_return; }
    };
    // Sends one chat service's job-finished message.
    static inline Hook<QCoro::Task<void>(JobChatService service, JobFinishedMessage message)> notifyJobFinished {
        "JobRunHooks::notifyJobFinished", [](JobChatService, JobFinishedMessage) -> QCoro::Task<void> { co_return; }
    };
    // Sends the job-completion e-mail to the configured recipients.
    static inline Hook<QCoro::Task<void>(JobCompletionEmail email)> sendJobCompletionEmail {
        "JobRunHooks::sendJobCompletionEmail", [](JobCompletionEmail) -> QCoro::Task<void> { co_return; }
    };
    // Shows the desktop notification of a finished run: the lines are joined
    // by line breaks; the payload names its transfer record.
    static inline Hook<void(const QString& title, const QStringList& lines, const QString& payload)>
        showSyncCompletedNotification { "JobRunHooks::showSyncCompletedNotification",
                                        [](const QString&, const QStringList&, const QString&) {} };
    // Queues the usage event of a finished run.
    static inline Hook<void(const JobRunResultEvent& event)> logSyncResult { "JobRunHooks::logSyncResult",
                                                                             [](const JobRunResultEvent&) {} };
    // Queues a usage event with its parameters.
    static inline Hook<void(const QString& name, const nlohmann::ordered_json& parameters)> logUsageEvent {
        "JobRunHooks::logUsageEvent", [](const QString&, const nlohmann::ordered_json&) {}
    };
    // Asks the user, in the window, about a remote whose sign-in failed.
    static inline Hook<QCoro::Task<RemoteSignInBlockedChoice>(QPointer<QObject> window, SignInGate gate)>
        askSignIn { "JobRunHooks::askSignIn", [](QPointer<QObject>, SignInGate) -> QCoro::Task<RemoteSignInBlockedChoice> {
                       co_return RemoteSignInBlockedChoice::dismissed;
                   } };
    // Runs a saved delete (3), rename (4), move (5) or new-folder (6) job:
    // true when it started. A run that does not start reports why through
    // the callback. While the hook is empty, the job is refused as not
    // available.
    static inline Hook<QCoro::Task<bool>(Job job, bool scheduledRun, JobRefusalCallback onRefused)>
        runFileOperationJob { "JobRunHooks::runFileOperationJob" };
    // Runs a saved sync, bisync or copy job whose source is the photo
    // library: the photos are copied out one by one, whatever the job's type.
    // True when the run started; a run that does not start reports why
    // through the callback. While the hook is empty, such a job is refused as
    // not available.
    static inline Hook<QCoro::Task<bool>(Job job, bool scheduledRun, JobRefusalCallback onRefused)>
        runPhotoLibraryJob { "JobRunHooks::runPhotoLibraryJob" };
    // Plans the scheduled runs again after jobs were added or changed.
    static inline Hook<QCoro::Task<void>()> rescheduleTasks { "JobRunHooks::rescheduleTasks",
                                                               []() -> QCoro::Task<void> { co_return; } };
};

} // namespace cirrodesk
