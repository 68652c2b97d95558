#include "rc/embedded_daemon_state.h"

#include "connections/connection_info.h"

#include <QUrl>

namespace cirrodesk {

namespace {

enum class DaemonKnowledge { unknown, proven, lost };

struct EmbeddedDaemonFacts {
    DaemonKnowledge knowledge = DaemonKnowledge::unknown;
    int port = -1;
    quint64 epoch = 0;
};

EmbeddedDaemonFacts& embeddedDaemonFacts()
{
    static EmbeddedDaemonFacts facts;
    return facts;
}

int embeddedAddressPort(const ConnectionInfo& connection)
{
    return QUrl(connection.remoteAddress()).port(-1);
}

} // namespace

void EmbeddedDaemonState::proven(int port)
{
    EmbeddedDaemonFacts& facts = embeddedDaemonFacts();
    if (facts.knowledge == DaemonKnowledge::proven && facts.port == port)
        return;
    facts.knowledge = DaemonKnowledge::proven;
    facts.port = port;
    ++facts.epoch;
}

void EmbeddedDaemonState::lost()
{
    EmbeddedDaemonFacts& facts = embeddedDaemonFacts();
    if (facts.knowledge == DaemonKnowledge::lost)
        return;
    facts.knowledge = DaemonKnowledge::lost;
    facts.port = -1;
    ++facts.epoch;
}

quint64 EmbeddedDaemonState::epoch() { return embeddedDaemonFacts().epoch; }

std::optional<QString> EmbeddedDaemonState::refusal(const ConnectionInfo& connection)
{
    const EmbeddedDaemonFacts& facts = embeddedDaemonFacts();
    if (!connection.isInternal || facts.knowledge == DaemonKnowledge::unknown)
        return std::nullopt;
    if (facts.knowledge == DaemonKnowledge::lost)
        return QStringLiteral("rclone is not running at ") + connection.remoteAddress();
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
    return ticket && *ticket != embeddedDaemonFacts().epoch;
}

void EmbeddedDaemonState::resetForTests() { embeddedDaemonFacts() = EmbeddedDaemonFacts {}; }

} // namespace cirrodesk
