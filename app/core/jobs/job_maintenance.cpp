/*
 * Starts a job with its children, stops running ones, names duplicates, and moves jobs out to and
 * in from JSON files. An import has two stages: readJobImportFile checks the whole document and
 * throws JobImportError at the first fault, then storeImportedJobs writes the entries on the
 * database thread and replaces the old ids with new ones. Because checking ends before storing
 * begins, a refused file adds no job. Export works through a temporary file and reports failure as
 * an empty path, whereas import reports it by throwing.
 */
#include "jobs/job_maintenance.h"

#include "base/dprint.h"
#include "base/global.h"
#include "base/user_prompts.h"
#include "db/history.h"
#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "jobs/job_config.h"
#include "jobs/job_custom_flags.h"
#include "jobs/job_run_attempts.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_config_values.h"
#include "rc/rclone_flags.h"
#include "remotes/fetch_remote_list.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>

#include <nlohmann/json.hpp>
#include <vector>
#include <qcoro/qcorotimer.h>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::seconds kJobStartedNoticeTime { 3 };
const QString kImportJobTable = QStringLiteral("job");

// The message goes into the exception and from there to the log, while the shown text is for the
// user in the interface language. An empty shown text stays empty instead of being wrapped into a
// sentence without a reason.
[[noreturn]] void importFailure(const QString& message, const QString& shown = QString())
{
    throw JobImportError(message.toStdString(), shown.isEmpty() ? shown : textsOf().jobImportFailedBecause(shown));
}

// A job's title as a message shows it: a long one cut short.
QString importShownTitle(const std::optional<QString>& title)
{
    constexpr qsizetype kShown = 40;
    const QString text = title.value_or(QString());
    return text.size() > kShown ? text.left(kShown) + QStringLiteral("…") : text;
}

[[noreturn]] void importWrongType(const Json& entry, const char* key, const QString& why)
{
    // The title is looked up by hand because it may itself be the field of the wrong type:
    // importText would then call this function again without end.
    const auto title = entry.find("title");
    const std::optional<QString> named = title != entry.end() && title->is_string()
        ? std::optional<QString>(QString::fromStdString(title->get<std::string>()))
        : std::nullopt;
    // The key gets its opening quote here and its closing one from the start of the reason, as in
    // "type" followed by: is not a whole number.
    importFailure(QStringLiteral("\"") + QLatin1String(key) + why,
                  textsOf().jobImportFieldWrongType(importShownTitle(named), QLatin1String(key)));
}

