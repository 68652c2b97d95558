/*
 * Runs a web server inside the test process and drives it with an external curl process. SetUp
 * builds the stores, the settings and the server on a free loopback port but leaves it stopped, so
 * that a test can change the configuration before startServer. The request helpers end in runCurl,
 * which spins a local event loop while curl works, because the server answers from the same
 * thread. The hash iteration count, the server instance, the settings and the sessions are shared
 * by the whole process, so TearDown puts them back or clears them for the next test.
 */
#pragma once

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "lifecycle/app_lock_password.h"
#include "settings/settings_controller.h"
#include "web_server/session_manager.h"
#include "web_server/web_server.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace cirrodesk::test {

// What curl got: the last status and header block, and the body.
struct CurlAnswer {
    // Stays 0 when curl printed no header block, which sets a missing answer apart from an HTTP
    // error.
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString error;  // curl's complaint when no answer came

    // The first match wins. A missing header and one with an empty value both give an empty array;
    // hasHeader tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& entry : headers) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    nlohmann::ordered_json json() const
    {
        // With exceptions off, a body that is not JSON gives a discarded value, so a comparison
        // fails instead of the test ending in a throw.
        return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    }
};

// Runs curl with arguments (after "-sS -i") while this thread's event loop
// keeps serving: the server under test lives on it.
inline CurlAnswer runCurl(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess curl;
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that cannot be started emits no finished signal, so the error has to end the loop
    // as well.
    QObject::connect(&curl, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Longer than curl's own 20 seconds, so that curl normally reports a timeout itself and the
    // kill below stays a last resort.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    curl.start(QStringLiteral("curl"), QStringList { QStringLiteral("-sS"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("20") } + arguments);
    if (!input.isEmpty()) {
        curl.write(input);
    }
    curl.closeWriteChannel();
    // A quit before exec is lost, so the loop must not be entered once the process has already
    // failed to start.
    if (curl.state() != QProcess::NotRunning)
        loop.exec();
    if (curl.state() != QProcess::NotRunning) {
        curl.kill();
        curl.waitForFinished(2000);
    }
    CurlAnswer answer;
    QByteArray output = curl.readAllStandardOutput();
    answer.error = QString::fromUtf8(curl.readAllStandardError()).trimmed();
    // Header blocks: an interim 100 Continue may come first.
    while (output.startsWith("HTTP/")) {
        const qsizetype end = output.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = output.left(end).split('\n');
        // "HTTP/1.1 200 OK" split at the spaces gives "200" at index 1; a line without a second
        // word gives 0.
        answer.status = lines.constFirst().split(' ').value(1).toInt();
        answer.headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at the line feed leaves a carriage return on the line, which trimming
            // removes.
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                answer.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        output = output.mid(end + 4);
        // After an interim 100 the loop reads the next block, and the clear above drops the
        // interim headers.
        if (answer.status != 100)
            break;
    }
    answer.body = output;
    return answer;
}

// A web server of the test's own on a free loopback port, with a private
// preferences store and settings, a fast password hash and a front-end
// folder under the test's folder (frontEnd(); empty until files are put).
class WebServerFixture : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "correct horse battery";

    void SetUp() override
    {
        _savedIterations = AppLockPassword::iterations;
        AppLockPassword::iterations = 1000;
        SessionManager::instance().endAllSessions();
        preferences = std::make_unique<Preferences>(env.root() + QStringLiteral("/preferences.ini"));
        securePreferences = std::make_unique<SecureSharedPreferences>(*preferences);
        // The old controller goes first, so that the instance call below is made with this test's
        // stores.
        SettingsController::resetForTests();
        settings = &SettingsController::instance(*preferences, *securePreferences);
        server = std::make_unique<WebServer>();
        WebServer::setInstance(server.get());
        frontEndFolder = env.makeDir(QStringLiteral("app/web_frontend"));
        WebServer::frontEndCandidates = [this] { return QStringList { frontEndFolder, env.root() + QStringLiteral("/share/web_frontend") }; };

        WebServerConfig config;
        config.enabled = true;
        config.port = pickFreeLoopbackPort();
        config.username = QStringLiteral("admin");
        config.password = AppLockPassword::hash(QString::fromLatin1(kPassword));
        server->setConfig(config);
    }

    void TearDown() override
    {
        // The server has to finish stopping before it is unregistered and destroyed.
        awaitTask(server->stop());
        WebServer::setInstance(nullptr);
        server.reset();
        SessionManager::instance().endAllSessions();
        SettingsController::resetForTests();
        AppLockPassword::iterations = _savedIterations;
    }

    void putFile(const QString& relative, const QByteArray& content, const QString& folder = {})
    {
        // Missing sub-folders of relative are created. A failed open ends this helper but not the
        // test that called it.
        const QString path = (folder.isEmpty() ? frontEndFolder : folder) + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    bool startServer() { return awaitTask(server->start()); }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->config().port); }
    QString url(const QString& path) const { return base() + path; }

    // curl against the server with the JSON content type for bodies.
    CurlAnswer get(const QString& path, const QStringList& extra = {}) { return runCurl(extra + QStringList { url(path) }); }
    CurlAnswer post(const QString& path, const QByteArray& body, const QStringList& extra = {})
    {
        // A body too long for one argument goes through a file.
        QString data = QString::fromUtf8(body);
        // curl reads "@path" as the name of a file to send. For the same reason a short body must
        // not begin with "@"; the JSON objects sent here begin with a brace.
        if (body.size() > 64 * 1024) {
            const QString file = env.root() + QStringLiteral("/curl-body");
            putFile(QStringLiteral("curl-body"), body, env.root());
            data = u'@' + file;
        }
        return runCurl(extra + QStringList { QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                                             QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                                             data, url(path) });
    }
    CurlAnswer login(const QString& password = QString::fromLatin1(kPassword), const QStringList& extra = {})
    {
        const nlohmann::ordered_json body { { "username", "admin" }, { "password", password.toStdString() } };
        return post(QStringLiteral("/api/auth/login"), QByteArray::fromStdString(body.dump()), extra);
    }
    // The "kx_session=<token>" pair of a login answer's cookie.
    static QString sessionCookie(const CurlAnswer& answer)
    {
        // "kx_session=abc; Path=/" gives "kx_session=abc". Without the header the split still has
        // one element, an empty one, so the result is an empty string.
        return QString::fromLatin1(answer.header("Set-Cookie").split(';').constFirst());
    }

    // Declared first and so destroyed last: the folder outlives the stores and the server that use
    // it.
    TempEnvironment env;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<SecureSharedPreferences> securePreferences;
    // Not owned; it points at the singleton that TearDown resets.
    SettingsController* settings = nullptr;
    std::unique_ptr<WebServer> server;
    QString frontEndFolder;

private:
    int _savedIterations = 0;
};

} // namespace cirrodesk::test
