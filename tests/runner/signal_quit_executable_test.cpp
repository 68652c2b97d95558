// The real executable quit by a signal while it works: a copy runs on its
// embedded daemon, a saved mount is mounted through that daemon (real FUSE)
// and a scheduled batch run is in its shell step. Nobody is asked; within
// 10 s the process has ended with status 0, the batch run is recorded as
// cancelled because the program quit (its row and its log alike), the mount
// is down and its row says so, and the daemon is gone. A saved copy job's run
// under way ends with its history row and transfer record written as stopped
// by the quit, with the total it was working towards.
#include "test_paths.h"

#include "support/temp_environment.h"
#include "support/text.h"
#include "support/window_process_scan.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

struct SignalQuitDaemon {
    qint64 pid = 0;
    QString port;
    QString user;
    QString password;
};

// The embedded daemon of the application under home, with its address and
// credential read from its command line and environment.
std::optional<SignalQuitDaemon> signalQuitDaemonOf(const QString& home)
{
    const QList<qint64> pids = rcloneDaemonsOfHome(home.toUtf8());
    if (pids.size() != 1)
        return std::nullopt;
    SignalQuitDaemon daemon;
    daemon.pid = pids.first();
    for (const QByteArray& word : procWords(daemon.pid, "cmdline")) {
        if (word.startsWith("--rc-addr=127.0.0.1:"))
            daemon.port = QString::fromLatin1(word.mid(20));
    }
    for (const QByteArray& word : procWords(daemon.pid, "environ")) {
        if (word.startsWith("RCLONE_RC_USER="))
            daemon.user = QString::fromUtf8(word.mid(15));
        else if (word.startsWith("RCLONE_RC_PASS="))
            daemon.password = QString::fromUtf8(word.mid(15));
    }
    if (daemon.port.isEmpty() || daemon.user.isEmpty())
        return std::nullopt;
    return daemon;
}

// One remote-control call through curl; its answer.
QByteArray signalQuitRc(const SignalQuitDaemon& daemon, const QString& command, const QByteArray& body)
{
    QProcess curl;
    curl.start(s("curl"), { s("-sS"), s("--max-time"), s("20"), s("-u"), daemon.user + u':' + daemon.password,
                            s("-H"), s("Content-Type: application/json"), s("-d"), QString::fromUtf8(body),
                            s("http://127.0.0.1:") + daemon.port + u'/' + command });
    if (!curl.waitForFinished(30000))
        return {};
    return curl.readAllStandardOutput();
}

bool signalQuitMounted(const QString& mountPoint)
{
    QFile mounts(s("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    return mounts.readAll().contains(' ' + mountPoint.toUtf8() + ' ');
}

void signalQuitStop(QProcess& app)
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.kill();
    app.waitForFinished(5000);
}

void signalQuitStart(QProcess& app)
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
    variables.remove(s("CIRRODESK_IPC_KEY"));
    app.setProcessEnvironment(variables);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(s(CIRRODESK_EXECUTABLE), QStringList());
}

// The application under home, started; it and its daemons are ended when
// the test is done with them.
struct SignalQuitApp {
    explicit SignalQuitApp(QString folder)
        : home(std::move(folder))
    {
        signalQuitStart(process);
    }
    ~SignalQuitApp()
    {
        signalQuitStop(process);
        for (const qint64 pid : rcloneDaemonsOfHome(home.toUtf8()))
            ::kill(pid_t(pid), SIGKILL);
    }
    QString home;
    QProcess process;
};

// A first start makes the job database; it quits at once without work.
void signalQuitFirstStart(const QString& home, const QString& database)
{
    QProcess first;
    signalQuitStart(first);
    ASSERT_TRUE(first.waitForStarted(10000));
    const auto stopFirst = qScopeGuard([&first] { signalQuitStop(first); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(database) && signalQuitDaemonOf(home); }, 60000));
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rcloneDaemonsOfHome(home.toUtf8()).isEmpty(); }, 20000));
}

void signalQuitWriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(size, 'x')), size);
}

// The first row of a query on the database file, its columns by name; empty
// when there is none.
QVariantMap signalQuitRow(const QString& database, const QString& sql, const QVariantList& values = {})
{
    QVariantMap row;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), s("signal_quit_row"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant& value : values)
                query.addBindValue(value);
            if (query.exec() && query.next()) {
                for (int i = 0; i < query.record().count(); ++i)
                    row.insert(query.record().fieldName(i), query.value(i));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(s("signal_quit_row"));
    return row;
}

// Inserts one row into the database file; its id, or -1 (with the reason in
// error) when the insert failed.
qint64 signalQuitInsert(const QString& database, const QString& sql, const QVariantList& values, QString& error)
{
    qint64 id = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), s("signal_quit_insert"));
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery insert(db);
            insert.prepare(sql);
            for (const QVariant& value : values)
                insert.addBindValue(value);
            if (insert.exec())
                id = insert.lastInsertId().toLongLong();
            else
                error = insert.lastError().text();
        } else {
            error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(s("signal_quit_insert"));
    return id;
}

