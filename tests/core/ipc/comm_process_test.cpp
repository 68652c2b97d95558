// Secondary windows as real processes: this test binary starts copies of
// itself with the launch form of a secondary window; each runs a window
// client against the window server of the test.

#include "base/global.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"

#include "comm_test_support.h"
#include "support/child_process.h"
#include "support/secondary_window.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {


// The secondary window. Test settings come from the environment:
// CIRRODESK_TEST_JOBS ("yes" when jobs run), CIRRODESK_TEST_SEND (messages separated
// by ",", sent back to back once connected), CIRRODESK_TEST_RETRY_MS (delay between attempts).
int secondaryWindowMain(const QStringList& arguments)
{
    // Has to run before the report on the next line, since the tests expect the key variable to be
    // gone from the environment by then. The report in turn comes before the early return, so that
    // it is made for a refused launch too.
    const bool launched = adoptSecondaryWindowLaunch(arguments);
    reportToParent(QStringLiteral("key in environment: %1")
                       .arg(QProcessEnvironment::systemEnvironment().contains(kCommKeyVariable) ? "yes" : "no"));
    if (!launched)
        return 1;

    CommClient& client = CommClient::instance();
    if (qEnvironmentVariableIsSet("CIRRODESK_TEST_RETRY_MS"))
        client.timing.retryDelay = std::chrono::milliseconds(qEnvironmentVariableIntValue("CIRRODESK_TEST_RETRY_MS"));
    client.setStateReader([] { return qEnvironmentVariable("CIRRODESK_TEST_JOBS") == QLatin1String("yes"); });
    CommClient::showWindow = [] { reportToParent(QStringLiteral("show_window")); };
    CommClient::showAlertDialog = [](QString title, QString text, QString) -> QCoro::Task<void> {
        reportToParent(QStringLiteral("alert ") + title + QStringLiteral(": ") + text);
        co_return;
    };
    // This process starts no window server of its own here, but a restart relayed by the main
    // window reaches this hook of CommServer as well. Port 6001 is reported as "restarted 6001",
    // an absent port as "restarted none".
    CommServer::onDaemonRestartedElsewhere = [](std::optional<int> port) -> QCoro::Task<void> {
        reportToParent(QStringLiteral("restarted %1").arg(port ? QString::number(*port) : QStringLiteral("none")));
        co_return;
    };
    const QString toSend = qEnvironmentVariable("CIRRODESK_TEST_SEND");
    // Registered before connect() so that the signal cannot be missed. The report goes out first,
    // then the messages with no wait between them. An unset variable gives an empty string, which
    // splits into no messages because empty parts are skipped.
    QObject::connect(&client, &CommClient::connected, &client, [&client, toSend] {
        reportToParent(QStringLiteral("connected"));
        for (const QString& message : toSend.split(u',', Qt::SkipEmptyParts))
            client.sendMessage(message);
    });
    // Never outlive a broken test.
    QTimer::singleShot(60s, [] { QCoreApplication::exit(3); });
    client.connect(Global::commClientAuthKey());
    return QCoreApplication::exec();
}

// Ties the name to the function during static initialisation. startWindow() puts the same name
// into the child's environment, so the two strings have to change together.
const ChildMainRegistration commSecondaryWindowRegistration("comm_secondary_window", &secondaryWindowMain);

// Another program on a port (CIRRODESK_TEST_LISTEN_PORT): accepts
// connections and reports each.
int commForeignListenerMain(const QStringList&)
{
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, quint16(qEnvironmentVariableIntValue("CIRRODESK_TEST_LISTEN_PORT"))))
        return 2;
    QObject::connect(&listener, &QTcpServer::newConnection, [&listener] {
        while (listener.nextPendingConnection())
            reportToParent(QStringLiteral("accepted"));
    });
    reportToParent(QStringLiteral("listening"));
    QTimer::singleShot(60s, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}

const ChildMainRegistration commForeignListenerRegistration("comm_foreign_listener", &commForeignListenerMain);