std::optional<QString> importText(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    // A missing key and a JSON null both mean no value; only a value of another type refuses the
    // import.
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        importWrongType(entry, key, QStringLiteral("\" is not a text"));
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> importInteger(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    // The type must be an integer in the JSON itself, so 3 passes while 3.0 and the text "3" are
    // refused.
    if (!it->is_number_integer())
        importWrongType(entry, key, QStringLiteral("\" is not a whole number"));
    return it->get<qint64>();
}

// Refuses the import for a JSON field of a job that does not read: no JSON,
// or larger or nested deeper than it may be.
[[noreturn]] void importFieldUnreadable(const QString& title, const QString& field, const JsonReadFailure& failure)
{
    importFailure(QStringLiteral("job \"") + title.left(kJobTitleMaxLength) + QStringLiteral("\": ") + field
                      + QStringLiteral(" is ") + QString::fromStdString(failure.reason),
                  failure.fault == JsonReadFault::notJson
                      ? textsOf().jobImportFieldNotJson(importShownTitle(title), field)
                      : textsOf().jobImportFieldUnreadable(importShownTitle(title), field));
}

// A JSON text inside a job's object (its configuration, its child list),
// or a discarded value for one that is no JSON; one larger or nested deeper
// than a stored text may be refuses the import.
Json importInnerJson(const QString& text, const QString& title, const QString& field)
{
    JsonReadFailure failure;
    std::optional<Json> value = readOutsideJson(text, kStoredJsonLimits, &failure);
    if (value)
        return std::move(*value);
    // The discarded value is no array, so the caller's own type check refuses it with the
    // wrong-type message.
    if (failure.fault == JsonReadFault::notJson)
        return Json(Json::value_t::discarded);
    importFieldUnreadable(title, field, failure);
}

// Writes the field in both cases: an absent value becomes an explicit null and does not leave the
// field as it was.
template <typename T>
void setImported(DbField<T>& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
    else
        field = std::nullopt;
}

// A job's configuration as imported: its schedule switched off. Refuses a
// text that cannot be read, and custom flags that would make rclone run a
// program or read another configuration file. JSON that is no object is kept
// as it is.
std::optional<QString> importedConfig(const std::optional<QString>& text, const QString& title)
{
    if (!text)
        return text;
    JsonReadFailure failure;
    std::optional<Json> read = readJobConfigText(*text, &failure);
    if (!read)
        importFieldUnreadable(title, QStringLiteral("configJson"), failure);
    Json config = std::move(*read);
    if (!config.is_object())
        return text;
    // This check comes before the early return below, so a configuration whose schedule is already
    // off is examined as well.
    if (const std::optional<QString> name = refusedCustomFlagOfConfig(*text)) {
        importFailure(QStringLiteral("job \"") + title + QStringLiteral("\" has the custom flag ") + *name
                          + QStringLiteral(", which runs a program or reads another configuration"),
                      textsOf().jobImportFlagRefused(importShownTitle(title), name->left(80)));
    }
    // A configuration without a schedule, or with one that is off, keeps its text unchanged. Any
    // other value, even one that is no boolean, becomes false and the text is written anew.
    const auto schedule = config.find("enableScheduling");
    if (schedule == config.end() || *schedule == Json(false))
        return text;
    *schedule = false;
    return QString::fromStdString(config.dump());
}

JobImportEntry readJobImportEntry(const Json& object)
{
    if (!object.is_object())
        importFailure(QStringLiteral("an entry is not a JSON object"));
    JobImportEntry entry;
    Job& job = entry.job;
    // The id from the file serves only to link entries to each other. A missing one becomes -1,
    // which storeImportedJobs leaves out of its id map.
    entry.oldId = importInteger(object, "id").value_or(-1);
    const std::optional<QString> title = importText(object, "title");
    // Never more than the job form takes.
    if (title && title->size() > kJobTitleMaxLength) {
        importFailure(QStringLiteral("job \"") + title->left(kJobTitleMaxLength) + QStringLiteral("...\": the title has ")
                          + QString::number(title->size()) + QStringLiteral(" characters, more than the ")
                          + QString::number(kJobTitleMaxLength) + QStringLiteral(" a job title may have"),
                      textsOf().jobImportTitleTooLong(importShownTitle(title), int(kJobTitleMaxLength)));
    }
    setImported(job.title, title);
    setImported(job.type, importInteger(object, "type"));
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    job.lastUpdated = importText(object, "lastUpdated").value_or(now);
    setImported(job.lastExecution, importText(object, "lastExecution"));
    job.created = importText(object, "created").value_or(now);
    setImported(job.srcRemote, importText(object, "srcRemote"));
    setImported(job.srcPath, importText(object, "srcPath"));
    setImported(job.dstRemote, importText(object, "dstRemote"));
    setImported(job.dstPath, importText(object, "dstPath"));
    setImported(job.configJson, importedConfig(importText(object, "configJson"), title.value_or(QString())));
    // Has to follow the assignments above, because the check reads the remote fields from the job
    // and not from the JSON.
    if (const std::optional<JobFieldRefusal> refused = refusedRemoteFieldOfJob(job)) {
        importFailure(QStringLiteral("job \"") + title.value_or(QString()) + QStringLiteral("\": ") + refused->text,
                      textsOf().jobImportFieldRefused(importShownTitle(title), refused->field));
    }
    // Kept so that new-folder and rename jobs keep what they create.
    setImported(job.createFolderName, importText(object, "createFolderName"));
    // The flag may come as a JSON boolean or as text; a boolean true is stored as the text "true",
    // so both forms end up alike.
    const auto autoGenerate = object.find("createFolderAutoGenerate");
    if (autoGenerate != object.end() && autoGenerate->is_boolean())
        job.createFolderAutoGenerate = autoGenerate->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    else
        setImported(job.createFolderAutoGenerate, importText(object, "createFolderAutoGenerate"));
    setImported(job.renameNewName, importText(object, "renameNewName"));
    const std::optional<QString> isChild = importText(object, "isChildJob");
    setImported(job.isChildJob, isChild);
    // Only the exact text "true" makes a child. A missing value, or another text such as "True",
    // leaves the entry a parent.
    entry.isChild = isChild == QStringLiteral("true");
    setImported(job.parentId, importText(object, "parentId"));
    setImported(job.connectionName, importText(object, "connectionName"));
    entry.childList = importText(object, "anotherAddTargetList");
    // The list is checked here, before anything is stored, but kept as text: its ids can be
    // translated only once the children have their new rows.
    if (entry.childList && !entry.childList->isEmpty()) {
        const Json list = importInnerJson(*entry.childList, title.value_or(QString()), QStringLiteral("anotherAddTargetList"));
        if (!list.is_array()) {
            importFailure(QStringLiteral("a child job list is not a JSON array"),
                          textsOf().jobImportFieldWrongType(importShownTitle(title), QStringLiteral("anotherAddTargetList")));
        }
    }
    // The old id lives on in oldId alone; storing the job gives it the id of its new row.
    job.id.unset();
    return entry;
}

bool importTitleTaken(QSqlDatabase& db, const QString& title)
{
    // Child jobs do not reserve a title. The NULL test is needed because in SQL a comparison with
    // NULL is not true, so parents without the flag would otherwise be missed.
    return !sql::query(db, kImportJobTable,
                       { QStringLiteral("title = ? AND (isChildJob IS NULL OR isChildJob != 'true')"), { title } })
                .isEmpty();
}

// The whole import on the database thread, inside one transaction.
QList<Job> storeImportedJobs(QSqlDatabase& db, QList<JobImportEntry> entries)
{
    // Three passes follow the dependencies: parents first, so that children can point to their new
    // ids, then children, then the parents' child lists, which need the children's new ids.
    // Entries may therefore stand in any order in the file.
    return sql::transaction(db, [&db, &entries]() {
        QHash<qint64, qint64> newIds;
        QList<Job> parents;
        QList<int> parentEntries;
        QList<Job> children;
        for (int i = 0; i < entries.size(); ++i) {
            JobImportEntry& entry = entries[i];
            if (entry.isChild)
                continue;
            Job job = entry.job;
            if (job.title.hasValue() && !job.title->isEmpty()) {
                const QString base = *job.title;
                QString candidate = base;
                // Counts up until the title is free: with "Backup" and "Backup (1)" taken, the job
                // becomes "Backup (2)". Rows inserted earlier in this loop are seen too, so two
                // parents with the same title in one file also end up different.
                for (int n = 1; importTitleTaken(db, candidate); ++n)
                    candidate = base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(")");
                job.title = candidate;
            }
            // A parent has no parent of its own, and its child list still holds ids from the file,
            // so both are cleared before the insert; the last pass writes the translated list.
            job.parentId = std::nullopt;
            job.anotherAddTargetList = std::nullopt;
            const qint64 id = sql::insert(db, kImportJobTable, toDbValues(job));
            job.id = id;
            if (entry.oldId > 0)
                newIds.insert(entry.oldId, id);
            parents.append(job);
            // Remembers which entry each parent came from, since skipped children shift the
            // positions: for a file with a child, a parent and a parent, the list is 1, 2.
            parentEntries.append(i);
        }
        for (JobImportEntry& entry : entries) {
            if (!entry.isChild)
                continue;
            Job job = entry.job;
            if (job.parentId.hasValue()) {
                // The parent's id is stored as text. If it is no number, or names no job of this
                // file, the child is still stored, but without a parent, so that it cannot attach
                // to an unrelated row that happens to have that id.
                bool ok = false;
                const qint64 oldParent = job.parentId->trimmed().toLongLong(&ok);
                if (ok && newIds.contains(oldParent))
                    job.parentId = QString::number(newIds.value(oldParent));
                else
                    job.parentId = std::nullopt;
            }
            const qint64 id = sql::insert(db, kImportJobTable, toDbValues(job));
            job.id = id;
            if (entry.oldId > 0)
                newIds.insert(entry.oldId, id);
            children.append(job);
        }
        for (int p = 0; p < parents.size(); ++p) {
            const std::optional<QString>& list = entries[parentEntries[p]].childList;
            if (!list || list->isEmpty())
                continue;
            Json mapped = Json::array();
            for (const Json& element : readOutsideJsonOrThrow(*list, "a child job list", kStoredJsonLimits)) {
                // Ids that are not in the file are dropped: with 7 stored as 31 and 9 as 32, the
                // list [7, 9, 12] becomes [31, 32].
                if (element.is_number_integer() && newIds.contains(element.get<qint64>()))
                    mapped.push_back(newIds.value(element.get<qint64>()));
            }
            // When nothing could be translated, the column keeps the null from the insert instead
            // of an empty array.
            if (mapped.empty())
                continue;
            // The job in memory is changed along with the row, so the returned list matches what
            // was stored.
            parents[p].anotherAddTargetList = QString::fromStdString(mapped.dump());
            sql::update(db, kImportJobTable, { { QStringLiteral("anotherAddTargetList"), *parents[p].anotherAddTargetList } },
                        QStringLiteral("id = ?"), { *parents[p].id });
        }
        // Parents come first and children after them, which may differ from the order in the file.
        return parents + children;
    });
}

} // namespace