// The embedded daemon of the application under home once it answers (the
// start may replace a first one); none after 90 s.
std::optional<SignalQuitDaemon> signalQuitAnsweringDaemon(const QString& home)
{
    std::optional<SignalQuitDaemon> daemon;
    const bool answered = QTest::qWaitFor(
        [&] {
            daemon = signalQuitDaemonOf(home);
            return daemon && signalQuitRc(*daemon, s("rc/noop"), "{}").startsWith("{");
        },
        90000);
    return answered ? daemon : std::nullopt;
}

TEST(SignalQuitExecutable, ASignalWhileACopyABatchRunAndAMountRunEndsEverythingWithinTenSeconds)
{
    TempEnvironment environment;
    const QString home = environment.home();
    const QString work = environment.makeDir(s("work"));
    const QString source = environment.makeDir(s("source"));
    const QString target = environment.makeDir(s("target"));
    const QString shared = environment.makeDir(s("shared"));
    const QString mountPoint = environment.makeDir(s("mnt"));
    {
        ASSERT_NO_FATAL_FAILURE(signalQuitWriteFile(source + s("/big.bin"), 8 * 1024 * 1024));
    }
    const auto unmountLeftover = qScopeGuard([mountPoint] {
        if (signalQuitMounted(mountPoint))
            QProcess::execute(s("fusermount3"), { s("-uz"), mountPoint });
    });

    const QString database = environment.dataHome() + s("/Cirrodesk/cirro_desk.db");
    ASSERT_NO_FATAL_FAILURE(signalQuitFirstStart(home, database));

    // A batch job of the embedded connection due every minute, whose shell
    // step runs long.
    QString failure;
    const qint64 batchJobId = signalQuitInsert(
        database,
        s("INSERT INTO batch_job (title, stepsJson, created, connectionName, scheduleEnabled, scheduleMinutes, "
          "scheduleHours, scheduleDaysOfWeek, scheduleDaysOfMonth, scheduleMonths) "
          "VALUES (?, ?, ?, ?, 1, '*', '*', '*', '*', '*')"),
        { s("Long shell"),
          s(R"([{"id":"s1","type":"shellCommand","parameters":{"command":"touch started; sleep 120",)"
            R"("working_directory":"%1"},"order":0}])")
              .arg(work),
          s("2026-01-01 00:00:00"), s("Embedded Rclone") },
        failure);
    ASSERT_GT(batchJobId, 0) << failure.toStdString();

    SignalQuitApp application(home);
    QProcess& app = application.process;
    ASSERT_TRUE(app.waitForStarted(10000));
    const std::optional<SignalQuitDaemon> daemon = signalQuitAnsweringDaemon(home);
    ASSERT_TRUE(daemon);

    // The mount, through the embedded daemon, saved as mounted.
    const QByteArray mounted = signalQuitRc(*daemon, s("mount/mount"),
                                            QStringLiteral(R"({"fs":"%1","mountPoint":"%2"})").arg(shared, mountPoint).toUtf8());
    ASSERT_TRUE(QTest::qWaitFor([&] { return signalQuitMounted(mountPoint); }, 20000)) << mounted.constData();
    ASSERT_GT(signalQuitInsert(database,
                               s("INSERT INTO mounts (rcloneInfo, remoteName, remotePath, mountPoint, status) "
                                 "VALUES ('embedded_(linux)', ?, '/', ?, 'mounted')"),
                               { shared, mountPoint }, failure),
              0)
        << failure.toStdString();

    // A copy slowed down to last minutes.
    signalQuitRc(*daemon, s("core/bwlimit"), R"({"rate":"64K"})");
    const QByteArray copy = signalQuitRc(
        *daemon, s("sync/copy"), QStringLiteral(R"({"srcFs":"%1","dstFs":"%2","_async":true})").arg(source, target).toUtf8());
    ASSERT_TRUE(copy.contains("jobid")) << copy.constData();

    // The scheduled run starts at the next full minute.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(work + s("/started")); }, 90000));

    QElapsedTimer elapsed;
    elapsed.start();
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(15000)) << "the quit waited for an answer";
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_TRUE(QTest::qWaitFor([&] { return rcloneDaemonsOfHome(home.toUtf8()).isEmpty(); }, 5000));
    EXPECT_FALSE(signalQuitMounted(mountPoint));
    EXPECT_LT(QFileInfo(target + s("/big.bin")).size(), 8 * 1024 * 1024) << "the copy went on to its end";

    QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), s("signal_quit_check"));
    db.setDatabaseName(database);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery rows(db);
        ASSERT_TRUE(rows.exec(s("SELECT status FROM mounts")));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value(0).toString(), s("unmounted"));
        QSqlQuery history(db);
        ASSERT_TRUE(history.prepare(
            s("SELECT status, errorMessage, executionLog FROM batch_job_history WHERE batchJobId = ?")));
        history.addBindValue(batchJobId);
        ASSERT_TRUE(history.exec());
        ASSERT_TRUE(history.next()) << "the interrupted batch run left no history";
        EXPECT_EQ(history.value(0).toString(), s("cancelled"));
        // Nobody cancelled it: the program quit.
        EXPECT_EQ(history.value(1).toString(), s("Stopped because Cirrodesk quit"));
        // The run's own log gives the same reason as its row.
        const QString log = history.value(2).toString();
        EXPECT_TRUE(log.contains(s("Error: Stopped because Cirrodesk quit"))) << log.toStdString();
        EXPECT_FALSE(log.contains(s("Cancelled by user"))) << log.toStdString();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(s("signal_quit_check"));
}

