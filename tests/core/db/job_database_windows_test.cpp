// Moving the job database while secondary windows, real processes started
// from this test binary, hold it open through their own connections.

#include "base/detached_task.h"
#include "base/global.h"
#include "base/preferences.h"
#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"

#include "core/ipc/comm_test_support.h"
#include "db_test_support.h"
#include "support/child_process.h"
#include "support/secondary_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {


// "database <path> <titles joined by |>" for the handle database() gives.
QCoro::Task<void> reportDatabaseOfWindow()
{
    // Sent before the database is awaited, so the parent knows that the request is under way even
    // if the open has to wait for the end of a move.
    reportToParent(QStringLiteral("reading"));
    try {
        const auto db = co_await JobDatabase::database();
        auto work = [](QSqlDatabase& c) {
            QStringList titles;
            for (const auto& row : sql::select(c, QStringLiteral("SELECT title FROM job ORDER BY id")))
                titles.append(row.value(0).toString());
            return titles;
        };
        const QStringList titles = co_await db->run(std::move(work));
        // The two-argument form of arg() fills both places in one pass, so a "%1" inside the path
        // would not be replaced again. Without any titles the line ends in a blank after the path.
        reportToParent(QStringLiteral("database %1 %2").arg(db->path(), titles.join(u'|')));
    } catch (const std::exception& error) {
        reportToParent(QStringLiteral("database error %1").arg(QString::fromStdString(error.what())));
    }
}

void runDetachedReport()
{
    runDetached(reportDatabaseOfWindow(), QStringLiteral("Reading the database"));
}

bool holdsDatabase(qint64 pid, const QString& file);

// The production wiring of a secondary window, noting whether the main
// window still holds the file when the move may start.
QCoro::Task<bool> closeFromWindowAndNote(QString file)
{
    // The look at the parent process, which is the main window here, comes after its answer and
    // before the result is returned, so it shows the state in which the move would start.
    const bool closed = co_await CommClient::instance().requestDatabaseClose();
    reportToParent(holdsDatabase(::getppid(), file) ? QStringLiteral("main window holds the file")
                                                               : QStringLiteral("main window closed the file"));
    co_return closed;
}

QCoro::Task<void> moveDatabaseFromWindow(QString target)
{
    const auto db = co_await JobDatabase::database();
    // Read before the move, because afterwards the current handle names the new place.
    const QString file = db->path();
    JobDatabase::closeDatabaseElsewhere = [file]() { return closeFromWindowAndNote(file); };
    JobDatabase::notifyDatabaseRelocated = [](bool relocated) { CommClient::instance().releaseDatabase(relocated); };
    const bool moved = co_await JobDatabase::relocateDatabaseTo(target);
    // The flag is printed as 1 or 0. After a success the error code is empty, so the line is
    // "moved 1 " with a blank at its end.
    reportToParent(QStringLiteral("moved %1 %2").arg(moved).arg(JobDatabase::lastRelocationErrorCode()));
}

// The secondary window: connects, opens the database, and reads it again for
// each line on its standard input; "move <folder>" moves it there instead.
int databaseWindowMain(const QStringList& arguments)
{
    if (!adoptSecondaryWindowLaunch(arguments))
        return 1;
    CommClient& client = CommClient::instance();
    // The first read is made on connection, so the handler must be attached before connect() is
    // called below.
    QObject::connect(&client, &CommClient::connected, &client, [] { runDetachedReport(); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        // What one read returns is taken as one command, so the parent has to keep a command below
        // 1024 bytes and wait for its effect before it writes the next.
        char buffer[1024];
        const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At the end of the input the descriptor stays readable, so the notifier would fire again
        // and again if it were left enabled.
        if (length <= 0) {
            input.setEnabled(false);
            return;
        }
        const QString line = QString::fromUtf8(buffer, length).trimmed();
        if (line.startsWith(QLatin1String("move ")))
            runDetached(moveDatabaseFromWindow(line.mid(5)), QStringLiteral("Moving the database"));
        else
            runDetachedReport();
    });
    // Ends a window that nobody stops, so a failed parent does not leave it running for good.
    QTimer::singleShot(60s, [] { QCoreApplication::exit(3); });
    client.connect(Global::commClientAuthKey());
    const int code = QCoreApplication::exec();
    // The event loop has ended by now, so waitFor() runs one of its own until the close is done.
    QCoro::waitFor(JobDatabase::closeDatabase());
    return code;
}

// Registered during static initialization. The name must be the one that startWindow() puts into
// the child's environment.
const ChildMainRegistration jobDatabaseWindowRegistration("job_database_window", &databaseWindowMain);

