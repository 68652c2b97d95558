/*
 * Runs a real rclone remote-control daemon for a test and talks to it over HTTP. start() prepares
 * the folders and the config, then tries startOnce() up to five times; an attempt picks a port and
 * credentials, launches the process and polls it through call() until it answers. The port,
 * credentials and TLS flag are shared state: startOnce() hands them to the daemon, and address()
 * and call() build requests from the same values. stop() ends the daemon's process group, both for
 * the destructor and before an attempt. The free functions deal with tokens, ports, an SFTP peer
 * and process checks.
 */
#include "rclone_daemon_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {

QString randomToken(int length)
{
    // The array holds 62 characters and a terminating NUL; the - 1 below leaves the NUL out, so
    // the index runs from 0 to 61.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString token;
    for (int i = 0; i < length; ++i)
        token += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return token;
}

// A port the kernel never hands out on its own: a port taken from port 0 and
// closed again is soon reused as the source port of some other test's
// connection, and the daemon meant for it then cannot listen there.
quint16 pickFreeLoopbackPort()
{
    // Linux's usual lower end of the ephemeral range, kept when /proc cannot be read or gives no
    // usable number.
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        // The file holds two numbers parted by white space, such as "32768 60999". simplified()
        // turns a tab into a space, so that section 0 is the lower number.
        const int low = QString::fromLatin1(range.readAll()).simplified().section(u' ', 0, 0).toInt(&ok);
        if (ok && low > 12000)
            ephemeralLow = low;
    }
    // Room above the port for callers that search a few ports upwards.
    const int first = 10000;
    // With a lower end of 32768 this is 32736. bounded() leaves out its upper end, so the highest
    // port picked is 32735, and the 32 ports above it still lie below the ephemeral range. The
    // check for more than 12000 keeps last above first: 12001 gives 11969.
    const int last = ephemeralLow - 32;
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::system()->bounded(first, last));
        // Listening proves that the port is free now. The server closes as it leaves the scope, so
        // the port is not reserved and another process may still take it first.
        QTcpServer server;
        if (server.listen(QHostAddress::LocalHost, port))
            return port;
    }
    // After 200 failed picks any port the kernel offers will do; 0 tells the caller that there is
    // none.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool startSftpPeer(QProcess& process, const QString& served, quint16 port, const QString& user, const QString& password,
    const QString& configFile)
{
    process.start(RcloneDaemonFixture::rcloneExecutable(),
        { QStringLiteral("serve"), QStringLiteral("sftp"), served, QStringLiteral("--addr"),
            QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--user"), user, QStringLiteral("--pass"),
            password, QStringLiteral("--config"), configFile });
    if (!process.waitForStarted())
        return false;
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    // A successful connection is the sign that the server listens. The loop ends early when the
    // process exits; after a timeout the process is left running, and ending it is up to the
    // caller.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool processAlive(qint64 pid)
{
    // kill() reads zero and negative numbers as process groups, so they must not reach it here.
    if (pid <= 0)
        return false;
    // Signal 0 delivers nothing and just checks that the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // Without /proc the signal check decides; a process reaped since that
    // check has no status file either and is gone.
    if (!status.open(QIODevice::ReadOnly))
        return ::kill(pid_t(pid), 0) == 0;
    // The signal check also succeeds for a zombie, so the state letter decides: Z is a zombie, X a
    // dead process.
    const QByteArray text = status.readAll();
    return !text.contains("State:\tZ") && !text.contains("State:\tX");
}

RcloneDaemonFixture::RcloneDaemonFixture()
    : _dir(QDir::tempPath() + QStringLiteral("/cirrodesk-rclone-XXXXXX"))
{
}

RcloneDaemonFixture::~RcloneDaemonFixture()
{
    // The members are destroyed after this body, so the daemon has been stopped before _dir
    // removes the folder it works in.
    stop();
}

QString RcloneDaemonFixture::rcloneExecutable()
{
    // The fallback path is not checked here; start() tests that the result is executable.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/rclone") : found;
}

QString RcloneDaemonFixture::address() const
{
    // The trailing slash lets call() append a command such as core/pid directly.
    return QStringLiteral("%1://127.0.0.1:%2/").arg(_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(_port);
}

bool RcloneDaemonFixture::useSelfSignedTls(QString* error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(root());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key without a passphrase, so the daemon can load it unattended. The two
    // files land in root(), where startOnce() looks for them.
    openssl.start(QStringLiteral("openssl"),
                  { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), QStringLiteral("key.pem"),
                    QStringLiteral("-out"), QStringLiteral("cert.pem") });
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl could not make a certificate (run scripts/install-deps): ")
                + openssl.errorString() + u' ' + QString::fromUtf8(openssl.readAll());
        return false;
    }
    // Set only once both files exist. address() and call() read the flag at once, while a daemon
    // takes it up at its launch, so call this before start().
    _tls = true;
    return true;
}

