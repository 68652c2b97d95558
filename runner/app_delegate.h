#pragma once

#include "platform/method_channel.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace cirrodesk {

// The executable's side of the quit handshake and of the dock-icon channel.
//
// A quit request from the desktop, a keyboard interrupt, a hang-up or a
// termination signal goes to the application as "quitRequested"; the
// application answers at once and later sends "approveQuit", "quitCancelled"
// or "terminateNow". When it fails to handle the request, or does not
// acknowledge it within quitAckTimeout, the executable terminates on its own.
// The end of the desktop session terminates at once.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { TerminateNow, TerminateCancel };
    // Signal: a termination, interrupt or hang-up signal. Nobody may be at
    // the screen to answer a question, so the application quits without
    // asking, and the executable ends within unattendedQuitLimit whatever
    // happens.
    enum class QuitReason { Request, SessionEnd, Signal };

    explicit AppDelegate(ChannelMessenger* messenger, QObject* parent = nullptr);
    ~AppDelegate() override;

    const QString methodChannelName = channels::dockIcon;
    const QString quitChannelName = channels::appQuit;

    bool quitApproved() const { return _quitApproved; }
    bool quitInProgress() const { return _quitInProgress; }

    // Time the application has to acknowledge a quit request.
    std::chrono::milliseconds quitAckTimeout { 5000 };
    // Time a quit by signal has, from the signal to the end of the process.
    std::chrono::milliseconds unattendedQuitLimit { 9000 };
    // Ends the process's event loop; replaceable in tests.
    std::function<void()> exitApplication;
    // Writes a line to the system log (stderr by default).
    std::function<void(const QString&)> log;

    // Creates the quit channel so that its handler is in place before any quit.
    void applicationDidFinishLaunching();
    // The handshake for one quit request.
    TerminateReply applicationShouldTerminate(QuitReason reason = QuitReason::Request);
    // A quit request from the desktop or a signal: runs the handshake and exits
    // when it answers TerminateNow.
    void requestQuit(QuitReason reason = QuitReason::Request);
    // The user asked to bring the running application forward.
    void applicationShouldHandleReopen();
    // Approves the quit and ends the application.
    void terminate();
    // Routes the application object's quit events through the handshake.
    void installQuitEventFilter(QObject* application);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MethodChannel* quitChannelForMainWindow();
    void handleQuitChannelCall(const QString& method, MethodReply reply);

    QPointer<ChannelMessenger> _messenger;
    std::unique_ptr<MethodChannel> _quitChannel;
    bool _quitApproved = false;
    bool _quitInProgress = false;
    // Counts quit requests so a late time-out of an earlier request is ignored.
    quint64 _quitRequestSerial = 0;
    bool _unattendedLimitSet = false;
    bool _terminating = false;
};

} // namespace cirrodesk
