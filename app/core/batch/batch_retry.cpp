/*
 * Works out which steps of a batch job a retry has to run. For a stored run it scans the log text
 * for completed and failed marks, drops completions whose step has changed according to the
 * fingerprint, and selects what is left; if that gives nothing it falls back to the failed step
 * onwards, and then to all steps. withReferencedSteps widens the selection with steps whose
 * outputs are used. batchStepsFingerprint writes the digests that a later selection compares, so
 * both sides must go through retryStepDigest.
 */
#include "batch/batch_retry.h"

#include "rc/batch_step_filter.h"
#include "db/batch_job_history.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace cirrodesk {

namespace {

// Works on a copy; steps with equal order keep their list order, so repeated calls give the same
// sequence.
QList<BatchStep> retrySortedSteps(const QList<BatchStep>& steps)
{
    QList<BatchStep> sorted = steps;
    std::stable_sort(sorted.begin(), sorted.end(), [](const BatchStep& a, const BatchStep& b) { return a.order < b.order; });
    return sorted;
}

// Hashes the step's JSON dump, so a change to a field that toJson writes changes the digest. The
// first 32 hex digits, 128 of the 256 bits, are kept. If this form changes, stored fingerprints
// stop matching and their completed steps are selected again.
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
std::optional<QStringView> retryLogStepAfter(QStringView line, QStringView marker)
{
    const qsizetype at = line.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    qsizetype start = at + marker.size();
    while (start < line.size() && line.at(start).isSpace())
        ++start;
    // In "[14:30:00] ✓ Completed step: s1 (earlier run)" the result is "s1": the word ends at the
    // next blank, so the suffix is ignored.
    qsizetype end = start;
    while (end < line.size() && !line.at(end).isSpace())
        ++end;
    if (end == start)
        return std::nullopt;
    return line.mid(start, end - start);
}

// Calls onLine, in order, with every line of the log that holds a check or a
// cross mark: the only lines that can name a step's outcome. A long log is
// mostly progress and outputs; the marks are found with a vectorised search
// of the whole text instead of a look at every line.
template<typename OnLine>
void retryScanLogStepLines(QStringView log, OnLine onLine)
{
    constexpr QChar check(0x2713);
    constexpr QChar cross(0x2717);
    qsizetype nextCheck = log.indexOf(check);
    qsizetype nextCross = log.indexOf(cross);
    qsizetype from = 0;
    while (nextCheck >= 0 || nextCross >= 0) {
        const qsizetype hit = nextCheck < 0 ? nextCross : nextCross < 0 ? nextCheck : std::min(nextCheck, nextCross);
        // The line's start: back from the mark, no further than the line
        // after the last one looked at.
        const qsizetype lineStart = from + log.sliced(from, hit - from).lastIndexOf(u'\n') + 1;
        const qsizetype newline = log.indexOf(u'\n', hit);
        const qsizetype lineEnd = newline < 0 ? log.size() : newline;
        // If the first line is "a" and the second "✓ x", the mark is at 2, the newline before it
        // at 1 and the one after it at 5, so characters 2 to 4 are passed on and from becomes 6.
        onLine(log.sliced(lineStart, lineEnd - lineStart));
        from = lineEnd + 1;
        if (from >= log.size())
            return;
        // A mark position still ahead of from stays valid; searching again just when it has been
        // passed keeps the scan linear in the log's length. Further marks on the same line are
        // skipped this way.
        if (nextCheck >= 0 && nextCheck < from)
            nextCheck = log.indexOf(check, from);
        if (nextCross >= 0 && nextCross < from)
            nextCross = log.indexOf(cross, from);
    }
}

} // namespace

QStringList resolveRetryBaseStepIdsFromHistory(const QString& executionLog, const std::optional<QString>& failedStepId,
                                               const QList<BatchStep>& steps,
                                               const std::optional<QString>& stepsFingerprint)
{
    const QList<BatchStep> sorted = retrySortedSteps(steps);
    if (sorted.isEmpty())
        return {};
    // What the log last says of each step: completed or failed. Only the ids
    // of present steps matter, so the ids in the log are looked up as views.
    QHash<QStringView, qsizetype> stepIndex;
    stepIndex.reserve(sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i)
        stepIndex.insert(QStringView(sorted.at(i).id), i);
    enum class RetryLogState : quint8 { none, completed, failed };
    std::vector<RetryLogState> states(size_t(sorted.size()), RetryLogState::none);
    // A later line overwrites an earlier one, so a step that failed and then completed in a retry
    // counts as completed. Ids of steps no longer in the job are ignored.
    const auto mark = [&stepIndex, &states](QStringView id, RetryLogState state) {
        const auto it = stepIndex.constFind(id);
        if (it != stepIndex.constEnd())
            states[size_t(*it)] = state;
    };
    retryScanLogStepLines(executionLog, [&mark](QStringView line) {
        if (const std::optional<QStringView> done = retryLogStepAfter(line, u"✓ Completed step:")) {
            mark(*done, RetryLogState::completed);
            return;
        }
        if (const std::optional<QStringView> bad = retryLogStepAfter(line, u"✗ Failed step:"))
            mark(*bad, RetryLogState::failed);
    });
    QSet<QString> completed;
    QSet<QString> failed;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (states[size_t(i)] == RetryLogState::completed)
            completed.insert(sorted.at(i).id);
        else if (states[size_t(i)] == RetryLogState::failed)
            failed.insert(sorted.at(i).id);
    }

    if (stepsFingerprint && !stepsFingerprint->isEmpty()) {
        // A step changed since that run did not complete in its present form.
        const QList<std::pair<QString, QString>> recorded = decodeBatchStringMap(*stepsFingerprint);
        QHash<QString, QString> digests;
        for (const auto& [id, digest] : recorded)
            digests.insert(id, digest);
        // A step absent from the fingerprint reads as an empty digest, which never equals 32
        // digits, so it is dropped from completed as well.
        for (const BatchStep& step : sorted) {
            if (completed.contains(step.id) && digests.value(step.id) != retryStepDigest(step))
                completed.remove(step.id);
        }
    }

    QStringList ids;
    // Applies when a completed or failed step remains. With s1 completed, s2 failed and s3 not
    // reached, the result is s2 and s3. If all steps count as completed, ids stays empty and the
    // fallbacks below apply.
    if (!completed.isEmpty() || !failed.isEmpty()) {
        for (const BatchStep& step : sorted) {
            if (!completed.contains(step.id))
                ids.append(step.id);
        }
        if (!ids.isEmpty())
            return ids;
    }
    // Without usable marks, the failed step and those after it are taken: s2 of s1, s2, s3 gives
    // s2 and s3. An id that is no longer among the steps never sets found, and the whole job is
    // selected.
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
    // A stack of ids whose parameters are still to be read. An id is pushed once, when it enters
    // result, so steps that refer to each other in a circle do not loop forever.
    QStringList work = result;
    while (!work.isEmpty()) {
        const QString id = work.takeLast();
        const BatchStep* step = byId.value(id);
        if (!step)
            continue;
        for (const auto& [key, value] : step->parameters.entries()) {
            // A value such as "{{s1.full_path}}/x" captures s1. A captured word that is no step id
            // is passed over.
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
    // ordered_json keeps the insertion order, so the text follows the sorted steps and not the
    // spelling of the ids.
    nlohmann::ordered_json digests = nlohmann::ordered_json::object();
    for (const BatchStep& step : retrySortedSteps(steps))
        digests[step.id.toStdString()] = retryStepDigest(step).toStdString();
    return QString::fromStdString(digests.dump());
}

} // namespace cirrodesk
