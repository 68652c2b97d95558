/*
 * Reads and writes rows of the table "job" as Job records. Apart from insert and update, which go
 * through table_rows, the static methods pack their SQL into a lambda that owns copies of its
 * arguments, await JobDatabase::database() for the shared handle and pass the lambda to its run().
 * The lambdas are built before the first co_await, so reference parameters are not read after a
 * suspension. Single rows are read through getOnThread, which get, updateChecked and getChildJobs
 * share.
 */
#include "db/job.h"

#include "base/json_parse.h"
#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "db/table_rows.h"

#include <QSqlDatabase>

#include <iostream>
#include <stdexcept>
#include "db/db_record_json.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

const QString kJobTable = QStringLiteral("job");

// Takes the raw connection, so call it only from work passed to run(). A missing row gives a
// default Job, and callers recognise that by its unset id.
Job getOnThread(QSqlDatabase& db, qint64 id)
{
    const auto rows = sql::query(db, kJobTable, { QStringLiteral("id = ?"), { id } });
    return rows.isEmpty() ? Job {} : fromDbRecord<Job>(rows.first());
}

} // namespace

QCoro::Task<QList<Job>> Job::getAll()
{
    auto work = [](QSqlDatabase& c) { return queryRecords<Job>(c, kJobTable); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QByteArray> Job::getAllJson()
{
    auto work = [](QSqlDatabase& c) { return queryRecordsJson<Job>(c, kJobTable); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<Job> Job::get(qint64 id)
{
    auto work = [id](QSqlDatabase& c) { return getOnThread(c, id); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<qint64> Job::insert(const Job& job)
{
    QCoro::Task<qint64> inserting = table_rows::insert(kJobTable, toDbValues(job));
    co_return co_await std::move(inserting);
}

QCoro::Task<void> Job::update(const Job& job)
{
    // An unset id is passed on as a null QVariant, because the field may only be dereferenced when
    // it has a value.
    const QVariant id = job.id.hasValue() ? QVariant(*job.id) : QVariant();
    QCoro::Task<void> updating = table_rows::updateById(kJobTable, toDbValues(job), id);
    co_await std::move(updating);
}

QCoro::Task<Job> Job::updateChecked(Job changes, std::function<void(Job& stored)> check)
{
    // Read before changes is moved into the lambda. An unset id becomes 0, so the lookup for row 0
    // decides whether anything is written.
    const qint64 id = changes.id.valueOr(0);
    auto work = [id, changes = std::move(changes), check = std::move(check)](QSqlDatabase& c) {
        // One transaction: another window's write waits until this one is
        // done, so the row checked is the row written.
        return sql::transaction(c, [&] {
            Job stored = getOnThread(c, id);
            if (!stored.id.hasValue())
                return stored;
            // check works on a local copy: what it alters in stored is not saved, since the update
            // below writes the values of changes. A throw leaves before the update.
            check(stored);
            sql::update(c, kJobTable, toDbValues(changes), QStringLiteral("id = ?"), { id });
            // Read again because changes may hold only some of the fields; the caller gets the
            // merged row.
            return getOnThread(c, id);
        });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<void> Job::remove(qint64 id)
{
    auto work = [id](QSqlDatabase& c) { sql::remove(c, kJobTable, QStringLiteral("id = ?"), { id }); };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<void> Job::deleteChildJobs(qint64 parentId)
{
    auto work = [parentId](QSqlDatabase& c) {
        // Both columns hold text, so the parent id is bound as decimal text: parent 12 matches
        // "12". The isChildJob test spares a row that has a parentId but is not marked as a child.
        sql::remove(c, kJobTable, QStringLiteral("isChildJob = ? AND parentId = ?"),
                    { QStringLiteral("true"), QString::number(parentId) });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<void> Job::updateParentId(qint64 jobId, qint64 parentId)
{
    auto work = [jobId, parentId](QSqlDatabase& c) {
        // Stored as text to match the comparison in deleteChildJobs. isChildJob is left as it is.
        sql::update(c, kJobTable, { { QStringLiteral("parentId"), QString::number(parentId) } }, QStringLiteral("id = ?"),
                    { jobId });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<QList<Job>> Job::getChildJobs(const Job& job)
{
    if (!job.anotherAddTargetList.hasValue() || job.anotherAddTargetList->isEmpty())
        co_return QList<Job> {};
    // Parsed outside the try block, so malformed JSON or a value that is not a list reaches the
    // caller as an exception.
    const nlohmann::ordered_json list = readOutsideJsonOrThrow(*job.anotherAddTargetList, "a child job list", kStoredJsonLimits);
    if (!list.is_array())
        throw std::invalid_argument("anotherAddTargetList is not a JSON list");
    // From here on failures, those of the database included, are logged and give an empty list.
    // One bad element discards the whole result: [3, "7"] returns nothing, not even job 3.
    try {
        QList<qint64> ids;
        for (const auto& element : list) {
            if (!element.is_number_integer())
                throw std::invalid_argument("child job id " + element.dump() + " is not an integer");
            ids.append(element.get<qint64>());
        }
        // Looks up all ids in one task. With [3, 7] and row 7 deleted, the result is job 3
        // followed by an empty Job, so positions still match the list.
        auto work = [ids](QSqlDatabase& c) {
            QList<Job> children;
            for (qint64 id : ids)
                children.append(getOnThread(c, id));
            return children;
        };
        const auto db = co_await JobDatabase::database();
        co_return co_await db->run(std::move(work));
    } catch (const std::exception& error) {
        std::cout << "Error fetching child jobs: " << error.what() << std::endl;
    }
    co_return QList<Job> {};
}

QCoro::Task<bool> Job::isJobNameUnique(const QString& title, std::optional<qint64> exceptId)
{
    sql::QueryOptions options;
    if (exceptId) {
        // The NULL test is needed because in SQL NULL != 'true' is not true, which would skip
        // parents whose isChildJob was never set. Excluding exceptId lets a job keep its own
        // title: if row 5 alone bears the title, the answer for exceptId 5 is true.
        options.where = QStringLiteral("title = ? AND id != ? AND (isChildJob IS NULL OR isChildJob != 'true')");
        options.whereArgs = { title, *exceptId };
    } else {
        options.where = QStringLiteral("title = ? AND (isChildJob IS NULL OR isChildJob != 'true')");
        options.whereArgs = { title };
    }
    auto work = [options](QSqlDatabase& c) { return sql::query(c, kJobTable, options).isEmpty(); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<void> Job::deleteJobByConnectionName(const QString& connectionName)
{
    auto work = [connectionName](QSqlDatabase& c) {
        // Matches on connectionName alone, so parent and child rows go alike.
        sql::remove(c, kJobTable, QStringLiteral("connectionName = ?"), { connectionName });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<void> Job::updateConnectionName(const QString& oldName, const QString& newName)
{
    auto work = [oldName, newName](QSqlDatabase& c) {
        // Rewrites the connectionName column only; no other column of the matching rows changes.
        sql::update(c, kJobTable, { { QStringLiteral("connectionName"), newName } }, QStringLiteral("connectionName = ?"),
                    { oldName });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

nlohmann::ordered_json Job::toJson() const
{
    return recordToJson(*this);
}

QString Job::toString() const
{
    using dbvalue::fieldText;
    return QStringLiteral("Job{id: ") + fieldText(id) + QStringLiteral(", title: ") + fieldText(title)
        + QStringLiteral(", type: ") + fieldText(type) + QStringLiteral(", lastUpdated: ") + fieldText(lastUpdated)
        + QStringLiteral(", created: ") + fieldText(created) + u'}';
}

} // namespace cirrodesk
