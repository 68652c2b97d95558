/*
 * Builds and reads the texts, arguments and environment through which a main process and its
 * sub-windows find and authenticate each other. A launch spec carries the window id and port as
 * arguments and the key as an environment variable; the started process parses them back and
 * adoptSubWindowArgs stores them in Global. CommPendingReply holds the outcome of one request,
 * settled once as a reply or an error.
 */
#include "ipc/comm.h"

#include "base/global.h"

#include <QRegularExpression>

namespace cirrodesk {

bool commAuthKeyMatches(const QString& expected, const QString& presented)
{
    // Without an expected key nothing matches, not even an empty presented one.
    if (expected.isEmpty())
        return false;
    const QByteArray want = expected.toUtf8();
    const QByteArray got = presented.toUtf8();
    // Length difference and every byte difference are folded together; the
    // loop runs over the expected key only, whatever the presented key holds.
    auto difference = static_cast<quint64>(want.size()) ^ static_cast<quint64>(got.size());
    const qsizetype gotSize = got.size();
    for (qsizetype i = 0; i < want.size(); ++i) {
        // Past the end of a shorter key 0 stands in; the sizes folded in above already make the
        // result false.
        const auto other = i < gotSize ? static_cast<quint8>(got[i]) : quint8(0);
        difference |= static_cast<quint8>(want[i]) ^ other;
    }
    return difference == 0;
}

std::optional<CommAuthMessage> parseAuthMessage(const QString& text)
{
    // Nine digits at most always fit an int. The pattern has no end anchor, so what follows the 43
    // key characters becomes rest.
    static const QRegularExpression pattern(QStringLiteral("^auth_key:(\\d{1,9}):([A-Za-z0-9_-]{43})"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    CommAuthMessage message;
    message.windowId = match.captured(1).toInt();
    message.key = match.captured(2);
    message.rest = text.mid(match.capturedEnd(0)).trimmed();
    return message;
}

QString commAuthMessage(int windowId, const QString& key)
{
    return QStringLiteral("auth_key:") + QString::number(windowId) + u':' + key;
}

bool isHasJobsRunningReply(const QString& text)
{
    return text == QLatin1String("yes") || text == QLatin1String("no") || text == QLatin1String("unknown");
}

bool isResetAppReply(const QString& text)
{
    return text.startsWith(QLatin1String("reset_app_"));
}

SubWindowLaunchSpec subWindowLaunchSpec(const QString& windowId, int serverPort, const QString& key,
                                        const QProcessEnvironment& environment)
{
    SubWindowLaunchSpec spec;
    spec.arguments = { QString::fromLatin1(kClientWindowSwitch), windowId, QString::number(serverPort),
                       QStringLiteral("-") };
    spec.environment = environment;
    // The environment keeps the key off the command line, which other processes can often read.
    spec.environment.insert(QString::fromLatin1(kCommKeyVariable), key);
    return spec;
}

std::optional<SubWindowArgs> parseSubWindowArgs(const QStringList& arguments,
                                                const QProcessEnvironment& environment)
{
    // An ordinary start yields default arguments; none is kept for a malformed sub-window start.
    if (arguments.isEmpty() || arguments.first() != QLatin1String(kClientWindowSwitch))
        return SubWindowArgs {};
    if (arguments.size() <= 3)
        return std::nullopt;
    bool idOk = false;
    bool portOk = false;
    const int windowId = arguments.at(1).toInt(&idOk);
    const int port = arguments.at(2).toInt(&portOk);
    if (!idOk || !portOk)
        return std::nullopt;
    SubWindowArgs args;
    args.authKey = environment.value(QString::fromLatin1(kCommKeyVariable));
    args.port = port;
    args.windowId = windowId;
    return args;
}

std::optional<SubWindowArgs> readSubWindowArgs(const QStringList& arguments)
{
    std::optional<SubWindowArgs> args = parseSubWindowArgs(arguments, QProcessEnvironment::systemEnvironment());
    // Removed after reading, even when parsing failed, so processes started later do not inherit
    // the key.
    qunsetenv(kCommKeyVariable);
    return args;
}

CommPendingReply::CommPendingReply(std::function<bool(const QString&)> accepts)
    : _accepts(std::move(accepts))
{
}

void CommPendingReply::complete(const QString& reply)
{
    if (_settled)
        return;
    // Set before the signal, so a slot that calls complete or fail again changes nothing: the
    // first outcome stays.
    _settled = true;
    _reply = reply;
    emit settled();
}

void CommPendingReply::fail(const QString& error)
{
    if (_settled)
        return;
    _settled = true;
    _error = error;
    emit settled();
}

QString CommPendingReply::result() const
{
    // Meant to be called after settled; before that it throws too, with an empty error text.
    if (!_reply)
        throw CommError(_error.toStdString());
    return *_reply;
}

std::optional<SubWindowArgs> adoptSubWindowArgs(const QStringList& arguments)
{
    const std::optional<SubWindowArgs> args = readSubWindowArgs(arguments);
    if (!args)
        return std::nullopt;
    Global::setWindowId(args->windowId);
    // Port and key are stored together, and only when a key is present.
    if (args->authKey) {
        Global::setCommServerPort(args->port.value_or(0));
        Global::setCommClientAuthKey(*args->authKey);
    }
    return args;
}

} // namespace cirrodesk
