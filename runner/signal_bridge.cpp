/*
 * Carries signals from a handler to the Qt event loop through one socket pair shared by the
 * process: the handler writes a byte to end 0, a notifier watches end 1, and the reader emits one
 * quit request per byte. Destroying the bridge restores the default actions and closes the pair.
 */
#include "signal_bridge.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cirrodesk {

namespace {

int g_signalPipe[2] = { -1, -1 };

// Runs in signal context, where only async-signal-safe calls such as write are allowed; errno is
// put back because the interrupted code may be about to read it.
extern "C" void forwardSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool SignalBridge::installHandlers()
{
    // A second call keeps the existing pair, along with the bytes waiting in it.
    if (g_signalPipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    ::fcntl(g_signalPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : { SIGINT, SIGHUP, SIGTERM })
        ::sigaction(signalNumber, &action, nullptr);
    return true;
}

SignalBridge::SignalBridge(QObject* parent)
    : QObject(parent)
{
    if (!installHandlers())
        return;
    _notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &SignalBridge::readSignal);
    // Signals caught before the bridge existed.
    QMetaObject::invokeMethod(this, &SignalBridge::readSignal, Qt::QueuedConnection);
}

SignalBridge::~SignalBridge()
{
    if (!_notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : { SIGINT, SIGHUP, SIGTERM })
        ::sigaction(signalNumber, &action, nullptr);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

void SignalBridge::readSignal()
{
    unsigned char byte = 0;
    // The end is non-blocking, so an empty pair ends the loop instead of hanging it.
    while (::read(g_signalPipe[1], &byte, 1) == 1)
        Q_EMIT quitRequested();
}

} // namespace cirrodesk
