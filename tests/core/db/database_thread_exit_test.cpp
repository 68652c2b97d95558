// A database still opening when the process ends: its thread is finished with
// the application object, so the process exits cleanly instead of crashing in
// the libraries' teardown.
#include "db/sqlite_database.h"

#include "support/child_process.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Starts several opens and returns at once, without waiting for any of them.
int openAndLeaveMain(const QStringList& arguments)
{
    const QString folder = arguments.value(0);
    for (int i = 0; i < 4; ++i) {
        SqliteDatabase::OpenHooks hooks;
        hooks.version = 1;
        // Held on purpose: the work is still going on when main returns.
        new QCoro::Task<std::shared_ptr<SqliteDatabase>>(
            SqliteDatabase::open(folder + QStringLiteral("/db%1.sqlite").arg(i), hooks));
    }
    return 0;
}

const ChildMainRegistration databaseOpenAtExitRegistration("database_open_at_exit", &openAndLeaveMain);

TEST(DatabaseThreadExitTest, AProcessEndingDuringAnOpenExitsCleanly)
{
    for (int run = 0; run < 8; ++run) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildMainVariable), QStringLiteral("database_open_at_exit"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), { folder.path() });
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run;
        EXPECT_EQ(child.exitCode(), 0) << "run " << run;
    }
}

} // namespace
