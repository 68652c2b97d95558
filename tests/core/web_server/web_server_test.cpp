// The embedded web server over real sockets, driven with curl: starting and
// stopping, the front end's files, the request checks in front of the
// routes, and the system information route.
#include "web_server_fixture.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "web_server/web_request_gate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>

#include <sys/socket.h>
#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Blocks without serving, which is enough here: the kernel completes a connection to a listening
// socket before the server accepts it. A refusal or two seconds without a connection gives false.
bool acceptsConnections(const QString& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(2000);
}


// A raw connection to the server under test, read while the event loop
// serves (the server lives on this thread).
struct RawClient {
    QTcpSocket socket;
    // Collects whatever the server sent over the connection's life, unless a test clears it. Tests
    // count status lines in it, so several answers can follow one another here.
    QByteArray received;

    bool open(int port)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        return socket.waitForConnected(5000);
    }
    // Serves and reads until the condition holds or the time is up.
    bool waitFor(const std::function<bool()>& condition, int limitMs)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the time limit, so data from the last read still counts.
        // It is called on each turn, and a test may let it do work of its own, such as sending the
        // next byte.
        while (!condition()) {
            if (timer.elapsed() > limitMs)
                return false;
            // Handles the server's events and this socket's alike; 20 ms is the upper bound for
            // one turn, not a pause.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            received += socket.readAll();
        }
        return true;
    }
    // The state changes when the event loop handles the server's close, so this turns true during
    // waitFor rather than at the moment the server closes.
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

// An IPv4 address of this machine that is no loopback one: to the server, a
// client connecting from it is one of another machine. A machine with none (a
// bare container) gets one on its loopback interface for the test's length,
// which needs root; address stays empty when neither works.
class OwnNonLoopbackAddress {
public:
    OwnNonLoopbackAddress()
    {
        // Looks for an address the machine already has, since using one changes nothing on the
        // host and needs no rights.
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            if (!interface.flags().testFlag(QNetworkInterface::IsUp) || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
                // Link-local addresses are passed over together with IPv6 and loopback ones.
                if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback() && !entry.ip().isLinkLocal()) {
                    address = entry.ip().toString();
                    return;
                }
            }
        }
        if (::geteuid() != 0)
            return;
        // A documentation address of this process's own.
        const QString added = QStringLiteral("198.51.100.%1").arg(1 + ::getpid() % 250);
        // The number runs from 1 to 250: process 1234 gives 1 + 234, so 198.51.100.235. A non-zero
        // result, for example when the tool is missing or the address is already there, leaves
        // address empty.
        if (QProcess::execute(QStringLiteral("ip"), { QStringLiteral("addr"), QStringLiteral("add"), added + QStringLiteral("/32"), QStringLiteral("dev"), QStringLiteral("lo") }) == 0) {
            address = added;
            _added = true;
        }
    }
    ~OwnNonLoopbackAddress()
    {
        // _added guards the removal, so an address that belonged to the machine beforehand is left
        // in place.
        if (_added)
            QProcess::execute(QStringLiteral("ip"), { QStringLiteral("addr"), QStringLiteral("del"), address + QStringLiteral("/32"), QStringLiteral("dev"), QStringLiteral("lo") });
    }
    // A copy would remove the same address a second time, and the first of the two to go would
    // take it from the other.
    OwnNonLoopbackAddress(const OwnNonLoopbackAddress&) = delete;
    OwnNonLoopbackAddress& operator=(const OwnNonLoopbackAddress&) = delete;

    QString address;

private:
    bool _added = false;
};

