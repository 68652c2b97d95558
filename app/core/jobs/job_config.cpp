/*
 * Turns the job editor's form into the JSON text of a job configuration and back, and answers
 * single questions about a decoded record. buildJobConfigJson first normalises the form's number
 * and cron fields, then writes the record. loadJobConfigJson reads the same keys through
 * JobConfigReader, whose typed readers fall back on a missing or null key and throw JobConfigError
 * on a wrong type. Readers such as jobConfigCronField and jobConfigFlag are forgiving instead and
 * give a default for a wrong type. A key must therefore be spelled alike in the writer, the loader
 * and these readers.
 */
#include "jobs/job_config.h"

#include "base/json_parse.h"
#include "base/text.h"
#include "base/json_read.h"
#include "jobs/backup_versions.h"

#include <algorithm>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

// No text becomes JSON null, which keeps it apart from an empty text, written as "".
Json jobConfigText(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

Json jobConfigList(const QStringList& texts)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json list = Json::array();
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

// Reads one key of a record with the editor's fallback. A present value of
// another JSON type throws.
class JobConfigReader {
public:
    explicit JobConfigReader(const Json& record)
        : _record(record)
    {
    }

    // Folds a missing key and a JSON null into one null pointer, so the readers below need a
    // single test for their fallback. The pointer leads into the record and lives as long as it
    // does.
    const Json* value(const char* key) const
    {
        const auto it = _record.find(key);
        return it == _record.end() || it->is_null() ? nullptr : &*it;
    }
    QString text(const char* key) const
    {
        const Json* v = value(key);
        if (!v)
            return QString();
        if (!v->is_string())
            wrongType(key, "a string");
        return QString::fromStdString(v->get<std::string>());
    }
    std::optional<QString> optionalText(const char* key) const
    {
        const Json* v = value(key);
        if (!v)
            return QString();
        return text(key);
    }
    bool flag(const char* key, bool fallback) const
    {
        const Json* v = value(key);
        if (!v)
            return fallback;
        if (!v->is_boolean())
            wrongType(key, "a boolean");
        return v->get<bool>();
    }
    int integer(const char* key, int fallback) const
    {
        const Json* v = value(key);
        if (!v)
            return fallback;
        // A number with a fraction part in its notation, such as 1.0, is no integer here and
        // throws.
        if (!v->is_number_integer())
            wrongType(key, "an integer");
        return v->get<int>();
    }
    QStringList list(const char* key) const
    {
        QStringList out;
        const Json* v = value(key);
        if (!v)
            return out;
        if (!v->is_array())
            wrongType(key, "an array");
        for (const Json& entry : *v) {
            // One entry of another type, null included, rejects the whole list; jobConfigRuleList
            // skips such entries instead.
            if (!entry.is_string())
                wrongType(key, "an array of strings");
            out.append(QString::fromStdString(entry.get<std::string>()));
        }
        return out;
    }

private:
    // Being noreturn, it lets the readers go straight on to get() after their type check. A number
    // under "hours" gives: job configuration: "hours" is not a string.
    [[noreturn]] static void wrongType(const char* key, const char* expected)
    {
        throw JobConfigError(std::string("job configuration: \"") + key + "\" is not " + expected);
    }
    // A reference, not a copy: the record must outlive the reader.
    const Json& _record;
};

QString jobConfigPerfText(const std::optional<int>& value)
{
    return value ? QString::number(*value) : QString();
}

} // namespace

// The direction matters for sync alone, where anything but 0 means bisync; copy and move ignore
// it.
int jobTypeValue(JobEditorKind kind, int syncDirection)
{
    switch (kind) {
    case JobEditorKind::sync:
        return syncDirection != 0 ? int(JobTypeCode::bisync) : int(JobTypeCode::sync);
    case JobEditorKind::copy:
        return int(JobTypeCode::copy);
    case JobEditorKind::move:
        return int(JobTypeCode::move);
    }
    return int(JobTypeCode::sync);
}

