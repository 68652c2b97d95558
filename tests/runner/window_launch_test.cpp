// New Window across real processes: the main window's window server, windows
// that are the real executable started detached by the launcher, and a
// secondary window (this test binary) that opens a window of its own.
#include "base/app_logger.h"
#include "base/detached_task.h"
#include "base/global.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "ipc/window_launcher.h"
#include "test_paths.h"

#include "support/child_process.h"
#include "support/window_process_scan.h"
#include "support/rclone_daemon_fixture.h"
#include "support/secondary_window.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <csignal>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

constexpr char kLaunchedExecutableVariable[] = "CIRRODESK_TEST_WINDOW_EXE";

// A secondary window that, once connected, opens one further window (the
// executable named in CIRRODESK_TEST_WINDOW_EXE) through its New Window path.
int launchingSecondaryWindowMain(const QStringList& arguments)
{
    if (!test::adoptSecondaryWindowLaunch(arguments))
        return 1;
    const QString executable = qEnvironmentVariable(kLaunchedExecutableVariable);
    WindowLauncher::executablePath = [executable] { return executable; };
    CommClient& client = CommClient::instance();
    client.setStateReader([] { return false; });
    QObject::connect(&client, &CommClient::connected, &client, [] {
        runDetached(WindowLauncher::createClientWindow(), QStringLiteral("New Window"));
    });
    QTimer::singleShot(60s, [] { QCoreApplication::exit(3); });
    client.connect(Global::commClientAuthKey());
    return QCoreApplication::exec();
}

const test::ChildMainRegistration launchingSecondaryWindowRegistration("launching_secondary_window",
                                                                 &launchingSecondaryWindowMain);

class WindowLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        WindowLauncher::resetForTests();
        Global::setWindowId(0);
        port = test::pickFreeLoopbackPort();
        ASSERT_NE(port, 0);
        Global::setCommServerPort(port);
        CommServer::instance().start();
        ASSERT_EQ(CommServer::instance().boundPort(), port);
        key = Global::commClientAuthKey();
    }

    void TearDown() override
    {
        CommServer::instance().broadcastMessage(QStringLiteral("terminate"));
        const bool ended = QTest::qWaitFor([this] { return test::secondaryWindowsOfPort(port).isEmpty(); }, 20000);
        for (const qint64 pid : test::secondaryWindowsOfPort(port))
            ::kill(pid_t(pid), SIGKILL);
        EXPECT_TRUE(ended) << "a window did not end on terminate";
        // The daemons the windows started run under the test's home folder
        // and outlive the windows by design.
        if (const QByteArray home = qgetenv("HOME"); !home.isEmpty()) {
            for (const qint64 pid : test::rcloneDaemonsOfHome(home))
                ::kill(pid_t(pid), SIGKILL);
        }
        qunsetenv(test::kChildMainVariable);
        qunsetenv(kLaunchedExecutableVariable);
        WindowLauncher::resetForTests();
        Global::resetForTests();
    }

    QList<int> connectedWindowIds() const
    {
        QList<int> ids;
        for (const int connection : CommServer::instance().getClients())
            ids.append(CommServer::instance().windowIdOf(connection).value_or(-1));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    test::TempEnvironment environment;
    int port = 0;
    QString key;
};

TEST_F(WindowLaunch, MainWindowOpensDetachedWindowsWithOwnIdsAndTheKeyOnlyInTheirEnvironment)
{
    // A start that fails is logged and its id is not handed out again.
    WindowLauncher::executablePath = [this] { return environment.root() + QStringLiteral("/no-such-executable"); };
    QCoro::waitFor(WindowLauncher::createClientWindow());
    EXPECT_TRUE(test::appLogContains(QStringLiteral("Error launching window (--client-window-standalone): ")));

    WindowLauncher::executablePath = [] { return QStringLiteral(CIRRODESK_EXECUTABLE); };
    QCoro::waitFor(WindowLauncher::createClientWindow());
    QCoro::waitFor(WindowLauncher::createClientWindow());
    ASSERT_TRUE(QTest::qWaitFor([] { return CommServer::instance().clientCount() == 2; }, 60000));
    EXPECT_EQ(connectedWindowIds(), (QList<int> { 2, 3 }));

    const QList<qint64> pids = test::secondaryWindowsOfPort(port);
    ASSERT_EQ(pids.size(), 2);
    const QByteArray keyVariable = QByteArray(kCommKeyVariable) + '=' + key.toUtf8();
    for (const qint64 pid : pids) {
        const QList<QByteArray> words = test::procWords(pid, "cmdline");
        ASSERT_EQ(words.size(), 5) << words.join(' ').toStdString();
        EXPECT_EQ(QFileInfo(QString::fromUtf8(words.at(0))).canonicalFilePath(),
                  QFileInfo(QStringLiteral(CIRRODESK_EXECUTABLE)).canonicalFilePath());
        EXPECT_TRUE(words.at(2) == "2" || words.at(2) == "3");
        EXPECT_EQ(words.at(4), "-");
        for (const QByteArray& word : words)
            EXPECT_FALSE(word.contains(key.toUtf8())) << "the key is on the command line";
        EXPECT_TRUE(test::procWords(pid, "environ").contains(keyVariable));
        // Nothing of the new window is tied to this one's streams.
        for (const int fd : { 0, 1, 2 })
            EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget(), QStringLiteral("/dev/null"));
    }
}

TEST_F(WindowLaunch, AWindowOpenedFromASecondaryWindowTakesItsIdFromTheMainWindowAndJoinsWithTheSameKey)
{
    // The first window is this test binary as a secondary window that opens
    // the real executable as a further window.
    qputenv(test::kChildMainVariable, "launching_secondary_window");
    qputenv(kLaunchedExecutableVariable, QByteArray(CIRRODESK_EXECUTABLE));
    QCoro::waitFor(WindowLauncher::createClientWindow());
    qunsetenv(test::kChildMainVariable);
    qunsetenv(kLaunchedExecutableVariable);
    ASSERT_TRUE(QTest::qWaitFor([] { return CommServer::instance().clientCount() == 2; }, 60000));
    EXPECT_EQ(connectedWindowIds(), (QList<int> { 1, 2 }));
    EXPECT_TRUE(test::appLogContains(QStringLiteral("Child window 1 opens window 2")));

    // The main window's own next window does not reuse either id.
    WindowLauncher::executablePath = [] { return QStringLiteral(CIRRODESK_EXECUTABLE); };
    QCoro::waitFor(WindowLauncher::createClientWindow());
    ASSERT_TRUE(QTest::qWaitFor([] { return CommServer::instance().clientCount() == 3; }, 60000));
    EXPECT_EQ(connectedWindowIds(), (QList<int> { 1, 2, 3 }));
}

} // namespace