TEST(SignalQuitExecutable, ASignalDuringAJobRunsCopyRecordsTheRunStoppedWithItsTimeBytesAndFiles)
{
    TempEnvironment environment;
    const QString home = environment.home();
    const QString source = environment.makeDir(s("source"));
    const QString target = environment.makeDir(s("target"));
    ASSERT_NO_FATAL_FAILURE(signalQuitWriteFile(source + s("/big.bin"), 8 * 1024 * 1024));
    const QString database = environment.dataHome() + s("/Cirrodesk/cirro_desk.db");
    ASSERT_NO_FATAL_FAILURE(signalQuitFirstStart(home, database));

    // A saved copy job of the embedded connection, due every minute.
    QString failure;
    const qint64 jobId = signalQuitInsert(
        database,
        s("INSERT INTO job (title, type, created, srcRemote, srcPath, dstRemote, dstPath, configJson, connectionName) "
          "VALUES (?, 9, ?, '/', ?, '/', ?, ?, ?)"),
        { s("Slow copy"), s("2026-01-01 00:00:00"), source, target,
          s(R"({"enableScheduling":true,"minutes":"*","hours":"*","daysOfWeek":"*","daysOfMonth":"*","months":"*"})"),
          s("Embedded Rclone") },
        failure);
    ASSERT_GT(jobId, 0) << failure.toStdString();

    SignalQuitApp application(home);
    QProcess& app = application.process;
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(signalQuitAnsweringDaemon(home));

    // The run starts at the next full minute and is under way once bytes
    // have reached the destination. Its copy would take minutes: the limit
    // is set again on the daemon that answers, in case the start replaced
    // the one it was set on.
    const QString runRow = s("SELECT startTime, status FROM history WHERE jobId = ?");
    QVariantMap running;
    QElapsedTimer sinceLimit;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!sinceLimit.isValid() || sinceLimit.elapsed() > 1000) {
                if (const std::optional<SignalQuitDaemon> daemon = signalQuitDaemonOf(home))
                    signalQuitRc(*daemon, s("core/bwlimit"), R"({"rate":"64K"})");
                sinceLimit.start();
            }
            return !(running = signalQuitRow(database, runRow, { jobId })).isEmpty();
        },
        150000));
    ASSERT_EQ(running.value(s("status")).toString(), s("running"));
    const QDateTime started = QDateTime::fromString(running.value(s("startTime")).toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(started.isValid());
    // Bytes have arrived and the run has gone on for some seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(target + s("/big.bin")).size() > 0; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.secsTo(QDateTime::currentDateTime()) >= 3; }, 30000));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_LT(QFileInfo(target + s("/big.bin")).size(), 8 * 1024 * 1024) << "the copy went on to its end";

    const QVariantMap run = signalQuitRow(database, s("SELECT * FROM history WHERE jobId = ?"), { jobId });
    ASSERT_FALSE(run.isEmpty());
    // A stopped run did not complete, whether or not the stop cost it an
    // error; the reason says who stopped it. Its time runs from its start,
    // its bytes are those moved, and no file was done.
    EXPECT_EQ(run.value(s("status")).toString(), s("error"));
    EXPECT_EQ(run.value(s("failureDetails")).toString(), s("Failure detail: Stopped because Cirrodesk quit"));
    EXPECT_GE(run.value(s("elapsedTime")).toLongLong(), 3);
    EXPECT_EQ(run.value(s("numFiles")).toLongLong(), 0);
    EXPECT_GT(run.value(s("numBytes")).toLongLong(), 0);

    const QVariantMap transfer
        = signalQuitRow(database, s("SELECT * FROM JobGroupInfo WHERE jobManagerJobId = ?"), { jobId });
    ASSERT_FALSE(transfer.isEmpty()) << "no transfer record";
    EXPECT_EQ(transfer.value(s("isCancelJob")).toLongLong(), 1);
    EXPECT_GT(transfer.value(s("bytes")).toLongLong(), 0);
    // The record keeps the total the copy was working towards, not rclone's
    // total after the stop (the bytes moved), and why it stopped.
    EXPECT_EQ(transfer.value(s("totalBytes")).toLongLong(), 8 * 1024 * 1024);
    EXPECT_LT(transfer.value(s("bytes")).toLongLong(), 8 * 1024 * 1024);
    EXPECT_EQ(transfer.value(s("endReason")).toString(), s("Stopped because Cirrodesk quit"));
    EXPECT_FALSE(transfer.value(s("endTime")).toString().isEmpty());
}

} // namespace
