#pragma once

#include <QObject>

class QSocketNotifier;

namespace cirrodesk {

// Turns SIGINT, SIGHUP and SIGTERM into a Qt signal on the main thread: the
// handler only writes the signal's number into a socket pair, which the event
// loop reads.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on; those that arrive before a bridge exists
    // wait in a pipe and are delivered once it does. Call first thing in main.
    static bool installHandlers();

    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

    bool isInstalled() const { return _notifier != nullptr; }

Q_SIGNALS:
    // SIGINT, SIGHUP or SIGTERM: a quit request like any other, so the quit
    // sequence runs (and stops the daemon) before the process ends.
    void quitRequested();

private:
    void readSignal();

    QSocketNotifier* _notifier = nullptr;
};

} // namespace cirrodesk