// The whole trimmed text must be a decimal number that fits an int: " 8 " gives 8, while "", "8x"
// and "4.5" give none. None stands for a setting left unset, which differs from 0.
std::optional<int> jobNumberFieldValue(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The fallback is set before the clamp, so the result lies within 1 to 999 whatever was typed:
// "abc" gives 10, "0" gives 1 and "5000" gives 999.
int retentionCountForField(const QString& text)
{
    bool ok = false;
    int value = text.toInt(&ok, 10);
    if (!ok)
        value = 10;
    return std::clamp(value, 1, 999);
}

// Removes spaces inside the text too, so "1, 5 ,10" becomes "1,5,10". Other whitespace, such as a
// tab, stays.
QString cronFieldForSave(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char(' '));
    return out;
}

// Looks at the "type" alone; the preset's other keys are not checked.
bool isKnownSchedulePreset(const Json& value)
{
    if (!value.is_object())
        return false;
    const auto type = value.find("type");
    if (type == value.end() || !type->is_string())
        return false;
    const std::string name = type->get<std::string>();
    return name == "everyXMinutes" || name == "hourly" || name == "daily" || name == "weekly";
}

// Changes the form as well as reading it: perf and the five cron fields are written back, so that
// after a save the form holds what was stored. This has to happen before the record is filled,
// which takes the cron fields from the form. The number fields' texts stay as typed.
QString buildJobConfigJson(JobConfigForm& form)
{
    JobPerfSettings perf;
    perf.transfers = jobNumberFieldValue(form.transfersText);
    perf.multiThreadStreams = jobNumberFieldValue(form.multiThreadStreamsText);
    perf.checkers = jobNumberFieldValue(form.checkersText);
    perf.retries = jobNumberFieldValue(form.retriesText);
    perf.uploadConcurrency = jobNumberFieldValue(form.uploadConcurrencyText);
    // A concurrency below 1 is treated as unset, so 0 typed into the field is not saved.
    if (perf.uploadConcurrency && *perf.uploadConcurrency < 1)
        perf.uploadConcurrency.reset();
    form.perf = perf;
    for (QString* field : { &form.minutes, &form.hours, &form.daysOfWeek, &form.daysOfMonth, &form.months })
        *field = cronFieldForSave(*field);

    // An ordered_json keeps the order of insertion, so the assignments below also fix the order of
    // the keys in the text.
    Json record = Json::object();
    record["source"] = jobConfigText(form.source);
    record["sourcePath"] = form.sourcePath.toStdString();
    record["target"] = jobConfigText(form.target);
    record["targetPath"] = form.targetPath.toStdString();
    record["syncDirection"] = form.syncDirection;
    record["createEmptyDir"] = form.createEmptyDir;
    // The performance entries go flat into the record, beside the other keys, because loading
    // passes the whole record to JobPerfSettings::fromConfig.
    const Json perfEntries = perf.toConfigEntries();
    for (auto it = perfEntries.begin(); it != perfEntries.end(); ++it)
        record[it.key()] = it.value();
    record["resyncEnabled"] = form.resyncEnabled;
    record["checkSumEnabled"] = form.checkSumEnabled;
    record["forceSync"] = form.forceSync;
    record["trackRenames"] = form.trackRenames;
    record["customFlags"] = form.customFlags.toStdString();
    record["maxSize"] = form.maxSize.toStdString();
    record["maxSizeEnabled"] = form.maxSizeEnabled;
    record["maxAge"] = form.maxAge.toStdString();
    record["maxAgeEnabled"] = form.maxAgeEnabled;
    record["maxDepth"] = form.maxDepth.toStdString();
    record["maxDepthEnabled"] = form.maxDepthEnabled;
    record["excludeRules"] = jobConfigList(form.excludeRules);
    record["excludeRulesEnabled"] = jobConfigList(form.excludeRulesEnabled);
    record["backupEnabled"] = form.backupEnabled;
    record["backupDirPath"] = form.backupDirPath.trimmed().toStdString();
    record["retentionEnabled"] = form.retentionEnabled;
    // Stored as a number within 1 to 999, even while retention is switched off, so the count is
    // still there when it is switched on again.
    record["retentionCount"] = retentionCountForField(form.retentionCountText);
    record["enableScheduling"] = form.enableScheduling;
    record["minutes"] = form.minutes.toStdString();
    record["hours"] = form.hours.toStdString();
    record["daysOfWeek"] = form.daysOfWeek.toStdString();
    record["daysOfMonth"] = form.daysOfMonth.toStdString();
    record["months"] = form.months.toStdString();
    record["schedulePreset"] = form.schedulePreset ? *form.schedulePreset : Json(nullptr);
    return QString::fromStdString(record.dump());
}

