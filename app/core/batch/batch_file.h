#pragma once

// The batch file: a portable JSON document holding one batch (title,
// description, risk, steps and schedule) that the batch editor exports and
// imports, the JSON form of one editable step it shares with the user
// templates, and the file base name the export suggests.

#include "base/json_parse.h"
#include "batch/batch_editor_catalogue.h"
#include "batch/batch_editor_step.h"

#include <QDate>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace cirrodesk {

// The batch as the file carries it.
struct BatchFileContent {
    QString title;
    QString description;
    TemplateRisk risk = TemplateRisk::medium;
    QList<BatchEditorStep> steps;
    qint64 scheduleEnabled = 0;
    QString scheduleMinutes;
    QString scheduleHours;
    QString scheduleDaysOfWeek;
    QString scheduleDaysOfMonth;
    QString scheduleMonths;
    bool operator==(const BatchFileContent&) const = default;
};

// One part of an imported batch that runs without asking anybody once the
// batch runs: a shell command, additional flags, or a schedule (which the
// import switches off).
struct BatchImportUnattended {
    enum class Kind { shellCommand, customFlags, schedule };
    Kind kind = Kind::shellCommand;
    QString stepName; // empty for the schedule
    QString text;     // the command, the flags, or the schedule's five fields
    bool operator==(const BatchImportUnattended&) const = default;
};

// The two texts an export offers for one choice about secrets: the batch
// file and the runnable shell script.
struct BatchExportTexts {
    QString json;
    QString script;
};

struct BatchFileImport {
    BatchFileContent content;
    QList<BatchImportUnattended> unattended;
};

// The largest batch file read, and how deep its JSON may nest.
inline constexpr JsonLimits kBatchFileJsonLimits { 16 * 1024 * 1024 };
// The most steps a batch file may bring: far more than anyone builds in the
// editor, and few enough for the window to show them at once.
inline constexpr int kBatchFileMaxSteps = 1000;

// A file that cannot be imported: "Invalid batch job file.", "steps array is
// missing." or a step whose remote text is refused.
class BatchFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A batch file refused for what it holds, its message saying what and where:
// "Step 2 (Copy): \"--backup-dir\" names an on-the-fly backend (:sftp), which
// is not allowed here", or more steps than kBatchFileMaxSteps.
class BatchFileRefused : public BatchFileError {
public:
    using BatchFileError::BatchFileError;
};

// ---- one step ----

// The 35 members of a step, in their fixed order (order itself is not
// written: the step's place in the array gives it).
nlohmann::ordered_json batchStepToExportMap(const BatchEditorStep& step);
// A step read from the full form (with "type") or the compact form (with
// "op"); index is its place in the array, from 0. A rename is fitted to its
// operation.
BatchEditorStep batchStepFromImportMap(const nlohmann::ordered_json& map, int index);
// The step type of a compact operation word (lower-cased); copyFolder for an
// unknown word.
BatchStepType batchStepTypeForOpWord(const QString& op);
// Text forms of decoded values: a list (one element for a single value) and
// a text-to-text map.
QStringList batchImportStringList(const nlohmann::ordered_json& value);
QList<std::pair<QString, QString>> batchImportStringMap(const nlohmann::ordered_json& value);

// Gives the steps the ids "step1", "step2", ... and their positions as
// orders, and rewrites every reference {{old.output}} so it names the step it
// named before. Where two steps shared an id, a reference goes to the nearest
// earlier step of that id (outputs only flow forward), else to the first.
void renumberBatchStepsKeepingReferences(QList<BatchEditorStep>& steps);

// ---- the whole file ----

// The batch file object: version, name (trimmed title), desc, risk (upper
// case), exportedAt (yyyy-MM-dd), steps and, when any schedule field is set,
// schedule.
nlohmann::ordered_json buildBatchFileJson(const BatchFileContent& content, const QDate& exportedAt);
// Two blanks per level, no escapes beyond the needed ones, no final line
// break.
QString batchFileText(const nlohmann::ordered_json& file);
// Reads a batch file's text: ids renumbered with references kept, the
// schedule brought in switched off (its fields kept), and the parts that
// would run unattended listed. Throws BatchFileError for a file that is no
// batch file, BatchFileRefused for one with more than kBatchFileMaxSteps
// steps or with a step whose remote, or backup, compare or copy folder,
// names an on-the-fly backend or gives a remote options of its own (naming
// the step and the field), and
// OutsideJsonError for a text that is no JSON or larger or nested deeper than
// kBatchFileJsonLimits allow.
BatchFileImport parseBatchFile(const QString& text);

// ---- secrets ----

// Whether any step holds a value that the CLI preview masks
// (batchHiddenFlagValue: a secret-looking flag's value, an Authorization
// header's credentials), among its flag values and additional flags.
bool batchStepsHoldSecretValues(const QList<BatchEditorStep>& steps);
// The steps without those values: "--x-password=…" keeps "--x-password=", a
// value given as the next word of the additional flags is dropped, and an
// Authorization header keeps its name ("Authorization:").
QList<BatchEditorStep> batchStepsWithoutSecretValues(QList<BatchEditorStep> steps);

// ---- file names ----

// A file base name: lower case, white space runs as "_", only ASCII letters
// and digits, the Hangul, kana and CJK ideograph ranges and "_-." kept,
// separator runs collapsed and trimmed at both ends; the fallback when
// nothing is left.
QString sanitizeExportBaseName(const QString& text, const QString& fallback = QStringLiteral("batch_job"));
// The base name of a chosen export: the answer trimmed, without a trailing
// "." + extension (any case), or the initial name when that leaves nothing,
// sanitised.
QString batchExportBaseName(const QString& answer, const QString& extension, const QString& initialBaseName);

} // namespace cirrodesk
