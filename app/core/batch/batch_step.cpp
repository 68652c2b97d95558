/*
 * Converts batch steps between their stored JSON and typed values, and interprets settings kept
 * among a step's text parameters. One table supplies the type names in both directions and the
 * list of types. Reading passes each array element through BatchStep::fromJson, whose exceptions
 * become an error text with an empty list; writing goes back through toJson. A type name the table
 * lacks is carried along, so it survives reading and writing.
 */
#include "batch/batch_step.h"

#include "base/json_parse.h"
#include "base/text.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

struct BatchStepTypeRow {
    BatchStepType type;
    const char* name;
    const char* displayName;
};

// The second column is what stored steps contain, so changing a name there makes existing steps
// unknown. The row order is also the order of batchStepTypes.
const BatchStepTypeRow kBatchStepTypeRows[] = {
    { BatchStepType::mkdir, "mkdir", "Create Folder" },
    { BatchStepType::copy, "copy", "Copy (Legacy)" },
    { BatchStepType::copyFolder, "copyFolder", "Copy Folder" },
    { BatchStepType::copyFile, "copyFile", "Copy File" },
    { BatchStepType::sync, "sync", "Sync" },
    { BatchStepType::check, "check", "Check" },
    { BatchStepType::move, "move", "Move" },
    { BatchStepType::rename, "rename", "Rename" },
    { BatchStepType::deleteFolder, "delete", "Delete" },
    { BatchStepType::deleteFile, "deleteFile", "Delete File" },
    { BatchStepType::purge, "purge", "Purge" },
    { BatchStepType::rmdirs, "rmdirs", "Rmdirs" },
    { BatchStepType::filelist, "filelist", "File List" },
    { BatchStepType::sleep, "sleep", "Sleep" },
    { BatchStepType::shellCommand, "shellCommand", "Shell Command" },
};

// Null for a type without a row, as for unknown; the callers supply their own fallback.
const BatchStepTypeRow* batchStepTypeRowOf(BatchStepType type)
{
    for (const BatchStepTypeRow& row : kBatchStepTypeRows)
        if (row.type == type)
            return &row;
    return nullptr;
}

[[noreturn]] void throwBadStep(const QString& text)
{
    throw std::invalid_argument(text.toStdString());
}

// Returns a reference into the given object, which must outlive its use.
const Json& batchStepMember(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end())
        throwBadStep(QStringLiteral("a step has no \"%1\"").arg(QLatin1String(key)));
    return *it;
}

} // namespace

QString batchStepTypeName(BatchStepType type)
{
    const BatchStepTypeRow* row = batchStepTypeRowOf(type);
    return row ? QString::fromLatin1(row->name) : QString();
}

QString batchStepTypeDisplayName(BatchStepType type)
{
    const BatchStepTypeRow* row = batchStepTypeRowOf(type);
    return row ? QString::fromLatin1(row->displayName) : QStringLiteral("Unknown");
}

BatchStepType batchStepTypeFromString(const QString& name)
{
    // The old name is read as copyFolder before the table is searched, so a step stored as "copy"
    // is written back as "copyFolder".
    if (name == QLatin1String("copy"))
        return BatchStepType::copyFolder;
    for (const BatchStepTypeRow& row : kBatchStepTypeRows)
        if (name == QLatin1String(row.name))
            return row.type;
    return BatchStepType::unknown;
}

const QList<BatchStepType>& batchStepTypes()
{
    static const QList<BatchStepType> types = [] {
        QList<BatchStepType> list;
        for (const BatchStepTypeRow& row : kBatchStepTypeRows)
            list.append(row.type);
        return list;
    }();
    return types;
}

BatchParameters::BatchParameters(std::initializer_list<std::pair<QString, QString>> entries)
{
    for (const auto& [key, value] : entries)
        set(key, value);
}

