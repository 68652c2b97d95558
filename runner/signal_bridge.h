#pragma once

#include <QObject>

class QSocketNotifier;

namespace cirrodesk {

// Turns SIGINT, SIGHUP and SIGTERM into Qt signals on the main thread.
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
    // SIGINT or SIGHUP: a quit request like any other.
    void quitRequested();
    // SIGTERM: the system is ending the process.
    void terminationRequested();

private:
    void readSignal();

    QSocketNotifier* _notifier = nullptr;
};

} // namespace cirrodesk
