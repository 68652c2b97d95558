/*
 * Builds and parses the text messages windows exchange: a name with an optional port becomes one
 * message, commFrame adds the line end, and CommLineReader cuts the received byte stream back into
 * messages. The reader keeps state between reads, so each connection needs its own.
 */
#include "ipc/comm_port_message.h"


namespace cirrodesk {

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
    // With name "a", "a:48620;" leaves "48620;" here and yields 48620, while "a:;" ends as an
    // empty text that toInt rejects.
    QString text = message.mid(prefix.size()).trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

QByteArray commFrame(const QString& message)
{
    QByteArray bytes = message.toLatin1();
    bytes.replace('\n', ' ');
    bytes.append('\n');
    return bytes;
}

CommLineReader::CommLineReader(qsizetype limit)
    : _limit(limit)
{
}

std::optional<QStringList> CommLineReader::append(const QByteArray& bytes)
{
    if (_overflowed)
        return std::nullopt;
    QStringList messages;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        // The line end is not counted, so a message of exactly the limit still passes. On
        // overflow, messages already cut from this same read are dropped too.
        if (_held.size() + (stop - from) > _limit) {
            _overflowed = true;
            _held.clear();
            return std::nullopt;
        }
        _held.append(bytes.constData() + from, stop - from);
        if (end < 0)
            break;
        // The channel is ASCII: one byte is one character.
        const QString message = QString::fromLatin1(_held).trimmed();
        _held.clear();
        if (!message.isEmpty())
            messages.append(message);
        from = end + 1;
    }
    return messages;
}

} // namespace cirrodesk