// Whether the process has the database file or one of its side files open.
bool holdsDatabase(qint64 pid, const QString& file)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    const QByteArray wanted = QFile::encodeName(file);
    // Under /proc each open descriptor is a link to its file. QDir::System is needed to list links
    // whose target is not an ordinary path, such as sockets and pipes. A process that has ended
    // gives an empty list and so counts as not holding the file.
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(folder + u'/' + fd).constData(), target, sizeof target);
        // readlink() adds no terminating zero, so the length limits the text. Comparing only the
        // start also matches "cirro_desk.db-wal" and the " (deleted)" that Linux adds to removed
        // files.
        if (length > 0 && QByteArray(target, length).startsWith(wanted))
            return true;
    }
    return false;
}

// The production wiring of the main window, with the order of events noted:
// whether the window still holds the file when the move may start.
QCoro::Task<bool> closeAndNote(CommServer* server, QStringList* events, qint64 windowPid, QString file)
{
    const bool closed = co_await server->closeDatabaseInWindows();
    events->append(holdsDatabase(windowPid, file) ? QStringLiteral("window holds the file")
                                                  : QStringLiteral("window closed the file"));
    co_return closed;
}

// This process plays the main window with a real CommServer, and startWindow() runs the same
// binary again as secondary window 1. The two share the database file and the preferences; the
// window reports by lines on its standard output, which waitLine() reads, and takes commands on
// its standard input.
class DatabaseWindowsTest : public JobDatabaseTest {
public:
    void SetUp() override
    {
        Global::resetForTests();
        key = Global::commClientAuthKey();
        server = std::make_unique<CommServer>(freeLoopbackPort());
        server->start();
        // Notes the outcome first and then releases the windows, so events shows whether the close
        // came before the end of the move. The release is sent after a failed move too, with
        // false.
        JobDatabase::notifyDatabaseRelocated = [this](bool relocated) {
            events.append(relocated ? QStringLiteral("relocated") : QStringLiteral("kept"));
            server->releaseDatabaseInWindows(relocated);
        };
        auto db = awaitTask(JobDatabase::database());
        auto work = [](QSqlDatabase& c) {
            sql::insert(c, QStringLiteral("job"), { { QStringLiteral("title"), QStringLiteral("mine") } });
        };
        awaitTask(db->run(std::move(work)));
        Preferences::instance().reload(); // the window reads the folder from the same store
        target = environment.root() + QStringLiteral("/elsewhere");
    }

    void TearDown() override
    {
        if (window.state() != QProcess::NotRunning) {
            window.closeWriteChannel();
            window.kill();
            window.waitForFinished(5000);
        }
        server.reset();
        Global::resetForTests();
    }

    // Returns once the window has reported the job "mine", which means it is connected and has the
    // file open. The last check secures the premise of the tests: a window that never held the
    // file would also count as having closed it. A failed ASSERT leaves only this method, not the
    // calling test.
    void startWindow()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        SubWindowLaunchSpec spec = subWindowLaunchSpec(QStringLiteral("1"), *server->boundPort(), key, environment);
        spec.environment.insert(QString::fromLatin1(kChildMainVariable), QStringLiteral("job_database_window"));
        window.setProcessEnvironment(spec.environment);
        window.start(QCoreApplication::applicationFilePath(), spec.arguments);
        ASSERT_TRUE(window.waitForStarted(10000));
        ASSERT_TRUE(waitLine(QStringLiteral("database %1 mine").arg(databaseFile())));
        ASSERT_TRUE(holdsDatabase(window.processId(), databaseFile()));
    }

    // Waits for a line of the window's output after those already seen.
    bool waitLine(const QString& line, int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                output += window.readAllStandardOutput();
                // The newline is part of the search, so a half-received line does not match and is
                // completed on a later pass.
                const qsizetype at = output.indexOf(line.toUtf8() + '\n', consumed);
                if (at < 0)
                    return false;
                // Moves past the match and everything before it. A second wait for the same text
                // therefore needs a new line, and lines must be awaited in the order they arrive.
                consumed = at + line.size() + 1;
                return true;
            },
            ms);
    }

    void askWindowToRead() { window.write("read\n"); }

    QString key;
    std::unique_ptr<CommServer> server;
    QProcess window;
    QByteArray output;
    qsizetype consumed = 0;
    QStringList events;
    QString target;
};

