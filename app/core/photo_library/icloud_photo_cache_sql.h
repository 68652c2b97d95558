#pragma once

// What the photo cache's sources share about its SQL: the tables, prepared
// statements run once per row and the stored time format. Only the cache's
// own sources include this header.

#include "db/sql.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace cirrodesk {

// Every table of the cache, members before what they name.
inline constexpr const char* kCacheTables[] = { "icloud_asset_smart_folders", "icloud_asset_albums", "icloud_assets",
                                                "icloud_albums", "icloud_sync_state" };

inline QString cacheText(const char* statement)
{
    return QString::fromLatin1(statement);
}

// A time as the cache stores it: ms since the epoch, 0 for none.
inline qint64 cacheMillis(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

// A prepared statement run once per row; throws SqlError on failure.
class CacheStatement {
public:
    CacheStatement(QSqlDatabase& db, const QString& statement) : _query(db), _statement(statement)
    {
        if (!_query.prepare(statement))
            fail();
    }
    void run(const QVariantList& values)
    {
        for (int i = 0; i < values.size(); ++i)
            _query.bindValue(i, values[i]);
        if (!_query.exec())
            fail();
    }

private:
    [[noreturn]] void fail()
    {
        const QSqlError error = _query.lastError();
        throw SqlError((error.databaseText().isEmpty() ? error.text() : error.databaseText()) + QStringLiteral(" in ")
                           + _statement,
                       error.nativeErrorCode().toInt());
    }
    QSqlQuery _query;
    QString _statement;
};

} // namespace cirrodesk
