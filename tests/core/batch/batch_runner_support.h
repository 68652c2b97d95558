/*
 * Tests fill a BatchScript with answers per step id, pass the table from executors() to a
 * BatchJobRunner and afterwards compare what was recorded. The executors share the script through
 * a shared_ptr, so a test reads the very counters the coroutines write. EventLog turns the
 * runner's signals into lines and has to be constructed before the run, because it sees only what
 * is emitted after it connects. Usage events take another path: a static hook that the fixture's
 * constructor points at its own list.
 */
#pragma once

// Scripted executors and an event recorder for tests of the batch runner.

#include "batch/batch_job_runner.h"

#include "support/await_task.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

namespace cirrodesk::test {

// What the scripted executors answer and what they were given.
struct BatchScript {
    // The answers of a step's attempts in turn; the last one repeats. No
    // answers: success without outputs.
    QHash<QString, QList<BatchStepResult>> answers;
    // Raised at the start of an attempt, before an answer is chosen, so retries count and attempts
    // that throw or wait do too.
    QHash<QString, int> calls;
    QHash<QString, QList<BatchParameters>> seen;
    // This step throws.
    QString throwFor;
    // This step keeps rclone job 77 running until the batch is cancelled,
    // then ends as rclone reports a stopped job.
    QString waitForCancel;
};

inline QCoro::Task<bool> batchTestReady(bool value)
{
    co_return value;
}

// Everything is taken by value because the coroutine may resume after its caller's arguments are
// gone; the copies live in the coroutine frame.
inline QCoro::Task<BatchStepResult> batchScriptedAttempt(std::shared_ptr<BatchScript> script,
                                                         QPointer<BatchJobRunner> runner, QString stepId,
                                                         BatchParameters parameters)
{
    const int call = ++script->calls[stepId];
    script->seen[stepId].append(parameters);
    // By now the attempt is counted and its parameters are kept. The exception is stored in the
    // task and surfaces where the task is awaited.
    if (script->throwFor == stepId)
        throw std::runtime_error("disk on fire");
    if (script->waitForCancel == stepId) {
        runner->setCurrentJobId(77);
        // Without this check a cancellation that came earlier would hang the step: its signal has
        // already been emitted and would not come again.
        if (!runner->isCancelled()) {
            auto cancelled = qCoro(runner.data(), &BatchJobRunner::cancelRequested);
            co_await std::move(cancelled);
        }
        co_return BatchStepResult::failed(stepId, QStringLiteral("context canceled"));
    }
    const QList<BatchStepResult> answers = script->answers.value(stepId);
    if (answers.isEmpty())
        co_return BatchStepResult::succeeded(stepId);
    // With two answers, attempt 1 takes index 0, attempt 2 index 1, and attempt 3 takes min(2, 1)
    // = 1, the last answer again.
    BatchStepResult answer = answers.at(std::min<qsizetype>(call - 1, answers.size() - 1));
    // Answers made by failure() carry an empty step id, so the real one is filled in here.
    answer.stepId = stepId;
    co_return answer;
}

// The runner's events as lines: "started a", "progress 0.33 text",
// "completed a: k=v ...", "failed a: error", "batch completed",
// "batch failed a: error", "closed".
class EventLog {
public:
    // The connections capture this without a receiver object, so the log must stay at its address
    // for as long as the runner emits.
    explicit EventLog(BatchJobRunner& runner)
    {
        QObject::connect(&runner, &BatchJobRunner::stepStarted, [this](const QString& id) { lines.append("started " + id); });
        QObject::connect(&runner, &BatchJobRunner::stepProgress, [this](double progress, const QString& message) {
            lines.append("progress " + QString::number(progress, 'f', 2) + ' ' + message);
        });
        QObject::connect(&runner, &BatchJobRunner::stepCompleted, [this](const QString& id, const BatchStepResult& result) {
            QStringList outputs;
            for (const auto& [name, value] : result.outputs.entries())
                outputs.append(name + '=' + batchOutputText(value));
            // A step without outputs still gets the separator, so its line ends in a space:
            // "completed a: ".
            lines.append("completed " + id + ": " + outputs.join(' '));
        });
        QObject::connect(&runner, &BatchJobRunner::stepFailed,
                         [this](const QString& id, const QString& error) { lines.append("failed " + id + ": " + error); });
        QObject::connect(&runner, &BatchJobRunner::batchCompleted, [this] { lines.append("batch completed"); });
        QObject::connect(&runner, &BatchJobRunner::batchFailed, [this](const QString& id, const QString& error) {
            lines.append("batch failed " + id + ": " + error);
        });
        QObject::connect(&runner, &BatchJobRunner::closed, [this] {
            lines.append("closed");
            isClosed = true;
        });
    }

    // Runs the event loop meanwhile, so the runner can go on. True at once if closed was already
    // seen, false after ten seconds.
    bool waitClosed() { return QTest::qWaitFor([this] { return isClosed; }, 10000); }

    QStringList lines;
    bool isClosed = false;
};

class BatchRunnerTest : public ::testing::Test {
protected:
    BatchRunnerTest()
    {
        BatchJobRunner::Hooks::logUsageEvent = [this](const QString& event, const QVariantMap& parameters) {
            QString line = event;
            // QVariantMap iterates in key order, so the line doesn't depend on the order in which
            // parameters were inserted.
            for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
                line += ' ' + it.key() + '=' + it.value().toString();
            usage.append(line);
        };
    }

    // Tables built earlier keep the old script, so call this before executors().
    void resetScript() { script = std::make_shared<BatchScript>(); }

    static BatchStep step(const QString& id, BatchStepType type, qint64 order, BatchParameters parameters = {})
    {
        BatchStep step;
        step.id = id;
        step.type = type;
        step.order = order;
        step.parameters = std::move(parameters);
        return step;
    }

    static BatchJob batchJobOf(const QList<BatchStep>& steps)
    {
        BatchJob job;
        job.id = 1;
        job.title = QStringLiteral("test batch");
        job.setSteps(steps);
        return job;
    }

    static BatchStepResult failure(const QString& error) { return BatchStepResult::failed(QString(), error); }

    // A scripted executor for every step type.
    BatchStepExecutors executors() const
    {
        BatchStepExecutors table;
        for (BatchStepType type : batchStepTypes()) {
            // The lambda only forwards and is no coroutine itself: the script travels as an
            // argument, so a waiting attempt keeps it alive even if the table is destroyed.
            table.insert(type, [script = script](QPointer<BatchJobRunner> runner, QString stepId, BatchParameters parameters) {
                return batchScriptedAttempt(script, std::move(runner), std::move(stepId), std::move(parameters));
            });
        }
        return table;
    }

    std::shared_ptr<BatchScript> script = std::make_shared<BatchScript>();
    QStringList usage;
};

} // namespace cirrodesk::test