QCoro::Task<bool> runJobWithChildren(Job job, QList<Job> childJobs, QPointer<QObject> window, bool withResync)
{
    const FetchRemoteList& remotes = FetchRemoteList::instance();
    Json parameters = Json::object();
    // The usage event carries the types of the two remotes, not their names or paths; a remote
    // without a known type gives an empty text.
    parameters["src"] = remotes.getRemoteType(job.srcRemote.valueOr(QString())).value_or(QString()).toStdString();
    parameters["dst"] = remotes.getRemoteType(job.dstRemote.valueOr(QString())).value_or(QString()).toStdString();
    parameters["1_to_n"] = !childJobs.isEmpty();
    JobRunHooks::logUsageEvent(QStringLiteral("on_run_sync"), parameters);

    RunJobOptions options;
    options.window = window;
    options.hasWindow = true;
    options.withResync = withResync;
    const bool started = co_await runJob(job, options);
    // The children are run whether or not the parent started, with the same options and so the
    // same resync choice. Their results are not looked at: the notice and the return value speak
    // for the parent alone.
    for (const Job& child : std::as_const(childJobs))
        co_await runJob(child, options);
    if (started && UserPrompts::instance().mainPage())
        UserPrompts::instance().showNotice(textsOf().jobStartedMessage(job.title.valueOr(QString())), std::nullopt,
                                           false, kJobStartedNoticeTime);
    co_return started;
}

