#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

namespace cirrodesk::test {

// A real `rclone rcd` on a free loopback port, with its own random credential,
// a temporary rclone.conf and temporary folders behind its remotes:
//   local  - alias of <root>/local
//   mem    - memory backend
//   secret - crypt over <root>/crypt
// It is stopped, with every process it started, when the fixture goes away.
class RcloneDaemonFixture {
public:
    struct CallResult {
        int httpStatus = 0;           // 0 when no HTTP answer came
        nlohmann::ordered_json body;  // the decoded answer (null when not JSON)
        QString networkError;
        bool ok() const { return httpStatus == 200; }
    };

    RcloneDaemonFixture();
    ~RcloneDaemonFixture();
    RcloneDaemonFixture(const RcloneDaemonFixture&) = delete;
    RcloneDaemonFixture& operator=(const RcloneDaemonFixture&) = delete;

    // Starts the daemon and waits until it answers an authenticated core/pid with
    // its own pid. Returns false and fills error when it could not.
    bool start(QString* error = nullptr, const QStringList& extraArguments = {});
    // Makes the next start serve over TLS with a self-signed certificate for
    // CN=localhost, made by openssl in the fixture's folder (the fixture's own
    // calls accept it). Returns false and fills error when openssl failed.
    bool useSelfSignedTls(QString* error = nullptr);
    void stop();
    bool isRunning() const;

    static QString rcloneExecutable();

    quint16 port() const { return _port; }
    QString address() const;  // "http://127.0.0.1:<port>/" ("https" with TLS)
    QString user() const { return _user; }
    QString password() const { return _password; }
    qint64 pid() const { return _pid; }
    QString root() const { return _dir.path(); }
    QString configPath() const;
    QString localRoot() const;  // the folder behind "local:"
    QString cryptRoot() const;  // the folder under "secret:"
    QString workingFolder() const; // the daemon's working folder (empty at start)
    QString logPath() const;

    // A blocking remote-control call for tests (runs a local event loop).
    CallResult call(const QString& command, const nlohmann::ordered_json& parameters = nlohmann::ordered_json::object(),
                    int timeoutMs = 15000) const;

private:
    bool startOnce(QString* error, const QStringList& extraArguments);

    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
    qint64 _pid = 0;
    bool _tls = false;
    QString _user;
    QString _password;
};

// True while a process with this pid exists (and is not a zombie).
bool processAlive(qint64 pid);
// A port on 127.0.0.1 that was free a moment ago.
quint16 pickFreeLoopbackPort();
// Random letters and digits for user names and passwords.
QString randomToken(int length = 24);
// Starts `rclone serve sftp` of the folder on 127.0.0.1:port for one user
// and password, with the given config file, and waits until it listens. A
// new home has no host keys: the server makes them (an RSA key among them)
// before it listens, which takes many seconds on a busy machine, hence the
// minute. False when it did not start, ended, or never listened.
bool startSftpPeer(QProcess& process, const QString& served, quint16 port, const QString& user, const QString& password,
    const QString& configFile);

} // namespace cirrodesk::test
