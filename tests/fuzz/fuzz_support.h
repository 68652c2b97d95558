#pragma once
// What every fuzz target shares: one application object for the parsers that
// need Qt's event machinery, quiet logging, and the input as Qt text.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cirrodesk {
class WebServer;
struct WebRequest;
}

namespace cirrodesk::fuzz {

// Creates the process's QCoreApplication on the first call (with HOME and the
// XDG folders in a temporary folder of its own, so that nothing a target
// writes reaches the user's files) and silences Qt's message output.
void ensureApplication();

inline QByteArray inputBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QString inputText(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline std::string inputString(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A web server that is never started, set up for the port the web corpora's
// Host headers name (127.0.0.1:8080), whose stages and routes the web
// targets drive. Lives until the process ends.
WebServer* unstartedWebServer();

// A request as the HTTP server hands it over from loopback: its method, its
// target split into the encoded path, the path and the query, the header
// lines ("Name: value", trimmed; lines without a colon are passed over) and
// the body.
WebRequest webRequestOf(const QByteArray& method, const QByteArray& target, const QList<QByteArray>& headerLines,
                        const QByteArray& body);

// Splits an input into its first line (e.g. a choice of entry point or an
// argument) and the rest.
struct SplitInput {
    QString head;
    QByteArray rest;
};
SplitInput splitFirstLine(const uint8_t* data, size_t size);

} // namespace cirrodesk::fuzz