// Runs the window server in the test process and the windows as child processes. The server makes
// progress only while this process's event loop runs, so waits for output or for an exit go
// through QTest::qWaitFor and not through blocking process calls.
class CommProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        key = Global::commClientAuthKey();
        CommServer::rescheduleTasks = [this]() -> QCoro::Task<void> {
            events.append("reschedule");
            co_return;
        };
        CommServer::onDaemonRestartedElsewhere = [this](std::optional<int> port) -> QCoro::Task<void> {
            events.append(QStringLiteral("restarted %1").arg(port.value_or(0)));
            co_return;
        };
        server = std::make_unique<CommServer>(freeLoopbackPort());
        server->start();
    }

    void TearDown() override
    {
        // Windows go first, while the server is still there, so that its loss does not set them
        // off. kill() sends SIGKILL, which also ends a window that a failed test left stopped by
        // SIGSTOP.
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        processes.clear();
        server.reset();
        // The earlier hooks hold this fixture's address. They are replaced once the server, which
        // could still call them, is gone, and before the fixture itself is destroyed.
        CommServer::rescheduleTasks = []() -> QCoro::Task<void> { co_return; };
        CommServer::onDaemonRestartedElsewhere = [](std::optional<int>) -> QCoro::Task<void> { co_return; };
        Global::resetForTests();
    }

    // Starts this binary again as a secondary window and returns once the process has started, not
    // once it is connected; callers wait for that themselves. A windowKey of nullopt means no key
    // variable at all. The server has to be bound even when a port is passed, since the argument
    // of value_or() is evaluated either way.
    QProcess& startWindow(int windowId, std::optional<QString> windowKey, const QHash<QString, QString>& settings = {},
                          std::optional<int> port = std::nullopt)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QString::fromLatin1(kCommKeyVariable));
        SubWindowLaunchSpec spec = subWindowLaunchSpec(QString::number(windowId), port.value_or(*server->boundPort()),
                                                       windowKey.value_or(QString()), environment);
        // No key is a different case from an empty one, so the variable is taken out of the
        // finished launch environment, whatever the launch spec did with the empty string.
        if (!windowKey)
            spec.environment.remove(QString::fromLatin1(kCommKeyVariable));
        spec.environment.insert(QString::fromLatin1(kChildMainVariable), "comm_secondary_window");
        spec.environment.insert("QT_QPA_PLATFORM", "offscreen");
        for (auto it = settings.begin(); it != settings.end(); ++it)
            spec.environment.insert(it.key(), it.value());
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(spec.environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QCoreApplication::applicationFilePath(), spec.arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        processes.push_back(std::move(process));
        return *processes.back();
    }

    // Adds what the process wrote to output and succeeds as soon as output contains text, even if
    // an earlier wait read it. Callers keep one buffer per process, because bytes read from the
    // process cannot be read from it a second time.
    static bool waitOutput(QProcess& process, QByteArray& output, const QByteArray& text, int ms = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                output += process.readAllStandardOutput();
                return output.contains(text);
            },
            ms);
    }

    static bool waitExit(QProcess& process, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
    }

    QProcess& startForeignListener(int port)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildMainVariable), "comm_foreign_listener");
        environment.insert("CIRRODESK_TEST_LISTEN_PORT", QString::number(port));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(QCoreApplication::applicationFilePath(), QStringList());
        EXPECT_TRUE(process->waitForStarted(10000));
        processes.push_back(std::move(process));
        return *processes.back();
    }

    QString key;
    QStringList events;
    std::unique_ptr<CommServer> server;
    // Held through pointers so that the references handed out by startWindow() stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(CommProcessTest, SecondaryWindowsWithTheKeyConnectAnswerAndEndOnTerminate)
{
    QProcess& first = startWindow(1, key);
    QProcess& second = startWindow(2, key, { { "CIRRODESK_TEST_JOBS", "yes" } });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 2; }, 20000));
    // The third window sends at once; the two others must already listen.
    QProcess& third = startWindow(3, key, { { "CIRRODESK_TEST_SEND", "child_closing:3,reschedule_tasks,embedded_rclone_restarted:6001;" } });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 3; }, 20000));

    // The key left each window's environment once read.
    QByteArray outputs[3];
    QProcess* windows[3] = { &first, &second, &third };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(waitOutput(*windows[i], outputs[i], "key in environment: no\n")) << i;

    // The third window's batched messages: handled in order, the restart
    // relayed to the two others only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 2; }, 10000));
    EXPECT_EQ(events, (QStringList { "reschedule", "restarted 6001" }));
    EXPECT_TRUE(QTest::qWaitFor([] { return logged(QStringLiteral("Child window 3 is closing")); }, 5000));
    EXPECT_TRUE(waitOutput(first, outputs[0], "restarted 6001\n"));
    EXPECT_TRUE(waitOutput(second, outputs[1], "restarted 6001\n"));

    QMap<int, QString> answers;
    // QCoro::waitFor runs the event loop until the answer is there. The answers are filed by
    // window id, because the first two processes may connect in either order.
    for (const int id : server->getClients())
        answers[*server->windowIdOf(id)] = QCoro::waitFor(server->sendMessageAndReceiveResponse(id));
    EXPECT_EQ(answers, (QMap<int, QString> { { 1, "no" }, { 2, "yes" }, { 3, "no" } }));

    server->broadcastMessage("show_window");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(waitOutput(*windows[i], outputs[i], "show_window\n")) << i;
    // The third window has already read show_window, which was sent after the relays, so a relay
    // to it would be in its output by now.
    EXPECT_FALSE(outputs[2].contains("restarted"));

    server->broadcastMessage("terminate");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitExit(*windows[i])) << i;
        // A crashed window would not end with NormalExit, and one stopped by its 60 s timer would
        // end with code 3. Both checks together show an orderly end.
        EXPECT_EQ(windows[i]->exitStatus(), QProcess::NormalExit) << i;
        EXPECT_EQ(windows[i]->exitCode(), 0) << i;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 0; }, 5000));
}

