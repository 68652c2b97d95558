/*
 * Sorts the text of a failed request into a coarse kind by searching it for known phrases,
 * ignoring case. Three patterns, each compiled once on first use, are tried in a fixed order and
 * the first hit decides. A text that hits none is other, so a new wording has to join a pattern
 * before it can get a kind of its own.
 */
#include "rc/remote_error_kind.h"

#include <QRegularExpression>

namespace cirrodesk {

namespace {

const QRegularExpression& authPattern()
{
    // The dot matches line breaks too, so "ssh: handshake failed" and "authenticate" may stand on
    // different lines. 530 counts only at the start or after white space or a quote, so "1530
    // login" does not match. The look-behinds skip a phrase right after a quote or slash, as in a
    // path ending in "/logon failure".
    static const QRegularExpression re(
        QStringLiteral("unable to authenticate"
                       "|ssh: handshake failed.*authenticate"
                       "|too many authentication failures"
                       "|401 unauthorized"
                       "|http error 401\\b"
                       "|(?:^|\\s|\")530[ -]\"?(?:login|user|not logged|please login|authentication"
                       "|permission denied|access denied)"
                       "|status_logon_failure"
                       "|attempted logon is invalid"
                       "|(?<![\"/])logon failure"
                       "|(?<![\"/])authentication failed"
                       "|permission denied \\(publickey"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression& refusedPattern()
{
    // A reset connection and a missing route count as refused too.
    static const QRegularExpression re(QStringLiteral("connection refused|actively refused|connection reset by peer"
                                                      "|forcibly closed by the remote host|no route to host"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& timeoutPattern()
{
    static const QRegularExpression re(
        QStringLiteral("i/o timeout|context deadline exceeded|timed out|tls handshake timeout"
                       "|did not properly respond after a period of time|connected host has failed to respond"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

QString toString(RemoteErrorKind kind)
{
    switch (kind) {
    case RemoteErrorKind::authFailed:
        return QStringLiteral("authFailed");
    case RemoteErrorKind::timeout:
        return QStringLiteral("timeout");
    case RemoteErrorKind::connectionRefused:
        return QStringLiteral("connectionRefused");
    case RemoteErrorKind::other:
        break;
    }
    return QStringLiteral("other");
}

RemoteErrorKind classifyRemoteError(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return RemoteErrorKind::other;
    if (authPattern().match(*text).hasMatch())
        return RemoteErrorKind::authFailed;
    if (refusedPattern().match(*text).hasMatch())
        return RemoteErrorKind::connectionRefused;
    if (timeoutPattern().match(*text).hasMatch())
        return RemoteErrorKind::timeout;
    return RemoteErrorKind::other;
}

} // namespace cirrodesk
