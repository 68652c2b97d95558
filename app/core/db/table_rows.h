#pragma once

// The statements every table of the job database writes the same way.

#include "db/sql.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

namespace cirrodesk::table_rows {

// Inserts a row, replacing one with the same key; answers the row id. The
// database's failure reaches the caller.
QCoro::Task<qint64> insert(QString table, SqlValues values);
// insert, but a failure is logged as "<failureText>: <error>" and answers -1.
QCoro::Task<qint64> insertOrLog(QString table, SqlValues values, QString failureText);
// Writes the given columns of the row whose id is `id`.
QCoro::Task<void> updateById(QString table, SqlValues values, QVariant id);

} // namespace cirrodesk::table_rows