// ApacheBench against url while this thread's event loop serves; its report.
QString runApacheBench(const QStringList& arguments)
{
    QProcess ab;
    QEventLoop loop;
    QObject::connect(&ab, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&ab, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The limit for the whole run. When it strikes, the process is killed below and the report
    // holds whatever was printed up to then.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Error text lands in the report too, so a failed expectation that prints the report also
    // shows why ab gave up.
    ab.setProcessChannelMode(QProcess::MergedChannels);
    ab.start(QStringLiteral("ab"), arguments);
    // As in runCurl, a start that failed at once must not enter the loop, or it would wait for the
    // timer.
    if (ab.state() != QProcess::NotRunning)
        loop.exec();
    if (ab.state() != QProcess::NotRunning) {
        ab.kill();
        ab.waitForFinished(2000);
    }
    return QString::fromUtf8(ab.readAll());
}

// The number on the report line that begins with label ("Failed requests:").
int apacheBenchCount(const QString& report, const QString& label)
{
    // The multiline option lets the caret match at the start of a line inside the report. The
    // label is escaped, so its characters are taken literally: "Failed requests:        0" gives
    // 0.
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(label) + QStringLiteral("\\s+(\\d+)"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(report);
    // -1 stands for a report without that line, so it cannot be taken for a count of zero.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Puts the gate's limits back after a test that changed them.
struct GateLimitsRestore {
    // The members copy the limits when the object is made, so it has to be declared before the
    // test changes them. The destructor also runs when a failed ASSERT leaves the test early.
    std::chrono::milliseconds head = WebRequestGate::headTimeout;
    std::chrono::milliseconds body = WebRequestGate::bodyTimeout;
    std::chrono::milliseconds idle = WebRequestGate::idleTimeout;
    int connections = WebRequestGate::maxConnections;
    ~GateLimitsRestore()
    {
        WebRequestGate::headTimeout = head;
        WebRequestGate::bodyTimeout = body;
        WebRequestGate::idleTimeout = idle;
        WebRequestGate::maxConnections = connections;
    }
};

using WebServerStart = WebServerFixture;

// One server object goes through four states: no password, running, configured for another port
// while running, and disabled. The checks try real connections as well as asking the server, so a
// wrong running flag would show.
TEST_F(WebServerStart, RefusesWithoutPasswordListensOnLoopbackOnlyAndRestartRebinds)
{
    WebServerConfig config = server->config();
    config.password.clear();
    // Clearing the local copy leaves the server's configuration alone until setConfig, so the hash
    // can still be read from the server here.
    const QString hashed = server->config().password;
    server->setConfig(config);
    EXPECT_FALSE(startServer());
    EXPECT_FALSE(server->running());
    EXPECT_FALSE(acceptsConnections(QStringLiteral("127.0.0.1"), static_cast<quint16>(config.port)));

    config.password = hashed;
    server->setConfig(config);
    ASSERT_TRUE(startServer());
    EXPECT_TRUE(server->isRunning().value());
    EXPECT_TRUE(acceptsConnections(QStringLiteral("127.0.0.1"), static_cast<quint16>(config.port)));
    EXPECT_FALSE(acceptsConnections(QStringLiteral("127.0.0.2"), static_cast<quint16>(config.port)));

    // Already running: true, same port even though the configuration moved.
    const int firstPort = config.port;
    // setConfig alone does not move a running server: start reports true and the old port stays,
    // and it takes the restart below to bind the new one.
    config.port = pickFreeLoopbackPort();
    server->setConfig(config);
    EXPECT_TRUE(startServer());
    EXPECT_EQ(server->listeningPort(), firstPort);
    awaitTask(server->restart());
    EXPECT_EQ(server->listeningPort(), config.port);
    // The old port must be released, not merely joined by the new one.
    EXPECT_FALSE(acceptsConnections(QStringLiteral("127.0.0.1"), static_cast<quint16>(firstPort)));

    // Disabled: a restart leaves it stopped.
    config.enabled = false;
    server->setConfig(config);
    awaitTask(server->restart());
    EXPECT_FALSE(server->running());
    EXPECT_FALSE(server->isRunning().value());
}

TEST_F(WebServerStart, RemoteAccessListensOnEveryInterfaceAndATakenPortFails)
{
    WebServerConfig config = server->config();
    config.allowRemoteAccess = true;
    server->setConfig(config);
    ASSERT_TRUE(startServer());
    // The reverse of the loopback check in the test above: with remote access on, the second
    // loopback address connects too.
    EXPECT_TRUE(acceptsConnections(QStringLiteral("127.0.0.2"), static_cast<quint16>(config.port)));
    // Without this stop the next start would return true for the server that is already running
    // and would not try the taken port.
    awaitTask(server->stop());

    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    config.allowRemoteAccess = false;
    config.port = squatter.serverPort();
    server->setConfig(config);
    EXPECT_FALSE(startServer());
    EXPECT_FALSE(server->isRunning().value());
}

using WebServerStaticFiles = WebServerFixture;

// Files with a path of their own may be cached for a day, while index.html carries no cache
// header, whether asked for directly or served as the fallback.
TEST_F(WebServerStaticFiles, ServesTypesCacheHeadersAndFallsBackToIndex)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    putFile(QStringLiteral("assets/app.js"), "console.log(1)");
    putFile(QStringLiteral("fonts/a.woff2"), "wOF2");
    putFile(QStringLiteral("data.bin"), "raw");
    ASSERT_TRUE(startServer());
    EXPECT_EQ(server->staticFilesPath(), frontEndFolder);

    struct Case {
        const char* path;
        const char* type;
        const char* cache;  // empty: none
        const char* body;
    };
    // The last two paths name no file: "/jobs/42/edit" does not exist and "/assets" is a folder.
    // Both get index.html with status 200, so a page address made up by the front end can be
    // loaded directly. An extension without a known type, such as .bin, is sent as octet-stream.
    const Case cases[] = {
        { "/", "text/html; charset=utf-8", "", "<html>front</html>" },
        { "/assets/app.js", "application/javascript", "public, max-age=86400", "console.log(1)" },
        { "/fonts/a.woff2", "font/woff2", "public, max-age=86400", "wOF2" },
        { "/data.bin", "application/octet-stream", "public, max-age=86400", "raw" },
        { "/jobs/42/edit", "text/html; charset=utf-8", "", "<html>front</html>" },
        { "/assets", "text/html; charset=utf-8", "", "<html>front</html>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CurlAnswer answer = get(QString::fromLatin1(c.path));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Type"), c.type);
        // header() gives an empty array for a missing header, so the empty string in the table
        // matches an answer without Cache-Control.
        EXPECT_EQ(answer.header("Cache-Control"), c.cache);
        EXPECT_EQ(answer.body, c.body);
        // These three headers are expected on real files and on the fallback alike.
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer.header("Content-Security-Policy"), "default-src 'self'; frame-ancestors 'none'");
        EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer");
    }

    // Compressed for a client that accepts it.
    const QByteArray script = QByteArray("console.log('front end');\n").repeated(200);
    // Written while the server runs, so files are found without a restart. The line is 26 bytes
    // long, which makes 5200 bytes after 200 repeats.
    putFile(QStringLiteral("assets/big.js"), script);
    const CurlAnswer compressed = get(QStringLiteral("/assets/big.js"), { QStringLiteral("-H"), QStringLiteral("Accept-Encoding: deflate") });
    EXPECT_EQ(compressed.header("Content-Encoding"), "deflate");
    // curl does not decode here, because the header was set by hand, so the body is the compressed
    // one. A tenth of 5200 is 520 bytes, which such repetitive text stays well under.
    EXPECT_LT(compressed.body.size(), script.size() / 10);
    // With this option curl asks for compression and decodes the answer itself, which checks that
    // the compressed data unpacks to the original.
    EXPECT_EQ(get(QStringLiteral("/assets/big.js"), { QStringLiteral("--compressed") }).body, script);
    EXPECT_FALSE(get(QStringLiteral("/assets/big.js")).hasHeader("Content-Encoding"));
}

// The first candidate folder exists but is empty and the second was not created, so neither counts
// as a front end.
TEST_F(WebServerStaticFiles, WithoutFrontEndListsTheSearchedFoldersAndTheApiStillWorks)
{
    ASSERT_TRUE(startServer());
    EXPECT_FALSE(server->staticFilesPath());
    const CurlAnswer page = get(QStringLiteral("/"));
    EXPECT_EQ(page.status, 404);
    // The paths must be listed in the order in which the fixture's candidates are given.
    EXPECT_EQ(page.body, QStringLiteral("Web frontend not configured.\nSearched paths:\n  - %1\n  - %2")
                             .arg(frontEndFolder, env.root() + QStringLiteral("/share/web_frontend"))
                             .toUtf8());

    // The page is missing, yet login still has to hand out a session that the API accepts.
    const QString cookie = sessionCookie(login());
    const CurlAnswer info = get(QStringLiteral("/api/system/info"), { QStringLiteral("-b"), cookie });
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(info.header("Cache-Control"), "no-store");
    // The whole object is compared, so an added field fails the test, and because ordered_json
    // keeps the order of its keys, a changed order does too.
    EXPECT_EQ(info.json(), (nlohmann::ordered_json { { "homeDir", env.home().toStdString() }, { "themeMode", "system" } }));
}