struct RefusedWindowCase {
    const char* name;
    bool keyGiven;
};

class RefusedWindowProcess : public CommProcessTest, public ::testing::WithParamInterface<RefusedWindowCase> {};

TEST_P(RefusedWindowProcess, EndsWithCodeOneAndIsNeverCounted)
{
    // Keeps the highest count seen at any change. The count after the window's exit would be 0
    // even if the window had been accepted for a moment.
    int authenticatedEver = 0;
    QObject::connect(server.get(), &CommServer::clientsChanged, [&] {
        authenticatedEver = std::max(authenticatedEver, server->clientCount());
    });
    QProcess& window = startWindow(4, GetParam().keyGiven ? std::optional(Global::generateCommAuthKey()) : std::nullopt,
                                   { { "CIRRODESK_TEST_SEND", "reschedule_tasks" } });
    ASSERT_TRUE(waitExit(window));
    EXPECT_EQ(window.exitCode(), 1);
    EXPECT_EQ(authenticatedEver, 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("failed authentication")));
}

INSTANTIATE_TEST_SUITE_P(Keys, RefusedWindowProcess,
                         ::testing::Values(RefusedWindowCase { "WrongKey", true }, RefusedWindowCase { "NoKey", false }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommProcessTest, AWindowEndsWhenItsMainWindowIsGoneAndAnotherProgramHoldsItsPort)
{
    const int port = *server->boundPort();
    QProcess& window = startWindow(4, key);
    QByteArray output;
    ASSERT_TRUE(waitOutput(window, output, "connected\n", 20000)) << output.toStdString();

    // The window is held still while the main window ends and another
    // program takes the port.
    ASSERT_EQ(::kill(pid_t(window.processId()), SIGSTOP), 0);
    // Closes the connection and frees the port while the window is stopped and cannot react. The
    // other program has to hold the port before SIGCONT, or the window could find the port empty
    // instead of taken.
    server.reset();
    QProcess& other = startForeignListener(port);
    QByteArray otherOutput;
    ASSERT_TRUE(waitOutput(other, otherOutput, "listening\n")) << otherOutput.toStdString();
    ASSERT_EQ(::kill(pid_t(window.processId()), SIGCONT), 0);

    ASSERT_TRUE(waitExit(window, 20000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
    // The window saw that another process listens there: its key never went
    // to it.
    otherOutput += other.readAllStandardOutput();
    EXPECT_FALSE(otherOutput.contains("accepted")) << otherOutput.toStdString();
}

TEST_F(CommProcessTest, WindowThatCannotReachTheMainWindowShowsItsAlertAndKeepsRunning)
{
    QProcess& window = startWindow(5, key, { { "CIRRODESK_TEST_RETRY_MS", "20" } }, freeLoopbackPort());
    QByteArray output;
    ASSERT_TRUE(waitOutput(window, output, "alert Error: Failed to connect to the main window.", 20000)) << output.toStdString();
    // Long enough for more attempts or an exit, were there any.
    EXPECT_FALSE(waitExit(window, 1500)) << "exit code " << window.exitCode();
    EXPECT_EQ(window.state(), QProcess::Running);
    output += window.readAllStandardOutput();
    // Counted after the 1.5 s in which further attempts could have raised a second alert. One
    // alert is expected for the whole series.
    EXPECT_EQ(output.count("alert "), 1);
}

} // namespace
