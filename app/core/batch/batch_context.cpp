/*
 * Holds what the steps of a running batch leave behind and answers lookups by name. A step's
 * result carries its BatchOutputs, an ordered list searched from the front; getVariable finds the
 * result by step id and then the output by name. Times come from the clock handed to the
 * constructor: the start is read once there, the current ones at each request. A name that is not
 * found gives nullopt rather than an error.
 */
#include "batch/batch_context.h"

namespace cirrodesk {

BatchOutputs::BatchOutputs(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    // Goes through set(), so a repeated name keeps its first place and takes the last value: a=1,
    // b=2, a=3 gives a=3, b=2.
    for (const auto& [name, value] : entries)
        set(name, value);
}

void BatchOutputs::set(const QString& name, const QVariant& value)
{
    for (auto& entry : _entries) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    _entries.append({ name, value });
}

std::optional<QVariant> BatchOutputs::find(const QString& name) const
{
    for (const auto& entry : _entries)
        if (entry.first == name)
            return entry.second;
    return std::nullopt;
}

QStringList BatchOutputs::names() const
{
    QStringList names;
    for (const auto& entry : _entries)
        names.append(entry.first);
    return names;
}

QString batchOutputText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

BatchStepResult BatchStepResult::succeeded(const QString& stepId, BatchOutputs outputs)
{
    return { stepId, true, std::nullopt, std::move(outputs) };
}

BatchStepResult BatchStepResult::failed(const QString& stepId, const QString& error, BatchOutputs outputs)
{
    return { stepId, false, error, std::move(outputs) };
}

QString BatchStepResult::toString() const
{
    return QStringLiteral("BatchStepResult{stepId: ") + stepId + QStringLiteral(", success: ")
        + (success ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", outputs: ")
        + outputs.names().join(QStringLiteral(", ")) + u'}';
}

const QStringList& BatchContext::systemVariables()
{
    static const QStringList names { QStringLiteral("current_date"), QStringLiteral("current_time"),
                                     QStringLiteral("current_datetime"), QStringLiteral("execution_start") };
    return names;
}

// _clock must stay declared before _started: members are initialised in declaration order, and
// _started calls _clock. An empty function would throw std::bad_function_call here.
BatchContext::BatchContext(std::function<QDateTime()> clock)
    : _clock(std::move(clock))
    , _started(_clock())
{
}

std::optional<QVariant> BatchContext::getVariable(const QString& stepId, const QString& output) const
{
    const auto it = stepResults.constFind(stepId);
    if (it == stepResults.constEnd())
        return std::nullopt;
    return it->outputs.find(output);
}

std::optional<QString> BatchContext::getSystemVariable(const QString& name) const
{
    // The clock is read anew on each call, so a date and a time asked for separately can fall on
    // either side of midnight; execution_start keeps its value throughout.
    if (name == QLatin1String("current_date"))
        return _clock().toString(QStringLiteral("yyyy-MM-dd"));
    if (name == QLatin1String("current_time"))
        return _clock().toString(QStringLiteral("HH-mm-ss"));
    if (name == QLatin1String("current_datetime"))
        return _clock().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    if (name == QLatin1String("execution_start"))
        return _started.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    return std::nullopt;
}

QString BatchContext::toString() const
{
    return QStringLiteral("BatchContext{steps: ") + QString::number(stepResults.size()) + QStringLiteral(", started: ")
        + _started.toString(Qt::ISODateWithMs) + u'}';
}

} // namespace cirrodesk
