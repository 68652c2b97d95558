#pragma once

// Statements on the test's own job database, run on its database thread: a
// trigger that makes some writes fail as SQLite does when the disk is full,
// and dropping it again once "space returns".

#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"

#include "support/await_task.h"

#include <QSqlDatabase>
#include <QString>

namespace cirrodesk::test {

inline void runJobDatabaseStatement(const QString& statement)
{
    auto db = awaitTask(JobDatabase::database());
    auto work = [statement](QSqlDatabase& c) { sql::execute(c, statement); };
    awaitTask(db->run(std::move(work)));
}

// Every write of the kind (INSERT, UPDATE or DELETE) on the table whose row
// matches condition (SQL over NEW or OLD) fails with SQLite's full-disk text.
inline void failJobDatabaseWrites(const QString& name, const QString& kind, const QString& table,
                                  const QString& condition = QStringLiteral("1"))
{
    runJobDatabaseStatement(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 WHEN %4 BEGIN "
                                           "SELECT RAISE(ABORT, 'database or disk is full'); END")
                                .arg(name, kind, table, condition));
}

inline void allowJobDatabaseWrites(const QString& name)
{
    runJobDatabaseStatement(QStringLiteral("DROP TRIGGER %1").arg(name));
}

} // namespace cirrodesk::test
