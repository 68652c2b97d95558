#pragma once

// What the three chat bots share when a command starts a saved job: the start
// of the job and its child jobs through the job runner, and the reply that
// names what did not start.

#include "jobs/job_start.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

class AppLocalizations;
struct Job;

struct BotChildRefusal {
    JobStartRefusal refusal;
    QString title;
    std::optional<qint64> jobId;
};

struct BotJobStartOutcome {
    bool started = false;
    // Absent when the job started.
    std::optional<JobStartRefusal> refusal;
    // The child jobs that did not start, in their order.
    QList<BotChildRefusal> childRefusals;
};

// Starts one job: true when it started; otherwise onNotStarted may have been
// called with the reason.
using BotJobStarter
    = std::function<QCoro::Task<bool>(Job job, std::function<void(const JobStartRefusal&)> onNotStarted)>;

// Starts the job and then, whatever happened to it, each child job in turn.
QCoro::Task<BotJobStartOutcome> startJobFromBot(Job job, QList<Job> childJobs, BotJobStarter starter);

// The job runner with the main page as the interactive context; none while
// the main page does not exist.
std::optional<BotJobStarter> mainPageJobStarter();

QString botJobNotStartedText(const AppLocalizations& texts, const QString& title, const JobStartRefusal& refusal);
// The success text or the job's refusal, then one line per refused child.
QString botJobStartReply(const AppLocalizations& texts, const QString& title, const BotJobStartOutcome& outcome,
                         const QString& successText);

} // namespace cirrodesk
