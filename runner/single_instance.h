#pragma once

#include <QObject>
#include <QString>


class QLocalServer;

namespace cirrodesk {

// One main process per user session, decided by a lock on a file that the
// first process holds for as long as it runs (however slow it is to answer): a
// second start asks the running one to bring its windows forward and ends,
// and never becomes a second copy.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // A socket in the user's runtime folder; the lock file is beside it.
    static QString defaultServerName();

    // Takes the lock of this session. False while another process holds it (a
    // lock left by a process that has ended is taken over).
    bool claim();
    // Asks a running instance to show itself, trying again until it answers or
    // waitMs have passed (it may still be starting). True when it took the
    // request.
    bool activateRunningInstance(int waitMs = 10000);
    // Starts answering later starts. False when the socket could not be opened.
    bool listen();

Q_SIGNALS:
    void activationRequested();

private:
    bool askOnce(int timeoutMs);

    QString _serverName;
    QLocalServer* _server = nullptr;
    int _lockFd = -1;
};

} // namespace cirrodesk
