/*
 * Converts a batch step between its stored form, a set of text parameters under string keys, and
 * the typed fields the editor works on. fromBatchStep() decodes the parameters, and toBatchStep()
 * writes back the common ones plus those that belong to the step's kind. In between,
 * fitToOperation() drops settings the kind does not support, flagWords() turns a chip into
 * command-line words, and two walkers let a caller inspect or replace the texts. snapshotText()
 * condenses a step into one string that can be compared.
 */
#include "batch/batch_editor_step.h"

#include "base/json_parse.h"
#include "base/text.h"
#include "batch/batch_editor_catalogue.h"
#include "batch/batch_step_operation.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

using EditorJson = nlohmann::ordered_json;

QString editorBoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An empty list becomes "[]", which decodeListString() reads back as an empty list.
QString editorListJson(const QStringList& list)
{
    EditorJson array = EditorJson::array();
    for (const QString& item : list)
        array.push_back(item.toStdString());
    return QString::fromStdString(array.dump());
}

// Keys are unique in a JSON object: if the list held one flag twice, the later value would
// overwrite the earlier one. The ordered JSON type keeps the entries in list order.
QString editorMapJson(const QList<std::pair<QString, QString>>& map)
{
    EditorJson object = EditorJson::object();
    for (const auto& [key, value] : map)
        object[key.toStdString()] = value.toStdString();
    return QString::fromStdString(object.dump());
}

// The whole text must be a number within int range, apart from blanks around it: " 45 " gives 45,
// while "45s" and an empty text give the fallback. Zero and negative numbers pass through
// unchanged.
int editorIntParameter(const BatchParameters& parameters, const QString& key, int fallback)
{
    const std::optional<QString> text = parameters.find(key);
    if (!text)
        return fallback;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The fallback applies only to a missing key. A present text is true only if it spells "true" in
// any case, so "1" and " true" both give false.
bool editorBoolParameter(const BatchParameters& parameters, const QString& key, bool fallback)
{
    const std::optional<QString> text = parameters.find(key);
    if (!text)
        return fallback;
    return text->toLower() == QStringLiteral("true");
}

} // namespace

// Reads a stored flag list either as a JSON array or as plain words. Text the JSON reader discards
// is split at white space, so "--checksum --update" gives two flags.
QStringList decodeListString(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return {};
    const EditorJson json = readOutsideJsonOrDiscarded(*text, kStoredJsonLimits);
    if (json.is_discarded()) {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        return text->split(blanks, Qt::SkipEmptyParts);
    }
    QStringList list;
    // JSON that parses but is not an array, such as an object or a bare number, gives an empty
    // list and is not split into words.
    if (json.is_array())
        for (const EditorJson& element : json)
            list.append(jsonText(element));
    return list;
}

// Unlike decodeListString() there is no plain-text reading: text that is not a JSON object gives
// an empty map.
QList<std::pair<QString, QString>> decodeStringMap(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return {};
    const EditorJson json = readOutsideJsonOrDiscarded(*text, kStoredJsonLimits);
    QList<std::pair<QString, QString>> map;
    if (!json.is_discarded() && json.is_object())
        for (auto it = json.begin(); it != json.end(); ++it)
            map.append({ QString::fromStdString(it.key()), jsonText(it.value()) });
    return map;
}

// Starts a new step from the catalogue's label and description. Each step made here has the same
// id and order, so these do not tell two new steps apart. Fields not set here keep the defaults of
// the class.
BatchEditorStep BatchEditorStep::fromType(BatchStepType type)
{
    const OperationMeta& meta = operationMetaByType(type);
    BatchEditorStep step;
    step.id = QStringLiteral("step1");
    step.type = type;
    step.order = 0;
    step.name = meta.label;
    step.description = meta.description;
    step.errorPolicy = QStringLiteral("stop");
    step.retryCount = 3;
    step.retryDelaySec = 30;
    step.leaveRoot = true;
    return step;
}

