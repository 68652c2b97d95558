#pragma once

// Which steps a retry of a batch run executes: after an in-memory run, every
// step that did not complete; from a stored history row, the steps the log
// shows not completed, together with every step whose outputs they refer to
// (directly or through other steps), since no results of that run exist.

#include "batch/batch_step.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

struct BatchJobHistory;

// The ids of the steps, in order, that are not in completed.
QStringList resolveRetryStepIds(const QSet<QString>& completed, const QList<BatchStep>& steps);

// The steps to retry from a history row's log and failed step. With the
// row's steps fingerprint, a step the log shows completed counts as completed
// only when it is unchanged since that run.
QStringList resolveRetryBaseStepIdsFromHistory(const QString& executionLog, const std::optional<QString>& failedStepId,
                                               const QList<BatchStep>& steps,
                                               const std::optional<QString>& stepsFingerprint = std::nullopt);
// The base selection with the steps it refers to.
QStringList resolveRetryStepIdsFromHistory(const QString& executionLog, const std::optional<QString>& failedStepId,
                                           const QList<BatchStep>& steps,
                                           const std::optional<QString>& stepsFingerprint = std::nullopt);
// The steps a retry of a stored run executes: its log, failed step and steps
// fingerprint against the job's current steps.
QStringList resolveRetryStepIdsFromHistory(const BatchJobHistory& row, const QList<BatchStep>& steps);
// ids followed by the steps they refer to through {{id.output}}, directly or
// through other steps, in the order found; each id once.
QStringList withReferencedSteps(const QStringList& ids, const QList<BatchStep>& steps);

// A JSON object of step id to a digest of the step's type, order and
// parameters: what a history row keeps of the steps it ran.
QString batchStepsFingerprint(const QList<BatchStep>& steps);

} // namespace cirrodesk