QString RcloneDaemonFixture::configPath() const { return root() + QStringLiteral("/rclone.conf"); }
QString RcloneDaemonFixture::localRoot() const { return root() + QStringLiteral("/local"); }
QString RcloneDaemonFixture::workingFolder() const { return root() + QStringLiteral("/cwd"); }
QString RcloneDaemonFixture::cryptRoot() const { return root() + QStringLiteral("/crypt"); }
QString RcloneDaemonFixture::logPath() const { return root() + QStringLiteral("/rclone.log"); }

bool RcloneDaemonFixture::isRunning() const
{
    return _process && _process->state() == QProcess::Running;
}

bool RcloneDaemonFixture::start(QString* error, const QStringList& extraArguments)
{
    if (!_dir.isValid()) {
        if (error)
            *error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // Checked up front, so that a missing program gives a clear message instead of five failed
    // attempts.
    if (QFileInfo(rcloneExecutable()).isExecutable() == false) {
        if (error)
            *error = QStringLiteral("rclone is not installed (run scripts/install-deps)");
        return false;
    }
    QDir().mkpath(localRoot());
    QDir().mkpath(cryptRoot());
    QDir().mkpath(workingFolder());
    QDir().mkpath(root() + QStringLiteral("/cache"));

    // The crypt remote needs its password in rclone's obscured form.
    QProcess obscure;
    // The password is random and is not kept: only its obscured form goes on, into the config.
    obscure.start(rcloneExecutable(), { QStringLiteral("obscure"), randomToken(16) });
    if (!obscure.waitForFinished(15000) || obscure.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("rclone obscure failed: ") + QString::fromUtf8(obscure.readAllStandardError());
        return false;
    }
    const QString obscured = QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();

    QFile config(configPath());
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("cannot write rclone.conf");
        return false;
    }
    // The arg() with several values replaces the markers in one pass, so a percent sign in a path
    // is not taken for another marker.
    config.write(QStringLiteral("[local]\ntype = alias\nremote = %1\n\n"
                                "[mem]\ntype = memory\n\n"
                                "[secret]\ntype = crypt\nremote = %2\npassword = %3\n")
                     .arg(localRoot(), cryptRoot(), obscured)
                     .toUtf8());
    config.close();

    QString lastError;
    // The port may be lost between the pick and the daemon's own bind, so each attempt starts over
    // with a new one. The config and folders stay; only the last attempt's error is reported.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(&lastError, extraArguments))
            return true;
    }
    if (error)
        *error = lastError;
    return false;
}

