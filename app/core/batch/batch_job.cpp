/*
 * Stores and loads batch jobs as rows of one table, with the steps converted to and from JSON
 * text. Each database method takes the same path: it builds a closure holding copies of its
 * arguments, awaits the job database, and hands the closure to run(), which calls it with the
 * connection. Saving first turns the record into column values; for an existing row the id is kept
 * out of those values and serves only in the WHERE clause.
 */
#include "batch/batch_job.h"

#include "db/job_database.h"
#include "db/sqlite_database.h"

#include <QSqlDatabase>

#include "db/db_record_json.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

const QString kBatchJobTable = QStringLiteral("batch_job");

// Inside a transaction: the row of the carried id is updated in place when
// it exists, else a new row is inserted.
qint64 batchJobUpsert(QSqlDatabase& c, const SqlValues& values, std::optional<qint64> id)
{
    // A job without an id goes straight to the insert. One whose id has no row also ends there,
    // with its id still among the values.
    if (id) {
        const bool exists = sql::firstInt(sql::select(c, QStringLiteral("SELECT id FROM batch_job WHERE id = ?"), { *id }))
                                .has_value();
        if (exists) {
            // Works on a copy without the id, because the row is already picked by it and the
            // insert below needs the values whole.
            SqlValues changes = values;
            changes.removeIf([](const auto& value) { return value.first == QLatin1String("id"); });
            sql::update(c, kBatchJobTable, changes, QStringLiteral("id = ?"), { *id });
            return *id;
        }
    }
    return sql::insert(c, kBatchJobTable, values);
}

} // namespace

QList<BatchStep> BatchJob::steps() const
{
    return readSteps().steps;
}

BatchStepsReading BatchJob::readSteps() const
{
    return readBatchSteps(stepsJson.toOptional());
}

void BatchJob::setSteps(const QList<BatchStep>& steps)
{
    stepsJson = writeBatchSteps(steps);
}

nlohmann::ordered_json BatchJob::toJson() const
{
    return recordToJson(*this);
}

QString BatchJob::toString() const
{
    using dbvalue::fieldText;
    // The count comes from decoding the JSON text, so a job whose steps cannot be read shows
    // "steps: 0" here.
    return QStringLiteral("BatchJob{id: ") + fieldText(id) + QStringLiteral(", title: ") + fieldText(title)
        + QStringLiteral(", steps: ") + QString::number(steps().size()) + u'}';
}

QCoro::Task<QList<BatchJob>> BatchJob::getAll()
{
    auto work = [](QSqlDatabase& c) { return queryRecords<BatchJob>(c, kBatchJobTable); };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<std::optional<BatchJob>> BatchJob::get(qint64 id)
{
    auto work = [id](QSqlDatabase& c) -> std::optional<BatchJob> {
        const auto rows = sql::query(c, kBatchJobTable, { QStringLiteral("id = ?"), { id }, QString(), 1 });
        if (rows.isEmpty())
            return std::nullopt;
        return fromDbRecord<BatchJob>(rows.first());
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<QList<BatchJob>> BatchJob::getByConnectionName(QString name)
{
    auto work = [name](QSqlDatabase& c) {
        return queryRecords<BatchJob>(c, kBatchJobTable, { QStringLiteral("connectionName = ?"), { name } });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<qint64> BatchJob::insert(BatchJob job)
{
    const SqlValues values = toDbValues(job);
    const std::optional<qint64> id = job.id.toOptional();
    auto work = [values, id](QSqlDatabase& c) {
        // The lookup of the id and the write that depends on it share one transaction, so the row
        // cannot come or go between the two.
        return sql::transaction(c, [&]() -> qint64 { return batchJobUpsert(c, values, id); });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

QCoro::Task<bool> BatchJob::update(BatchJob job)
{
    if (!job.id.hasValue())
        co_return false;
    SqlValues values = toDbValues(job);
    values.removeIf([](const auto& value) { return value.first == QLatin1String("id"); });
    // A job that carries only its id has no column left at this point, and an UPDATE needs at
    // least one to set.
    if (values.isEmpty()) {
        // Nothing to write: tell whether the row is there at all.
        const std::optional<BatchJob> row = co_await get(*job.id);
        co_return row.has_value();
    }
    const qint64 id = *job.id;
    auto work = [values, id](QSqlDatabase& c) {
        return sql::update(c, kBatchJobTable, values, QStringLiteral("id = ?"), { id });
    };
    const auto db = co_await JobDatabase::database();
    const int changed = co_await db->run(std::move(work));
    // No row is ever created here, unlike in insert(): an id without a row changes 0 rows and
    // gives false.
    co_return changed > 0;
}

QCoro::Task<void> BatchJob::remove(qint64 id)
{
    auto work = [id](QSqlDatabase& c) { sql::remove(c, kBatchJobTable, QStringLiteral("id = ?"), { id }); };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
}

QCoro::Task<bool> BatchJob::isTitleUnique(QString title, std::optional<qint64> exceptId)
{
    auto work = [title, exceptId](QSqlDatabase& c) {
        // One hit settles the question, hence LIMIT 1. When row 7 is renamed to the title it
        // already has, exceptId 7 filters that row out, no row is left and the answer is true;
        // without exceptId it would be false.
        const QList<QSqlRecord> rows = exceptId
            ? sql::select(c, QStringLiteral("SELECT id FROM batch_job WHERE title = ? AND id != ? LIMIT 1"),
                          { title, *exceptId })
            : sql::select(c, QStringLiteral("SELECT id FROM batch_job WHERE title = ? LIMIT 1"), { title });
        return rows.isEmpty();
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

} // namespace cirrodesk