QCoro::Task<bool> stopRunningJobs(std::function<QCoro::Task<bool>(qint64 rcloneJobId)> stop, QList<qint64> jobIds,
                                  QList<qint64> rcloneJobIds, StopRunningJobsTiming timing)
{
    // QCoro tasks begin running when they are created, so collecting them first sends out the stop
    // requests before waiting for the first answer. Awaiting each one inside the first loop would
    // stop the jobs one after another.
    std::vector<QCoro::Task<bool>> stops;
    for (qint64 id : std::as_const(rcloneJobIds))
        stops.push_back(stop(id));
    for (QCoro::Task<bool>& pending : stops)
        co_await std::move(pending);
    // A run that is between its rclone jobs (a photo being downloaded, a
    // retry's wait) is reached through its job.
    for (qint64 id : std::as_const(jobIds))
        JobRunAttempts::cancelRunsOfJob(id);
    // Checks first and sleeps afterwards, so jobs that are already stopped cost no wait, and an
    // empty job list succeeds at once. With maxWaits at 3 there are up to four checks with three
    // sleeps between them before it gives up with false.
    for (int waits = 0;; ++waits) {
        bool anyRunning = false;
        for (qint64 id : std::as_const(jobIds)) {
            if (co_await JobStartGuard::instance().hasRunningRow(id)) {
                anyRunning = true;
                break;
            }
        }
        if (!anyRunning)
            co_return true;
        if (waits >= timing.maxWaits)
            co_return false;
        co_await QCoro::sleepFor(timing.interval);
    }
}