TEST_F(WebServerStaticFiles, WithoutFrontEndAClientOfAnotherMachineIsToldNoFolder)
{
    // Kept for the whole test: its destructor may take the address off the interface, and the
    // requests below need it.
    const OwnNonLoopbackAddress own;
    // A machine that can offer no such address fails the test rather than passing it unchecked.
    ASSERT_FALSE(own.address.isEmpty()) << "this machine has no address but loopback ones, and the test may not add one";
    WebServerConfig config = server->config();
    config.allowRemoteAccess = true;
    server->setConfig(config);
    ASSERT_TRUE(startServer());

    // From the network: the text alone, whatever Host the client names.
    const QString remote = QStringLiteral("http://%1:%2/").arg(own.address).arg(config.port);
    for (const QStringList& extra : { QStringList(), QStringList { QStringLiteral("-H"), QStringLiteral("Host: 127.0.0.1:%1").arg(config.port) } }) {
        const CurlAnswer page = runCurl(extra + QStringList { remote });
        EXPECT_EQ(page.status, 404) << page.error.toStdString();
        EXPECT_EQ(page.body, "Web frontend not configured.");
    }
    // This machine's own client still sees where the server looked.
    const CurlAnswer local = get(QStringLiteral("/"));
    EXPECT_EQ(local.status, 404);
    // One of the searched folders is enough here, as the full text is checked in the test above.
    EXPECT_TRUE(local.body.contains(("  - " + frontEndFolder).toUtf8())) << local.body.toStdString();
}

// The front end lies in app/web_frontend, and files with a marker text are placed around it: in
// app, in app/outside and in app/web_frontend-old. A path that escapes would return the marker.
TEST_F(WebServerStaticFiles, NoPathReachesAFileOutsideTheFrontEnd)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    putFile(QStringLiteral("inside.txt"), "inside");
    const QString outside = env.makeDir(QStringLiteral("app/outside"));
    putFile(QStringLiteral("secret.txt"), "TOP-SECRET", outside);
    putFile(QStringLiteral("secret.txt"), "TOP-SECRET", env.root() + QStringLiteral("/app"));
    // A sibling whose name begins with the front end's.
    putFile(QStringLiteral("secret.txt"), "TOP-SECRET", env.makeDir(QStringLiteral("app/web_frontend-old")));
    // The link's own path lies inside the front end and its target outside, so checking the text
    // of the path is not enough; the target has to be resolved. The folder link checks the same
    // one level up.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"), frontEndFolder + QStringLiteral("/file-link")));
    ASSERT_TRUE(QFile::link(outside, frontEndFolder + QStringLiteral("/dir-link")));
    ASSERT_TRUE(startServer());

    struct Case {
        const char* path;
        int status;
    };
    // Besides plain dots the table holds percent-encoded dots and slashes, an encoded backslash,
    // and double encoding: "%252e" decodes to "%2e" and, decoded again, to a dot. "/./inside.txt"
    // stays inside and is refused all the same, and a missing file behind the folder link gets
    // 403, not the index page.
    const Case cases[] = {
        { "/../secret.txt", 403 },
        { "/../outside/secret.txt", 403 },
        { "/../web_frontend-old/secret.txt", 403 },
        { "/inside.txt/../../secret.txt", 403 },
        { "/%2e%2e/secret.txt", 403 },
        { "/%2E%2E/outside/secret.txt", 403 },
        { "/..%2fsecret.txt", 403 },
        { "/..%2Foutside%2Fsecret.txt", 403 },
        { "/%2e%2e%2fsecret.txt", 403 },
        { "/..%5csecret.txt", 403 },
        { "/%252e%252e/secret.txt", 403 },
        { "/%252e%252e%252fsecret.txt", 403 },
        { "/file-link", 403 },
        { "/dir-link/secret.txt", 403 },
        { "/dir-link/missing.txt", 403 },
        { "/./inside.txt", 403 },
        { "/inside.txt", 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Without --path-as-is curl would shorten "/../secret.txt" to "/secret.txt" before
        // sending, and the server would not see the dots.
        const CurlAnswer answer = get(QString::fromLatin1(c.path), { QStringLiteral("--path-as-is") });
        EXPECT_EQ(answer.status, c.status) << answer.error.toStdString();
        // Checked apart from the status, so that a leak in the body shows whatever the status
        // says.
        EXPECT_FALSE(answer.body.contains("TOP-SECRET"));
        if (c.status == 403) {
            EXPECT_EQ(answer.body, "Access denied");
        }
    }
}

using WebServerRequestChecks = WebServerFixture;

// The cases carry a valid session, so a refusal cannot come from a missing login. Logout serves as
// the target because it leaves a trace: had a refused request reached it, the session would be
// gone.
TEST_F(WebServerRequestChecks, ForeignHostsOriginsAndContentTypesAreRefusedBeforeAnyHandler)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const QString port = QString::number(server->config().port);
    const QString cookie = sessionCookie(login());
    ASSERT_FALSE(cookie.isEmpty());
    const QStringList withCookie { QStringLiteral("-b"), cookie };

    struct Case {
        const char* name;
        QStringList arguments;
        int status;
    };
    const QString logout = url(QStringLiteral("/api/auth/logout"));
    const QString json = QStringLiteral("Content-Type: application/json");
    // The host must match in name and port, hence "localhost:1" is refused and localhost with the
    // right port passes. With -d and no type of its own, curl sends a form type.
    // "localhost.evil.example" begins with a permitted name, so comparing the beginning alone
    // would let it through; that case is a GET, so the origin is checked for reading as well.
    const QList<Case> cases {
        { "rebound host name", { QStringLiteral("-H"), QStringLiteral("Host: attacker.example:") + port, url(QStringLiteral("/")) }, 403 },
        { "loopback name on another port", { QStringLiteral("-H"), QStringLiteral("Host: localhost:1"), url(QStringLiteral("/")) }, 403 },
        { "localhost with the port", { QStringLiteral("-H"), QStringLiteral("Host: localhost:") + port, url(QStringLiteral("/")) }, 200 },
        { "plain text body", { QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Content-Type: text/plain"), QStringLiteral("-d"), QStringLiteral("{}"), logout }, 403 },
        { "form body", { QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-d"), QStringLiteral("a=b"), logout }, 403 },
        { "no content type", { QStringLiteral("-X"), QStringLiteral("POST"), logout }, 403 },
        { "page of another loopback port", { QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), json, QStringLiteral("-H"), QStringLiteral("Origin: http://127.0.0.1:1"), QStringLiteral("-d"), QStringLiteral("{}"), logout }, 403 },
        { "foreign referer", { QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), json, QStringLiteral("-H"), QStringLiteral("Referer: http://evil.example/page"), QStringLiteral("-d"), QStringLiteral("{}"), logout }, 403 },
        { "foreign origin reading", { QStringLiteral("-H"), QStringLiteral("Origin: http://localhost.evil.example:") + port, url(QStringLiteral("/api/auth/session")) }, 403 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases name their own URLs, so they go to runCurl directly. post would add a JSON
        // content type, which would spoil the cases about that header.
        const CurlAnswer answer = runCurl(withCookie + c.arguments);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    }
    // None of the refused logouts ended the session.
    EXPECT_EQ(get(QStringLiteral("/api/auth/session"), withCookie).status, 200);
    // The server's own origin passes.
    const CurlAnswer own = post(QStringLiteral("/api/auth/logout"), "{}", withCookie + QStringList { QStringLiteral("-H"), QStringLiteral("Origin: ") + base() });
    EXPECT_EQ(own.status, 200);
    // The cookie that gave 200 just before now gives 401, so the logout took effect and the
    // earlier refusals were not due to a logout that does nothing.
    EXPECT_EQ(get(QStringLiteral("/api/auth/session"), withCookie).status, 401);
}

// Checks both sides of the limit: one byte over is refused with 413, and exactly 1,048,576 bytes
// get as far as the route.
TEST_F(WebServerRequestChecks, ABodyOverOneMebibyteIsRefusedUnread)
{
    ASSERT_TRUE(startServer());
    const QString cookie = sessionCookie(login());
    const QString bodyFile = env.root() + QStringLiteral("/big.json");
    {
        // The inner block closes the file, which writes out its buffer before curl reads it.
        QFile file(bodyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024 * 1024 + 1, ' '));
    }
    // "Expect:" without a value makes curl leave that header out and send the body at once. With
    // "100-continue" curl sends the head and waits for leave to go on. The refusal has to reach
    // the client in both cases.
    for (const QString& expect : { QStringLiteral("Expect:"), QStringLiteral("Expect: 100-continue") }) {
        SCOPED_TRACE(expect.toStdString());
        const CurlAnswer answer = runCurl({ QStringLiteral("-b"), cookie, QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                                            QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"), expect,
                                            QStringLiteral("--data-binary"), QStringLiteral("@") + bodyFile, url(QStringLiteral("/api/auth/logout")) });
        EXPECT_EQ(answer.status, 413) << answer.error.toStdString();
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    }
    // The session was not ended: the logout never ran.
    EXPECT_EQ(get(QStringLiteral("/api/auth/session"), { QStringLiteral("-b"), cookie }).status, 200);
    // A chunked body has no length to check: refused as well.
    const CurlAnswer chunked = runCurl({ QStringLiteral("-b"), cookie, QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                                         QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"),
                                         QStringLiteral("--data-binary"), QStringLiteral("{}"), url(QStringLiteral("/api/auth/logout")) });
    // 411 means that a length is required. The two-byte body is far below the limit, so it is the
    // missing length that counts here, not the size.
    EXPECT_EQ(chunked.status, 411);
    // One mebibyte exactly is taken.
    {
        // Opening for writing empties the file first, so its size is again exactly what is written
        // here.
        QFile file(bodyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024 * 1024, ' '));
    }
    const CurlAnswer fits = runCurl({ QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                      QStringLiteral("--data-binary"), QStringLiteral("@") + bodyFile, url(QStringLiteral("/api/auth/login")) });
    // Spaces alone are no JSON document, so this 400 comes from reading the login's body, which
    // shows that the size check let it pass.
    EXPECT_EQ(fits.status, 400);
}

