#pragma once

// The Slack slash commands of the configured user: help, the job list,
// starting a listed job, stopping and following an rclone job. Each answers
// on the command's response address; a job started here reports to the
// command's channel and user.

#include "db/job.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

struct BotJobProgress;

class SlackCommands {
public:
    static QCoro::Task<void> handleCommand(QString command, QString text, QString responseUrl, QString channelId,
                                           QString userId);

    static QByteArray helpBody();
    static QString jobListText(const QList<Job>& jobs);
    static QString statusText(const BotJobProgress& progress, const QString& time);

    static void resetForTests() { _lastListedJobs.clear(); }

private:
    static QCoro::Task<void> listJobs(QString responseUrl);
    static QCoro::Task<void> startJob(QString argument, QString responseUrl, QString channelId, QString userId);
    static QCoro::Task<void> stopJob(QString argument, QString responseUrl);
    static QCoro::Task<void> jobStatus(QString argument, QString responseUrl);

    static inline QList<Job> _lastListedJobs;
};

// Posts a reply body to a command's response address; the answer is not
// examined and a failure is dropped.
QCoro::Task<void> sendSlackResponse(QString responseUrl, QByteArray body);

} // namespace cirrodesk
