#pragma once

// One e-mail as it goes over SMTP: the headers (the subject RFC 2047
// encoded, never raw user text) and a plain-text body with an optional HTML
// alternative, both base64 encoded.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

struct MailContent {
    QString fromName;
    QString fromAddress;
    QStringList recipients;
    QString subject;
    QString textBody;
    std::optional<QString> htmlBody;
};

// Why an address cannot go into a header or an SMTP command (a line break,
// "<", ">", "," or another control character, or no "@"); none when it can.
std::optional<QString> mailAddressFault(const QString& address);

// A header value as RFC 2047 encoded words (UTF-8, base64), folded so that
// no line exceeds 76 characters; never splits a character.
QByteArray encodeMailHeaderText(const QString& text);

// The whole message, lines ended by CRLF. The addresses must have passed
// mailAddressFault.
QByteArray buildMailMessage(const MailContent& content, const QDateTime& date);

} // namespace cirrodesk