BatchEditorStep BatchEditorStep::fromBatchStep(const BatchStep& stored)
{
    const BatchParameters& p = stored.parameters;
    // Looked up by the stored type, before copy becomes copyFolder below, so a legacy step without
    // a name is called "Copy" and not "Copy Folder".
    const OperationMeta& meta = operationMetaByType(stored.type);
    BatchEditorStep step;
    step.flags = decodeListString(p.find(QStringLiteral("_flags")));
    step.syncFlags = decodeListString(p.find(QStringLiteral("_syncFlags")));
    step.flagValues = decodeStringMap(p.find(QStringLiteral("_flagValues")));
    step.id = stored.id;
    step.type = stored.type == BatchStepType::copy ? BatchStepType::copyFolder : stored.type;
    step.order = stored.order;
    const std::optional<QString> name = p.find(QStringLiteral("_name"));
    // A name of blanks only counts as missing, but any other name is kept as stored, with its
    // outer blanks.
    step.name = name && !name->trimmed().isEmpty() ? *name : meta.label;
    const std::optional<QString> description = p.find(QStringLiteral("_description"));
    step.description = description && !description->trimmed().isEmpty() ? *description : meta.description;
    step.srcRemote = p.value(QStringLiteral("src_remote"));
    step.srcPath = p.value(QStringLiteral("src_path"));
    step.dstRemote = p.value(QStringLiteral("dst_remote"));
    step.dstPath = p.value(QStringLiteral("dst_path"));
    step.remote = p.value(QStringLiteral("remote"));
    step.path = p.value(QStringLiteral("path"));
    step.folderName = p.value(QStringLiteral("folder_name"));
    step.pattern = p.value(QStringLiteral("pattern"));
    step.customFlags = p.value(QStringLiteral("_customFlags"));
    step.transfers = p.value(QStringLiteral("_transfers"));
    step.checkers = p.value(QStringLiteral("_checkers"));
    step.bwLimit = p.value(QStringLiteral("_bwLimit"));
    step.include = p.value(QStringLiteral("_include"));
    step.exclude = p.value(QStringLiteral("_exclude"));
    step.minAge = p.value(QStringLiteral("_minAge"));
    step.maxAge = p.value(QStringLiteral("_maxAge"));
    step.minSize = p.value(QStringLiteral("_minSize"));
    step.maxSize = p.value(QStringLiteral("_maxSize"));
    step.shellCommand = p.value(QStringLiteral("command"));
    step.shellWorkingDir = p.value(QStringLiteral("working_directory"));
    step.dryRun = editorBoolParameter(p, QStringLiteral("_dryRun"), false);
    step.sleepSeconds = editorIntParameter(p, QStringLiteral("sleep_seconds"), 10);
    step.shellTimeout = editorIntParameter(p, QStringLiteral("timeout_seconds"), 300);
    step.retryCount = batchStepRetryCount(p);
    step.retryDelaySec = editorIntParameter(p, QStringLiteral("retry_delay_sec"), 30);
    step.errorPolicy = batchStepErrorPolicy(p);
    step.leaveRoot = batchStepLeaveRoot(p);
    // Only the exact text "true" counts and a missing key gives false. Unlike _dryRun above,
    // "TRUE" does not switch it on.
    step.existingOnly = p.find(QStringLiteral("_existingOnly")) == QStringLiteral("true");
    // Only rename steps are trimmed on loading; other kinds keep their stored settings here even
    // where the catalogue does not support them. It has to come last, because it clears fields
    // that the lines above fill.
    if (step.type == BatchStepType::rename)
        step.fitToOperation();
    return step;
}