void BatchParameters::set(const QString& key, const QString& value)
{
    // Replaces an existing value in place, which keeps keys unique and in order of first
    // insertion: a=1, b=2, a=3 leaves a=3, b=2.
    for (auto& entry : _entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    _entries.append({ key, value });
}

bool BatchParameters::contains(const QString& key) const
{
    return find(key).has_value();
}

std::optional<QString> BatchParameters::find(const QString& key) const
{
    for (const auto& entry : _entries)
        if (entry.first == key)
            return entry.second;
    return std::nullopt;
}

QString BatchParameters::value(const QString& key) const
{
    // A missing key and an empty value look the same here; find tells them apart.
    return find(key).value_or(QString());
}

QStringList BatchParameters::keys() const
{
    QStringList keys;
    for (const auto& entry : _entries)
        keys.append(entry.first);
    return keys;
}

// The map is sorted by key, so the insertion order is lost.
QMap<QString, QString> BatchParameters::toMap() const
{
    QMap<QString, QString> map;
    for (const auto& entry : _entries)
        map.insert(entry.first, entry.second);
    return map;
}

bool batchStepLeaveRoot(const BatchParameters& parameters)
{
    const std::optional<QString> text = parameters.find(QStringLiteral("leave_root"));
    // A missing parameter counts as true. One that is present must read "true" in any case, so "1"
    // and an empty text mean false.
    return !text || text->toLower() == QLatin1String("true");
}

QString batchStepErrorPolicy(const BatchParameters& parameters)
{
    // The plain key wins whenever it is present, even with an empty value; "stop" applies only
    // when both keys are missing.
    if (const std::optional<QString> policy = parameters.find(QStringLiteral("error_policy")))
        return *policy;
    return parameters.find(QStringLiteral("_errorPolicy")).value_or(QStringLiteral("stop"));
}

bool batchStepErrorPolicyIs(const QString& policy, const char* name)
{
    return policy.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

int batchStepRetryCount(const BatchParameters& parameters)
{
    // The second key is consulted only when the first is missing, not when it is unreadable: "x"
    // under retry_count gives 3 even if _retryCount holds 5. A readable "0" stays 0.
    std::optional<QString> text = parameters.find(QStringLiteral("retry_count"));
    if (!text)
        text = parameters.find(QStringLiteral("_retryCount"));
    bool ok = false;
    const int count = text ? text->trimmed().toInt(&ok) : 0;
    return ok ? count : 3;
}

QString batchStepMkdirPath(const QString& path, const QString& folderName)
{
    // "a" and "new" give "a/new". An empty path gives "new" without a leading slash, which would
    // otherwise make it an absolute path.
    if (folderName.isEmpty())
        return path;
    return path.isEmpty() ? folderName : path + QLatin1Char('/') + folderName;
}

QString BatchStep::storedTypeName() const
{
    return type == BatchStepType::unknown ? unknownTypeName : batchStepTypeName(type);
}

// Strict reading: all four members must be present with the right type, and the first one that
// fails throws. The id is checked first so that later messages can name the step.
BatchStep BatchStep::fromJson(const Json& json)
{
    if (!json.is_object())
        throwBadStep(QStringLiteral("a step is not an object"));
    BatchStep step;
    const Json& id = batchStepMember(json, "id");
    const Json& type = batchStepMember(json, "type");
    const Json& parameters = batchStepMember(json, "parameters");
    const Json& order = batchStepMember(json, "order");
    if (!id.is_string())
        throwBadStep(QStringLiteral("a step's \"id\" is not text"));
    step.id = jsonString(id);
    if (!type.is_string())
        throwBadStep(QStringLiteral("the type of step \"%1\" is not text").arg(step.id));
    const QString typeName = jsonString(type);
    step.type = batchStepTypeFromString(typeName);
    if (step.type == BatchStepType::unknown)
        step.unknownTypeName = typeName;
    if (!parameters.is_object())
        throwBadStep(QStringLiteral("the parameters of step \"%1\" are not an object").arg(step.id));
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        // Numbers and booleans are refused, not converted, so a parameter value of 5 without
        // quotes makes the step unreadable.
        if (!it.value().is_string())
            throwBadStep(QStringLiteral("parameter \"%1\" of step \"%2\" is not text")
                             .arg(QString::fromStdString(it.key()), step.id));
        step.parameters.set(QString::fromStdString(it.key()), jsonString(it.value()));
    }
    if (!order.is_number_integer())
        throwBadStep(QStringLiteral("the order of step \"%1\" is not an integer").arg(step.id));
    // The parser keeps non-negative integers as unsigned, so 3 takes the first branch and -1 the
    // second.
    step.order = order.is_number_unsigned() ? qint64(order.get<quint64>()) : order.get<qint64>();
    return step;
}

Json BatchStep::toJson() const
{
    Json parametersJson = Json::object();
    for (const auto& [key, value] : parameters.entries())
        parametersJson[key.toStdString()] = value.toStdString();
    // The stored name is used instead of the table's, so an unknown type is written back as it was
    // read. The ordered JSON type keeps the members in this sequence.
    return Json { { "id", id.toStdString() },
                  { "type", storedTypeName().toStdString() },
                  { "parameters", parametersJson },
                  { "order", order } };
}

QString BatchStep::toString() const
{
    return QStringLiteral("BatchStep{id: ") + id + QStringLiteral(", type: ") + storedTypeName()
        + QStringLiteral(", order: ") + QString::number(order) + u'}';
}

BatchStepsReading readBatchSteps(const std::optional<QString>& stepsJson)
{
    BatchStepsReading reading;
    // Absent or blank text is a batch without steps, not an error.
    if (!stepsJson || stepsJson->trimmed().isEmpty())
        return reading;
    // Text that does not parse comes back as a discarded value, so this call needs no handler of
    // its own.
    const Json json = readOutsideJsonOrDiscarded(*stepsJson, kStoredJsonLimits);
    if (json.is_discarded()) {
        reading.error = QStringLiteral("The steps are not valid JSON");
        return reading;
    }
    if (!json.is_array()) {
        reading.error = QStringLiteral("The steps are not a JSON array");
        return reading;
    }
    try {
        for (const Json& element : json)
            reading.steps.append(BatchStep::fromJson(element));
    } catch (const std::exception& error) {
        // One unreadable step empties the whole list, so a caller never gets part of a batch that
        // could be run or saved as if complete.
        reading.steps.clear();
        reading.error = QStringLiteral("The steps cannot be read: ") + QString::fromStdString(error.what());
    }
    return reading;
}

QString writeBatchSteps(const QList<BatchStep>& steps)
{
    // Starts as an array so that an empty list is written as "[]", which readBatchSteps accepts as
    // no steps.
    Json array = Json::array();
    for (const BatchStep& step : steps)
        array.push_back(step.toJson());
    return QString::fromStdString(array.dump());
}

} // namespace cirrodesk
