#include "batch/batch_retry.h"

#include "rc/batch_step_filter.h"
#include "db/batch_job_history.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

QList<BatchStep> retrySortedSteps(const QList<BatchStep>& steps)
{
    QList<BatchStep> sorted = steps;
    std::stable_sort(sorted.begin(), sorted.end(), [](const BatchStep& a, const BatchStep& b) { return a.order < b.order; });
    return sorted;
}

QString retryStepDigest(const BatchStep& step)
{
    const QByteArray text = QByteArray::fromStdString(step.toJson().dump());
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

QStringList resolveRetryStepIds(const QSet<QString>& completed, const QList<BatchStep>& steps)
{
    QStringList ids;
    for (const BatchStep& step : retrySortedSteps(steps)) {
        if (!completed.contains(step.id) && !ids.contains(step.id))
            ids.append(step.id);
    }
    return ids;
}

namespace {

// The step id after the marker in a log line ("✓ Completed step: s1"): the
// first word after it, past any blanks; none without the marker or a word.
std::optional<QString> retryLogStepAfter(QStringView line, QStringView marker)
{
    const qsizetype at = line.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    qsizetype start = at + marker.size();
    while (start < line.size() && line.at(start).isSpace())
        ++start;
    qsizetype end = start;
    while (end < line.size() && !line.at(end).isSpace())
        ++end;
    if (end == start)
        return std::nullopt;
    return line.mid(start, end - start).toString();
}

} // namespace

QStringList resolveRetryBaseStepIdsFromHistory(const QString& executionLog, const std::optional<QString>& failedStepId,
                                               const QList<BatchStep>& steps,
                                               const std::optional<QString>& stepsFingerprint)
{
    const QList<BatchStep> sorted = retrySortedSteps(steps);
    if (sorted.isEmpty())
        return {};
    QSet<QString> completed;
    QSet<QString> failed;
    if (!executionLog.isEmpty()) {
        for (const QStringView line : QStringView(executionLog).split(u'\n')) {
            // Most lines are progress and outputs: a plain search skips them.
            if (!line.contains(QLatin1String(" step:")))
                continue;
            if (const std::optional<QString> done = retryLogStepAfter(line, u"✓ Completed step:")) {
                completed.insert(*done);
                failed.remove(*done);
                continue;
            }
            if (const std::optional<QString> bad = retryLogStepAfter(line, u"✗ Failed step:")) {
                failed.insert(*bad);
                completed.remove(*bad);
            }
        }
    }
    QSet<QString> known;
    for (const BatchStep& step : sorted)
        known.insert(step.id);
    completed.intersect(known);
    failed.intersect(known);

    if (stepsFingerprint && !stepsFingerprint->isEmpty()) {
        // A step changed since that run did not complete in its present form.
        const QList<std::pair<QString, QString>> recorded = decodeBatchStringMap(*stepsFingerprint);
        QHash<QString, QString> digests;
        for (const auto& [id, digest] : recorded)
            digests.insert(id, digest);
        for (const BatchStep& step : sorted) {
            if (completed.contains(step.id) && digests.value(step.id) != retryStepDigest(step))
                completed.remove(step.id);
        }
    }

    QStringList ids;
    if (!completed.isEmpty() || !failed.isEmpty()) {
        for (const BatchStep& step : sorted) {
            if (!completed.contains(step.id))
                ids.append(step.id);
        }
        if (!ids.isEmpty())
            return ids;
    }
    if (failedStepId && !failedStepId->isEmpty()) {
        bool found = false;
        for (const BatchStep& step : sorted) {
            found = found || step.id == *failedStepId;
            if (found)
                ids.append(step.id);
        }
        if (!ids.isEmpty())
            return ids;
    }
    for (const BatchStep& step : sorted)
        ids.append(step.id);
    return ids;
}

QStringList resolveRetryStepIdsFromHistory(const QString& executionLog, const std::optional<QString>& failedStepId,
                                           const QList<BatchStep>& steps,
                                           const std::optional<QString>& stepsFingerprint)
{
    return withReferencedSteps(resolveRetryBaseStepIdsFromHistory(executionLog, failedStepId, steps, stepsFingerprint),
                               steps);
}

QStringList resolveRetryStepIdsFromHistory(const BatchJobHistory& row, const QList<BatchStep>& steps)
{
    return resolveRetryStepIdsFromHistory(row.executionLog.valueOr(QString()), row.failedStepId.toOptional(), steps,
                                          row.stepsFingerprint.toOptional());
}

QStringList withReferencedSteps(const QStringList& ids, const QList<BatchStep>& steps)
{
    static const QRegularExpression reference(QStringLiteral(R"(\{\{(\w+)\.\w+\}\})"));
    QHash<QString, const BatchStep*> byId;
    for (const BatchStep& step : steps)
        byId.insert(step.id, &step);
    QStringList result;
    for (const QString& id : ids) {
        if (!result.contains(id))
            result.append(id);
    }
    QStringList work = result;
    while (!work.isEmpty()) {
        const QString id = work.takeLast();
        const BatchStep* step = byId.value(id);
        if (!step)
            continue;
        for (const auto& [key, value] : step->parameters.entries()) {
            for (auto it = reference.globalMatch(value); it.hasNext();) {
                const QString referenced = it.next().captured(1);
                if (byId.contains(referenced) && !result.contains(referenced)) {
                    result.append(referenced);
                    work.append(referenced);
                }
            }
        }
    }
    return result;
}

QString batchStepsFingerprint(const QList<BatchStep>& steps)
{
    nlohmann::ordered_json digests = nlohmann::ordered_json::object();
    for (const BatchStep& step : retrySortedSteps(steps))
        digests[step.id.toStdString()] = retryStepDigest(step).toStdString();
    return QString::fromStdString(digests.dump());
}

} // namespace cirrodesk
