/*
 * Turns loaded job and batch job rows into what a list shows: which rows appear, in which order,
 * and their cell texts. Parents are picked by connection name, and an expanded parent pulls in its
 * children through the ids in its own stored JSON list. Place, type, time and schedule texts are
 * then assembled from single fields. No state is kept between calls, and JSON of the wrong shape
 * ends as an empty list or a disabled schedule.
 */
#include "job_manager/job_list_entries.h"

#include "base/json_parse.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

using JobListJson = nlohmann::ordered_json;

// A JSON value as the text a schedule field shows: texts as they are,
// numbers written out, null or missing as empty.
QString jobListFieldText(const JobListJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // dump() writes JSON text, so the number 5 becomes the one-character text 5. Strings must
    // leave earlier, or they would keep their quotation marks.
    return QString::fromStdString(it->dump());
}

} // namespace

JobManagerBatchRow jobManagerBatchRowOf(const BatchJob& batch)
{
    JobManagerBatchRow row;
    row.id = batch.id.valueOr(0);
    row.title = batch.title.toOptional();
    QList<BatchStep> steps = batch.steps();
    // The sort is stable, so steps with the same order value keep the order in which steps()
    // returned them.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const BatchStep& a, const BatchStep& b) { return a.order < b.order; });
    for (const BatchStep& step : steps)
        row.stepLabels.append(batchStepTypeDisplayName(step.type));
    row.created = batch.created.toOptional();
    row.lastExecution = batch.lastExecution.toOptional();
    row.connectionName = batch.connectionName.toOptional();
    row.scheduleEnabled = int(batch.scheduleEnabled.valueOr(0));
    row.schedule = CronFieldTexts { batch.scheduleMinutes.valueOr(QString()), batch.scheduleHours.valueOr(QString()),
                                    batch.scheduleDaysOfWeek.valueOr(QString()),
                                    batch.scheduleDaysOfMonth.valueOr(QString()), batch.scheduleMonths.valueOr(QString()) };
    return row;
}

bool jobListIsChild(const Job& job)
{
    return job.isChildJob.valueOr(QString()) == QStringLiteral("true");
}

QList<qint64> jobListChildIds(const Job& job)
{
    const QString text = job.anotherAddTargetList.valueOr(QString());
    if (text.trimmed().isEmpty())
        return {};
    const JobListJson list = readOutsideJsonOrDiscarded(text, kStoredJsonLimits);
    if (!list.is_array())
        return {};
    QList<qint64> ids;
    for (const auto& element : list) {
        // One element that is not an integer empties the whole result: [3, 4] gives 3 and 4, while
        // [3, "4"] gives nothing, not just 3.
        if (!element.is_number_integer())
            return {};
        ids.append(element.get<qint64>());
    }
    return ids;
}

QList<Job> jobListChildrenAmong(const Job& job, const QList<Job>& all)
{
    QList<Job> children;
    // The ids decide the order: ids 7, 5 against rows 5, 6, 7 give row 7, then row 5. The break
    // takes one row per listed id even if two rows share it.
    for (qint64 id : jobListChildIds(job)) {
        for (const Job& row : all) {
            if (row.id.hasValue() && *row.id == id) {
                children.append(row);
                break;
            }
        }
    }
    return children;
}

bool jobListIsParentOfConnection(const Job& job, const std::optional<QString>& connectionName)
{
    if (jobListIsChild(job))
        return false;
    const std::optional<QString> name = job.connectionName.hasValue() ? std::optional<QString>(*job.connectionName)
                                                                        : std::nullopt;
    // Two empty optionals are equal, but an empty optional differs from one holding an empty text.
    // A job without a connection name is therefore listed just when no connection is given.
    return name == connectionName;
}

QList<Job> jobListDisplayedJobs(const QList<Job>& all, const std::optional<QString>& connectionName,
                                const QSet<qint64>& expandedIds)
{
    QList<Job> shown;
    for (const Job& job : all) {
        if (!jobListIsParentOfConnection(job, connectionName))
            continue;
        shown.append(job);
        // Children are looked up in the whole list without a check of their own connection name,
        // and one level deep: a child's own id list is not followed.
        if (job.id.hasValue() && expandedIds.contains(*job.id))
            shown.append(jobListChildrenAmong(job, all));
    }
    return shown;
}

QList<JobManagerBatchRow> jobListBatchesOfConnection(const QList<JobManagerBatchRow>& all,
                                                     const std::optional<QString>& connectionName)
{
    QList<JobManagerBatchRow> rows;
    for (const JobManagerBatchRow& row : all) {
        if (row.connectionName == connectionName)
            rows.append(row);
    }
    return rows;
}

