#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace cirrodesk {

// One main process per user session: a second start of the program asks the
// running one to bring its windows forward and then ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);

    // A socket in the user's runtime folder.
    static QString defaultServerName();

    // Asks a running instance to show itself. True when one took the request.
    bool activateRunningInstance(int timeoutMs = 1000);
    // Starts answering later starts. False when the socket could not be opened.
    bool listen();

Q_SIGNALS:
    void activationRequested();

private:
    QString _serverName;
    QLocalServer* _server = nullptr;
};

} // namespace cirrodesk
