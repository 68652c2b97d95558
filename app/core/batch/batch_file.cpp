/*
 * Turns a batch and its editable steps into an ordered JSON document and reads such a document
 * back, accepting a full and a compact form of a step. On import the limits are checked first,
 * then the steps are built with defaults for missing members, renumbered, and checked for refused
 * endpoints. After that come the title, the risk and the schedule, and a list of the parts that
 * would run unattended. A second group of functions finds secret values in flags and cuts them
 * out, and a third derives file base names. The functions share no mutable state; the step reader
 * and the step writer are tied together by their member names, so a member renamed in one must be
 * renamed in the other.
 */
#include "batch/batch_file.h"

#include "base/secret_scrubber.h"
#include "base/text.h"
#include "batch/batch_step_command.h"
#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "batch/batch_step_list_edit.h"
#include "rc/rclone_flags.h"

#include <QHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>

namespace cirrodesk {

namespace {

using BatchFileJson = nlohmann::ordered_json;

std::string batchFileStd(const QString& text)
{
    return text.toStdString();
}

// The member when present and not null.
const BatchFileJson* batchFileMember(const BatchFileJson& map, const char* key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    // The pointer refers into the caller's JSON value and is valid only while that value lives
    // unchanged.
    return &*it;
}

// The fallback stands in for a missing or null member only; a member that is present wins even
// when its text is empty.
QString batchFileMemberText(const BatchFileJson& map, const char* key, const QString& fallback = QString())
{
    const BatchFileJson* value = batchFileMember(map, key);
    return value ? jsonText(*value) : fallback;
}

// The first present member of the two, else the fallback.
QString batchFileTextEither(const BatchFileJson& map, const char* first, const char* second, const QString& fallback)
{
    // A null first member counts as absent here, so the second name still gets its turn.
    if (const BatchFileJson* value = batchFileMember(map, first))
        return jsonText(*value);
    return batchFileMemberText(map, second, fallback);
}

// Decimal with blanks around and an optional sign, or hexadecimal after
// "0x"; anything else (a real number included) gives the fallback.
int batchFileInt(const BatchFileJson& map, const char* key, int fallback)
{
    const BatchFileJson* value = batchFileMember(map, key);
    if (!value)
        return fallback;
    // Going through the text form lets a number and a quoted number be read by the same rules.
    QString text = jsonText(*value).trimmed();
    bool negative = false;
    // The sign comes off before the prefix test, so "-0x10" is read as hexadecimal 10 and gives
    // -16. What follows must start with a digit, so "--5" and "- 5" give the fallback.
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        text.remove(0, 1);
    }
    bool ok = false;
    qlonglong number = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        number = text.mid(2).toLongLong(&ok, 16);
    else if (!text.isEmpty() && text.front().isDigit())
        number = text.toLongLong(&ok, 10);
    // The limit is tested before the sign is put back, so 2147483648 gives the fallback with
    // either sign, and -2147483647 is the lowest decimal value accepted.
    if (!ok || number > std::numeric_limits<int>::max())
        return fallback;
    return int(negative ? -number : number);
}

// Only the JSON literal true counts; the text "true" or the number 1 does not. A missing member is
// neither true here nor false in batchFileIsFalse, which lets each caller choose its own default.
bool batchFileIsTrue(const BatchFileJson& map, const char* key)
{
    const BatchFileJson* value = batchFileMember(map, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Used for a setting that is on by default: negated, it stays on unless the file holds a literal
// false.
bool batchFileIsFalse(const BatchFileJson& map, const char* key)
{
    const BatchFileJson* value = batchFileMember(map, key);
    return value && value->is_boolean() && !value->get<bool>();
}

BatchFileJson batchFileStringArray(const QStringList& list)
{
    BatchFileJson array = BatchFileJson::array();
    for (const QString& item : list)
        array.push_back(batchFileStd(item));
    return array;
}

// Only a rename is fitted; a step of another type keeps settings its operation may not take, just
// as the file gave them.
BatchEditorStep batchFileFitOpenedStep(BatchEditorStep step)
{
    if (step.type == BatchStepType::rename)
        step.fitToOperation();
    return step;
}

// Starts from the defaults of the step's type and then overwrites them member by member. The
// fallbacks for the numbers (10, 300, 3 and 30) equal the initial values in BatchEditorStep, so
// change them together.
BatchEditorStep batchFileFullStep(const BatchFileJson& map, int index)
{
    BatchStepType type = batchStepTypeFromString(batchFileMemberText(map, "type", QStringLiteral("copyFolder")));
    // Both types become copyFolder before the defaults and the catalogue entry are looked up, so
    // the label and description used below belong to the type the step ends up with.
    if (type == BatchStepType::unknown || type == BatchStepType::copy)
        type = BatchStepType::copyFolder;
    BatchEditorStep step = BatchEditorStep::fromType(type);
    const OperationMeta& meta = operationMetaByType(type);
    // The fallback counts from 1 while index counts from 0: the element at index 2 becomes
    // "step3". Ids from the file may repeat at this point; renumberBatchStepsKeepingReferences
    // sorts that out later.
    step.id = batchFileMemberText(map, "id", QStringLiteral("step") + QString::number(index + 1));
    step.order = index;
    // The older of two spellings is not merged with the other: "name" wins when both are there,
    // and the catalogue label is used when neither is.
    step.name = batchFileTextEither(map, "name", "stepName", meta.label);
    step.description = batchFileTextEither(map, "description", "desc", meta.description);
    step.srcRemote = batchFileMemberText(map, "srcRemote");
    step.srcPath = batchFileMemberText(map, "srcPath");
    step.dstRemote = batchFileMemberText(map, "dstRemote");
    step.dstPath = batchFileMemberText(map, "dstPath");
    step.remote = batchFileMemberText(map, "remote");
    step.path = batchFileMemberText(map, "path");
    step.folderName = batchFileMemberText(map, "folderName");
    step.pattern = batchFileMemberText(map, "pattern");
    step.sleepSeconds = batchFileInt(map, "sleepSeconds", 10);
    step.shellCommand = batchFileMemberText(map, "command");
    step.shellWorkingDir = batchFileMemberText(map, "workingDirectory");
    step.shellTimeout = batchFileInt(map, "shellTimeout", 300);
    // A missing member yields a null JSON value, which batchImportStringList turns into an empty
    // list, so missing and null are treated alike.
    step.flags = batchImportStringList(map.value("flags", BatchFileJson()));
    step.syncFlags = batchImportStringList(map.value("syncFlags", BatchFileJson()));
    step.flagValues = batchImportStringMap(map.value("flagValues", BatchFileJson()));
    step.dryRun = batchFileIsTrue(map, "dryRun");
    step.customFlags = batchFileMemberText(map, "customFlags");
    step.transfers = batchFileMemberText(map, "transfers");
    step.checkers = batchFileMemberText(map, "checkers");
    step.bwLimit = batchFileMemberText(map, "bwLimit");
    step.include = batchFileMemberText(map, "include");
    step.exclude = batchFileMemberText(map, "exclude");
    step.minAge = batchFileMemberText(map, "minAge");
    step.maxAge = batchFileMemberText(map, "maxAge");
    step.minSize = batchFileMemberText(map, "minSize");
    step.maxSize = batchFileMemberText(map, "maxSize");
    step.errorPolicy = batchFileMemberText(map, "errorPolicy", QStringLiteral("stop"));
    step.retryCount = batchFileInt(map, "retryCount", 3);
    step.retryDelaySec = batchFileInt(map, "retryDelaySec", 30);
    // Leaving the member out keeps leaveRoot on, unlike dryRun and existingOnly, which need an
    // explicit true.
    step.leaveRoot = !batchFileIsFalse(map, "leaveRoot");
    step.existingOnly = batchFileIsTrue(map, "existingOnly");
    return step;
}

// Reads the short member names. Settings this form has no member for, such as the retries and the
// filters, keep the values that fromType gave them.
BatchEditorStep batchFileCompactStep(const BatchFileJson& map, int index)
{
    const BatchStepType type = batchStepTypeForOpWord(batchFileMemberText(map, "op", QStringLiteral("copy")));
    BatchEditorStep step = BatchEditorStep::fromType(type);
    const OperationMeta& meta = operationMetaByType(type);
    // The id comes from the place in the array even if the map has an "id", so references in a
    // compact file count steps by position.
    step.id = QStringLiteral("step") + QString::number(index + 1);
    step.order = index;
    step.name = batchFileMemberText(map, "name", meta.label);
    step.description = batchFileMemberText(map, "desc", meta.description);
    step.srcRemote = batchFileMemberText(map, "srcR");
    step.srcPath = batchFileMemberText(map, "src");
    step.dstRemote = batchFileMemberText(map, "dstR");
    step.dstPath = batchFileMemberText(map, "dst");
    // The source pair doubles as the single location, for operations that work on one place only.
    // With "srcR" set and no "remote", both srcRemote and remote get the same text.
    step.remote = batchFileTextEither(map, "remote", "srcR", QString());
    step.path = batchFileTextEither(map, "path", "src", QString());
    step.flags = batchImportStringList(map.value("flags", BatchFileJson()));
    step.errorPolicy = batchFileMemberText(map, "error", QStringLiteral("stop"));
    return step;
}

// Joins the fields in cron order, which is not the order in which BatchFileContent declares them.
// The schedule fields must be filled in before this is called; an empty one leaves two blanks in a
// row.
QString batchFileScheduleText(const BatchFileContent& content)
{
    return QStringList { content.scheduleMinutes, content.scheduleHours, content.scheduleDaysOfMonth,
                         content.scheduleMonths, content.scheduleDaysOfWeek }
        .join(u' ');
}

// Takes whole code points, not UTF-16 units. Letters outside these ranges are rejected, so an
// accented Latin letter such as "é" is dropped from a name, not replaced by "e".
bool batchFileInKeptRange(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_'
        || c == U'-' || c == U'.' || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)
        || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
}

} // namespace

// ---- one step ---------------------------------------------------------------------------

nlohmann::ordered_json batchStepToExportMap(const BatchEditorStep& step)
{
    // The ordered JSON type keeps members in the order they are first assigned, so the sequence of
    // these lines is the sequence in the file.
    BatchFileJson map = BatchFileJson::object();
    map["id"] = batchFileStd(step.id);
    // This member is also what makes batchStepFromImportMap recognise the full form when the step
    // is read back.
    map["type"] = batchFileStd(batchStepTypeName(step.type));
    map["name"] = batchFileStd(step.name);
    map["description"] = batchFileStd(step.description);
    map["srcRemote"] = batchFileStd(step.srcRemote);
    map["srcPath"] = batchFileStd(step.srcPath);
    map["dstRemote"] = batchFileStd(step.dstRemote);
    map["dstPath"] = batchFileStd(step.dstPath);
    map["remote"] = batchFileStd(step.remote);
    map["path"] = batchFileStd(step.path);
    map["folderName"] = batchFileStd(step.folderName);
    map["pattern"] = batchFileStd(step.pattern);
    map["sleepSeconds"] = step.sleepSeconds;
    // The names in the file differ from the field names here and in the next line;
    // batchFileFullStep reads these same two names.
    map["command"] = batchFileStd(step.shellCommand);
    map["workingDirectory"] = batchFileStd(step.shellWorkingDir);
    map["shellTimeout"] = step.shellTimeout;
    map["flags"] = batchFileStringArray(step.flags);
    map["syncFlags"] = batchFileStringArray(step.syncFlags);
    // An object holds one value per key, so if a flag occurs twice in the list, the later value
    // replaces the earlier one in the file.
    BatchFileJson values = BatchFileJson::object();
    for (const auto& [flag, value] : step.flagValues)
        values[batchFileStd(flag)] = batchFileStd(value);
    map["flagValues"] = values;
    map["dryRun"] = step.dryRun;
    map["customFlags"] = batchFileStd(step.customFlags);
    map["transfers"] = batchFileStd(step.transfers);
    map["checkers"] = batchFileStd(step.checkers);
    map["bwLimit"] = batchFileStd(step.bwLimit);
    map["include"] = batchFileStd(step.include);
    map["exclude"] = batchFileStd(step.exclude);
    map["minAge"] = batchFileStd(step.minAge);
    map["maxAge"] = batchFileStd(step.maxAge);
    map["minSize"] = batchFileStd(step.minSize);
    map["maxSize"] = batchFileStd(step.maxSize);
    map["errorPolicy"] = batchFileStd(step.errorPolicy);
    map["retryCount"] = step.retryCount;
    map["retryDelaySec"] = step.retryDelaySec;
    map["leaveRoot"] = step.leaveRoot;
    map["existingOnly"] = step.existingOnly;
    return map;
}

BatchEditorStep batchStepFromImportMap(const nlohmann::ordered_json& map, int index)
{
    // The mere presence of "type" selects the full form, even when its value is null; the step
    // then becomes a copyFolder. Without it the map is read as compact, whatever other members it
    // has.
    const bool full = map.is_object() && map.contains("type");
    return batchFileFitOpenedStep(full ? batchFileFullStep(map, index) : batchFileCompactStep(map, index));
}

BatchStepType batchStepTypeForOpWord(const QString& op)
{
    // Built on the first call and reused. The keys must be lower case, because the word is
    // lower-cased before the lookup.
    static const QHash<QString, BatchStepType> words {
        { QStringLiteral("copy"), BatchStepType::copyFolder },
        { QStringLiteral("sync"), BatchStepType::sync },
        { QStringLiteral("check"), BatchStepType::check },
        { QStringLiteral("move"), BatchStepType::move },
        { QStringLiteral("rename"), BatchStepType::rename },
        { QStringLiteral("delete"), BatchStepType::deleteFolder },
        { QStringLiteral("deletefile"), BatchStepType::deleteFile },
        { QStringLiteral("purge"), BatchStepType::purge },
        { QStringLiteral("mkdir"), BatchStepType::mkdir },
        { QStringLiteral("rmdirs"), BatchStepType::rmdirs },
        { QStringLiteral("filelist"), BatchStepType::filelist },
        { QStringLiteral("sleep"), BatchStepType::sleep },
    };
    return words.value(op.toLower(), BatchStepType::copyFolder);
}

// Null gives an empty list, an array gives one text per element, and any other value gives a list
// of one, so "flags": "--fast-list" works like an array holding that text.
QStringList batchImportStringList(const nlohmann::ordered_json& value)
{
    if (value.is_null())
        return {};
    QStringList list;
    if (value.is_array()) {
        for (const BatchFileJson& element : value)
            list.append(jsonText(element));
        return list;
    }
    return { jsonText(value) };
}

QList<std::pair<QString, QString>> batchImportStringMap(const nlohmann::ordered_json& value)
{
    QList<std::pair<QString, QString>> map;
    // The ordered JSON type yields the pairs in file order, which the list keeps. A value that is
    // no object gives an empty map instead of an error.
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            map.append({ QString::fromStdString(it.key()), jsonText(it.value()) });
    return map;
}

void renumberBatchStepsKeepingReferences(QList<BatchEditorStep>& steps)
{
    // A reference goes to the nearest earlier step of its id, else to the
    // first step anywhere that has it. The steps are walked once in order,
    // keeping each id's latest step so far, and only the ids a text names
    // are looked up: the cost is the length of the texts, not the number of
    // steps times the number of ids.
    QHash<QString, int> firstIndex;
    // Walking backwards lets the lowest index overwrite the higher ones, so each id ends up with
    // its first step.
    for (int i = int(steps.size()) - 1; i >= 0; --i)
        firstIndex.insert(steps[i].id, i);
    QHash<QString, int> latestEarlier;
    for (int i = 0; i < steps.size(); ++i) {
        // Returning nothing means that the reference stays as written. With old ids a, b, a, c, a
        // reference to a from b goes to step1, and one from c goes to step3, the nearest earlier
        // a.
        const auto newIdOf = [&firstIndex, &latestEarlier](const QString& id) -> std::optional<QString> {
            auto target = latestEarlier.constFind(id);
            if (target == latestEarlier.cend()) {
                // Reached when no earlier step has the id: the reference points forward or to the
                // step itself.
                target = firstIndex.constFind(id);
                if (target == firstIndex.cend())
                    return std::nullopt;
            }
            QString renamed = QStringLiteral("step") + QString::number(target.value() + 1);
            if (renamed == id)
                return std::nullopt;
            return renamed;
        };
        BatchEditorStep& step = steps[i];
        // Rewriting comes before the step's own id is recorded, so a step that refers to its own
        // id gets an earlier step of that id if there is one.
        step.rewriteResolvedTexts([&newIdOf](const QString& text) { return replaceStepReferencesBy(text, newIdOf); });
        // The old id must be recorded before the next line replaces it, since references in later
        // steps still use the old ids.
        latestEarlier.insert(step.id, i);
        step.id = QStringLiteral("step") + QString::number(i + 1);
        step.order = i;
    }
}

// ---- the whole file ---------------------------------------------------------------------

nlohmann::ordered_json buildBatchFileJson(const BatchFileContent& content, const QDate& exportedAt)
{
    BatchFileJson file = BatchFileJson::object();
    file["version"] = "5.0";
    file["name"] = batchFileStd(content.title.trimmed());
    file["desc"] = batchFileStd(content.description);
    file["risk"] = batchFileStd(templateRiskName(content.risk).toUpper());
    file["exportedAt"] = batchFileStd(exportedAt.toString(QStringLiteral("yyyy-MM-dd")));
    BatchFileJson steps = BatchFileJson::array();
    for (const BatchEditorStep& step : content.steps)
        steps.push_back(batchStepToExportMap(step));
    file["steps"] = steps;
    // A schedule that is switched off is still written when at least one field has text; only an
    // untouched one is left out of the file.
    const bool anySchedule = content.scheduleEnabled != 0 || !content.scheduleMinutes.isEmpty()
        || !content.scheduleHours.isEmpty() || !content.scheduleDaysOfWeek.isEmpty()
        || !content.scheduleDaysOfMonth.isEmpty() || !content.scheduleMonths.isEmpty();
    if (anySchedule) {
        BatchFileJson schedule = BatchFileJson::object();
        schedule["enabled"] = content.scheduleEnabled != 0;
        schedule["minutes"] = batchFileStd(content.scheduleMinutes);
        schedule["hours"] = batchFileStd(content.scheduleHours);
        schedule["daysOfWeek"] = batchFileStd(content.scheduleDaysOfWeek);
        schedule["daysOfMonth"] = batchFileStd(content.scheduleDaysOfMonth);
        schedule["months"] = batchFileStd(content.scheduleMonths);
        file["schedule"] = schedule;
    }
    return file;
}

QString batchFileText(const nlohmann::ordered_json& file)
{
    // The replace handler puts the Unicode replacement character in place of invalid UTF-8, where
    // the library's default would throw. The false argument leaves non-ASCII letters readable
    // instead of escaping them.
    return QString::fromStdString(file.dump(2, ' ', false, BatchFileJson::error_handler_t::replace));
}

BatchFileImport parseBatchFile(const QString& text)
{
    const BatchFileJson file = readOutsideJsonOrThrow(text, "the batch file", kBatchFileJsonLimits);
    if (!file.is_object())
        throw BatchFileError("Invalid batch job file.");
    const auto stepsIt = file.find("steps");
    if (stepsIt == file.end() || !stepsIt->is_array())
        throw BatchFileError("steps array is missing.");
    // Only objects become steps, so only they count towards the limit, and the count is taken
    // before the first step is built.
    const auto stepCount = std::count_if(stepsIt->begin(), stepsIt->end(),
                                         [](const BatchFileJson& element) { return element.is_object(); });
    if (stepCount > kBatchFileMaxSteps)
        throw BatchFileRefused(QStringLiteral("The file has %1 steps, more than the %2 a batch job can have.")
                                   .arg(QString::number(stepCount), QString::number(kBatchFileMaxSteps))
                                   .toStdString());
    BatchFileImport result;
    BatchFileContent& content = result.content;
    // Counts every element, including those skipped for not being objects, so that default ids
    // match places in the file. For [5, {compact}, {compact}] the ids are first step2 and step3;
    // renumbering then makes them step1 and step2 and moves a reference to step2 along to step1.
    int index = 0;
    for (const BatchFileJson& element : *stepsIt) {
        if (element.is_object())
            content.steps.append(batchStepFromImportMap(element, index));
        ++index;
    }
    // An empty array, or one without objects, is not an error: the batch gets one default copy
    // step, so it has at least one step.
    if (content.steps.isEmpty())
        content.steps.append(BatchEditorStep::fromType(BatchStepType::copyFolder));
    // Must come before the checks below, because their messages take the step's number from order,
    // which skipped elements would otherwise have shifted.
    renumberBatchStepsKeepingReferences(content.steps);
    for (const BatchEditorStep& step : std::as_const(content.steps)) {
        // What the step would store, checked as the run checks it; a variable
        // is checked by the run once resolved. A folder flag the run would
        // leave out is refused here, where the user can still mend it.
        const BatchParameters parameters = step.toBatchStep(step.order).parameters;
        std::optional<QString> refused = refusedBatchStepEndpoint(parameters, false, QString(), true);
        if (!refused)
            refused = refusedBatchStepFlagFolder(parameters, true);
        // The first refused step ends the whole import; nothing is returned for the steps before
        // it. The name is cut to 80 characters to keep the message short.
        if (refused)
            throw BatchFileRefused(QStringLiteral("Step %1 (%2): %3")
                                           .arg(QString::number(step.order + 1), step.name.left(80), *refused)
                                           .toStdString());
    }
    // Blanks around the name are no part of it (an export leaves them out).
    content.title = batchFileTextEither(file, "name", "jobName", QStringLiteral("Imported batch job")).trimmed();
    // The short name wins over the long one; a full step prefers them the other way round.
    content.description = batchFileTextEither(file, "desc", "description", QString());
    content.risk = templateRiskFromString(batchFileMemberText(file, "risk", QStringLiteral("MEDIUM")));
    // A schedule that is not an object is ignored, and the content then keeps its empty schedule
    // fields.
    if (const BatchFileJson* schedule = batchFileMember(file, "schedule"); schedule && schedule->is_object()) {
        content.scheduleMinutes = batchFileMemberText(*schedule, "minutes");
        content.scheduleHours = batchFileMemberText(*schedule, "hours");
        content.scheduleDaysOfWeek = batchFileMemberText(*schedule, "daysOfWeek");
        content.scheduleDaysOfMonth = batchFileMemberText(*schedule, "daysOfMonth");
        content.scheduleMonths = batchFileMemberText(*schedule, "months");
        // A schedule from a file never starts running by itself: it comes
        // in switched off, its fields kept for the user to check.
        if (batchFileIsTrue(*schedule, "enabled"))
            result.unattended.append(
                { BatchImportUnattended::Kind::schedule, QString(), batchFileScheduleText(content) });
    }
    content.scheduleEnabled = 0;
    // One step can add two entries, for its command and for its additional flags. Flags made up of
    // blanks alone are not listed.
    for (const BatchEditorStep& step : content.steps) {
        if (step.type == BatchStepType::shellCommand)
            result.unattended.append({ BatchImportUnattended::Kind::shellCommand, step.name, step.shellCommand });
        if (!step.customFlags.trimmed().isEmpty())
            result.unattended.append({ BatchImportUnattended::Kind::customFlags, step.name, step.customFlags });
    }
    // The schedule is listed last, after the steps.
    std::stable_partition(result.unattended.begin(), result.unattended.end(), [](const BatchImportUnattended& item) {
        // The schedule was appended first, so it has to move behind the rest; the stable form
        // keeps the other entries in step order.
        return item.kind != BatchImportUnattended::Kind::schedule;
    });
    return result;
}

// ---- secrets ----------------------------------------------------------------------------

namespace {

// A span of the additional flags' text and what an export without secrets
// writes in its place.
struct BatchFileSecretCut {
    // Offsets into the original text, with end just past the last character, so end minus start is
    // the length to replace.
    qsizetype start;
    qsizetype end;
    QString replacement;
};

// A word of the additional flags as the flag tokenizer reads it back: bare,
// or quoted when it holds a separator or a quote.
QString batchFileFlagWord(const QString& text)
{
    static const QString special = QStringLiteral("; \t\r\n\"'");
    const bool bare = std::none_of(text.cbegin(), text.cend(), [](QChar c) { return special.contains(c); });
    if (bare)
        return text;
    // Double quotes are the normal choice; a text that holds one is wrapped in single quotes, so
    // a"b becomes 'a"b'.
    const QChar quote = text.contains(u'"') ? u'\'' : u'"';
    return quote + text + quote;
}

// The spans of the additional flags that hold secret values, by the rule of
// the CLI preview (batchHiddenFlagValue). A flag word or value that keeps
// part of its text (an Authorization header's name) is written anew whole.
QList<BatchFileSecretCut> batchFileSecretSpans(const QString& customFlags)
{
    // Cuts are added in text order and do not overlap, which batchStepsWithoutSecretValues relies
    // on when it applies them.
    QList<BatchFileSecretCut> cuts;
    const QList<FlagToken> tokens = tokenizeFlags(customFlags);
    for (int i = 0; i < tokens.size(); ++i) {
        const FlagToken& token = tokens[i];
        // A word that is no flag is tested by its text alone, with an empty flag name. This also
        // covers a word after a flag when that pair was not hidden.
        if (!token.text.startsWith(u'-')) {
            if (const auto kept = batchHiddenFlagValue(QString(), token.text, QString()))
                cuts.append({ token.start, token.end, batchFileFlagWord(*kept) });
            continue;
        }
        // Splits at the first "=", so a value may contain more of them. The whole word is
        // replaced: "--x-password=abc" becomes "--x-password=".
        if (const qsizetype equals = token.text.indexOf(u'='); equals >= 0) {
            const QString flag = token.text.left(equals);
            if (const auto kept = batchHiddenFlagValue(flag, token.text.mid(equals + 1), QString()))
                cuts.append({ token.start, token.end, batchFileFlagWord(flag + u'=' + *kept) });
            continue;
        }
        // A flag at the end of the text, or one followed by another flag, has no separate value to
        // test.
        if (i + 1 >= tokens.size() || tokens[i + 1].text.startsWith(u'-'))
            continue;
        const FlagToken& value = tokens[i + 1];
        if (const auto kept = batchHiddenFlagValue(token.text, value.text, QString())) {
            // With nothing to keep, the cut starts at the end of the flag so that the blank goes
            // too: in "--x-password abc --fast-list" it covers positions 12 to 16 and leaves
            // "--x-password --fast-list".
            if (kept->isEmpty())
                cuts.append({ token.end, value.end, QString() });
            else
                cuts.append({ value.start, value.end, batchFileFlagWord(*kept) });
            // Skips the value just handled; testing it again as a loose word could add a second
            // cut over the same span.
            ++i;
        }
    }
    return cuts;
}

} // namespace

// Applies the same two tests as batchStepsWithoutSecretValues and stops at the first hit, so a
// true result means that function has something to act on. Keep the two in step.
bool batchStepsHoldSecretValues(const QList<BatchEditorStep>& steps)
{
    for (const BatchEditorStep& step : steps) {
        for (const auto& [flag, value] : step.flagValues)
            if (batchHiddenFlagValue(flag, value, QString()))
                return true;
        if (!batchFileSecretSpans(step.customFlags).isEmpty())
            return true;
    }
    return false;
}

// Works on its own copy of the list, so the steps the caller holds keep their values.
QList<BatchEditorStep> batchStepsWithoutSecretValues(QList<BatchEditorStep> steps)
{
    for (BatchEditorStep& step : steps) {
        for (auto& [flag, value] : step.flagValues)
            if (const auto kept = batchHiddenFlagValue(flag, value, QString()))
                value = *kept;
        const QList<BatchFileSecretCut> cuts = batchFileSecretSpans(step.customFlags);
        // Goes from the last cut to the first, because each replacement may change the length of
        // the text and would shift the offsets of the cuts after it.
        for (auto it = cuts.crbegin(); it != cuts.crend(); ++it)
            step.customFlags.replace(it->start, it->end - it->start, it->replacement);
    }
    return steps;
}

// ---- file names -------------------------------------------------------------------------

QString sanitizeExportBaseName(const QString& text, const QString& fallback)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    static const QRegularExpression dashes(QStringLiteral("-+"));
    static const QRegularExpression dots(QStringLiteral("\\.+"));
    static const QRegularExpression ends(QStringLiteral("^[_.\\-]+|[_.\\-]+$"));
    QString name = text.trimmed().toLower();
    // White space must become "_" before the filter below, which would otherwise drop it and run
    // the words together: "My Job" gives "my_job", not "myjob".
    name.replace(blanks, QStringLiteral("_"));
    QString kept;
    // Works on code points, so a character outside the 16-bit range is judged once as a whole, not
    // as two surrogate halves.
    for (const char32_t c : name.toUcs4())
        if (batchFileInKeptRange(c))
            kept.append(QString::fromUcs4(&c, 1));
    // Runs are collapsed after the filter, since a dropped character can bring two separators
    // together: "a & b" goes through "a_&_b" and "a__b" to "a_b". Each kind is collapsed by
    // itself, so "_-_" stays.
    kept.replace(underscores, QStringLiteral("_"));
    kept.replace(dashes, QStringLiteral("-"));
    kept.replace(dots, QStringLiteral("."));
    // Strips mixed runs of separators at both ends, so a name cannot begin with a dot or a dash.
    kept.remove(ends);
    // The fallback is returned as given, without going through these steps.
    return kept.isEmpty() ? fallback : kept;
}

QString batchExportBaseName(const QString& answer, const QString& extension, const QString& initialBaseName)
{
    QString base = answer.trimmed();
    const QString suffix = u'.' + extension.toLower();
    // Takes off one extension only, in any case: for "json", "Nightly.JSON" becomes "Nightly", and
    // "a.json.json" becomes "a.json".
    if (base.toLower().endsWith(suffix))
        base.chop(suffix.size());
    // Covers an empty answer and one that is just the extension, such as ".json". An answer like
    // "***" is not empty here, so it ends as the sanitiser's default "batch_job", not as the
    // initial name.
    if (base.isEmpty())
        base = initialBaseName;
    return sanitizeExportBaseName(base);
}

} // namespace cirrodesk
