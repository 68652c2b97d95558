#pragma once

// Comparing two folders with rclone's check operation: the report of one
// check, the options a check step sets, and the loop that starts the check as
// an rclone job and follows it to its end. The check step of a batch and the
// batch dry run both go through runFolderCheck.

#include "batch/batch_step.h"
#include "rc/rclone_flags.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace cirrodesk {

struct JobStatus;

// The outcome of one check. Paths are relative to the checked folders.
struct CheckReport {
    bool success = false; // rclone found no difference
    QString status;       // rclone's status text
    QStringList missingOnSrc; // only on the destination
    QStringList missingOnDst; // only on the source
    QStringList differ;       // on both sides, but different
    QStringList error;        // could not be read or hashed

    qsizetype differenceCount() const
    {
        return missingOnSrc.size() + missingOnDst.size() + differ.size() + error.size();
    }

    // From the output map of a finished check job: "success" counts only as
    // the boolean true; a list that is missing or no list reads as empty.
    static CheckReport fromOutput(const nlohmann::ordered_json& output);
    // From the output of rclone's `check --combined -` run through
    // core/command (daemons without operations/check): "= path" same,
    // "* path" differ, "+ path" only in the source, "- path" only in the
    // destination, "! path" unreadable; log records and the rest are passed
    // over. Throws CheckFailed when the command failed before it listed a
    // single file.
    static CheckReport fromCombinedOutput(const QString& output);
    bool operator==(const CheckReport&) const = default;
};

// A check ended because the batch was cancelled.
class CheckCancelled : public std::runtime_error {
public:
    CheckCancelled()
        : std::runtime_error("Cancelled by user")
    {
    }
};

// A check could not be started or did not finish normally; the text says why
// (for example "check could not be started" or rclone's own error).
class CheckFailed : public std::runtime_error {
public:
    explicit CheckFailed(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// What a check step's parameters ask of the check.
struct CheckStepOptions {
    std::optional<CustomFlagMap> config;
    bool download = false;
    bool oneWay = false;
};

// "--one-way" and "--download" among the words of _flags become the check's
// own switches; the other words, with the other flag parameters, make its
// rclone config.
CheckStepOptions checkStepOptions(const BatchParameters& parameters);

// The report of a finished check job's status; throws CheckFailed when the
// job failed without output.
CheckReport checkReportOf(const JobStatus& status);

struct FolderCheckPolling {
    // The wait between two status reads.
    static inline std::chrono::milliseconds interval { std::chrono::seconds(1) };
    // Status reads that failed in a row before the check is given up.
    static constexpr int failedReadLimit = 5;
};

// Starts operations/check of srcFs against dstFs as an rclone job and polls it
// until it ends. A daemon without operations/check (rclone before 1.65.0)
// runs rclone's `check` command through core/command instead, with the same
// options, isCancelled asked at the same interval (no job id then). isCancelled is asked before every poll: when it says yes the
// job is stopped (job/stop) and CheckCancelled is thrown. onStarted gets the
// job id once the job runs. Throws CheckFailed when the check cannot be
// started, ends unsuccessfully without a report, or its status cannot be read
// six times in a row.
QCoro::Task<CheckReport> runFolderCheck(QString srcFs, QString dstFs, std::optional<CustomFlagMap> config,
                                        std::optional<nlohmann::ordered_json> filter, bool oneWay, bool download,
                                        std::function<bool()> isCancelled,
                                        std::function<void(qint64 jobId)> onStarted = nullptr);

} // namespace cirrodesk