// The page would be ready long before the slow login, so answers sent as they become ready would
// arrive in the wrong order.
TEST_F(WebServerRequestChecks, AnswersOnOneConnectionComeInRequestOrder)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    // A slow password check, so that the login's answer is ready last.
    WebServerConfig config = server->config();
    // 300 times the fixture's 1000 iterations. The count is passed for this one hash, and the
    // fixture's setting stays as it is.
    config.password = AppLockPassword::hash(QString::fromLatin1(kPassword), 300000);
    server->setConfig(config);
    ASSERT_TRUE(startServer());

    // Both requests in one write on one connection (pipelined).
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(config.port));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // A wrong password on purpose: the login then gives 401 and the page 200, so the two answers
    // can be told apart by status.
    const QByteArray login = "{\"username\":\"admin\",\"password\":\"wrong\"}";
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(config.port) + "\r\n";
    // The second request follows the login's body directly; Content-Length is what tells the
    // server where one ends and the other begins.
    socket.write("POST /api/auth/login HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(login.size()) + "\r\n\r\n" + login + "GET / HTTP/1.1\r\n" + host + "\r\n");
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    // Stops at the second status line, or after 20 seconds if an answer stays out.
    while (received.count("HTTP/1.1 ") < 2 && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        received += socket.readAll();
    }
    // The second status line can arrive before its body, so a few more turns collect the rest.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        received += socket.readAll();
    }
    const qsizetype first = received.indexOf("HTTP/1.1 ");
    const qsizetype second = received.indexOf("HTTP/1.1 ", first + 1);
    // A negative index means that fewer than two answers came; going on would make the checks
    // below look at the wrong text.
    ASSERT_GE(second, 0) << received.toStdString();
    EXPECT_TRUE(received.mid(first).startsWith("HTTP/1.1 401")) << received.toStdString();
    EXPECT_TRUE(received.mid(second).startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(received.endsWith("<html>front</html>"));
}

// Real timing: a head that comes one byte a second gets 408 once its
// 10 seconds are up, and the connection is closed.
TEST_F(WebServerRequestChecks, ARequestHeadSentByteByByteTimesOutAndTheConnectionCloses)
{
    ASSERT_TRUE(startServer());
    RawClient client;
    ASSERT_TRUE(client.open(server->config().port));
    // Started before the first byte is written, so the measured time cannot come out shorter than
    // the server's own count.
    QElapsedTimer sinceFirstByte;
    sinceFirstByte.start();
    // The head has no closing blank line and is 81 bytes long: 16 for the request line, 17 for
    // Host, 8 for the header name and 40 for its value. At one byte a second it would take over a
    // minute, so the limit strikes long before the bytes run out.
    const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(40, 'a');
    qsizetype sent = 0;
    QElapsedTimer sinceLastByte;
    sinceLastByte.start();
    client.socket.write(head.left(1));
    sent = 1;
    // The condition sends as well as checks: when a second has passed since the last byte, it
    // writes the next one. If each byte started the limit anew, the connection would still be open
    // after 20 seconds and the wait would fail.
    ASSERT_TRUE(client.waitFor([&] {
        if (sent < head.size() && sinceLastByte.elapsed() >= 1000 && !client.closed()) {
            client.socket.write(head.mid(sent, 1));
            ++sent;
            sinceLastByte.restart();
        }
        return client.closed();
    }, 20000)) << client.received.toStdString();
    // A second less than the limit, which leaves room for timer inaccuracy while still ruling out
    // an early close.
    EXPECT_GE(sinceFirstByte.elapsed(), 9000);
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 408 ")) << client.received.toStdString();
    // Bytes were left over, so the close came from the limit and not from the end of the head.
    EXPECT_LT(sent, head.size());
}

