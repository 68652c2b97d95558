#include "ipc/comm_port_message.h"

#include <algorithm>
#include <utility>

namespace cirrodesk {

namespace {

const QStringList& portMessageNames()
{
    static const QStringList names { QString::fromLatin1(kInternalConnectionChanged),
                                     QString::fromLatin1(kEmbeddedRcloneRestarted) };
    return names;
}

} // namespace

QString commPortMessage(const QString& name, std::optional<int> port)
{
    if (!port)
        return name;
    return name + u':' + QString::number(*port) + u';';
}

bool isCommPortMessage(const QString& message, const QString& name)
{
    return message == name || message.startsWith(name + u':');
}

std::optional<int> commMessagePort(const QString& message, const QString& name)
{
    const QString prefix = name + u':';
    if (!message.startsWith(prefix))
        return std::nullopt;
    QString text = message.mid(prefix.size()).trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

QStringList splitCommMessages(const QString& text, const QStringList& names, const QStringList& whole)
{
    QStringList messages;
    QString rest = text.trimmed();
    while (!rest.isEmpty()) {
        qsizetype length = -1;
        for (const QString& portName : portMessageNames()) {
            if (rest.startsWith(portName + u':')) {
                const qsizetype end = rest.indexOf(u';');
                if (end >= 1)
                    length = end + 1;
                break;
            }
        }
        if (length < 0) {
            qsizetype longest = 0;
            for (const QString& name : whole) {
                if (!name.isEmpty() && rest.startsWith(name) && name.size() > longest)
                    longest = name.size();
            }
            if (longest > 0 && longest < rest.size())
                length = longest;
        }
        if (length > 0) {
            messages.append(rest.left(length));
            rest = rest.mid(length).trimmed();
            continue;
        }
        qsizetype next = -1;
        for (const QString& name : names) {
            if (name.isEmpty())
                continue;
            const qsizetype at = rest.indexOf(name, 1);
            if (at >= 1 && (next < 0 || at < next))
                next = at;
        }
        if (next < 0) {
            messages.append(rest);
            break;
        }
        const QString message = rest.left(next).trimmed();
        if (!message.isEmpty())
            messages.append(message);
        rest = rest.mid(next).trimmed();
    }
    return messages;
}

CommMessageBuffer::CommMessageBuffer(QStringList names, QStringList whole, QStringList completeWords)
    : _names(std::move(names))
    , _whole(std::move(whole))
    , _completeWords(std::move(completeWords))
{
}

QStringList CommMessageBuffer::append(const QByteArray& bytes)
{
    // The channel is ASCII: one byte is one character.
    _held += QString::fromLatin1(bytes);
    // A port message whose ";" has not come yet is held from its name on.
    qsizetype openPortMessage = -1;
    for (const QString& portName : portMessageNames()) {
        const qsizetype at = _held.lastIndexOf(portName + u':');
        if (at >= 0 && _held.indexOf(u';', at) < 0)
            openPortMessage = std::max(openPortMessage, at);
    }
    if (openPortMessage >= 0) {
        const QStringList messages = splitCommMessages(_held.left(openPortMessage), _names, _whole);
        _held = _held.mid(openPortMessage);
        return messages;
    }
    QStringList messages = splitCommMessages(_held, _names, _whole);
    _held.clear();
    // Every message but the last ends where another known message begins, so
    // only the last one can still be growing.
    if (!messages.isEmpty() && !isComplete(messages.last()))
        _held = messages.takeLast();
    return messages;
}

QStringList CommMessageBuffer::takeRest()
{
    QStringList messages = splitCommMessages(_held, _names, _whole);
    _held.clear();
    return messages;
}

bool CommMessageBuffer::isComplete(const QString& message) const
{
    if (_completeWords.contains(message))
        return true;
    for (const QString& portName : portMessageNames()) {
        if (message.startsWith(portName + u':') && message.endsWith(u';'))
            return true;
    }
    return false;
}

} // namespace cirrodesk
