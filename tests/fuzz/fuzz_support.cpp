#include "fuzz_support.h"

#include "web_server/web_exchange.h"
#include "web_server/web_server.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>

namespace cirrodesk::fuzz {

namespace {

void dropQtMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

void ensureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    // In memory where the machine has it: the preferences a target writes are
    // synced to disk on every input, and on a busy disk one sync can outlast
    // libFuzzer's limit for an input.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    // Both live until the process ends (the fuzzer never returns to main),
    // held where the leak checker finds them; the folder goes at exit.
    static QTemporaryDir* home = new QTemporaryDir();
    std::atexit([] { home->remove(); });
    const QByteArray root = home->path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("TMPDIR", root);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropQtMessage);
    static int argc = 1;
    static char name[] = "cirrodesk-fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("CirrodeskFuzz"));
}

WebServer* unstartedWebServer()
{
    auto* server = new WebServer();
    WebServerConfig config = server->config();
    config.port = 8080;
    server->setConfig(config);
    return server;
}

WebRequest webRequestOf(const QByteArray& method, const QByteArray& target, const QList<QByteArray>& headerLines,
                        const QByteArray& body)
{
    WebRequest request;
    request.method = method;
    const QUrl url = QUrl::fromEncoded(target);
    request.encodedPath = url.path(QUrl::FullyEncoded);
    request.path = url.path();
    request.query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray& line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    request.body = body;
    request.peerAddress = QStringLiteral("127.0.0.1");
    return request;
}

SplitInput splitFirstLine(const uint8_t* data, size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0)
        return {QString::fromUtf8(bytes), {}};
    return {QString::fromUtf8(bytes.left(newline)), bytes.mid(newline + 1)};
}

} // namespace cirrodesk::fuzz