// The limits are lowered before the server starts, so the cap is reached with three connections
// and the idle close comes within seconds.
TEST_F(WebServerRequestChecks, IdleConnectionsAreClosedAndOpenConnectionsAreCapped)
{
    // Has to come before the two assignments below, as it saves the values it finds.
    const GateLimitsRestore restore;
    WebRequestGate::idleTimeout = std::chrono::milliseconds(3000);
    WebRequestGate::maxConnections = 3;
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const int port = server->config().port;
    const QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n";

    // One connection is used and then left idle; two never send anything.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(held.back()->open(port));
    }
    held.front()->socket.write(request);
    // Besides fetching the page, this wait runs the event loop, which gives the server its chance
    // to accept the held connections before the fourth one arrives.
    ASSERT_TRUE(held.front()->waitFor([&] { return held.front()->received.endsWith("<html>front</html>"); }, 5000));

    // Beyond the cap a new connection is answered 503 and closed.
    RawClient extra;
    ASSERT_TRUE(extra.open(port));
    // Nothing was written on this connection: the refusal must come without waiting for a request.
    ASSERT_TRUE(extra.waitFor([&] { return extra.closed(); }, 5000));
    EXPECT_TRUE(extra.received.startsWith("HTTP/1.1 503 ")) << extra.received.toStdString();

    // The idle ones are closed by the server, the used one included.
    for (const auto& client : held)
        EXPECT_TRUE(client->waitFor([&] { return client->closed(); }, 8000));
    // With them gone there is room again.
    RawClient later;
    // Three connections were the cap, so this one can be served only if the closed ones are no
    // longer counted.
    ASSERT_TRUE(later.open(port));
    later.socket.write(request);
    EXPECT_TRUE(later.waitFor([&] { return later.received.endsWith("<html>front</html>"); }, 5000)) << later.received.toStdString();
    EXPECT_TRUE(later.received.startsWith("HTTP/1.1 200 "));
}

// Both requests go out in one write, so the second is already with the server when the first asks
// for the close.
TEST_F(WebServerRequestChecks, ConnectionCloseIsAnsweredAndThenTheConnectionCloses)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const int port = server->config().port;
    RawClient client;
    ASSERT_TRUE(client.open(port));
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // A second request after the one that asks for the close is not answered.
    client.socket.write("GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\nGET / HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_TRUE(client.waitFor([&] { return client.closed(); }, 5000)) << client.received.toStdString();
    // The count is taken after the close, so a late second answer would be included.
    EXPECT_EQ(client.received.count("HTTP/1.1 "), 1) << client.received.toStdString();
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200 "));
    // Header names are case-insensitive, so the text is lowered before the search.
    EXPECT_TRUE(client.received.toLower().contains("\r\nconnection: close\r\n")) << client.received.toStdString();
    EXPECT_TRUE(client.received.endsWith("<html>front</html>"));
}

// What is no request (a line of text, a method the server does not know, a
// header line without a name) is answered 400 with the close, after the
// answers owed to the requests before it, and the connection is closed.
TEST_F(WebServerRequestChecks, ALineThatIsNoRequestIsAnswered400AfterTheAnswersOwedAndTheConnectionCloses)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const int port = server->config().port;
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // A wrong password gives a 401 with a JSON body, which marks the login's answer and sets it
    // apart from the 400 that follows.
    const QByteArray credentials = "{\"username\":\"admin\",\"password\":\"wrong\"}";
    const QByteArray login = "POST /api/auth/login HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: "
        + QByteArray::number(credentials.size()) + "\r\n\r\n" + credentials;
    struct Case {
        const char* name;
        QByteArrayList writes;       // each once the answers before it came
        QList<int> statuses;         // the answers, in order
    };
    // The first two cases send the same bytes, split differently: once the stray line follows an
    // answer already received, once it arrives with a login that is still being worked on. The
    // answers must be 401 and then 400 either way. Blank lines with nothing after them count as no
    // request too.
    const QList<Case> cases {
        { "a line after an answered login", { login, "hello\r\n" }, { 401, 400 } },
        { "a line in the login's write", { login + "hello\r\n" }, { 401, 400 } },
        { "a line alone", { "hello there\r\n" }, { 400 } },
        { "an unknown method", { "BREW /pot HTTP/1.1\r\n" + host + "\r\n" }, { 400 } },
        { "no protocol", { "GET /\r\n" }, { 400 } },
        { "a header line without a name", { "GET / HTTP/1.1\r\n" + host + "just words\r\n\r\n" }, { 400 } },
        { "blank lines only", { "\r\n\r\n" }, { 400 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(client.open(port));
        for (qsizetype i = 0; i < c.writes.size(); ++i) {
            client.socket.write(c.writes.at(i));
            if (i + 1 < c.writes.size()) {
                // The status line raises the count before the body is there, so the closing brace
                // of the JSON body is awaited too. For i = 0 one answer is expected, then the
                // second write goes out.
                ASSERT_TRUE(client.waitFor([&] { return client.received.count("HTTP/1.1 ") == i + 1 && client.received.endsWith("}"); }, 10000))
                    << client.received.toStdString();
            }
        }
        ASSERT_TRUE(client.waitFor([&] { return client.closed(); }, 10000)) << client.received.toStdString();
        QList<int> statuses;
        // "HTTP/1.1 " is nine characters long, so the three digits of the status begin at offset
        // 9: "HTTP/1.1 401" gives 401.
        for (qsizetype at = client.received.indexOf("HTTP/1.1 "); at >= 0; at = client.received.indexOf("HTTP/1.1 ", at + 1))
            statuses.append(client.received.mid(at + 9, 3).toInt());
        EXPECT_EQ(statuses, c.statuses) << client.received.toStdString();
        // Cuts from the last 400 answer onward, so a close header in an earlier answer cannot
        // satisfy the check.
        const QByteArray refusal = client.received.mid(client.received.lastIndexOf("HTTP/1.1 400 ")).toLower();
        EXPECT_TRUE(refusal.contains("\r\nconnection: close\r\n")) << refusal.toStdString();
    }
    // A blank line before a request is no fault: it is served.
    RawClient blank;
    ASSERT_TRUE(blank.open(port));
    blank.socket.write("\r\nGET / HTTP/1.1\r\n" + host + "\r\n");
    // A close ends the wait as well, so a refusal fails at once below instead of using up the ten
    // seconds.
    ASSERT_TRUE(blank.waitFor([&] { return blank.received.endsWith("<html>front</html>") || blank.closed(); }, 10000));
    EXPECT_TRUE(blank.received.startsWith("HTTP/1.1 200 ")) << blank.received.toStdString();
}

// An unknown path is treated by method: a GET falls back to the index page even below /api, while
// a DELETE gets a JSON 404. Without a session both kinds of path give 401, so the answer does not
// reveal which routes exist.
TEST_F(WebServerRequestChecks, UnknownRoutesFallThroughToTheFrontEndForGetOnly)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const QStringList withCookie { QStringLiteral("-b"), sessionCookie(login()) };
    const CurlAnswer read = get(QStringLiteral("/api/db/nothing-here"), withCookie);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, "<html>front</html>");
    // The JSON content type is sent so that the answer speaks for the route lookup and not for the
    // content type check.
    const CurlAnswer removal = runCurl(withCookie + QStringList { QStringLiteral("-X"), QStringLiteral("DELETE"), QStringLiteral("-H"),
                                                                  QStringLiteral("Content-Type: application/json"), url(QStringLiteral("/api/db/nothing-here")) });
    EXPECT_EQ(removal.status, 404);
    EXPECT_EQ(removal.json(), (nlohmann::ordered_json { { "error", "Route not found" } }));
    // Without a session the API gives nothing away, known route or not.
    EXPECT_EQ(get(QStringLiteral("/api/db/nothing-here")).status, 401);
    // This route exists, as the front-end test above shows, and still answers like the unknown
    // one.
    EXPECT_EQ(get(QStringLiteral("/api/system/info")).status, 401);
}