// Writes the parameters under the keys fromBatchStep() reads, so a key changed on one side must
// change on the other. The order comes from the argument; the step's own order field is not used.
BatchStep BatchEditorStep::toBatchStep(qint64 stepOrder) const
{
    BatchParameters p;
    p.set(QStringLiteral("_name"), name);
    p.set(QStringLiteral("_description"), description);
    p.set(QStringLiteral("_flags"), editorListJson(flags));
    p.set(QStringLiteral("_syncFlags"), editorListJson(syncFlags));
    p.set(QStringLiteral("_flagValues"), editorMapJson(flagValues));
    p.set(QStringLiteral("_dryRun"), editorBoolText(dryRun));
    p.set(QStringLiteral("_customFlags"), customFlags);
    p.set(QStringLiteral("_transfers"), transfers);
    p.set(QStringLiteral("_checkers"), checkers);
    p.set(QStringLiteral("_bwLimit"), bwLimit);
    p.set(QStringLiteral("_include"), include);
    p.set(QStringLiteral("_exclude"), exclude);
    p.set(QStringLiteral("_minAge"), minAge);
    p.set(QStringLiteral("_maxAge"), maxAge);
    p.set(QStringLiteral("_minSize"), minSize);
    p.set(QStringLiteral("_maxSize"), maxSize);
    p.set(QStringLiteral("error_policy"), errorPolicy);
    p.set(QStringLiteral("retry_count"), QString::number(retryCount));
    p.set(QStringLiteral("retry_delay_sec"), QString::number(retryDelaySec));
    p.set(QStringLiteral("leave_root"), editorBoolText(leaveRoot));
    // A step of another kind loses existingOnly when saved, since the key is not written for it.
    if (type == BatchStepType::copy || type == BatchStepType::copyFolder)
        p.set(QStringLiteral("_existingOnly"), editorBoolText(existingOnly));

    // Only the fields the kind uses are written. A path left over from an earlier kind is
    // therefore gone after saving: a sleep step stores sleep_seconds and no endpoints. With no
    // default label a compiler can point out a new kind that has no case.
    switch (type) {
    case BatchStepType::copy:
    case BatchStepType::copyFolder:
    case BatchStepType::copyFile:
    case BatchStepType::sync:
    case BatchStepType::check:
    case BatchStepType::move:
    case BatchStepType::rename:
        p.set(QStringLiteral("src_remote"), srcRemote);
        p.set(QStringLiteral("src_path"), srcPath);
        p.set(QStringLiteral("dst_remote"), dstRemote);
        p.set(QStringLiteral("dst_path"), dstPath);
        break;
    case BatchStepType::mkdir:
        // The folder name of an imported step is kept in the path it names.
        p.set(QStringLiteral("remote"), remote);
        // The folder name goes into the path and no folder_name key is written, so loading the
        // saved step does not find a name to join a second time.
        p.set(QStringLiteral("path"), batchStepMkdirPath(path, folderName));
        break;
    case BatchStepType::deleteFolder:
    case BatchStepType::deleteFile:
    case BatchStepType::purge:
    case BatchStepType::rmdirs:
        p.set(QStringLiteral("remote"), remote);
        p.set(QStringLiteral("path"), path);
        break;
    case BatchStepType::filelist:
        p.set(QStringLiteral("remote"), remote);
        p.set(QStringLiteral("path"), path);
        p.set(QStringLiteral("pattern"), pattern);
        break;
    case BatchStepType::sleep:
        p.set(QStringLiteral("sleep_seconds"), QString::number(sleepSeconds));
        break;
    case BatchStepType::shellCommand:
        p.set(QStringLiteral("command"), shellCommand);
        // An empty working directory leaves the key out altogether, unlike the other texts, which
        // are stored even when empty.
        if (!shellWorkingDir.isEmpty())
            p.set(QStringLiteral("working_directory"), shellWorkingDir);
        p.set(QStringLiteral("timeout_seconds"), QString::number(shellTimeout));
        break;
    // An unknown step keeps its common parameters but no endpoints or other fields of a particular
    // kind.
    case BatchStepType::unknown:
        break;
    }

    BatchStep step;
    step.id = id;
    step.type = type;
    step.parameters = p;
    step.order = stepOrder;
    return step;
}

// Reduces the step to what the catalogue lists for its current type, so type must be set before
// the call. Cleared texts are not kept anywhere: going from sync to copyFile and back leaves the
// filters empty.
void BatchEditorStep::fitToOperation()
{
    // An unknown type reads copyFolder's record, which supports both groups, so neither the filter
    // nor the transfer texts are cleared for it.
    const OperationMeta& meta = operationMetaByType(type);
    const BatchStepChips kept
        = batchStepChipsFor(BatchStepChips { flagValues, flags, syncFlags }, meta.supportsFilters, meta.flags,
                            meta.syncFlags);
    flags = kept.flags;
    syncFlags = kept.syncFlags;
    flagValues = kept.flagValues;
    if (!meta.supportsFilters) {
        include.clear();
        exclude.clear();
        minAge.clear();
        maxAge.clear();
        minSize.clear();
        maxSize.clear();
    }
    if (!meta.supportsTransfer) {
        transfers.clear();
        checkers.clear();
        bwLimit.clear();
    }
}

// Returns the first match. An empty stored value is returned as such, while nullopt means the flag
// has no entry.
std::optional<QString> BatchEditorStep::flagValue(const QString& flag) const
{
    for (const auto& [key, value] : flagValues)
        if (key == flag)
            return value;
    return std::nullopt;
}

