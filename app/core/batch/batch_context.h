#pragma once

// What one execution of a batch knows while it runs: the results of the
// steps so far and the time it started.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

namespace cirrodesk {

// The outputs of a step: names to values (text, integer, boolean or any value
// with a text form), in the order they were set.
class BatchOutputs {
public:
    BatchOutputs() = default;
    BatchOutputs(std::initializer_list<std::pair<QString, QVariant>> entries);

    // Replaces the value of a name in its place, or appends the name.
    void set(const QString& name, const QVariant& value);
    std::optional<QVariant> find(const QString& name) const;
    bool contains(const QString& name) const { return find(name).has_value(); }
    bool isEmpty() const { return _entries.isEmpty(); }
    QStringList names() const;
    const QList<std::pair<QString, QVariant>>& entries() const { return _entries; }
    bool operator==(const BatchOutputs&) const = default;

private:
    QList<std::pair<QString, QVariant>> _entries;
};

// The text of an output value: booleans "true"/"false", numbers in decimal,
// texts as they are.
QString batchOutputText(const QVariant& value);

// The result of one step.
struct BatchStepResult {
    QString stepId;
    bool success = false;
    std::optional<QString> error;
    BatchOutputs outputs;

    static BatchStepResult succeeded(const QString& stepId, BatchOutputs outputs = {});
    static BatchStepResult failed(const QString& stepId, const QString& error, BatchOutputs outputs = {});

    // "BatchStepResult{stepId: <id>, success: <flag>, outputs: <names>}".
    QString toString() const;
    bool operator==(const BatchStepResult&) const = default;
};

class BatchContext {
public:
    // The four system variables, in this order: current_date, current_time,
    // current_datetime, execution_start.
    static const QStringList& systemVariables();

    // started is read from the clock now.
    explicit BatchContext(std::function<QDateTime()> clock = &QDateTime::currentDateTime);

    QHash<QString, BatchStepResult> stepResults;
    std::optional<QString> currentStepId;

    QDateTime started() const { return _started; }
    // The value of an output of a step's result; none without that result or
    // output.
    std::optional<QVariant> getVariable(const QString& stepId, const QString& output) const;
    // The text of a system variable, read now; none for any other name.
    std::optional<QString> getSystemVariable(const QString& name) const;

    // "BatchContext{steps: <count>, started: <time>}".
    QString toString() const;

private:
    std::function<QDateTime()> _clock;
    QDateTime _started;
};

} // namespace cirrodesk
