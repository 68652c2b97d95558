#pragma once

// The dry run of a saved or unsaved job: rclone runs the job with --dry-run
// through the daemon's core/command, and its JSON log tells how many bytes and
// files would move and what would be deleted. New-folder, rename and delete
// jobs get a one-line preview without asking the daemon.

#include "db/job.h"
#include "jobs/dry_run_log.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

class QObject;

namespace cirrodesk {

class DryRunCancelToken;

// What a preview stops with when the user cancels it.
class DryRunCancelledException : public std::runtime_error {
public:
    DryRunCancelledException() : std::runtime_error("DryRunCancelledException: dry-run cancelled by user") { }
};

// Caps of one parsed log.
inline constexpr int kDryRunDetailCap = 5000;
inline constexpr int kDryRunErrorLineCap = 100;

struct JobDryRunResult {
    bool error = false;
    // The answer held no log entry at all (a failed or cut request).
    bool noAnswer = false;
    qint64 bytes = 0;
    qint64 transfers = 0;
    qint64 totalFiles = 0;
    qint64 deletedDirs = 0;
    qint64 deletes = 0;
    qint64 totalChecks = 0;
    double speed = 0.0;
    double elapsedTime = 0.0;
    // One text per log entry: its object, ":" and its message.
    QStringList logDetails;
    // The error lines (with rclone's colour codes, if any).
    QString errorText;

    // Transfers of all files in percent, one decimal ("0.0" without files).
    QString transferPercentText() const;
};

// Reads rclone's JSON log of a dry run. For sync and copy the bytes of
// skipped moves are taken off the total.
JobDryRunResult parseJobDryRunResponse(const QString& text, bool isSyncOrCopy);

struct JobDryRunPerf {
    std::optional<int> transfers;
    std::optional<int> checkers;
    std::optional<int> multiThreadStreams;
    int retries = 1;
};
// The job's own performance values; retries 1 when the job sets none.
JobDryRunPerf jobDryRunPerf(const nlohmann::ordered_json& config);

enum class DryRunPreviewType { none, newFolder, rename, remove };

// What one job's dry run needs, read from its row and configJson.
struct JobDryRunSetup {
    int jobType = 0;
    QString srcFs;
    QString dstFs;
    QString dstRemote;
    bool createEmptyDir = false;
    bool isBisync = false;
    JobDryRunPerf perf;
    QStringList excludeRules;
    QString customFlags;
    bool resync = false;
    bool checkSum = false;
    bool forceSync = false;
    std::optional<QString> maxAge;
    std::optional<QString> maxDepth;
    std::optional<QString> maxSize;
    QString createFolderName;
    bool createFolderAutoGenerate = false;
    std::optional<QString> backupDir; // the backup run folder, when backups apply

    DryRunPreviewType previewType() const;
    bool isSyncOrCopy() const { return jobType == 7 || jobType == 9; }
};
// Throws std::invalid_argument for a configJson that is no JSON object and
// for remote texts that the run refuses (refusedRemoteOfJob).
JobDryRunSetup prepareJobDryRunSetup(const Job& job);

struct JobDryRunOutcome {
    JobDryRunSetup setup;
    bool cancelled = false;
    DryRunPreviewType preview = DryRunPreviewType::none;
    JobDryRunResult result;
};

// Tries one job: a preview for new-folder, rename and delete jobs, else the
// daemon's dry run, read with parseJobDryRunResponse. An empty answer that
// was not cancelled is a failure. Throws for a job it cannot read.
QCoro::Task<JobDryRunOutcome> dryRunSingleJob(Job job, QPointer<QObject> context,
                                              std::shared_ptr<DryRunCancelToken> token);

} // namespace cirrodesk
