#pragma once

// The saved jobs as the chat bots see them: the list of the selected
// connection's jobs, how a job is named in a list, the job a start command
// names, and a running job's progress.

#include "db/job.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// The parent jobs of the selected connection (with none selected: the jobs
// without a connection name), in storage order.
QCoro::Task<QList<Job>> botListableJobs();

// "Copy", "Sync", "Bisync", "Delete", "Rename", "Move", "New Folder"; empty
// for any other type.
QString botJobTypeLabel(std::optional<qint64> type);

// A remote and a path as one list text: "remote:path", "remote:", the path
// alone, or "-" when both are empty. A remote's ":/" root suffix and one
// leading "/" of the path are dropped.
QString botJoinRemoteAndPath(std::optional<QString> remote, std::optional<QString> path);

// How a chat service lays out each job of its job list: the mark around the
// title ("*" for bold, or none), what stands before each of the job's lines,
// the labels of its lines, and whether a blank line follows every job or only
// stands between two.
struct BotJobListStyle {
    QString titleMark;
    QString indent;
    QString typeLabel;
    QString sourceLabel;
    QString destinationLabel;
    QString lastRunLabel;
    bool blankLineAfterEach = true;
};

// The numbered entries of a job list: "1) title", then type, source,
// destination and last run, each on a line of its own.
QString botJobListEntries(const QList<Job>& jobs, const BotJobListStyle& style);

// An integer after surrounding white space is removed; none otherwise.
std::optional<qint64> botParseInteger(const QString& text);

enum class BotJobPickFailure { invalidNumber, noCachedList, outOfRange, notFound };

struct BotJobPick {
    std::optional<Job> job;
    BotJobPickFailure failure = BotJobPickFailure::notFound;
};

// The job a start argument names: "#N" is entry N of the platform's last
// list, read again from the database (a job deleted since is not found);
// any other text is the first listable job whose trimmed title equals it.
QCoro::Task<BotJobPick> pickBotJob(QString argument, QList<Job> cachedList);

struct BotJobProgress {
    qint64 files = 0;
    qint64 totalFiles = 0;
    qint64 bytes = 0;
    qint64 totalBytes = 0;
};

// The progress of a running rclone job as the job monitor keeps it; none
// when the monitor has no such job.
std::optional<BotJobProgress> botJobProgress(qint64 rcloneJobId);

// Local time now, ISO-8601 with milliseconds and no zone.
QString botStatusTime();

} // namespace cirrodesk
