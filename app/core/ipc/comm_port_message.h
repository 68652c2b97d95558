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

// The largest message a window sends or takes (the longest real one is a
// few dozen bytes). A peer that sends a longer one is cut off.
inline constexpr qsizetype kCommMaxMessageBytes = 4096;

// One message as it travels: its text and a line end. The texts are ASCII and
// hold no line end of their own.
QByteArray commFrame(const QString& message);

// The bytes received on one connection, cut into messages at line ends, so a
// message split across reads or several in one read come out whole and in
// order whatever the timing.
class CommLineReader {
public:
    explicit CommLineReader(qsizetype limit = kCommMaxMessageBytes);

    // Adds the bytes of one read; answers the messages now complete, in order
    // (trimmed, empty lines skipped), or nullopt once the peer has sent a
    // message longer than the limit: the connection must then be closed, and
    // the reader takes nothing more.
    std::optional<QStringList> append(const QByteArray& bytes);
    // Bytes of a message whose line end has not come yet.
    bool holdsPartial() const { return !_held.isEmpty(); }
    bool overflowed() const { return _overflowed; }

private:
    qsizetype _limit;
    QByteArray _held;
    bool _overflowed = false;
};

} // namespace cirrodesk
