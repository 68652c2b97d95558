#pragma once

#include "support/temp_environment.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

#include "support/await_task.h"

namespace cirrodesk::test {

// Direct access to a database file from the test's own thread, for building
// fixtures and looking at files behind the application's back.
class RawSqlite {
public:
    explicit RawSqlite(const QString& path);
    ~RawSqlite();
    RawSqlite(const RawSqlite&) = delete;
    RawSqlite& operator=(const RawSqlite&) = delete;

    void exec(const QString& statement, const QVariantList& arguments = {});
    QList<QSqlRecord> rows(const QString& statement, const QVariantList& arguments = {});
    QVariant value(const QString& statement, const QVariantList& arguments = {});

private:
    QString _name;
};

// Writes a database file as the program wrote it at version (1..26), with
// rows in every table. oldUniqueRule gives JobGroupInfo the earlier unique
// rule on jobGroupIdString alone.
void buildFixture(const QString& path, int version, bool oldUniqueRule);

// A private environment with the database folders pointed into it; closes
// the database and restores the hooks afterwards.
class JobDatabaseTest : public ::testing::Test {
protected:
    JobDatabaseTest();
    ~JobDatabaseTest() override;

    QString supportFolder() const { return environment.root() + QStringLiteral("/support/Cirrodesk"); }
    QString documentsFolder() const { return environment.root() + QStringLiteral("/home/Documents"); }
    QString databaseFile() const;

    TempEnvironment environment;
};

} // namespace cirrodesk::test
