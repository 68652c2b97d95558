#include "rc/api_config.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

class ApiConfigDaemonTest : public test::ApiDaemonTest {
protected:
    bool remoteExists(const char* name) const
    {
        const auto answer = daemon.call(s("config/get"), { { "name", name } });
        return answer.ok() && answer.body.is_object() && !answer.body.empty();
    }

};

TEST_F(ApiConfigDaemonTest, CryptNamesRoundTrip)
{
    const auto encoded = test::awaitTask(API::cryptEncode(s("secret"), { s("hello.txt"), s("b") }));
    ASSERT_TRUE(encoded.has_value());
    ASSERT_EQ(encoded->size(), 2);
    EXPECT_NE(encoded->at(0), s("hello.txt"));
    const auto decoded = test::awaitTask(API::cryptDecode(s("secret:"), *encoded));
    EXPECT_EQ(decoded, (QStringList { s("hello.txt"), s("b") }));
    EXPECT_EQ(test::awaitTask(API::cryptDecode(s("secret"), {})), QStringList());
    EXPECT_EQ(test::awaitTask(API::cryptDecode(s("local"), { s("x") })), std::nullopt);
}

// The remote form sends a secret exactly as typed: a no-break or ideographic
// space at either end is part of it. A crypt remote made with the trimmed
// password could not read what one with the typed password wrote. Other
// fields are still trimmed.
TEST_F(ApiConfigDaemonTest, SecretsAreSentAsTypedAndOtherFieldsTrimmed)
{
    const auto option = [](const char* name, const QString& value, bool isPassword = false) {
        Option made;
        made.name = s(name);
        made.value = value;
        made.isPassword = isPassword;
        made.modified = true;
        return made;
    };
    const QString typed = QString::fromUtf8("\u3000crypt pw\u00a0");
    const QString folder = daemon.root() + s("/vault");
    ProviderItem crypt;
    crypt.name = s("crypt");
    crypt.options = { option("remote", s(" ") + folder + s("\t")), option("password", typed, true) };
    API::CreateRemoteOptions options;
    options.nonInteractive = true;
    options.errorBuffer = std::make_shared<QString>();
    ASSERT_TRUE(test::awaitTask(API::createRemote(s("typed"), crypt, options))) << options.errorBuffer->toStdString();
    EXPECT_EQ(daemon.call(s("config/get"), { { "name", "typed" } }).body.value("remote", ""), folder.toStdString());

    // The same names as a remote made straight from the typed password, others
    // than one made from the trimmed password.
    for (const auto& [name, password] : { std::pair { "asTyped", typed }, std::pair { "asTrimmed", typed.trimmed() } }) {
        ASSERT_TRUE(daemon
                        .call(s("config/create"),
                              { { "name", name },
                                { "type", "crypt" },
                                { "parameters", { { "remote", folder.toStdString() }, { "password", password.toStdString() } } },
                                { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                        .ok());
    }
    const QStringList names { s("report.pdf") };
    const auto ours = test::awaitTask(API::cryptEncode(s("typed:"), names));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours, test::awaitTask(API::cryptEncode(s("asTyped:"), names)));
    EXPECT_NE(ours, test::awaitTask(API::cryptEncode(s("asTrimmed:"), names)));

    // A secret that is no password field goes as typed too; rclone keeps it in clear.
    ProviderItem s3;
    s3.name = s("s3");
    s3.options = { option("provider", s("AWS")), option("region", s(" eu-west-1 ")),
                   option("access_key_id", s("AKIA\u00a0")), option("secret_access_key", QString::fromUtf8("\u3000wJalr")) };
    ASSERT_TRUE(test::awaitTask(API::createRemote(s("bucket"), s3, options))) << options.errorBuffer->toStdString();
    const json stored = daemon.call(s("config/get"), { { "name", "bucket" } }).body;
    EXPECT_EQ(stored.value("region", ""), "eu-west-1");
    EXPECT_EQ(stored.value("access_key_id", ""), "AKIA\u00a0");
    EXPECT_EQ(stored.value("secret_access_key", ""), "\u3000wJalr");
}

TEST_F(ApiConfigDaemonTest, DriveQuestionsAreWalkedAndACancelledRunIsRolledBack)
{
    ProviderItem drive;
    drive.name = s("drive");
    QStringList asked;
    API::CreateRemoteOptions options;
    options.nonInteractive = true;
    options.errorBuffer = std::make_shared<QString>();
    options.onQuestion = [&](RcloneConfigQuestion question, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
        asked.append(question.name());
        if (asked.size() == 1)
            co_return s("false");
        co_return std::nullopt;
    };
    EXPECT_FALSE(test::awaitTask(API::createRemote(s("gd"), drive, options)));
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(asked.at(0), s("config_is_local"));
    EXPECT_FALSE(remoteExists("gd"));

    // Without a question handler the run fails with its reason, also rolled back.
    API::CreateRemoteOptions noHandler;
    noHandler.nonInteractive = true;
    noHandler.errorBuffer = std::make_shared<QString>();
    EXPECT_FALSE(test::awaitTask(API::createRemote(s("gd"), drive, noHandler)));
    EXPECT_EQ(*noHandler.errorBuffer,
              s("This provider requires interactive configuration, which this dialog cannot provide."));
    EXPECT_FALSE(remoteExists("gd"));

    // A name that existed before is left in place.
    API::CreateRemoteOptions taken;
    taken.errorBuffer = std::make_shared<QString>();
    EXPECT_FALSE(test::awaitTask(API::createRemote(s("local"), drive, taken)));
    EXPECT_EQ(*taken.errorBuffer, s("A remote with the same name already exists."));
    EXPECT_TRUE(remoteExists("local"));
}

} // namespace

namespace {

// rclone's OAuth listener, played by the test itself on a port of its own
// (standing in for rclone's fixed one): it stops listening once it got a
// request. Only this listener is ever released.
TEST(ApiAuthWebServer, AListenerOfOurOwnIsReleasedAndOneThatStaysIsReported)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 rclonePort = API::authWebServerPort;
    API::authWebServerPort = listener.serverPort();
    const auto restorePort = qScopeGuard([rclonePort] { API::authWebServerPort = rclonePort; });
    QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &listener] {
                if (!socket->readAll().startsWith("GET "))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                listener.close();
            });
        }
    });
    EXPECT_TRUE(API::authWebServerBusyError(s("Auth WebServer failed: listen tcp: Address Already In Use")));
    EXPECT_FALSE(API::authWebServerBusyError(s("address already in use")));

    QElapsedTimer timer;
    timer.start();
    test::awaitTask(API::getRequestOnAuthWebServer());
    EXPECT_FALSE(listener.isListening());
    EXPECT_TRUE(test::awaitTask(API::waitForAuthWebServerRelease()));

    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, API::authWebServerPort));
    timer.restart();
    EXPECT_FALSE(test::awaitTask(API::waitForAuthWebServerRelease()));
    EXPECT_GE(timer.elapsed(), 3000);
    listener.close();
}

} // namespace

