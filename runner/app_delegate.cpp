/*
 * Runs the quit handshake between the executable and the application over a method channel. A quit
 * request goes out as "quitRequested" and is refused for the moment; the application's later call
 * on the same channel approves it, cancels it or ends the process. Timers and a failed answer lead
 * to the same terminate(), so a silent application cannot hold the process open. State lives in a
 * few flags, with a serial number that ties each time-out to its own request.
 */
#include "app_delegate.h"

#include "base/console_line.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace cirrodesk {

AppDelegate::AppDelegate(ChannelMessenger* messenger, QObject* parent)
    : QObject(parent)
    , _messenger(messenger)
{
    exitApplication = [] { QCoreApplication::exit(0); };
    log = writeConsoleLine;
}

AppDelegate::~AppDelegate()
{
    // The messenger is held weakly and may be destroyed first; the handler is taken off only while
    // it still exists.
    if (_quitChannel && _messenger)
        _quitChannel->setMethodCallHandler({});
}

void AppDelegate::applicationDidFinishLaunching()
{
    quitChannelForMainWindow();
}

MethodChannel* AppDelegate::quitChannelForMainWindow()
{
    if (_quitChannel)
        return _quitChannel.get();
    if (!_messenger)
        return nullptr;
    _quitChannel = std::make_unique<MethodChannel>(*_messenger, quitChannelName, ChannelMessenger::Side::Host);
    QPointer<AppDelegate> self(this);
    _quitChannel->setMethodCallHandler([self](const QString& method, const QVariant&, MethodReply reply) {
        // The handler can be called after this object is gone, so it holds a weak pointer and
        // still answers the caller.
        if (!self) {
            reply(MethodResponse::notImplemented());
            return;
        }
        self->handleQuitChannelCall(method, std::move(reply));
    });
    return _quitChannel.get();
}

void AppDelegate::handleQuitChannelCall(const QString& method, MethodReply reply)
{
    if (method == u"approveQuit") {
        _quitApproved = true;
        reply(MethodResponse::success());
    } else if (method == u"quitCancelled") {
        // Only the pending request is cleared, so a new one can be sent. A limit started by a
        // signal keeps running.
        _quitInProgress = false;
        reply(MethodResponse::success());
    } else if (method == u"terminateNow") {
        // The reply goes out before terminate(), which may end the event loop.
        reply(MethodResponse::success());
        terminate();
    } else {
        reply(MethodResponse::notImplemented());
    }
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate(QuitReason reason)
{
    if (_quitApproved)
        return TerminateReply::TerminateNow;
    // Log-out, restart and shut-down are never held up.
    if (reason == QuitReason::SessionEnd)
        return TerminateReply::TerminateNow;
    MethodChannel* channel = quitChannelForMainWindow();
    if (!channel)
        return TerminateReply::TerminateNow;
    QPointer<AppDelegate> self(this);
    const bool unattended = reason == QuitReason::Signal;
    // Started once, so repeated signals cannot push the end back. If the application acknowledges
    // after 1 s and then hangs, the 5 s check passes and this limit ends the process at 9 s.
    if (unattended && !_unattendedLimitSet) {
        // Also when a quit already waits for an answer on the screen.
        _unattendedLimitSet = true;
        QTimer::singleShot(unattendedQuitLimit, this, [self]() {
            if (!self)
                return;
            self->log(QStringLiteral("Cirrodesk: the quit after a signal did not end in time; terminating"));
            self->terminate();
        });
    }
    if (_quitInProgress)
        return TerminateReply::TerminateCancel;

    _quitInProgress = true;
    // If request 1 is cancelled and request 2 follows at 3 s, the timer of request 1 fires at 5 s,
    // sees serial 2 and does nothing; request 2 has until 8 s.
    const quint64 serial = ++_quitRequestSerial;
    auto answered = std::make_shared<bool>(false);

    // A quit by signal says so: the application then asks nobody.
    QVariant arguments;
    if (unattended)
        arguments = QVariantMap { { QStringLiteral("unattended"), true } };
    channel->invokeMethod(QStringLiteral("quitRequested"), arguments, [self, answered](const MethodResponse& response) {
        *answered = true;
        // Success means only that the request was received; the quit stays in progress until the
        // application decides.
        if (!self || response.isSuccess())
            return;
        self->log(QStringLiteral("Cirrodesk: the application did not handle the quit request (%1); terminating")
                      .arg(response.describe()));
        self->terminate();
    });

    QTimer::singleShot(quitAckTimeout, this, [self, answered, serial]() {
        if (!self || *answered || serial != self->_quitRequestSerial)
            return;
        self->log(QStringLiteral("Cirrodesk: the application did not acknowledge the quit request; terminating"));
        self->terminate();
    });
    return TerminateReply::TerminateCancel;
}

void AppDelegate::requestQuit(QuitReason reason)
{
    if (applicationShouldTerminate(reason) == TerminateReply::TerminateNow)
        terminate();
}

void AppDelegate::terminate()
{
    // Set before the exit, so a request arriving meanwhile is let through without a new handshake.
    _quitApproved = true;
    if (_terminating)
        return;
    _terminating = true;
    if (exitApplication)
        exitApplication();
}

void AppDelegate::installQuitEventFilter(QObject* application)
{
    application->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The desktop asks the application to quit with a Quit event; the answer
    // comes from the handshake, and the exit itself never goes through here.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        requestQuit(QuitReason::Request);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::applicationShouldHandleReopen()
{
    if (!_messenger)
        return;
    MethodChannel channel(*_messenger, methodChannelName, ChannelMessenger::Side::Host);
    channel.invokeMethod(QStringLiteral("onDockIconClicked"));
}

} // namespace cirrodesk