// Answers false only when there is no text, and leaves the form alone then. A text that is no JSON
// object throws before the form is touched, but a key of the wrong type throws midway, when the
// fields read before it are already replaced. After an exception the form must not be taken for a
// loaded one.
bool loadJobConfigJson(const std::optional<QString>& text, JobConfigForm& form)
{
    if (!text)
        return false;
    const Json record = readOutsideJsonOrDiscarded(*text, kStoredJsonLimits);
    if (!record.is_object())
        throw JobConfigError("job configuration: not a JSON object");
    const JobConfigReader read(record);
    form.source = read.optionalText("source");
    form.sourcePath = read.text("sourcePath");
    form.target = read.optionalText("target");
    form.targetPath = read.text("targetPath");
    form.syncDirection = read.integer("syncDirection", 0);
    form.createEmptyDir = read.flag("createEmptyDir", true);
    form.perf = JobPerfSettings::fromConfig(record);
    // buildJobConfigJson takes these settings from the texts, not from form.perf, so a text not
    // filled here would drop its setting at the next save.
    form.transfersText = jobConfigPerfText(form.perf.transfers);
    form.checkersText = jobConfigPerfText(form.perf.checkers);
    form.multiThreadStreamsText = jobConfigPerfText(form.perf.multiThreadStreams);
    form.retriesText = jobConfigPerfText(form.perf.retries);
    form.uploadConcurrencyText = jobConfigPerfText(form.perf.uploadConcurrency);
    form.resyncEnabled = read.flag("resyncEnabled", false);
    form.checkSumEnabled = read.flag("checkSumEnabled", false);
    form.forceSync = read.flag("forceSync", false);
    form.trackRenames = read.flag("trackRenames", false);
    form.customFlags = read.text("customFlags");
    form.maxSize = read.text("maxSize");
    form.maxSizeEnabled = read.flag("maxSizeEnabled", false);
    form.maxAge = read.text("maxAge");
    form.maxAgeEnabled = read.flag("maxAgeEnabled", false);
    form.maxDepth = read.text("maxDepth");
    form.maxDepthEnabled = read.flag("maxDepthEnabled", false);
    form.excludeRules.clear();
    form.excludeRules = read.list("excludeRules");
    form.excludeRulesEnabled.clear();
    form.excludeRulesEnabled = read.list("excludeRulesEnabled");
    form.backupEnabled = read.flag("backupEnabled", false);
    form.backupDirPath = read.text("backupDirPath");
    form.retentionEnabled = read.flag("retentionEnabled", false);
    // Unlike the other keys, this one takes a value of any JSON type as text, so a count stored as
    // a string loads too. The range is applied when the form is saved.
    if (const Json* count = read.value("retentionCount"))
        form.retentionCountText = jsonText(*count);
    else
        form.retentionCountText = QStringLiteral("10");
    form.enableScheduling = read.flag("enableScheduling", false);
    form.minutes = read.text("minutes");
    form.hours = read.text("hours");
    form.daysOfWeek = read.text("daysOfWeek");
    form.daysOfMonth = read.text("daysOfMonth");
    form.months = read.text("months");
    const Json* preset = read.value("schedulePreset");
    // An unknown preset is dropped without an error, and the cron fields read above still carry
    // the schedule.
    form.schedulePreset = preset && isKnownSchedulePreset(*preset) ? std::optional<Json>(*preset) : std::nullopt;
    return true;
}