using WebServerConnections = WebServerFixture;

// HTTP/1.0 closes after an answer unless told otherwise, and HTTP/1.1 stays open. The answer names
// the choice only where it matters: "close" or "keep-alive" for 1.0, no Connection header for 1.1.
TEST_F(WebServerConnections, Http10AnswersCloseTheConnectionUnlessTheClientAsksToKeepIt)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const int port = server->config().port;
    struct Case {
        const char* version;
        const char* connection;  // the request's Connection header, empty: none
        const char* answered;    // the answer's, empty: none
        bool kept;
    };
    // "Keep-Alive" with capitals must count like the lower-case form, and the answer uses lower
    // case in both.
    const Case cases[] = {
        { "HTTP/1.0", "", "close", false },
        { "HTTP/1.0", "keep-alive", "keep-alive", true },
        { "HTTP/1.0", "Keep-Alive", "keep-alive", true },
        { "HTTP/1.1", "", "", true },
        { "HTTP/1.1", "keep-alive", "", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.connection);
        RawClient client;
        ASSERT_TRUE(client.open(port));
        QByteArray request = QByteArray("GET / ") + c.version + "\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
        // Looks at the first character: an empty string adds no header, which is different from
        // sending one without a value.
        if (*c.connection)
            request += QByteArray("Connection: ") + c.connection + "\r\n";
        request += "\r\n";
        client.socket.write(request);
        ASSERT_TRUE(client.waitFor([&] { return client.received.endsWith("<html>front</html>") || client.closed(); }, 5000));
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200 ")) << client.received.toStdString();
        const qsizetype headEnd = client.received.indexOf("\r\n\r\n");
        // The search is limited to the head, so text in the page cannot be taken for a header.
        const QByteArray head = client.received.left(headEnd).toLower();
        if (*c.answered) {
            EXPECT_TRUE(head.contains(QByteArray("\r\nconnection: ") + c.answered)) << head.toStdString();
        } else {
            EXPECT_FALSE(head.contains("\r\nconnection:")) << head.toStdString();
        }
        if (c.kept) {
            // The same connection takes the next request.
            client.received.clear();
            // After the clear, whatever arrives can belong to the second answer alone, which
            // proves that the connection was reused and not merely left open.
            client.socket.write(request);
            EXPECT_TRUE(client.waitFor([&] { return client.received.endsWith("<html>front</html>") || client.closed(); }, 5000));
            EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200 ")) << client.received.toStdString();
            EXPECT_FALSE(client.closed());
        } else {
            EXPECT_TRUE(client.waitFor([&] { return client.closed(); }, 5000)) << "the server left the connection open";
        }
    }
}

// The end of the client's stream tells the server that no further request will come, not that the
// client has gone. Answers still being prepared have to go out before the server closes.
TEST_F(WebServerConnections, AClientThatEndsItsSendingHalfAfterTheRequestStillGetsTheAnswer)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const int port = server->config().port;
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // An answer made at once, one read from a file on a worker, and two
    // pipelined ones, the later made first.
    const QByteArray session = "GET /api/auth/session HTTP/1.0\r\n" + host + "\r\n";
    const QByteArray page10 = "GET / HTTP/1.0\r\n" + host + "\r\n";
    const QByteArray page11 = "GET / HTTP/1.1\r\n" + host + "\r\n";
    const QByteArray session11 = "GET /api/auth/session HTTP/1.1\r\n" + host + "\r\n";
    // Holds the bytes to send, the number of answers expected and the end of the last one. In the
    // last case the session answer is ready before the page but must still come second.
    const QList<std::tuple<QByteArray, int, QByteArray>> cases {
        { session, 1, "{\"authenticated\":false}" },
        { page10, 1, "<html>front</html>" },
        { page11, 1, "<html>front</html>" },
        { page11 + session11, 2, "{\"authenticated\":false}" },
    };
    for (const auto& [requests, answers, lastBodyEnd] : cases) {
        SCOPED_TRACE(requests.toStdString());
        RawClient client;
        ASSERT_TRUE(client.open(port));
        client.socket.write(requests);
        // Qt keeps written data in its own buffer; it has to be handed to the system before the
        // sending half is shut, or the request would be cut off.
        ASSERT_TRUE(client.socket.waitForBytesWritten(5000));
        // Shuts the sending direction on the descriptor itself; the receiving one stays open for
        // the answers.
        ASSERT_EQ(::shutdown(int(client.socket.socketDescriptor()), SHUT_WR), 0);
        // The close is awaited for the HTTP/1.1 cases too: once the client has ended its half,
        // keeping the connection would serve nothing.
        ASSERT_TRUE(client.waitFor([&] { return client.closed(); }, 10000)) << client.received.toStdString();
        EXPECT_EQ(client.received.count("HTTP/1.1 "), answers) << client.received.toStdString();
        EXPECT_TRUE(client.received.endsWith(lastBodyEnd)) << client.received.toStdString();
    }
}

// The descriptors this process holds open, each with what it is open on.
// The global thread pool's idle workers are let go first: the front end's
// files are read on them, and each worker holds its event dispatcher's
// wake-up descriptor for as long as it lives (up to 30 s after its last
// task, and whether a request starts a new one depends on how soon the last
// one went idle).
QStringList openDescriptors()
{
    QThreadPool::globalInstance()->waitForDone();
    QStringList open;
    const QDir folder(QStringLiteral("/proc/self/fd"));
    // Sockets, pipes and event descriptors are no regular files, so System is needed for them to
    // be listed.
    for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        // readlink writes no terminating zero, so the returned length sets the end of the text. On
        // failure the target is left empty but the entry still counts.
        const ssize_t length = ::readlink(QFile::encodeName(folder.filePath(name)).constData(), target, sizeof target - 1);
        open.append(name + QStringLiteral(" -> ") + QString::fromLocal8Bit(target, length < 0 ? 0 : length));
    }
    return open;
}

