#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace cirrodesk {

// The schema of the job database: the tables of a new file, the steps that
// bring an older file up to the current version, and the repair of the
// transfer-run uniqueness rule that runs on every open. Every function runs on
// the database thread with the connection being opened.
class JobDatabaseSchema {
public:
    static constexpr int kVersion = 26;
    // The display name of the embedded connection; older files get it for
    // their jobs.
    static const QString kDefaultConnectionName;

    // The CREATE TABLE statements of the eight tables, in creation order.
    static const QStringList& initialScript();
    // The table names in creation order.
    static const QStringList& tableNames();
    // The columns of a table at the current version, in declaration order.
    static QStringList currentColumns(const QString& table);

    static void onCreate(QSqlDatabase& db, int version);
    static void onUpgrade(QSqlDatabase& db, int oldVersion, int newVersion);

    static bool columnExists(QSqlDatabase& db, const QString& table, const QString& column);
    // The nullable columns added since the current version, when missing,
    // and the indexes an older file lacks.
    static void addNullableColumns(QSqlDatabase& db);
    // True when nothing had to be done or the table was rebuilt.
    static bool migrateJobGroupInfoUniquePerRun(QSqlDatabase& db);
    // True when a unique index of JobGroupInfo covers jobGroupIdString alone.
    static bool jobGroupInfoNeedsPerRunUnique(QSqlDatabase& db);

private:
    static bool rebuild(QSqlDatabase& db);
};

} // namespace cirrodesk