namespace {

class ApiConfigFakeTest : public test::ApiFakeServerTest {
protected:
    void SetUp() override
    {
        test::ApiFakeServerTest::SetUp();
        select(server.url(), QString(), QString(), false);
        server.route("POST", s("/config/get"), [](const auto&) { return test::FakeHttpServer::Response::json(json::object()); });
        server.route("POST", s("/config/delete"), [](const auto&) { return test::FakeHttpServer::Response::json(json::object()); });
    }
};

TEST_F(ApiConfigFakeTest, AnRcloneErrorAtTheEndIsAFailureAndTheStepsCarryTheirState)
{
    server.enqueue("POST", s("/config/create"),
                   test::FakeHttpServer::Response::json({ { "State", "s1" }, { "Result", "r1" }, { "Error", "" } }));
    server.enqueue("POST", s("/config/create"),
                   test::FakeHttpServer::Response::json({ { "State", "" }, { "Error", "token is invalid" } }));
    ProviderItem item;
    item.name = s("x");
    for (const auto& [name, modified, value] : { std::tuple { "a", true, " 1 " }, std::tuple { "b", false, "2" } }) {
        Option option;
        option.name = s(name);
        option.modified = modified;
        option.value = s(value);
        item.options.append(option);
    }
    API::CreateRemoteOptions options;
    options.nonInteractive = true;
    options.errorBuffer = std::make_shared<QString>();
    options.parameterOverrides = { { "o", "v" } };
    EXPECT_FALSE(test::awaitTask(API::createRemote(s("n"), item, options)));
    EXPECT_EQ(*options.errorBuffer, s("token is invalid"));
    const auto creates = server.requestsTo(s("/config/create"));
    ASSERT_EQ(creates.size(), 2);
    EXPECT_EQ(creates[0].json().dump(),
              R"({"name":"n","type":"x","parameters":{"a":"1","o":"v"},"opt":{"obscure":true,"nonInteractive":true}})");
    EXPECT_EQ(creates[1].json().dump(), R"({"name":"n","type":"x","parameters":{"o":"v"},"opt":{"obscure":true,)"
                                        R"("nonInteractive":true,"continue":true,"state":"s1","result":"r1"}})");
    EXPECT_EQ(server.requestsTo(s("/config/delete")).size(), 1u);  // the half-made remote is removed

    server.clearRequests();
    server.route("POST", s("/config/create"),
                 [](const auto&) { return test::FakeHttpServer::Response::json({ { "State", "again" } }); });
    auto buffer = std::make_shared<QString>();
    API::CreateRemoteOptions looping;
    looping.errorBuffer = buffer;
    EXPECT_FALSE(test::awaitTask(API::createRemote(s("n"), item, looping)));
    EXPECT_EQ(server.requestsTo(s("/config/create")).size(), 50);
    EXPECT_EQ(*buffer, s("rclone configuration did not finish within 50 steps."));
}

} // namespace