// Missing, null and unparsable counts give 10, and a count held as text is parsed. The result is
// not clamped: a stored 5000 comes back as 5000, where saving through the editor would have made
// it 999.
int jobConfigRetentionCount(const Json& config)
{
    if (!config.is_object())
        return 10;
    const auto it = config.find("retentionCount");
    if (it == config.end() || it->is_null())
        return 10;
    if (it->is_number_integer())
        return it->get<int>();
    bool ok = false;
    const int value = jsonText(*it).toInt(&ok, 10);
    return ok ? value : 10;
}

bool jobTypeNeedsBothRemotes(std::optional<qint64> type)
{
    // A missing type is handled like type 0.
    switch (type.value_or(0)) {
    case static_cast<int>(JobTypeCode::move):
    case static_cast<int>(JobTypeCode::sync):
    case static_cast<int>(JobTypeCode::bisync):
    case static_cast<int>(JobTypeCode::copy):
        return true;
    default:
        return false;
    }
}

bool jobRemotesGiven(const DbField<QString>& srcRemote, const DbField<QString>& dstRemote)
{
    // hasValue is tested before each field is read, and a remote made of whitespace counts as not
    // given.
    return srcRemote.hasValue() && !srcRemote->trimmed().isEmpty() && dstRemote.hasValue()
        && !dstRemote->trimmed().isEmpty();
}

// Gives "*" wherever the record names no restriction: "hours" missing, empty or of another type
// becomes "*", while "8,20" is returned unchanged. The editor's loader keeps an empty field empty
// instead.
QString jobConfigCronField(const Json& config, const char* key)
{
    if (!config.is_object())
        return QStringLiteral("*");
    const auto it = config.find(key);
    if (it == config.end() || !it->is_string() || it->get<std::string>().empty())
        return QStringLiteral("*");
    return QString::fromStdString(it->get<std::string>());
}

bool jobConfigFlag(const Json& config, const char* key)
{
    if (!config.is_object())
        return false;
    const auto it = config.find(key);
    // Only a JSON true counts; a 1 or the string "true" reads as false.
    return it != config.end() && it->is_boolean() && it->get<bool>();
}

// The value counts only while its flag is on, because a saved record keeps both: a maxAge text
// stays stored when maxAgeEnabled is false, and then gives none here.
std::optional<QString> jobConfigEnabledText(const Json& config, const char* flagKey, const char* valueKey)
{
    if (!jsonread::lenient::boolean(config, flagKey).value_or(false))
        return std::nullopt;
    return jsonread::lenient::text(config, valueKey);
}

QStringList jobConfigRuleList(const Json& config, const char* key)
{
    QStringList rules;
    if (!config.is_object())
        return rules;
    const auto it = config.find(key);
    if (it == config.end() || !it->is_array())
        return rules;
    for (const Json& rule : *it) {
        // Entries that are no string are left out, so positions can shift: ["a", 5, "b"] gives "a"
        // and "b", with "b" at index 1.
        if (rule.is_string())
            rules.append(QString::fromStdString(rule.get<std::string>()));
    }
    return rules;
}

// Copies the record for another destination. With backups on, the stored backup folder is replaced
// by the default one for that destination and job name; without them the folder is left as it was.
// The other keys keep their values and order.
QString configJsonForChildTarget(const QString& record, const QString& destinationPath, const QString& jobName)
{
    Json decoded = readOutsideJsonOrDiscarded(record, kStoredJsonLimits);
    if (!decoded.is_object())
        throw JobConfigError("job configuration: not a JSON object");
    if (jobConfigFlag(decoded, "backupEnabled"))
        decoded["backupDirPath"] = defaultBackupDirPath(destinationPath, jobName).toStdString();
    return QString::fromStdString(decoded.dump());
}

std::optional<Json> readJobConfigText(const QString& configJson, JsonReadFailure* failure)
{
    // A blank text is no failure: it gives an optional that holds JSON null, and failure is not
    // written. Readers such as jobConfigFlag and jobConfigCronField then answer with their
    // defaults, as null is no object.
    if (configJson.trimmed().isEmpty())
        return Json(nullptr);
    return readOutsideJson(configJson, kStoredJsonLimits, failure);
}

} // namespace cirrodesk
