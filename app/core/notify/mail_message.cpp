/*
 * Assembles an e-mail as raw bytes with CRLF line ends. buildMailMessage writes the headers,
 * passes the sender's name and the subject through encodeMailHeaderText and appends the bodies
 * through mailPart. Addresses are written as they are, so the caller runs mailAddressFault on them
 * first.
 */
#include "notify/mail_message.h"

#include "base/random_secret.h"


namespace cirrodesk {

namespace {

// Base64 of data in lines of at most 76 characters, each ended by CRLF.
QByteArray mailBase64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < encoded.size(); at += 76) {
        lines += encoded.mid(at, 76);
        lines += "\r\n";
    }
    return lines;
}

// The blank line after these two headers ends a header block: that of the whole message in a
// text-only mail, that of one part in a multipart mail. Every other header must therefore be
// written before this is appended.
QByteArray mailPart(const QByteArray& contentType, const QString& body)
{
    return "Content-Type: " + contentType + "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + mailBase64Lines(body.toUtf8());
}

} // namespace

std::optional<QString> mailAddressFault(const QString& address)
{
    if (address.trimmed().isEmpty())
        return QStringLiteral("the address is empty");
    // Line breaks come before the general control range to get their own wording. One inside an
    // address would start a new header line or SMTP command.
    for (const QChar c : address) {
        if (c == u'\r' || c == u'\n')
            return QStringLiteral("the address holds a line break");
        if (c == u'<' || c == u'>' || c == u',')
            return QStringLiteral("the address holds \"") + c + QStringLiteral("\"");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("the address holds a control character");
    }
    if (!address.contains(u'@'))
        return QStringLiteral("the address has no \"@\"");
    return std::nullopt;
}

QByteArray encodeMailHeaderText(const QString& text)
{
    // At most 39 bytes of UTF-8 per word: 52 base64 characters plus the
    // 12 of "=?UTF-8?B?" and "?=", after a header name such as "Subject: ",
    // keep every line within 78 characters.
    constexpr qsizetype maxBytes = 39;
    QList<QByteArray> words;
    QByteArray current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        // A surrogate pair is converted as one character, since neither half alone gives valid
        // UTF-8.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        const QByteArray character = text.mid(i, length).toUtf8();
        i += length - 1;
        // The word closes before the character that would overflow it: with 38 bytes collected, a
        // two-byte character would make 40, so it opens the next word.
        if (current.size() + character.size() > maxBytes) {
            words.append(current);
            current.clear();
        }
        current += character;
    }
    // Empty text still yields one word with empty content.
    if (!current.isEmpty() || words.isEmpty())
        words.append(current);
    QByteArray header;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The space after the line break marks a continuation; without it the next word would be
        // read as a new header.
        if (i > 0)
            header += "\r\n ";
        header += "=?UTF-8?B?" + words[i].toBase64() + "?=";
    }
    return header;
}

QByteArray buildMailMessage(const MailContent& content, const QDateTime& date)
{
    QByteArray message;
    message += "From: " + encodeMailHeaderText(content.fromName) + " <" + content.fromAddress.toUtf8() + ">\r\n";
    QByteArray to;
    for (const QString& recipient : content.recipients) {
        if (!to.isEmpty())
            to += ",\r\n ";
        to += "<" + recipient.toUtf8() + ">";
    }
    message += "To: " + to + "\r\n";
    message += "Subject: " + encodeMailHeaderText(content.subject) + "\r\n";
    message += "Date: " + date.toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    const QString domain = content.fromAddress.section(u'@', -1);
    message += "Message-ID: <" + randomAlphanumeric(24).toUtf8() + "@" + domain.toUtf8() + ">\r\n";
    message += "MIME-Version: 1.0\r\n";
    if (!content.htmlBody) {
        message += mailPart("text/plain", content.textBody);
        return message;
    }
    // Base64 text holds neither hyphens nor underscores, so a body line can never match the
    // boundary.
    const QByteArray boundary = "=_cirrodesk_" + randomAlphanumeric(16).toUtf8();
    message += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
    // In multipart/alternative the preferred form comes last, so the plain text precedes the HTML.
    message += "--" + boundary + "\r\n" + mailPart("text/plain", content.textBody);
    message += "--" + boundary + "\r\n" + mailPart("text/html", *content.htmlBody);
    message += "--" + boundary + "--\r\n";
    return message;
}

} // namespace cirrodesk
