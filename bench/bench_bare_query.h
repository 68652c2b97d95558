// The floor a history table is held against: the same rows read by one bare
// query on the job database's thread, every column of every row fetched.
#pragma once

#include "bench_scroll.h"

#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "support/await_task.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <benchmark/benchmark.h>

namespace cirrodesk::bench {

// The time of `select` (one bound id) read through, `columns` values a row;
// fails unless it returns `expectedRows` rows.
inline double bareQueryMs(const QString& select, qint64 id, int columns, int expectedRows)
{
    QElapsedTimer clock;
    clock.start();
    auto work = [select, id, columns](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.prepare(select);
        query.addBindValue(id);
        query.exec();
        int rows = 0;
        while (query.next()) {
            for (int i = 0; i < columns; ++i) {
                const QVariant value = query.value(i);
                benchmark::DoNotOptimize(value);
            }
            ++rows;
        }
        return rows;
    };
    const auto db = test::awaitTask(JobDatabase::database());
    const int rows = test::awaitTask(db->run(std::move(work)));
    const double ms = elapsedMs(clock);
    if (rows != expectedRows)
        qFatal("the bare query did not return every row");
    return ms;
}

} // namespace cirrodesk::bench
