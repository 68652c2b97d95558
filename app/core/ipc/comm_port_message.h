#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// Names of the window messages that may carry a port ("<name>:<port>;").
inline constexpr const char* kInternalConnectionChanged = "internal_connection_changed";
inline constexpr const char* kEmbeddedRcloneRestarted = "embedded_rclone_restarted";

// "<name>:<port>;", or the bare name when no port is known.
QString commPortMessage(const QString& name, std::optional<int> port);
// The message is the bare name or starts with "<name>:".
bool isCommPortMessage(const QString& message, const QString& name);
// The port of "<name>:<port>;" (one trailing ";" optional); only 1 to 65535
// counts, anything else gives nullopt.
std::optional<int> commMessagePort(const QString& message, const QString& name);

// Splits one text of window messages, which travel without separators, into
// the messages it holds: port messages run to their ";"; the longest entry of
// `whole` that starts the text is one message; otherwise a message runs up to
// the next occurrence of one of `names`.
QStringList splitCommMessages(const QString& text, const QStringList& names, const QStringList& whole = {});

// The bytes received on one connection, cut into messages. A message may be
// split across reads and several may come in one read, so the last message of
// the bytes seen so far is held back until it is known to be complete: it is
// one of `completeWords` or a port message ended by ";". Anything else (a
// number, a bare port name, the start of a longer message) waits for more
// bytes, or for takeRest() when the sender has gone quiet.
class CommMessageBuffer {
public:
    CommMessageBuffer(QStringList names, QStringList whole, QStringList completeWords);

    // Adds the bytes of one read; answers the messages now complete, in order.
    QStringList append(const QByteArray& bytes);
    // Gives up waiting: the held text, if any, as final messages.
    QStringList takeRest();
    // Text that is not yet known to be complete.
    bool holdsPartial() const { return !_held.isEmpty(); }
    QString held() const { return _held; }

private:
    bool isComplete(const QString& message) const;

    QStringList _names;
    QStringList _whole;
    QStringList _completeWords;
    QString _held;
};

} // namespace cirrodesk