// A request the server refuses, by its gate (a line that is no request, an
// unknown method, a header line without a name) or by Qt's HTTP server (a
// switch to WebSocket, which it takes no further), ends its connection
// without leaving a descriptor open: neither the socket nor the one the
// answers go out on. So does a switch to a protocol the server does not
// know, served as a plain request, once the client closes.
TEST_F(WebServerConnections, ARefusedRequestLeavesNoDescriptorOpen)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const int port = server->config().port;
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray page = "GET / HTTP/1.1\r\n" + host + "\r\n";
    const QByteArray webSocket = "GET / HTTP/1.1\r\n" + host
        + "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    // Served once first, so that whatever the server keeps open after its
    // first request is open before the count; the connection itself goes.
    const qsizetype initial = openDescriptors().size();
    {
        // The end of this block destroys the client and closes its socket, which is the close that
        // the wait below looks for.
        RawClient warm;
        ASSERT_TRUE(warm.open(port));
        warm.socket.write(page);
        ASSERT_TRUE(warm.waitFor([&] { return warm.received.endsWith("<html>front</html>"); }, 5000));
    }
    // (A descriptor the server keeps for good shows as the wait running out.)
    const bool warmConnectionGone = QTest::qWaitFor([&] { return openDescriptors().size() <= initial; }, 3000);
    // Running out of time is no failure, since each case below takes a count of its own as its
    // starting point.
    Q_UNUSED(warmConnectionGone);
    struct Case {
        const char* name;
        QByteArray request;
        bool serverCloses;
        int firstStatus; // 0: not looked at
    };
    // For the switch to WebSocket alone no status is checked, because no answer is owed. With a
    // page request before it, that page's 200 comes first. The last case stays open after its
    // answer, so there the client has to end the connection.
    const QList<Case> cases {
        { "a line that is no request", "hello there\r\n", true, 400 },
        { "an unknown method", "BREW /pot HTTP/1.1\r\n" + host + "\r\n", true, 400 },
        { "a header line without a name", "GET / HTTP/1.1\r\n" + host + "just words\r\n\r\n", true, 400 },
        { "a switch to WebSocket", webSocket, true, 0 },
        { "a switch to WebSocket after another request", page + webSocket, true, 200 },
        { "a switch to a protocol the server does not know",
          "GET / HTTP/1.1\r\n" + host + "Connection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\nHTTP2-Settings: AAMAAABkAARAAAAAAAIAAAAA\r\n\r\n",
          false, 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so that a descriptor left over from one case is not charged to
        // the next.
        const QStringList before = openDescriptors();
        {
            // Client and server share this process, so the client's own socket would be counted
            // too. The block destroys it before the count is compared.
            RawClient client;
            ASSERT_TRUE(client.open(port));
            client.socket.write(c.request);
            ASSERT_TRUE(client.socket.waitForBytesWritten(5000));
            if (c.serverCloses) {
                EXPECT_TRUE(client.waitFor([&] { return client.closed(); }, 10000)) << client.received.toStdString();
            } else {
                EXPECT_TRUE(client.waitFor([&] { return client.received.endsWith("<html>front</html>"); }, 10000))
                    << client.received.toStdString();
                // The answer alone must not end the connection, otherwise this case would not
                // cover a close by the client.
                EXPECT_FALSE(client.closed());
            }
            if (c.firstStatus != 0) {
                EXPECT_TRUE(client.received.startsWith("HTTP/1.1 " + QByteArray::number(c.firstStatus) + ' '))
                    << client.received.toStdString();
            }
        }
        // The server lets go of its side in the event loop, so the count is polled while events
        // are served. Sizes are compared, not entries, because the system hands out descriptor
        // numbers again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return openDescriptors().size() <= before.size(); }, 10000))
            << "open now and not before: " << [&] {
                   QStringList more = openDescriptors();
                   // The message is built only if the check fails; it names the entries that were
                   // not in the list before the case began.
                   more.removeIf([&](const QString& entry) { return before.contains(entry); });
                   return more.join(QStringLiteral(", ")).toStdString();
               }();
    }
    // The server still serves.
    EXPECT_EQ(get(QStringLiteral("/")).body, "<html>front</html>");
}