TEST_F(DatabaseWindowsTest, TheOtherWindowClosesBeforeTheMoveAndThenReadsTheMovedFile)
{
    startWindow();
    const qint64 pid = window.processId();
    JobDatabase::closeDatabaseElsewhere = [this, pid]() {
        // Asked to read while the move is under way, the window must wait
        // for its end rather than open the old file again.
        auto step = closeAndNote(server.get(), &events, pid, databaseFile());
        // The step and the test are passed as parameters because a coroutine copies those into its
        // frame. Captures would live in the temporary lambda, which is gone at the first
        // suspension.
        return [](QCoro::Task<bool> step, DatabaseWindowsTest* test) -> QCoro::Task<bool> {
            const bool closed = co_await std::move(step);
            test->askWindowToRead();
            // Waits only for the announcement: the answer itself cannot come before the windows
            // are released, so waiting for it here would block the move.
            EXPECT_TRUE(test->waitLine(QStringLiteral("reading")));
            co_return closed;
        }(std::move(step), this);
    };

    ASSERT_TRUE(awaitTask(JobDatabase::relocateDatabaseTo(target)));
    EXPECT_EQ(events, (QStringList { "window closed the file", "relocated" }));
    EXPECT_FALSE(QFileInfo::exists(databaseFile()));

    const QString moved = target + QStringLiteral("/cirro_desk.db");
    // This answers the question asked during the move, and it already names the new path.
    ASSERT_TRUE(waitLine(QStringLiteral("database %1 mine").arg(moved)));
    EXPECT_TRUE(holdsDatabase(pid, moved));
    EXPECT_FALSE(holdsDatabase(pid, databaseFile()));
    EXPECT_FALSE(QFileInfo::exists(databaseFile())) << "reopened at the old place";
}

TEST_F(DatabaseWindowsTest, AResetDeletesTheFileOnlyOnceTheOtherWindowClosedIt)
{
    startWindow();
    const qint64 pid = window.processId();
    JobDatabase::closeDatabaseElsewhere = [this, pid]() {
        return closeAndNote(server.get(), &events, pid, databaseFile());
    };

    awaitTask(JobDatabase::deleteDatabase());
    // A reset goes through the same close and release as a move and also ends with "relocated",
    // although the path stays the same.
    EXPECT_EQ(events, (QStringList { "window closed the file", "relocated" }));
    EXPECT_FALSE(QFileInfo::exists(databaseFile()));

    // The window starts again on a new, empty file.
    askWindowToRead();
    // The blank at the end followed directly by the newline stands for an empty title list, so the
    // old job is gone.
    EXPECT_TRUE(waitLine(QStringLiteral("database %1 ").arg(databaseFile())));
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
}

TEST_F(DatabaseWindowsTest, ASecondaryWindowMovesTheFileOnceTheMainWindowClosedIt)
{
    startWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 10000));
    // Only the window that moves tells the others: the main window relays.
    JobDatabase::notifyDatabaseRelocated = nullptr;
    window.write(QStringLiteral("move %1\n").arg(target).toUtf8());

    ASSERT_TRUE(waitLine(QStringLiteral("main window closed the file")));
    ASSERT_TRUE(waitLine(QStringLiteral("moved 1 ")));
    const QString moved = target + QStringLiteral("/cirro_desk.db");
    ASSERT_TRUE(QTest::qWaitFor([] { return logged(QStringLiteral("Child window 1 is about to move the database")); }, 5000));
    // This process did not make the move itself, yet its next call has to open the file at the new
    // place. The single row counted below shows that it is the moved file and not a new, empty
    // one.
    EXPECT_EQ(awaitTask(JobDatabase::database())->path(), moved);
    auto work = [](QSqlDatabase& c) { return sql::select(c, QStringLiteral("SELECT title FROM job")).size(); };
    EXPECT_EQ(awaitTask(awaitTask(JobDatabase::database())->run(std::move(work))), 1);
    EXPECT_FALSE(QFileInfo::exists(databaseFile()));
}

TEST_F(DatabaseWindowsTest, AWindowThatDoesNotAnswerStopsTheMove)
{
    startWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 1; }, 10000));
    // Authenticates after the real window, so that one is asked first.
    RawPeer silent(*server->boundPort());
    // Signs in as window 2 and then leaves the close request unanswered.
    silent.send(commAuthMessage(2, key).toUtf8());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 2; }, 5000));
    server->timing.databaseCloseLimit = 300ms;
    JobDatabase::closeDatabaseElsewhere = [this]() { return server->closeDatabaseInWindows(); };

    EXPECT_FALSE(awaitTask(JobDatabase::relocateDatabaseTo(target)));
    EXPECT_EQ(JobDatabase::lastRelocationErrorCode(), QStringLiteral("unknown_error"));
    EXPECT_TRUE(JobDatabase::lastRelocationErrorMessage().contains("did not close the database in time"));
    // No close is complete here, so the only event is the release with false, which lets the
    // window that did close open the file again.
    EXPECT_EQ(events, QStringList { "kept" });
    EXPECT_TRUE(silent.received.contains("close_database\n"));
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/cirro_desk.db")));

    // The window that closed goes on with the file where it is, and so does this one.
    askWindowToRead();
    EXPECT_TRUE(waitLine(QStringLiteral("database %1 mine").arg(databaseFile())));
    EXPECT_EQ(awaitTask(JobDatabase::database())->path(), databaseFile());
}

} // namespace
