#pragma once

// The configuration record of a copy, move, sync or bisync job: the JSON text
// in the configJson column of its job row. The job editor writes it from its
// fields and reads it back; the runs, the dry run and the scheduler read it.

#include "base/json_parse.h"
#include "db/db_record.h"
#include "rc/job_perf_settings.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace cirrodesk {

// Job type codes of the job table.
enum class JobTypeCode : int {
    deleteFiles = 3,
    rename = 4,
    move = 5,
    newFolder = 6,
    sync = 7,
    bisync = 8,
    copy = 9,
};

// The kind the editor offers; a sync becomes a bisync with a two-way direction.
enum class JobEditorKind { sync, copy, move };
int jobTypeValue(JobEditorKind kind, int syncDirection);

// A record that is no JSON object, or a key whose value has another JSON type.
class JobConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the job editor holds of a job, as its fields show it.
struct JobConfigForm {
    std::optional<QString> source; // null until a source remote was chosen
    QString sourcePath;
    std::optional<QString> target;
    QString targetPath;
    int syncDirection = 0; // 0 one-way, 1 two-way
    bool createEmptyDir = true;
    // The five number fields as typed.
    QString transfersText;
    QString checkersText;
    QString multiThreadStreamsText;
    QString retriesText;
    QString uploadConcurrencyText;
    // Built from the number fields by buildJobConfigJson; read by loadJobConfigJson.
    JobPerfSettings perf;
    bool resyncEnabled = false;
    bool checkSumEnabled = false;
    bool forceSync = false;
    bool trackRenames = false;
    QString customFlags;
    QString maxSize;
    bool maxSizeEnabled = false;
    QString maxAge;
    bool maxAgeEnabled = false;
    QString maxDepth;
    bool maxDepthEnabled = false;
    QStringList excludeRules;        // the user's own rules
    QStringList excludeRulesEnabled; // the rules in force
    bool backupEnabled = false;
    QString backupDirPath;
    bool retentionEnabled = false;
    QString retentionCountText = QStringLiteral("10");
    bool enableScheduling = false;
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;
    // The simple schedule ({type, interval, hour, minute, days}) while the
    // scheduling step is in its simple mode; none in its advanced mode.
    std::optional<nlohmann::ordered_json> schedulePreset;
};

// The record of the form: all 36 keys in their fixed order, compact. Also
// stores in the form the performance values read from its number fields and
// the cron fields without blanks.
QString buildJobConfigJson(JobConfigForm& form);

// Fills the form from a record, key by key in the record's order with the
// editor's fallbacks for missing or null values. False at once for a null
// text; throws JobConfigError for a text that is no JSON object or a value of
// another JSON type (the keys before it stay applied).
bool loadJobConfigJson(const std::optional<QString>& text, JobConfigForm& form);

// A job's configuration text from outside (an imported file, a web request)
// as JSON: null for an empty text; none, with the reason in *failure, for a
// text that is no JSON or larger or nested deeper than a stored text may be.
// A job whose text gives none is refused, never stored.
std::optional<nlohmann::ordered_json> readJobConfigText(const QString& configJson, JsonReadFailure* failure);

// The number a field holds: its trimmed text as a decimal integer; none when
// it is no whole number.
std::optional<int> jobNumberFieldValue(const QString& text);
// The retention field as saved: its text as an integer (untrimmed), 10 when it
// is none, clamped to 1..999.
int retentionCountForField(const QString& text);
// A cron field as saved: every blank removed.
QString cronFieldForSave(const QString& text);
// Whether a schedulePreset value names one of the simple schedule types.
bool isKnownSchedulePreset(const nlohmann::ordered_json& value);

// Readers of the runs and the scheduler (they never throw):
// retentionCount as an integer, read through its text when it is none; 10
// when that is no whole number.
int jobConfigRetentionCount(const nlohmann::ordered_json& config);
// A cron field; "*" when missing, not a text or empty.
QString jobConfigCronField(const nlohmann::ordered_json& config, const char* key);
// A boolean key that counts only when it is exactly true.
bool jobConfigFlag(const nlohmann::ordered_json& config, const char* key);
// The text under valueKey when flagKey is true; none otherwise.
std::optional<QString> jobConfigEnabledText(const nlohmann::ordered_json& config, const char* flagKey,
                                            const char* valueKey);
// The texts of a list (other entries skipped); empty when missing or no list.
QStringList jobConfigRuleList(const nlohmann::ordered_json& config, const char* key);

// A text field a job run cannot do without; throws std::invalid_argument
// ("the job has no " and the name) when it is missing.
inline const QString& jobRequiredText(const DbField<QString>& field, const char* name)
{
    if (!field.hasValue())
        throw std::invalid_argument(std::string("the job has no ") + name);
    return *field;
}

// Whether a job of this type reads a source remote and writes a destination
// remote (move, sync, bisync, copy), so that it cannot run without both.
bool jobTypeNeedsBothRemotes(std::optional<qint64> type);
// Whether both remote columns name a remote (set and not blank).
bool jobRemotesGiven(const DbField<QString>& srcRemote, const DbField<QString>& dstRemote);

// The record of an additional destination: with backups enabled, its backup
// folder is the default one beside that destination. Throws JobConfigError
// for a record that is no JSON object.
QString configJsonForChildTarget(const QString& record, const QString& destinationPath, const QString& jobName);

} // namespace cirrodesk
