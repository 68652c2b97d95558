/*
 * Builds the built-in batch templates and keeps the user's own as one JSON array in the
 * preferences. The built-in list goes from positional step specs through templateStep and
 * builtInTemplate. The store's load, add and remove each take a lock file, read the array with
 * readStoredTemplates and write back under the same lock. A read yields two views, the raw array
 * that is written and the templates callers get, and a change must reach both. Elements that do
 * not parse exist only in the raw array. Applying a template renumbers copies of its steps.
 */
#include "batch/batch_template.h"

#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/preferences.h"
#include "base/text.h"
#include "batch/batch_file.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QLockFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace cirrodesk {

namespace {

using TemplateJson = nlohmann::ordered_json;

// The built-in list fills this aggregate by position, so the order of the fields carries the
// meaning: two exchanged QString fields would still compile and put a remote into a path. Steps
// such as move fill the src and dst fields, steps such as purge fill remote and path. syncFlags
// and existingOnly stand last with defaults, so an entry may end at errorPolicy.
struct TemplateStepSpec {
    BatchStepType type;
    QString name;
    QString description;
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    QString remote;
    QString path;
    QStringList flags;
    QString errorPolicy;
    QStringList syncFlags = {};
    bool existingOnly = false;
};

BatchEditorStep templateStep(const TemplateStepSpec& spec)
{
    // fromType supplies whatever the spec has no field for. Each assignment below replaces its
    // value without a test, so an empty entry in a spec also clears a default that fromType may
    // have set.
    BatchEditorStep step = BatchEditorStep::fromType(spec.type);
    step.name = spec.name;
    step.description = spec.description;
    step.srcRemote = spec.srcRemote;
    step.srcPath = spec.srcPath;
    step.dstRemote = spec.dstRemote;
    step.dstPath = spec.dstPath;
    step.remote = spec.remote;
    step.path = spec.path;
    step.flags = spec.flags;
    step.syncFlags = spec.syncFlags;
    step.errorPolicy = spec.errorPolicy;
    step.existingOnly = spec.existingOnly;
    // The spec has no field for this one: it is on for every built-in step, whatever its type.
    step.leaveRoot = true;
    return step;
}

// The category has to match one of batchTemplateCategoryKeys to the letter, because
// filterBatchTemplates compares the whole text; a misspelt one would show its template under "all"
// and nowhere else.
BatchTemplate builtInTemplate(const char* id, QString name, QString description, const char* category,
                              TemplateRisk risk, BatchTemplateIcon icon, const QList<TemplateStepSpec>& specs)
{
    BatchTemplate result;
    result.id = QString::fromLatin1(id);
    result.name = std::move(name);
    result.description = std::move(description);
    result.categories = { QString::fromLatin1(category) };
    result.risk = risk;
    result.isBuiltIn = true;
    result.icon = icon;
    for (const TemplateStepSpec& spec : specs)
        result.steps.append(templateStep(spec));
    return result;
}

// The stored form of the risk is upper case, the same form as the "MEDIUM" that
// batchTemplateFromJson falls back to.
QString templateUpperRisk(TemplateRisk risk)
{
    return templateRiskName(risk).toUpper();
}

// One stored element as a template, or none when it is no readable one.
std::optional<BatchTemplate> templateFromStoredElement(const TemplateJson& element, qint64 nowMs)
{
    // This test has to come first: looking up a member in a JSON value that is no object simply
    // finds nothing, so a stray number in the array would otherwise read as an empty template with
    // all defaults.
    if (!element.is_object())
        return std::nullopt;
    try {
        // Throws for a "steps" or "categories" of the wrong type. The catch turns that into
        // "none", so one bad element does not cost the user the rest of the list.
        return batchTemplateFromJson(element, nowMs);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The most of an unreadable stored list that is kept aside: far more than
// any list the template panel writes, and little beside the preferences.
constexpr qsizetype kUnreadableTemplatesKept = 1024 * 1024;

struct StoredTemplates {
    // Holds every stored element in order, readable or not, while templates holds the readable
    // ones alone. The two can differ in length, so an index into one must not be used for the
    // other.
    TemplateJson array = TemplateJson::array();
    QList<BatchTemplate> templates;
    bool idsAssigned = false;
    QString setAsideKey; // where an unreadable value went, when it did

    bool holdsId(const QString& id) const
    {
        return std::any_of(templates.cbegin(), templates.cend(),
                           [&id](const BatchTemplate& stored) { return stored.id == id; });
    }
    // "user_" + the time in milliseconds, the first millisecond from nowMs
    // on that no stored template holds: two saves in the same millisecond,
    // from one window or two, get ids of their own.
    QString freshId(qint64 nowMs) const
    {
        // Ends because the stored list is finite. With nowMs 1000 and the ids "user_1000" and
        // "user_1001" already held, the answer is "user_1002".
        for (qint64 ms = nowMs;; ++ms) {
            QString id = QStringLiteral("user_") + QString::number(ms);
            if (!holdsId(id))
                return id;
        }
    }
};

// Reads the stored array afresh; an unreadable value is moved aside (its
// first kUnreadableTemplatesKept characters) and the array starts empty, so
// the next read finds a readable store and moves nothing again. Elements
// that read as templates are written
// back in their normal form, each with an id no other template holds (one
// without an id, or with the id of an earlier one, is given a fresh one);
// the others stay as they are.
StoredTemplates readStoredTemplates(Preferences& preferences)
{
    // Another window's process may have written since this one last read, and a change based on
    // the older array would drop that process's templates when it is written back.
    preferences.reload();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    StoredTemplates stored;
    std::optional<QString> text;
    try {
        text = preferences.getString(BatchUserTemplateStore::key);
    } catch (const PreferenceTypeError&) {
        text.reset();
    }
    // An absent or empty value is an ordinary new store: nothing is moved aside and setAsideKey
    // stays empty.
    if (!text || text->isEmpty())
        return stored;
    const TemplateJson decoded = readOutsideJsonOrDiscarded(*text, kStoredJsonLimits);
    if (decoded.is_discarded() || !decoded.is_array()) {
        QString aside = BatchUserTemplateStore::unreadablePrefix + QString::number(now);
        // Looks for a key that is still free, so that an earlier value set aside in the same
        // millisecond is not overwritten: the time alone first, then the time with "_2", "_3" and
        // so on.
        for (int n = 2; preferences.containsKey(aside); ++n)
            aside = BatchUserTemplateStore::unreadablePrefix + QString::number(now) + u'_' + QString::number(n);
        // Cut between characters: a pair of UTF-16 units stays whole or goes.
        qsizetype kept = std::min(text->size(), kUnreadableTemplatesKept);
        // The limit counts UTF-16 units. When the last unit kept, at index 1048575, is the first
        // half of a pair, kept drops from 1048576 to 1048575 and the half goes too.
        if (kept < text->size() && kept > 0 && text->at(kept - 1).isHighSurrogate())
            --kept;
        // The copy is stored before the original is removed, so a stop between the two calls
        // leaves the value under both keys and not under none.
        preferences.setString(aside, text->left(kept));
        preferences.remove(BatchUserTemplateStore::key);
        stored.setAsideKey = aside;
        return stored;
    }
    for (const TemplateJson& element : decoded) {
        std::optional<BatchTemplate> read = templateFromStoredElement(element, now);
        if (!read) {
            // Pushed back untouched, at its old place in the order, so that a later write does not
            // delete what could not be read.
            stored.array.push_back(element);
            continue;
        }
        // Elements without an id all come out of the parser with the same "user_" + now, hence the
        // test of the raw element and not of read->id. Two such elements at now 5000 become
        // "user_5000" and "user_5001". With a duplicate the earlier element keeps the id and the
        // later one changes.
        if (!element.contains("id") || element["id"].is_null() || stored.holdsId(read->id)) {
            read->id = stored.freshId(now);
            stored.idsAssigned = true;
        }
        stored.array.push_back(batchTemplateToJson(*read));
        stored.templates.append(*read);
    }
    return stored;
}

// Replaces the whole stored array, so the caller must hold the store lock since the read that
// produced the array.
void writeStoredTemplates(Preferences& preferences, const TemplateJson& array)
{
    preferences.setString(BatchUserTemplateStore::key, QString::fromStdString(array.dump()));
}

// The lock every window process holds from reading the stored templates to
// writing them back, so that two saves at the same moment both land. It is
// a file of its own beside the preferences: the preferences file's own lock
// is taken by every write and cannot be held around one.
class BatchTemplateStoreLock {
public:
    // The lock's path comes from the preferences file, so processes that use the same preferences
    // meet at the same lock. Declare this object before the read: as the first local it is
    // destroyed last, and QLockFile releases the lock on destruction.
    explicit BatchTemplateStoreLock(const Preferences& preferences)
        : _lock(preferences.filePath() + QStringLiteral(".batch_templates.lock"))
    {
        // A holder spends milliseconds; a lock older than this was left by a
        // process that died holding it.
        _lock.setStaleLockTime(10000);
        // Waits up to 10 seconds, the same span as the stale age set above. The constructor does
        // not report a failure to its caller, so the code after it runs either way.
        if (!_lock.tryLock(10000))
            appLogWarning(QStringLiteral("Batch templates: the lock ") + _lock.fileName()
                          + QStringLiteral(" could not be taken; going on without it"));
    }

private:
    QLockFile _lock;
};

} // namespace

// Existing preferences hold the user's templates under exactly this text; with another one they
// would no longer be found.
const QString BatchUserTemplateStore::key = QStringLiteral("batch_user_templates");
const QString BatchUserTemplateStore::unreadablePrefix = QStringLiteral("batch_user_templates_unreadable_");

const QStringList& batchTemplateCategoryKeys()
{
    // Built once, so the returned reference stays valid. "all" is a word for the filter and is
    // held by no built-in template; "user" is what batchTemplateFromJson puts first in each
    // template it reads.
    static const QStringList keys { QStringLiteral("all"),       QStringLiteral("backup"),
                                    QStringLiteral("sync"),      QStringLiteral("migration"),
                                    QStringLiteral("cleanup"),   QStringLiteral("user") };
    return keys;
}

// Entries follow the field order of TemplateStepSpec: type, name, description, source remote and
// path, destination remote and path, single remote and path, flags, error policy. none marks an
// endpoint field the template leaves open. Some flags listed here, such as --min-age, need a value
// that the entry does not carry.
QList<BatchTemplate> createBuiltInBatchTemplates(const AppLocalizations& l)
{
    using T = BatchStepType;
    const QString none;
    const QString verbose = QStringLiteral("--verbose");
    const QString checksum = QStringLiteral("--checksum");
    const QString stop = QStringLiteral("stop");
    const QString skip = QStringLiteral("skip");
    const QString retry = QStringLiteral("retry");
    const QString gdrive = QStringLiteral("gdrive");
    QList<BatchTemplate> list;
    list.append(builtInTemplate(
        "tpl_drop_upload_cleanup", l.batchTplDropUploadName(), l.batchTplDropUploadDesc(), "cleanup",
        TemplateRisk::medium, BatchTemplateIcon::openFolder,
        { { T::move, l.batchTplDropUploadStep1Name(), l.batchTplDropUploadStep1Desc(), none, none,
            QStringLiteral("wasabi"), none, none, none, { QStringLiteral("--delete-empty-src-dirs"), verbose }, stop },
          { T::rmdirs, l.batchTplDropUploadStep2Name(), l.batchTplDropUploadStep2Desc(), none, none, none, none, none,
            none, {}, skip } }));
    // The list after the error policy is syncFlags: --delete-after goes there, apart from the
    // general flags.
    list.append(builtInTemplate(
        "tpl_safe_sync_history", l.batchTplSafeSyncName(), l.batchTplSafeSyncDesc(), "sync", TemplateRisk::medium,
        BatchTemplateIcon::sync,
        { { T::sync, l.batchTplSafeSyncStep1Name(), l.batchTplSafeSyncStep1Desc(), none, none, gdrive, none, none,
            none, { QStringLiteral("--backup-dir"), QStringLiteral("--suffix"), verbose, checksum }, stop,
            { QStringLiteral("--delete-after") } } }));
    list.append(builtInTemplate(
        "tpl_cleanup_old_history", l.batchTplCleanupHistoryName(), l.batchTplCleanupHistoryDesc(), "cleanup",
        TemplateRisk::low, BatchTemplateIcon::sweep,
        { { T::deleteFolder, l.batchTplCleanupHistoryStep1Name(), l.batchTplCleanupHistoryStep1Desc(), none, none,
            none, none, gdrive, none, { QStringLiteral("--min-age"), QStringLiteral("--rmdirs"), verbose }, skip } }));
    list.append(builtInTemplate(
        "tpl_cold_archive", l.batchTplColdArchiveName(), l.batchTplColdArchiveDesc(), "migration",
        TemplateRisk::medium, BatchTemplateIcon::snowflake,
        { { T::move, l.batchTplColdArchiveStep1Name(), l.batchTplColdArchiveStep1Desc(), none, none,
            QStringLiteral("s3"), none, none, none,
            { QStringLiteral("--min-age"), verbose, QStringLiteral("--delete-empty-src-dirs") }, stop } }));
    // The order of the steps matters: the second one copies from gdrive, which is the destination
    // of the first.
    list.append(builtInTemplate(
        "tpl_multi_cloud_backup", l.batchTplMultiCloudName(), l.batchTplMultiCloudDesc(), "backup",
        TemplateRisk::medium, BatchTemplateIcon::cloud,
        { { T::copyFolder, l.batchTplMultiCloudStep1Name(), l.batchTplMultiCloudStep1Desc(), none, none, gdrive, none,
            none, none, { checksum, verbose, QStringLiteral("--transfers") }, stop },
          { T::copyFolder, l.batchTplMultiCloudStep2Name(), l.batchTplMultiCloudStep2Desc(), gdrive, none,
            QStringLiteral("s3"), none, none, none, { checksum, verbose }, skip },
          { T::check, l.batchTplMultiCloudStep3Name(), l.batchTplMultiCloudStep3Desc(), none, none, gdrive, none, none,
            none, { QStringLiteral("--one-way") }, skip } }));
    list.append(builtInTemplate(
        "tpl_media_server_automation", l.batchTplMediaServerName(), l.batchTplMediaServerDesc(), "sync",
        TemplateRisk::medium, BatchTemplateIcon::film,
        { { T::move, l.batchTplMediaServerStep1Name(), l.batchTplMediaServerStep1Desc(), none, none, gdrive, none,
            none, none, { QStringLiteral("--delete-empty-src-dirs"), verbose, QStringLiteral("--exclude") }, stop },
          { T::rmdirs, l.batchTplMediaServerStep2Name(), l.batchTplMediaServerStep2Desc(), none, none, none, none,
            none, none, {}, skip } }));
    const QString nas = QStringLiteral("/nas/data");
    const QString nasBackup = QStringLiteral("backup/nas");
    // The purge names the same /nas/data that the copy and the check read as their source, so it
    // has to stay last; purge removes a path with everything in it.
    list.append(builtInTemplate(
        "tpl_nas_full_migration", l.batchTplNasMigrationName(), l.batchTplNasMigrationDesc(), "migration",
        TemplateRisk::high, BatchTemplateIcon::tree,
        { { T::copyFolder, l.batchTplNasMigrationStep1Name(), l.batchTplNasMigrationStep1Desc(), none, nas, gdrive,
            nasBackup, none, none, { checksum, verbose, QStringLiteral("--transfers"), QStringLiteral("--fast-list") },
            retry },
          { T::check, l.batchTplNasMigrationStep2Name(), l.batchTplNasMigrationStep2Desc(), none, nas, gdrive, nasBackup,
            none, none, { checksum, QStringLiteral("--one-way") }, stop },
          { T::purge, l.batchTplNasMigrationStep3Name(), l.batchTplNasMigrationStep3Desc(), none, none, none, none,
            none, nas, { verbose }, stop } }));
    list.append(builtInTemplate(
        "tpl_checksum_incremental_backup", l.batchTplChecksumBackupName(), l.batchTplChecksumBackupDesc(), "backup",
        TemplateRisk::low, BatchTemplateIcon::padlock,
        { { T::copyFolder, l.batchTplChecksumBackupStep1Name(), l.batchTplChecksumBackupStep1Desc(), none, none,
            QStringLiteral("b2"), none, none, none, { checksum, verbose, QStringLiteral("--no-update-modtime") },
            retry },
          { T::check, l.batchTplChecksumBackupStep2Name(), l.batchTplChecksumBackupStep2Desc(), none, none,
            QStringLiteral("b2"), none, none, none, { checksum }, skip } }));
    // The second step spells out an empty syncFlags list because existingOnly can only be reached
    // by position after it.
    list.append(builtInTemplate(
        "tpl_files_on_demand", l.batchTplFilesOnDemandName(), l.batchTplFilesOnDemandDesc(), "sync", TemplateRisk::low,
        BatchTemplateIcon::cloudDownload,
        { { T::copyFolder, l.batchTplFilesOnDemandStep1Name(), l.batchTplFilesOnDemandStep1Desc(), none, none, gdrive,
            none, none, none, { QStringLiteral("--update"), verbose }, retry },
          { T::copyFolder, l.batchTplFilesOnDemandStep2Name(), l.batchTplFilesOnDemandStep2Desc(), gdrive, none, none,
            none, none, none, { QStringLiteral("--update"), verbose }, retry, {}, true } }));
    return list;
}

QList<BatchTemplate> filterBatchTemplates(const QList<BatchTemplate>& templates, const QString& category,
                                          const QString& search)
{
    // Trimmed and lowered once for the whole list: " NAS " searches for "nas", and a search of
    // blanks alone becomes empty and lets every name through.
    const QString query = search.trimmed().toLower();
    QList<BatchTemplate> kept;
    for (const BatchTemplate& candidate : templates) {
        if (category != QLatin1String("all") && !candidate.categories.contains(category))
            continue;
        if (!query.isEmpty() && !candidate.name.toLower().contains(query)
            && !candidate.description.toLower().contains(query))
            continue;
        kept.append(candidate);
    }
    return kept;
}

QList<BatchEditorStep> batchTemplateStepsForApply(const BatchTemplate& batchTemplate)
{
    QList<BatchEditorStep> steps;
    // Works on copies because the renumbering below rewrites step ids and references in place, and
    // the template must stay fit for applying again.
    for (const BatchEditorStep& step : batchTemplate.steps)
        steps.append(step.copy());
    renumberBatchStepsKeepingReferences(steps);
    return steps;
}

nlohmann::ordered_json batchTemplateToJson(const BatchTemplate& batchTemplate)
{
    // An ordered object keeps the members in the order they are set here. isBuiltIn and icon are
    // not stored; reading sets them to false and the stars.
    TemplateJson object = TemplateJson::object();
    object["id"] = batchTemplate.id.toStdString();
    object["name"] = batchTemplate.name.toStdString();
    object["description"] = batchTemplate.description.toStdString();
    TemplateJson categories = TemplateJson::array();
    for (const QString& category : batchTemplate.categories)
        categories.push_back(category.toStdString());
    object["categories"] = categories;
    object["risk"] = templateUpperRisk(batchTemplate.risk).toStdString();
    TemplateJson steps = TemplateJson::array();
    for (const BatchEditorStep& step : batchTemplate.steps)
        steps.push_back(batchStepToExportMap(step));
    object["steps"] = steps;
    return object;
}

BatchTemplate batchTemplateFromJson(const nlohmann::ordered_json& object, qint64 nowMs)
{
    // Treats a member that is null like one that is absent, so both take the default.
    const auto member = [&object](const char* key) -> const TemplateJson* {
        const auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    };
    const TemplateJson* categories = member("categories");
    const TemplateJson* steps = member("steps");
    // Checked before anything is built. An absent list passes this test and simply leaves the
    // template without steps or extra categories.
    if ((categories && !categories->is_array()) || (steps && !steps->is_array()))
        throw std::runtime_error("a stored template holds a wrong type");
    BatchTemplate result;
    const TemplateJson* id = member("id");
    result.id = id ? jsonText(*id) : QStringLiteral("user_") + QString::number(nowMs);
    result.name = member("name") ? jsonText(*member("name")) : QString();
    result.description = member("description") ? jsonText(*member("description")) : QString();
    // "user" goes in first and repeated keys are skipped: a stored ["sync", "user", "sync"] gives
    // "user", "sync".
    result.categories = { QStringLiteral("user") };
    if (categories)
        for (const TemplateJson& category : *categories) {
            const QString key = jsonText(category);
            if (!result.categories.contains(key))
                result.categories.append(key);
        }
    result.risk = templateRiskFromString(member("risk") ? jsonText(*member("risk")) : QStringLiteral("MEDIUM"));
    result.isBuiltIn = false;
    result.icon = BatchTemplateIcon::stars;
    if (steps) {
        // Counts every element, also those that are no object and get dropped: in [object, 5,
        // object] the two steps are read with the indexes 0 and 2.
        int index = 0;
        for (const TemplateJson& step : *steps) {
            if (step.is_object())
                result.steps.append(batchStepFromImportMap(step, index));
            ++index;
        }
    }
    return result;
}

QList<BatchTemplate> BatchUserTemplateStore::load(Preferences& preferences, QString* setAsideKey)
{
    const BatchTemplateStoreLock lock(preferences);
    const StoredTemplates stored = readStoredTemplates(preferences);
    // A load that assigned no ids writes nothing. New ids must be stored at once, since the next
    // read would make different ones from a later time and a remove by the id shown would miss.
    if (stored.idsAssigned)
        writeStoredTemplates(preferences, stored.array);
    if (setAsideKey)
        *setAsideKey = stored.setAsideKey;
    return stored.templates;
}

QList<BatchTemplate> BatchUserTemplateStore::add(Preferences& preferences, const BatchTemplate& batchTemplate)
{
    const BatchTemplateStoreLock lock(preferences);
    StoredTemplates stored = readStoredTemplates(preferences);
    BatchTemplate added = batchTemplate;
    // Tested against the list just read under the lock, not against what the caller last saw. When
    // the id changes, the caller finds the new one in the last template of the answer.
    if (added.id.isEmpty() || stored.holdsId(added.id))
        added.id = stored.freshId(QDateTime::currentMSecsSinceEpoch());
    stored.array.push_back(batchTemplateToJson(added));
    stored.templates.append(added);
    writeStoredTemplates(preferences, stored.array);
    return stored.templates;
}

QList<BatchTemplate> BatchUserTemplateStore::remove(Preferences& preferences, const QString& id)
{
    const BatchTemplateStoreLock lock(preferences);
    StoredTemplates stored = readStoredTemplates(preferences);
    TemplateJson kept = TemplateJson::array();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Goes through the raw array and not the templates, so that unreadable elements survive. Each
    // readable element already carries an id from readStoredTemplates, so now never decides a
    // match here.
    for (const TemplateJson& element : stored.array) {
        const std::optional<BatchTemplate> read = templateFromStoredElement(element, now);
        if (!read || read->id != id)
            kept.push_back(element);
    }
    stored.templates.removeIf([&id](const BatchTemplate& candidate) { return candidate.id == id; });
    // Written even when nothing matched, which also stores any ids the read assigned.
    writeStoredTemplates(preferences, kept);
    return stored.templates;
}

} // namespace cirrodesk
