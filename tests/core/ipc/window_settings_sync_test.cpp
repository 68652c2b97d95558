// A secondary window announces the settings it stores over its window
// channel, to the main window only.

#include "ipc/window_settings_sync.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "ipc/comm_client.h"

#include "comm_test_support.h"
#include "core/settings/settings_fixture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

class WindowSettingsSyncTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        Global::resetForTests();
        Global::setWindowId(3);
        CommClient::exitApp = [](int) {};
    }

    void TearDown() override
    {
        Global::resetForTests();
        CommClient::exitApp = [](int code) { CommClient::defaultExitApp(code); };
        SettingsFixture::TearDown();
    }
};

// What a zero-time single shot queued before now runs has run: queued the
// way the announcement is, on the application object.
bool queuedCallsRan()
{
    bool ran = false;
    QTimer::singleShot(0, QCoreApplication::instance(), [&ran] { ran = true; });
    return QTest::qWaitFor([&ran] { return ran; }, 5000);
}

} // namespace

// A setting stored while the listener on the window channel's port has not
// answered as the main window yet is not sent to it; once the main window
// answered, the next one is.
TEST_F(WindowSettingsSyncTest, StoredSettingsGoOnlyToAMainWindowThatAnswered)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QPointer<QTcpSocket> peer;
    QByteArray received;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        peer = listener.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll(); });
    });
    // Everything the window wrote before it answers the question has arrived.
    const auto askedAndAnswered = [&](int times) {
        peer->write("has_jobs_running\n");
        return QTest::qWaitFor([&] { return received.count("unknown\n") == times; }, 5000);
    };
    Global::setCommServerPort(listener.serverPort());
    std::unique_ptr<SettingsController> settings = loadedController();
    WindowSettingsSync::install(*settings);

    CommClient& client = CommClient::instance();
    client.timing.answerLimit = 30s;
    QSignalSpy answered(&client, &CommClient::connected);
    runDetached(client.connect(Global::commClientAuthKey()), QStringLiteral("Connecting to the main window"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.contains("visible_window_count\n"); }, 5000));
    ASSERT_TRUE(client.isConnected());

    settings->updateSaveAppLogToFile(!settings->state().saveAppLogToFile());
    ASSERT_TRUE(queuedCallsRan());
    ASSERT_TRUE(askedAndAnswered(1));
    EXPECT_FALSE(received.contains("settings_changed\n")) << received.toStdString();

    peer->write("1\n");
    ASSERT_TRUE(answered.wait(5000) || answered.count() == 1);
    settings->updateSaveAppLogToFile(!settings->state().saveAppLogToFile());
    ASSERT_TRUE(queuedCallsRan());
    ASSERT_TRUE(askedAndAnswered(2));
    EXPECT_EQ(received.count("settings_changed\n"), 1) << received.toStdString();
}
