#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

namespace cirrodesk::test {

// One aiosmtpd server on a free loopback port for one test
// (support/smtp_test_server.py): STARTTLS (unless refused) with a
// certificate made by openssl for 127.0.0.1, and AUTH for one user. It
// reports what it receives as JSON event lines.
class SmtpTestServer {
public:
    SmtpTestServer() = default;
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    static inline const QString user = QStringLiteral("mailer");
    static inline const QString password = QStringLiteral("s3cret-pass");

    // Makes the certificate in folder and starts the server; false with the
    // reason in error when a component is missing.
    bool start(const QString& folder, bool startTls, QString* error);

    // The next event line, or an empty object after the limit.
    QJsonObject nextEvent(int limitMs = 10000);
    // Every event that arrives within the time.
    QList<QJsonObject> eventsWithin(int ms);

    int port = 0;
    // The certificate, for the client's trusted CA file.
    QString caFile;

private:
    QProcess _process;
};

} // namespace cirrodesk::test