// Keeps the rclone ids whose job is among the given ones, in their original order. An rclone job
// that jobIdOf cannot assign to a job is left out, so it is never stopped on behalf of these jobs.
QList<qint64> rcloneJobsRunning(const QList<qint64>& jobIds,
                                const std::function<std::optional<qint64>(qint64 rcloneJobId)>& jobIdOf,
                                const QList<qint64>& rcloneJobIds)
{
    QList<qint64> running;
    for (qint64 rcloneJobId : rcloneJobIds) {
        const std::optional<qint64> jobId = jobIdOf(rcloneJobId);
        if (jobId && jobIds.contains(*jobId))
            running.append(rcloneJobId);
    }
    return running;
}

// Continues an existing number instead of adding a second one: "Photos" becomes "Photos (1)", and
// "Photos (2)" becomes "Photos (3)", or "Photos (4)" if 3 is taken. The space before the bracket
// is part of the captured base, so "Photos(2)" gives "Photos(3)" without one.
QString duplicateJobTitle(const QString& title, const QStringList& takenTitles)
{
    QString base = title + QStringLiteral(" ");
    qint64 number = 1;
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\((\\d+)\\)$"));
    const QRegularExpressionMatch match = numbered.match(title);
    if (match.hasMatch()) {
        bool ok = false;
        const qint64 found = match.captured(2).toLongLong(&ok);
        // A number too long for 64 bits does not parse; the whole title then stays the base and
        // gets a new " (1)" behind it.
        if (ok) {
            base = match.captured(1);
            number = found + 1;
        }
    }
    while (takenTitles.contains(base + QStringLiteral("(") + QString::number(number) + QStringLiteral(")")))
        ++number;
    return base + QStringLiteral("(") + QString::number(number) + QStringLiteral(")");
}

QString defaultJobExportFileName(const QDateTime& time)
{
    QString stamp = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Colons are not allowed in Windows file names, so the time 07:08:09.010 is written as
    // 07-08-09-010, with an underscore between date and time.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-')).replace(QLatin1Char('T'), QLatin1Char('_'));
    return QStringLiteral("rclone_jobs_") + stamp + QStringLiteral(".json");
}