QString jobListEndpointText(const std::optional<QString>& remote, const std::optional<QString>& path)
{
    if (!remote)
        return QString();
    QString name = *remote;
    // The colon is added back below: "C:/" with the path "Users" gives "C:Users", not "C:/:Users".
    if (name.endsWith(QStringLiteral(":/")))
        name.chop(2);
    return name + QLatin1Char(':') + path.value_or(QString());
}

QString jobListSourceText(const Job& job)
{
    return jobListEndpointText(job.srcRemote.toOptional(), job.srcPath.toOptional());
}

QString jobListDestinationText(const Job& job)
{
    return jobListEndpointText(job.dstRemote.toOptional(), job.dstPath.toOptional());
}

JobListPlace jobListPlaceOf(const Job& job)
{
    JobListPlace place;
    const QString source = jobListSourceText(job);
    const QString destination = jobListDestinationText(job);
    // The numbers are those jobListTypeLabel names: delete shows its source, rename and new folder
    // their destination, and move, sync, bisync and copy both sides.
    switch (job.type.valueOr(0)) {
    case 3:
        place.source = source;
        place.tooltip = source;
        break;
    case 4:
    case 6:
        place.destination = destination;
        place.tooltip = destination;
        break;
    case 5:
    case 7:
    case 8:
    case 9:
        place.source = source;
        place.destination = destination;
        place.twoSided = true;
        place.tooltip = source + QStringLiteral(" \u2192 ") + destination;
        break;
    default:
        // Another or an absent type shows the first side that has a remote. A side's text is empty
        // just when its remote is absent, since the colon is added to any remote.
        if (!source.isEmpty())
            place.source = source;
        else
            place.destination = destination;
        place.tooltip = source.isEmpty() ? destination : source;
        break;
    }
    return place;
}

QString jobListTypeLabel(std::optional<qint64> type)
{
    const AppLocalizations& t = textsOf();
    switch (type.value_or(0)) {
    case 3:
        return t.delete_();
    case 4:
        return t.rename();
    case 5:
        return t.move();
    case 6:
        return t.newFolder();
    case 7:
        return t.sync();
    case 8:
        return t.bisync();
    case 9:
        return t.copy();
    default:
        return QString();
    }
}

QString jobListTimeCut(const std::optional<QString>& stored)
{
    if (!stored || stored->size() < 8)
        return QString();
    // Drops five characters in front and three at the end: "2024-05-06 07:08:09" has 19
    // characters, so mid(5, 11) leaves "05-06 07:08".
    return stored->mid(5, stored->size() - 8);
}

QString jobListBatchTimeCut(const std::optional<QString>& stored)
{
    if (!stored || stored->size() < 16)
        return QString();
    // The length is fixed instead of counted from the end, so whatever follows the minutes has no
    // effect on the result.
    return stored->mid(5, 11);
}

JobListSchedule jobListScheduleOf(const Job& job)
{
    JobListSchedule schedule;
    const JobListJson config = readOutsideJsonOrDiscarded(job.configJson.valueOr(QString()), kStoredJsonLimits);
    if (!config.is_object())
        return schedule;
    const auto flag = config.find("enableScheduling");
    // The kind is tested before get<bool>(), which throws on a value that is not a boolean. The
    // text "true" or the number 1 leaves the schedule disabled; the fields below are filled in
    // either case.
    schedule.enabled = flag != config.end() && flag->is_boolean() && flag->get<bool>();
    schedule.fields.minutes = jobListFieldText(config, "minutes");
    schedule.fields.hours = jobListFieldText(config, "hours");
    schedule.fields.daysOfWeek = jobListFieldText(config, "daysOfWeek");
    schedule.fields.daysOfMonth = jobListFieldText(config, "daysOfMonth");
    schedule.fields.months = jobListFieldText(config, "months");
    return schedule;
}

std::optional<QDateTime> jobListNextRun(const CronFieldTexts& fields, const std::optional<QDateTime>& now)
{
    const QList<QDateTime> times = getNextRunTimes(fields, 1, 1, now);
    if (times.isEmpty())
        return std::nullopt;
    return times.first();
}

QString jobListBatchStepsText(const QStringList& stepLabels)
{
    QStringList unique;
    for (const QString& label : stepLabels) {
        // The first appearance fixes a label's place: Copy, Sync, Copy gives "Copy, Sync".
        if (!unique.contains(label))
            unique.append(label);
    }
    return unique.join(QStringLiteral(", "));
}

} // namespace cirrodesk
