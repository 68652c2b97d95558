/*
 * Runs the Python SMTP server as a child process and reads its reports, one JSON object per line,
 * from its standard output. start() makes a certificate, launches the script and takes the first
 * event to learn the port, so it must succeed before port is of use. nextEvent() and
 * eventsWithin() consume the same stream: an event returned by one is not seen again by the other.
 */
#include "support/smtp_test_server.h"

#include "test_paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

namespace cirrodesk::test {

namespace {

QString smtpTestPython()
{
    // Debian's interpreter, which has python3-aiosmtpd.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

} // namespace

SmtpTestServer::~SmtpTestServer()
{
    // Closing the server's standard input comes first, as the gentle way to end it; the kill
    // follows if it still runs after five seconds.
    if (_process.state() != QProcess::NotRunning) {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
}

bool SmtpTestServer::start(const QString& folder, bool startTls, QString* error)
{
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    // Merged, so that the readAll() below also holds what openssl wrote to its error output.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(s("openssl"), { s("req"), s("-x509"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-days"), s("1"),
                                  s("-subj"), s("/CN=127.0.0.1"), s("-addext"),
                                  s("subjectAltName=IP:127.0.0.1,DNS:localhost"), s("-keyout"), s("key.pem"), s("-out"),
                                  s("cert.pem") });
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        *error = s("openssl could not make a certificate (run scripts/install-deps): ") + QString::fromUtf8(openssl.readAll());
        return false;
    }
    caFile = folder + s("/cert.pem");
    QStringList arguments { s(CIRRODESK_TEST_SOURCE_DIR "/support/smtp_test_server.py"), s("--cert"), caFile, s("--key"),
                            folder + s("/key.pem"), s("--user"), user, s("--password"), password };
    if (!startTls)
        arguments << s("--no-starttls");
    _process.start(smtpTestPython(), arguments);
    if (!_process.waitForStarted(10000)) {
        *error = s("python3 did not start");
        return false;
    }
    const QJsonObject first = nextEvent(20000);
    // A timeout or an early exit gives an empty object, whose missing event name fails this
    // comparison too.
    if (first.value(s("event")).toString() != s("listening")) {
        *error = s("the SMTP server did not start (python3-aiosmtpd missing? run scripts/install-deps): ")
            + QString::fromUtf8(_process.readAllStandardError());
        return false;
    }
    port = first.value(s("port")).toInt();
    return true;
}

QJsonObject SmtpTestServer::nextEvent(int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    // Complete lines are looked for first, so events already buffered are still delivered after
    // the server has ended. A line that is not a JSON object gives the same empty result as the
    // time limit.
    while (!_process.canReadLine()) {
        if (timer.elapsed() > limitMs || _process.state() == QProcess::NotRunning)
            return {};
        _process.waitForReadyRead(100);
    }
    return QJsonDocument::fromJson(_process.readLine()).object();
}

QList<QJsonObject> SmtpTestServer::eventsWithin(int ms)
{
    QList<QJsonObject> events;
    QElapsedTimer timer;
    timer.start();
    // Runs for the whole time even when events came early, which lets a test show that nothing
    // more arrives.
    while (timer.elapsed() < ms) {
        _process.waitForReadyRead(50);
        while (_process.canReadLine())
            events.append(QJsonDocument::fromJson(_process.readLine()).object());
    }
    return events;
}

} // namespace cirrodesk::test