bool RcloneDaemonFixture::startOnce(QString* error, const QStringList& extraArguments)
{
    // Ends the daemon of a failed attempt or an earlier start() before its port and credentials
    // are overwritten.
    stop();
    _port = pickFreeLoopbackPort();
    _user = randomToken(12);
    _password = randomToken(24);

    _process = std::make_unique<QProcess>();
    // The daemon's error output appears in the test's own, and its standard output is dropped, so
    // no pipe has to be drained.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->setStandardOutputFile(QProcess::nullDevice());
    // Its own process group, so that stopping it stops everything it started.
    _process->setChildProcessModifier([] { ::setsid(); });
    // A relative path that reaches the daemon lands in the fixture's folder.
    _process->setWorkingDirectory(workingFolder());
    // The config written by start() is not encrypted, so a config password from the surrounding
    // environment is kept away from the daemon.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("RCLONE_CONFIG_PASS"));
    _process->setProcessEnvironment(environment);
    QStringList arguments {
        QStringLiteral("rcd"),
        QStringLiteral("--rc-addr=127.0.0.1:%1").arg(_port),
        QStringLiteral("--rc-user=") + _user,
        QStringLiteral("--rc-pass=") + _password,
        QStringLiteral("--ask-password=false"),
        QStringLiteral("--config"), configPath(),
        QStringLiteral("--cache-dir"), root() + QStringLiteral("/cache"),
        QStringLiteral("--log-file"), logPath(),
        QStringLiteral("--log-level"), QStringLiteral("INFO"),
    };
    if (_tls)
        arguments << QStringLiteral("--rc-cert") << root() + QStringLiteral("/cert.pem") << QStringLiteral("--rc-key")
                  << root() + QStringLiteral("/key.pem");
    // Appended last, after the fixture's own options.
    arguments += extraArguments;
    _process->start(rcloneExecutable(), arguments);
    if (!_process->waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("rclone did not start: ") + _process->errorString();
        return false;
    }
    // stop() leaves this value in place, so a test can still ask processAlive() about a daemon
    // that has ended.
    _pid = _process->processId();

    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // A daemon that has exited will not answer, so the wait ends here with the tail of its log
        // as the reason.
        if (_process->state() != QProcess::Running) {
            if (error) {
                QFile log(logPath());
                log.open(QIODevice::ReadOnly);
                *error = QStringLiteral("rclone rcd exited: ") + QString::fromUtf8(log.readAll().right(2000));
            }
            return false;
        }
        const CallResult answer = call(QStringLiteral("core/pid"), nlohmann::ordered_json::object(), 2000);
        // Comparing the pid makes sure that the answer comes from this process and not from
        // another daemon on the same port.
        if (answer.ok() && answer.body.contains("pid") && answer.body["pid"].get<qint64>() == _pid)
            return true;
        QThread::msleep(50);
    }
    if (error)
        *error = QStringLiteral("rclone rcd did not answer core/pid in time");
    return false;
}

void RcloneDaemonFixture::stop()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        // setsid() made the daemon the leader of its group, so its pid is also the group's number,
        // and the negative number signals the whole group. It is read before the wait because
        // processId() is 0 once the process has ended.
        const pid_t group = pid_t(_process->processId());
        ::kill(-group, SIGTERM);
        // The daemon has five seconds to end by itself before the group is killed.
        if (!_process->waitForFinished(5000)) {
            ::kill(-group, SIGKILL);
            _process->waitForFinished(5000);
        }
        // Anything else left in its group.
        ::kill(-group, SIGKILL);
    }
    _process.reset();
}

RcloneDaemonFixture::CallResult RcloneDaemonFixture::call(const QString& command,
                                                          const nlohmann::ordered_json& parameters,
                                                          int timeoutMs) const
{
    CallResult result;
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(address() + command));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Sent with the first request, so that no round trip is spent on an authentication challenge.
    request.setRawHeader("Authorization",
                         "Basic " + QStringLiteral("%1:%2").arg(_user, _password).toUtf8().toBase64());
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.post(request, QByteArray::fromStdString(parameters.dump()));
    if (_tls) // the fixture's own certificate
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A backstop one second after the transfer timeout, which normally finishes the reply with an
    // error first: the default 15000 ms gives 16000 here. The loop is the timer's context, so a
    // late timer cannot reach a destroyed loop.
    QTimer::singleShot(timeoutMs + 1000, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit finished() again, and the loop would then
    // run until the timer.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        result.networkError = QStringLiteral("timed out");
        reply->deleteLater();
        return result;
    }
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also reports HTTP statuses such as 404 or 500 as errors. Those did get an answer, so
    // networkError stays empty and the caller reads the status and body.
    if (reply->error() != QNetworkReply::NoError && result.httpStatus == 0)
        result.networkError = reply->errorString();
    const QByteArray body = reply->readAll();
    // With false as the last argument a parse failure gives a discarded value instead of an
    // exception; an empty body ends up as null this way too.
    result.body = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
    if (result.body.is_discarded())
        result.body = nullptr;
    reply->deleteLater();
    return result;
}

} // namespace cirrodesk::test
