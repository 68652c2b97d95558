/*
 * Keeps one process-wide record of whether the embedded daemon is unknown, proven on a port or
 * lost, and wakes coroutines waiting for the first word on it. proven() and lost() update the
 * record, raise the epoch and then announce the change. A request can wait with awaitKnown(), ask
 * refusal() whether it may go, take a ticket() when sent and check outdated() when its answer
 * arrives.
 */
#include "rc/embedded_daemon_state.h"

#include "rc/connection_info.h"

#include "base/observable.h"
#include "base/signal_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace cirrodesk {

namespace {

enum class DaemonKnowledge { unknown, proven, lost };

struct EmbeddedDaemonFacts {
    DaemonKnowledge knowledge = DaemonKnowledge::unknown;
    // Holds a port only while knowledge is proven, and -1 otherwise.
    int port = -1;
    // Tickets are compared with this for equality, so each real change must raise it and a
    // repeated statement must not.
    quint64 epoch = 0;
};

EmbeddedDaemonFacts& embeddedDaemonFacts()
{
    static EmbeddedDaemonFacts facts;
    return facts;
}

// Tells the requests held while nothing was known that something now is.
ObservableNotifier*& embeddedDaemonNotifierSlot()
{
    static ObservableNotifier* notifier = nullptr;
    return notifier;
}

ObservableNotifier& embeddedDaemonNotifier()
{
    ObservableNotifier*& notifier = embeddedDaemonNotifierSlot();
    if (!notifier) {
        notifier = new ObservableNotifier();
        // The first use may come from another thread, yet changed() has to be delivered on the
        // application's thread. Without an application object the notifier stays on the thread
        // that created it.
        if (QCoreApplication::instance())
            notifier->moveToThread(QCoreApplication::instance()->thread());
    }
    return *notifier;
}

// On the notifier's own thread, directly connected receivers run before this returns, so callers
// must finish updating the facts first. From other threads the signal is queued.
void announceEmbeddedDaemonFacts()
{
    ObservableNotifier& notifier = embeddedDaemonNotifier();
    if (QThread::currentThread() == notifier.thread())
        emit notifier.changed();
    else
        QMetaObject::invokeMethod(&notifier, &ObservableNotifier::changed, Qt::QueuedConnection);
}

int embeddedAddressPort(const ConnectionInfo& connection)
{
    return QUrl(connection.remoteAddress()).port(-1);
}

} // namespace

void EmbeddedDaemonState::proven(int port)
{
    EmbeddedDaemonFacts& facts = embeddedDaemonFacts();
    // Repeating the known port keeps the tickets already handed out valid. From a fresh state,
    // proven(5572) twice leaves the epoch at 1; proven(5573) then makes it 2 and outdates ticket
    // 1.
    if (facts.knowledge == DaemonKnowledge::proven && facts.port == port)
        return;
    facts.knowledge = DaemonKnowledge::proven;
    facts.port = port;
    ++facts.epoch;
    announceEmbeddedDaemonFacts();
}

void EmbeddedDaemonState::lost()
{
    EmbeddedDaemonFacts& facts = embeddedDaemonFacts();
    if (facts.knowledge == DaemonKnowledge::lost)
        return;
    facts.knowledge = DaemonKnowledge::lost;
    facts.port = -1;
    // Raised here as well as in proven(), so a daemon lost and proven again on the same port still
    // outdates the requests sent before.
    ++facts.epoch;
    announceEmbeddedDaemonFacts();
}

bool EmbeddedDaemonState::unknown() { return embeddedDaemonFacts().knowledge == DaemonKnowledge::unknown; }

QCoro::Task<bool> EmbeddedDaemonState::awaitKnown(std::chrono::milliseconds limit)
{
    QElapsedTimer waited;
    waited.start();
    // The state is checked again after each wake and the remaining time worked out anew, so limit
    // bounds the whole wait and not each round. With a limit of zero the answer is immediate.
    while (unknown()) {
        const std::chrono::milliseconds left(limit.count() - waited.elapsed());
        if (left.count() <= 0)
            co_return false;
        ObservableNotifier& notifier = embeddedDaemonNotifier();
        if (QThread::currentThread() == notifier.thread()) {
            co_await signalWithin(&notifier, &ObservableNotifier::changed, left);
        } else {
            // Off the notifier's thread a signal would resume this request on
            // the wrong thread: look again shortly instead.
            co_await QCoro::sleepFor(std::min(left, std::chrono::milliseconds(50)));
        }
    }
    co_return true;
}

quint64 EmbeddedDaemonState::epoch() { return embeddedDaemonFacts().epoch; }

ObservableNotifier& EmbeddedDaemonState::notifier() { return embeddedDaemonNotifier(); }

std::optional<QString> EmbeddedDaemonState::refusal(const ConnectionInfo& connection)
{
    const EmbeddedDaemonFacts& facts = embeddedDaemonFacts();
    if (!connection.isInternal || facts.knowledge == DaemonKnowledge::unknown)
        return std::nullopt;
    if (facts.knowledge == DaemonKnowledge::lost)
        return QStringLiteral("rclone is not running at ") + connection.remoteAddress();
    // An address without an explicit port gives -1 here and is refused as well, since it cannot
    // match a real port.
    if (embeddedAddressPort(connection) != facts.port)
        return QStringLiteral("rclone no longer runs at ") + connection.remoteAddress() + QStringLiteral(" (it is on port ")
            + QString::number(facts.port) + QLatin1Char(')');
    return std::nullopt;
}

std::optional<quint64> EmbeddedDaemonState::ticket(const ConnectionInfo& connection)
{
    const EmbeddedDaemonFacts& facts = embeddedDaemonFacts();
    if (!connection.isInternal || facts.knowledge == DaemonKnowledge::unknown)
        return std::nullopt;
    return facts.epoch;
}

bool EmbeddedDaemonState::outdated(std::optional<quint64> ticket)
{
    // A request without a ticket is never outdated, whatever happens to the epoch.
    return ticket && *ticket != embeddedDaemonFacts().epoch;
}

void EmbeddedDaemonState::resetForTests()
{
    embeddedDaemonFacts() = EmbeddedDaemonFacts {};
    // Requests a finished test left waiting are dropped with their notifier:
    // they never resume into the objects of a test that is over.
    ObservableNotifier*& notifier = embeddedDaemonNotifierSlot();
    // References obtained from notifier() before this point dangle; clearing the slot makes the
    // next use create a new notifier.
    delete notifier;
    notifier = nullptr;
}

} // namespace cirrodesk
