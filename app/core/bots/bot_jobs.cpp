/*
 * Gives the chat bots their view of the saved jobs: which ones may be listed, how a list reads,
 * and which job a start argument means. The numbers printed in a list and the numbers accepted by
 * the picker follow the same order, so the list a bot keeps has to be the one it showed. A pick by
 * title builds the list afresh instead. Progress of a running job comes from the job group manager
 * and not from the database.
 */
#include "bots/bot_jobs.h"

#include "connections/connection_controller.h"
#include "db/job.h"
#include "jobs/job_group_info.h"
#include "jobs/job_group_manager.h"
#include "rc/connection_info.h"

#include <QDateTime>

namespace cirrodesk {

QCoro::Task<QList<Job>> botListableJobs()
{
    // Read before the database is awaited, so the whole list belongs to the connection selected at
    // the call, even if the selection changes meanwhile.
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    const QString connection = selected ? selected->displayName() : QString();
    const QList<Job> all = co_await Job::getAll();
    QList<Job> listed;
    for (const Job& job : all) {
        // The flag is stored as text: only exactly "true" marks a child, so a job with no value is
        // listed as a parent.
        if (job.isChildJob.valueOr(QString()) == QString::fromUtf8("true"))
            continue;
        if (job.connectionName.valueOr(QString()) != connection)
            continue;
        listed.append(job);
    }
    co_return listed;
}

QString botJobTypeLabel(std::optional<qint64> type)
{
    // An absent type becomes 0, which has no case and so gives the empty label.
    switch (type.value_or(0)) {
    case 9:
        return QString::fromUtf8("Copy");
    case 7:
        return QString::fromUtf8("Sync");
    case 8:
        return QString::fromUtf8("Bisync");
    case 3:
        return QString::fromUtf8("Delete");
    case 4:
        return QString::fromUtf8("Rename");
    case 5:
        return QString::fromUtf8("Move");
    case 6:
        return QString::fromUtf8("New Folder");
    default:
        return QString();
    }
}

QString botJoinRemoteAndPath(std::optional<QString> remote, std::optional<QString> path)
{
    QString r = remote.value_or(QString()).trimmed();
    QString p = path.value_or(QString()).trimmed();
    // With remote "drive:/" and path "/docs/a", the remote becomes "drive" and the path "docs/a",
    // giving "drive:docs/a". Only one slash goes, so "//a" keeps its second.
    if (r.endsWith(QString::fromUtf8(":/")))
        r.chop(2);
    if (p.startsWith(u'/'))
        p.remove(0, 1);
    if (r.isEmpty())
        return p.isEmpty() ? QString::fromUtf8("-") : p;
    return r + u':' + p;
}

QString botJobListEntries(const QList<Job>& jobs, const BotJobListStyle& style)
{
    QString text;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs.at(i);
        // Each entry already ends with a line break, so one more here leaves a blank line between
        // two entries and none after the last.
        if (i > 0 && !style.blankLineAfterEach)
            text += u'\n';
        // The number counts from 1, and pickBotJob() subtracts that 1 again when it reads "#N".
        text += QString::number(i + 1) + QStringLiteral(") ") + style.titleMark + job.title.valueOr(QString())
            + style.titleMark + u'\n';
        const QString lines[][2] = {
            { style.typeLabel, botJobTypeLabel(job.type.toOptional()) },
            { style.sourceLabel, botJoinRemoteAndPath(job.srcRemote.toOptional(), job.srcPath.toOptional()) },
            { style.destinationLabel, botJoinRemoteAndPath(job.dstRemote.toOptional(), job.dstPath.toOptional()) },
            { style.lastRunLabel, job.lastExecution.valueOr(QString()).trimmed() },
        };
        for (const auto& [label, value] : lines)
            text += style.indent + label + value + u'\n';
        if (style.blankLineAfterEach)
            text += u'\n';
    }
    return text;
}

std::optional<qint64> botParseInteger(const QString& text)
{
    // The flag tells a real 0 from a failure; empty text, trailing letters and values beyond 64
    // bits all give none.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QCoro::Task<BotJobPick> pickBotJob(QString argument, QList<Job> cachedList)
{
    const QString wanted = argument.trimmed();
    // A leading "#" always means a list number; such text is never compared with titles.
    if (wanted.startsWith(u'#')) {
        const std::optional<qint64> number = botParseInteger(wanted.mid(1));
        if (!number)
            co_return BotJobPick { std::nullopt, BotJobPickFailure::invalidNumber };
        if (cachedList.isEmpty())
            co_return BotJobPick { std::nullopt, BotJobPickFailure::noCachedList };
        // Must come before the at() below, which needs a valid index. With three jobs cached, "#3"
        // reads index 2, while "#0" and "#4" end here.
        if (*number < 1 || *number > cachedList.size())
            co_return BotJobPick { std::nullopt, BotJobPickFailure::outOfRange };
        // The list may be old: the job is read again, so that a job deleted
        // since never runs from its stale record.
        const Job listed = cachedList.at(*number - 1);
        if (!listed.id.hasValue())
            co_return BotJobPick { std::nullopt, BotJobPickFailure::notFound };
        const Job current = co_await Job::get(*listed.id);
        if (!current.id.hasValue())
            co_return BotJobPick { std::nullopt, BotJobPickFailure::notFound };
        // The failure field carries no meaning once a job is set, so callers test job first.
        co_return BotJobPick { current, BotJobPickFailure::notFound };
    }
    const QList<Job> jobs = co_await botListableJobs();
    for (const Job& job : jobs) {
        // Both sides are trimmed, the comparison is case-sensitive, and among equal titles the
        // first in storage order wins.
        if (job.title.valueOr(QString()).trimmed() == wanted)
            co_return BotJobPick { job, BotJobPickFailure::notFound };
    }
    co_return BotJobPick { std::nullopt, BotJobPickFailure::notFound };
}

std::optional<BotJobProgress> botJobProgress(qint64 rcloneJobId)
{
    const std::shared_ptr<JobGroupInfo> group
        = JobGroupManager::instance().getJobGroupInfoNoWait(QString::fromUtf8("job/") + QString::number(rcloneJobId));
    if (!group)
        return std::nullopt;
    return BotJobProgress { group->transfers, group->totalTransfers, group->bytes, group->totalBytes };
}

QString botStatusTime() { return QDateTime::currentDateTime().toString(Qt::ISODateWithMs); }

} // namespace cirrodesk