// Failures are logged and answered with an empty path; standard exceptions do not reach the
// caller, who has to test the result.
QCoro::Task<QString> exportJobsToTempFile(QList<Job> jobs, QString fileName)
{
    try {
        Json list = Json::array();
        for (const Job& job : std::as_const(jobs))
            list.push_back(job.toJson());
        const QString folder = Global::tempFolder();
        if (folder.isEmpty())
            throw std::runtime_error("no private temporary folder");
        // Only a plain name: the file never lands outside the private folder.
        QString name = QFileInfo(fileName).fileName();
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            name = defaultJobExportFileName(QDateTime::currentDateTime());
        const QString path = QDir(folder).filePath(name);
        // QSaveFile writes beside the target and puts the file in place at commit, so a failed
        // write leaves no half-written export under the final name.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const std::string text = list.dump();
        if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        appLogInfo(QStringLiteral("Jobs exported to: ") + path);
        co_return path;
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Error exporting jobs: ") + QString::fromUtf8(error.what()));
    }
    co_return QString();
}

QList<JobImportEntry> readJobImportFile(const QByteArray& bytes)
{
    JsonReadFailure failure;
    const std::optional<Json> document = readOutsideJson(bytes, kJobFileJsonLimits, &failure);
    if (!document) {
        // A file past the reader's limits says which; any other fault of the
        // format gets the import's own failure text.
        const AppLocalizations& texts = textsOf();
        const QString shown = failure.fault == JsonReadFault::tooLarge
            ? texts.jobImportFileTooLarge(int(kJobFileJsonLimits.maxBytes / (1024 * 1024)))
            : failure.fault == JsonReadFault::tooDeep ? texts.jobImportFileTooDeep(kJobFileJsonLimits.maxDepth)
                                                      : QString();
        importFailure(QStringLiteral("the file is ") + QString::fromStdString(failure.reason), shown);
    }
    // An empty array passes and gives an empty list, so importing it succeeds with no jobs.
    if (!document->is_array())
        importFailure(QStringLiteral("the file is not a JSON array"));
    QList<JobImportEntry> entries;
    // The first entry that is refused throws out of the loop, so one bad job refuses the whole
    // file.
    for (const Json& object : *document)
        entries.append(readJobImportEntry(object));
    return entries;
}

QCoro::Task<QList<Job>> importJobsFromFile(QString path, std::optional<QString> connectionName)
{
    QList<Job> imported;
    QString failure;
    QString shown;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            importFailure(file.errorString());
        // One byte past the limit is enough to refuse a file that is too large.
        QList<JobImportEntry> entries = readJobImportFile(file.read(qint64(kJobFileJsonLimits.maxBytes) + 1));
        // A job that names no connection belongs to the one it is imported
        // into; one that names a connection keeps it.
        if (connectionName) {
            for (JobImportEntry& entry : entries)
                if (!entry.job.connectionName.hasValue())
                    entry.job.connectionName = *connectionName;
        }

        // The lambda carries its own copy of the entries to the database thread, and
        // storeImportedJobs takes another by value, because it works on a list it may change.
        auto work = [entries](QSqlDatabase& c) { return storeImportedJobs(c, entries); };
        const auto db = co_await JobDatabase::database();
        imported = co_await db->run(std::move(work));
    } catch (const JobImportError& error) {
        // Both kinds of failure are gathered here and thrown again below as one JobImportError, so
        // callers handle a single type. Only an import error brings a text for the user; for
        // others the shown text stays empty.
        failure = QString::fromUtf8(error.what());
        shown = error.shown();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        appLogError(QStringLiteral("Error importing jobs: ") + failure);
        throw JobImportError(failure.toStdString(), shown);
    }
    appLogInfo(QStringLiteral("Imported ") + QString::number(imported.size()) + QStringLiteral(" jobs from: ") + path);
    // The jobs are already stored at this point, so a failure to reschedule is only logged and the
    // import still returns them.
    try {
        // The local copy keeps the callable alive until its coroutine has finished, even if the
        // hook is replaced in the meantime.
        const auto reschedule = JobRunHooks::rescheduleTasks.function();
        co_await reschedule();
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Rescheduling after the import failed: ") + QString::fromUtf8(error.what()));
    }
    co_return imported;
}

} // namespace cirrodesk