// Qt's HTTP server takes a switch to WebSocket no further and ends the
// connection there. The requests sent before it on the same connection still
// get their answers, in order, before the close; the switch and whatever
// follows it get none, and no route sees the switch.
TEST_F(WebServerConnections, RequestsPipelinedBeforeAWebSocketSwitchAreAnsweredBeforeTheClose)
{
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const int port = server->config().port;
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // Read from a file on a worker, and made at once.
    const QByteArray page = "GET / HTTP/1.1\r\n" + host + "\r\n";
    // The session route answers 200 or 401 at once without touching a file, so its answer is ready
    // before that of a page sent ahead of it.
    const QByteArray session = "GET /api/auth/session HTTP/1.1\r\n" + host + "\r\n";
    const QByteArray front = "<html>front</html>";
    const QByteArray signedOut = "{\"authenticated\":false}";
    // The header values are harder to recognise on purpose: Upgrade is the second item of a list,
    // and the protocol name is written in mixed case.
    const auto webSocket = [&host](const QByteArray& path) {
        return "GET " + path + " HTTP/1.1\r\n" + host
            + "Connection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    };
    struct Case {
        const char* name;
        QByteArray requests;
        QByteArrayList bodies; // of the answers, in order
    };
    // In the third case the page must still come before the session answer. The last two expect no
    // answer at all: the switch gets none, and the page request sent after it is dropped.
    const QList<Case> cases {
        { "a page, then the switch", page + webSocket("/"), { front } },
        { "an answer made at once, then the switch", session + webSocket("/"), { signedOut } },
        { "two answers, the later made first, then the switch", page + session + webSocket("/api/auth/session"), { front, signedOut } },
        { "the switch alone, to a route that answers at once", webSocket("/api/auth/session"), {} },
        { "a request after the switch", webSocket("/") + page, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client;
        ASSERT_TRUE(client.open(port));
        client.socket.write(c.requests);
        ASSERT_TRUE(client.socket.waitForBytesWritten(5000));
        ASSERT_TRUE(client.waitFor([&] { return client.closed(); }, 10000)) << client.received.toStdString();
        EXPECT_EQ(client.received.count("HTTP/1.1 "), c.bodies.size()) << client.received.toStdString();
        // Marks how far the received text has been matched. Each search starts where the body
        // before it ended, so bodies in the wrong order are not found.
        qsizetype at = 0;
        for (const QByteArray& body : c.bodies) {
            at = client.received.indexOf(body, at);
            ASSERT_GE(at, 0) << "no " << body.toStdString() << " in order: " << client.received.toStdString();
            at += body.size();
        }
        // The last expected body must also be the end of the data. With no expected bodies the
        // mark is still 0, so nothing at all may have been received.
        EXPECT_EQ(at, client.received.size()) << client.received.toStdString();
    }
    // The server still serves.
    EXPECT_EQ(get(QStringLiteral("/")).body, front);
}

// Each request counts once however its bytes come: once every answer is out
// the connection is idle, and the idle limit closes it.
TEST_F(WebServerConnections, PipelinedAndPiecemealRequestsAreAnsweredOnceAndThenTheConnectionGoesIdle)
{
    const GateLimitsRestore restore;
    // Short enough for the test to wait for. A request counted twice, or an answer not counted,
    // would leave the server believing that work is open, and the connection would outlast the
    // limit.
    WebRequestGate::idleTimeout = std::chrono::milliseconds(1500);
    putFile(QStringLiteral("index.html"), "<html>front</html>");
    ASSERT_TRUE(startServer());
    const int port = server->config().port;
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray login = "{\"username\":\"admin\",\"password\":\"wrong\"}";
    const QByteArray post = "POST /api/auth/login HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: "
        + QByteArray::number(login.size()) + "\r\n\r\n" + login;
    const QByteArray page = "GET / HTTP/1.1\r\n" + host + "\r\n";
    // The second case cuts the login after its first 20 bytes, just behind the path, and again 10
    // bytes before the end of its body, where the rest arrives together with a page request. The
    // third cuts 5 bytes before the end. Joined, the pieces are whole requests again.
    const QList<QByteArrayList> cases {
        { page + page + page },
        { post.left(20), post.mid(20, post.size() - 30), post.right(10) + page },
        { page + post.left(post.size() - 5), post.right(5) + page },
    };
    for (const QByteArrayList& pieces : cases) {
        SCOPED_TRACE(pieces.join("|").toStdString());
        RawClient client;
        ASSERT_TRUE(client.open(port));
        int requests = 0;
        for (const QByteArray& piece : pieces) {
            client.socket.write(piece);
            // Without this the pieces could gather in the socket's buffer and leave as one write,
            // and the cuts would not be tested.
            ASSERT_TRUE(client.socket.waitForBytesWritten(5000));
            // Each piece reaches the server on its own: on loopback the bytes
            // wait in its socket once written, and it reads them (and what its
            // reading queues) as this thread serves.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            // A request line ends in "HTTP/1.1" and a line break, while an answer has a space
            // there. The cuts leave that text whole, so the cases count 3, 2 and 3 requests.
            requests += int(piece.count("HTTP/1.1\r\n"));
        }
        ASSERT_TRUE(client.waitFor([&] { return client.received.count("HTTP/1.1 ") == requests; }, 10000)) << client.received.toStdString();
        // The wait is well beyond the 1.5-second limit, so a slow machine does not fail here.
        EXPECT_TRUE(client.waitFor([&] { return client.closed(); }, 8000)) << "still open after its answers: " << client.received.toStdString();
        // Counted again after the close, which catches an extra answer sent in between.
        EXPECT_EQ(client.received.count("HTTP/1.1 "), requests);
    }
}

// The session route needs neither a login nor a front end, so the run measures the handling of
// connections: 400 requests, 16 at a time, first with a new connection for each request and then
// with connections kept.
TEST_F(WebServerConnections, ApacheBenchCompletesEveryRequestWithAndWithoutKeepAlive)
{
    ASSERT_TRUE(startServer());
    const QString target = url(QStringLiteral("/api/auth/session"));
    for (const QStringList& keepAlive : { QStringList(), QStringList { QStringLiteral("-k") } }) {
        SCOPED_TRACE(keepAlive.join(u' ').toStdString());
        const QString report = runApacheBench(keepAlive + QStringList { QStringLiteral("-n"), QStringLiteral("400"), QStringLiteral("-c"),
                                                                        QStringLiteral("16"), QStringLiteral("-s"), QStringLiteral("10"), target });
        // A request that hung or was cut off would lower this number or raise the failed one, so
        // both are checked.
        EXPECT_EQ(apacheBenchCount(report, QStringLiteral("Complete requests:")), 400) << report.toStdString();
        EXPECT_EQ(apacheBenchCount(report, QStringLiteral("Failed requests:")), 0) << report.toStdString();
        if (!keepAlive.isEmpty()) {
            // ab speaks HTTP/1.0, so a connection counts as kept only if the answer says so, which
            // ties this to the keep-alive rows of the HTTP/1.0 test above.
            EXPECT_EQ(apacheBenchCount(report, QStringLiteral("Keep-Alive requests:")), 400) << report.toStdString();
        }
    }
}

// Covers answers from different places, such as routes, the missing front end, the session check
// and the gate, because a header built from an absent value could turn up in any one of them.
TEST_F(WebServerConnections, NoAnswerCarriesAnEmptyHeaderValue)
{
    ASSERT_TRUE(startServer());
    const QString own = QStringLiteral("Origin: ") + base();
    // Taken once before the loop; the signed-in case sends it, and the others go without a
    // session.
    const QString cookie = sessionCookie(login());
    struct Case {
        const char* name;
        QStringList arguments;
    };
    const QList<Case> cases {
        { "no origin", { url(QStringLiteral("/api/auth/session")) } },
        { "HTTP/1.0", { QStringLiteral("--http1.0"), url(QStringLiteral("/api/auth/session")) } },
        { "own origin", { QStringLiteral("-H"), own, url(QStringLiteral("/api/auth/session")) } },
        { "foreign origin", { QStringLiteral("-H"), QStringLiteral("Origin: http://evil.example"), url(QStringLiteral("/api/auth/session")) } },
        { "preflight without origin", { QStringLiteral("-X"), QStringLiteral("OPTIONS"), url(QStringLiteral("/api/db/jobs")) } },
        { "no front end", { url(QStringLiteral("/")) } },
        { "no session", { url(QStringLiteral("/api/system/info")) } },
        { "signed in", { QStringLiteral("-b"), cookie, url(QStringLiteral("/api/system/info")) } },
        { "refused by the gate", { QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"),
                                   QStringLiteral("-d"), QStringLiteral("{}"), url(QStringLiteral("/api/auth/login")) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurlAnswer answer = runCurl(c.arguments);
        // With no answer the header list would be empty and the loop below would pass without
        // having checked anything.
        ASSERT_NE(answer.status, 0) << answer.error.toStdString();
        // runCurl keeps a header line that has a name but nothing after the colon, so an empty
        // value does reach this check.
        for (const auto& [name, value] : answer.headers)
            EXPECT_FALSE(value.isEmpty()) << name.toStdString() << " has no value";
    }
}

} // namespace
