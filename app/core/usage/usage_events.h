#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// The usage events that carry structured parameters. Each queues one event
// through UsageDataCollector::logEvent; texts that may hold personal data are
// scrubbed with the selected connection's remote names first.

// What a finished (or given-up) job run adds to its "sync_result" event.
struct SyncResultDetails {
    std::optional<QString> src; // backend type of the source remote
    std::optional<QString> dst; // backend type of the destination remote
    std::optional<qint64> elapsedMs;
    std::optional<QString> err; // the run's error text
};

// "sync_result": job_type, src, dst, result, files, bytes, elapsed_ms,
// scheduled, then err (scrubbed, generic paths masked) only when result is
// not "success" and the scrubbed text is not empty.
nlohmann::ordered_json syncResultParameters(qint64 bytes, qint64 files, const QString& jobType, const QString& result,
                                            bool scheduled, const SyncResultDetails& details,
                                            const QStringList& remoteNames);
void logSyncResult(qint64 bytes, qint64 files, const QString& jobType, const QString& result, bool scheduled,
                   const SyncResultDetails& details = {});

void logWizardStart(const QString& task);
void logWizardStep(const QString& task, const QString& step);
// result: "success" or "cancel"; task "unknown" when none was chosen.
void logWizardDone(const QString& task, const QString& result);
void logWizardDemoOpen(const QString& demo);
void logIcloudConnect(const QString& result);
void logMobilePairingStart();
void logRemoteAuth(const QString& remote, const QString& result, const QString& via);
// channel: "slack", "telegram" or "discord".
void logRemoteControl(const QString& action, const QString& channel);

// "app_error": kind, where (scrubbed without the generic path mask, so that
// source locations keep their segments), msg (scrubbed), fatal. At most one
// report per kind and place, and at most 50 per run.
void logAppError(bool fatal, const QString& kind, const QString& message, const QString& where);
// The parameters logAppError sends.
nlohmann::ordered_json appErrorParameters(bool fatal, const QString& kind, const QString& message,
                                          const QString& where, const QStringList& remoteNames);

// Lower case, spaces as "_": "Sync Job" is sync_job.
QString normalizeJobType(const QString& text);

// The error reports of this process: each kind and place once, and no more
// than the limit in all.
class AppErrorThrottle {
public:
    explicit AppErrorThrottle(int limit = 50)
        : _limit(limit)
    {
    }
    // The process-wide throttle, made on first use.
    static AppErrorThrottle& instance();

    // True when the report of key may go out (and counts it).
    bool shouldSend(const QString& key);

private:
    int _limit;
    int _sent = 0;
    QSet<QString> _keys;
};

} // namespace cirrodesk
