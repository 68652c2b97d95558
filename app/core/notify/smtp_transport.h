#pragma once

// Sends one prepared message over SMTP with libcurl, in a worker thread: no
// TLS on connect, the session upgraded with STARTTLS (a server that does not
// offer it is refused before anything else is sent), the server certificate
// verified, then AUTH PLAIN or LOGIN. The password goes to libcurl only; it
// never reaches a log, an error text or a command line.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

struct SmtpSendRequest {
    QString host;
    int port = 587;
    QString username;
    QString password;
    QString fromAddress;
    QStringList recipients;
    QByteArray message;
};

struct SmtpSendOutcome {
    bool success = false;
    QString message;
};

struct SmtpTransportOptions {
    // A CA bundle to trust instead of the system's (tests point it at their
    // own CA); certificate checks stay on either way.
    static inline QString caFile;
    // How long a plain connection waits for the server's greeting.
    static inline std::chrono::milliseconds greetingLimit { std::chrono::seconds(20) };
    // The whole session's limit.
    static inline std::chrono::milliseconds sessionLimit { std::chrono::minutes(2) };
};

// Blocking: runs in the calling thread.
SmtpSendOutcome sendSmtpMessageNow(const SmtpSendRequest& request);

// The same in a worker thread.
QCoro::Task<SmtpSendOutcome> sendSmtpMessage(SmtpSendRequest request);

} // namespace cirrodesk
