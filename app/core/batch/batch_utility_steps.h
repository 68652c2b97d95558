#pragma once

// The executors of a batch's file list, check, shell command and sleep steps,
// and the full table of executors a batch run uses. Each gives exactly one
// result; none throws.

#include "batch/batch_job_runner.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

class BatchContext;

// A shell command step's command line with its variables taken out: every
// variable the context can resolve is replaced by an expansion of an
// environment variable that holds its value, so that a value (a file name
// such as "x;touch y" or "$(touch y)") is never read as shell text.
struct BatchShellCommand {
    QString command;
    // CIRRODESK_VALUE_1, CIRRODESK_VALUE_2, ... -> value.
    QHash<QString, QString> environment;

    static BatchShellCommand prepare(const QString& command, const BatchContext& context);
    // The parameter that carries the environment from the runner to the
    // executor (a JSON object).
    static QString environmentParameter();
    // The prefix of the variables' names.
    static QString variablePrefix();
};

struct BatchShellLimits {
    // The bytes kept of each of stdout and stderr.
    static inline qint64 keptOutputBytes = 1024 * 1024;
    // The note that ends a cut output.
    static QString cutNote();
    // Variables of this process that a command never sees: the window
    // channel's key and rclone's credentials.
    static const QStringList& hiddenEnvironment();
};

class BatchUtilitySteps {
public:
    BatchUtilitySteps() = delete;
    using Runner = QPointer<BatchJobRunner>;

    // The executors of the four step types.
    static BatchStepExecutors executors();

    static QCoro::Task<BatchStepResult> executeFilelist(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeCheck(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeShellCommand(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeSleep(Runner runner, QString stepId, BatchParameters parameters);

    // "^" + the pattern + "$": "*" any run of characters ("/" included), "?"
    // one character, the characters .()[]{}+^$| and the backslash literal.
    static QString globToRegex(const QString& pattern);

    // The length of one sleep tick (tests shorten it).
    static inline std::chrono::milliseconds sleepTick { std::chrono::seconds(1) };
};

// Every step type's executor: the data steps and the four above.
BatchStepExecutors batchStepExecutors();

} // namespace cirrodesk