// Replaces the value in place, so the entry keeps its position, and appends only a flag that is
// not there yet. This adds no duplicate keys, which the JSON object written on saving could not
// hold.
void BatchEditorStep::setFlagValue(const QString& flag, const QString& value)
{
    for (auto& entry : flagValues)
        if (entry.first == flag) {
            entry.second = value;
            return;
        }
    flagValues.append({ flag, value });
}

QStringList BatchEditorStep::flagWords(const QString& flag) const
{
    const QString value = flagValue(flag).value_or(QString());
    // A missing and an empty value alike give the flag by itself.
    if (value.isEmpty())
        return { flag };
    if (flagTakesValue(flag))
        return { flag, value };
    // A switch does not consume the next word, so a separate value would be taken as another
    // argument. --checksum with the value false becomes the single word --checksum=false. Flags
    // the catalogue does not know take this form too.
    return { flag + QLatin1Char('=') + value };
}

// Passes each text to the visitor with the tab it is edited on, empty texts included. The id, the
// numbers and the flag names used as keys in flagValues are not visited.
void BatchEditorStep::forEachResolvedText(const std::function<void(const QString&, EditorTab)>& visit) const
{
    // The fields of the basic section, in the order the checks report them.
    for (const QString* text : { &srcRemote, &srcPath, &dstRemote, &dstPath, &remote, &path, &folderName, &pattern,
                                 &name, &description, &shellCommand, &shellWorkingDir })
        visit(*text, EditorTab::basic);
    for (const QString& flag : flags)
        visit(flag, EditorTab::flags);
    for (const QString& flag : syncFlags)
        visit(flag, EditorTab::flags);
    for (const auto& entry : flagValues)
        visit(entry.second, EditorTab::flags);
    visit(customFlags, EditorTab::flags);
    for (const QString* text : { &transfers, &checkers, &bwLimit })
        visit(*text, EditorTab::transfer);
    for (const QString* text : { &include, &exclude, &minAge, &maxAge, &minSize, &maxSize })
        visit(*text, EditorTab::filters);
    visit(errorPolicy, EditorTab::errorPolicy);
}

// Covers the same texts as forEachResolvedText(), though in another order. A new text field has to
// be added to both, or it would be visited without being rewritten. The function is called on
// empty texts as well.
void BatchEditorStep::rewriteResolvedTexts(const std::function<QString(const QString&)>& rewrite)
{
    for (QString* text : { &srcRemote, &srcPath, &dstRemote, &dstPath, &remote, &path, &folderName, &pattern, &name,
                           &description, &shellCommand, &shellWorkingDir, &customFlags, &transfers, &checkers,
                           &bwLimit, &include, &exclude, &minAge, &maxAge, &minSize, &maxSize, &errorPolicy })
        *text = rewrite(*text);
    for (QString& flag : flags)
        flag = rewrite(flag);
    for (QString& flag : syncFlags)
        flag = rewrite(flag);
    // Only the value is replaced; the flag name it is filed under stays as it was.
    for (auto& entry : flagValues)
        entry.second = rewrite(entry.second);
}

// Writes the fields into one JSON array at fixed positions, so the same text moved from name to
// description gives another snapshot. JSON quoting keeps neighbouring texts from running together.
// The order field is left out, so moving a step does not change its snapshot.
QString BatchEditorStep::snapshotText() const
{
    EditorJson json = EditorJson::array();
    for (const QString* text : { &id, &name, &description, &srcRemote, &srcPath, &dstRemote, &dstPath, &remote,
                                 &path, &folderName, &pattern, &customFlags, &transfers, &checkers, &bwLimit,
                                 &include, &exclude, &minAge, &maxAge, &minSize, &maxSize, &shellCommand,
                                 &shellWorkingDir, &errorPolicy })
        json.push_back(text->toStdString());
    json.push_back(int(type));
    json.push_back(editorListJson(flags).toStdString());
    json.push_back(editorListJson(syncFlags).toStdString());
    // Pairs are written as arrays, not as one object, so repeated keys and the order of the
    // entries also show in the snapshot.
    EditorJson values = EditorJson::array();
    for (const auto& [key, value] : flagValues)
        values.push_back(EditorJson::array({ key.toStdString(), value.toStdString() }));
    json.push_back(values);
    for (int number : { sleepSeconds, shellTimeout, retryCount, retryDelaySec })
        json.push_back(number);
    for (bool flag : { dryRun, leaveRoot, existingOnly })
        json.push_back(flag);
    return QString::fromStdString(json.dump());
}

} // namespace cirrodesk
