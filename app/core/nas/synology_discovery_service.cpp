#include "nas/synology_discovery_service.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/global.h"
#include "base/service_slot.h"
#include "nas/network_utils.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <algorithm>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace cirrodesk {

namespace {

ServiceSlot<SynologyDiscoveryService> g_synologyDiscoverySlot;

// One record of the query: type, length, value.
void nasQueryRecord(QByteArray& packet, quint8 type, const QByteArray& value)
{
    packet.append(static_cast<char>(type));
    packet.append(static_cast<char>(value.size()));
    packet.append(value);
}

QByteArray nasQueryBytes(std::initializer_list<quint8> bytes)
{
    QByteArray value;
    for (quint8 byte : bytes)
        value.append(static_cast<char>(byte));
    return value;
}

QByteArray buildNasQueryPacket()
{
    QByteArray packet = nasQueryBytes({ 0x12, 0x34, 0x56, 0x78 }) + QByteArrayLiteral("SYNO");
    nasQueryRecord(packet, 0xA4, nasQueryBytes({ 0x00, 0x00, 0x02, 0x01 }));
    nasQueryRecord(packet, 0xA6, nasQueryBytes({ 0x78, 0x00, 0x00, 0x00 }));
    nasQueryRecord(packet, 0x01, nasQueryBytes({ 0x01, 0x00, 0x00, 0x00 }));
    nasQueryRecord(packet, 0xB0, nasQueryBytes({ 0xC0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }));
    nasQueryRecord(packet, 0xB1, QByteArray(8, '\0'));
    nasQueryRecord(packet, 0xB8, nasQueryBytes({ 0xC0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }));
    nasQueryRecord(packet, 0xB9, QByteArray(8, '\0'));
    nasQueryRecord(packet, 0x7C, QByteArrayLiteral("00:00:00:00:00:00"));
    nasQueryRecord(packet, 0xC4, QByteArrayLiteral("56101567dbd8f2d90816fe0509f21029270d8578451edf1a9b0e73ced8646f56"));
    nasQueryRecord(packet, 0xC5, nasQueryBytes({ 0xE1, 0x95, 0x3D, 0x14 }));
    return packet;
}

} // namespace

NasDatagramChannel::~NasDatagramChannel() = default;

UdpNasDatagramChannel::UdpNasDatagramChannel(QHostAddress target, quint16 targetPort, quint16 listenPort)
    : _target(std::move(target))
    , _targetPort(targetPort)
    , _listenPort(listenPort)
{
}

UdpNasDatagramChannel::~UdpNasDatagramChannel() = default;

bool UdpNasDatagramChannel::listen()
{
    close();
    _receiver = new QUdpSocket(this);
    if (!_receiver->bind(QHostAddress::AnyIPv4, _listenPort,
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        appLogInfo(QStringLiteral("NAS discovery: cannot listen on UDP port ") + QString::number(_listenPort) + QStringLiteral(": ")
                   + _receiver->errorString());
        close();
        return false;
    }
    connect(_receiver, &QUdpSocket::readyRead, this, &UdpNasDatagramChannel::readPending);
    return true;
}

bool UdpNasDatagramChannel::sendQuery(const QByteArray& packet)
{
    QUdpSocket sender;
    if (!sender.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ShareAddress)) {
        appLogInfo(QStringLiteral("NAS discovery: cannot open the query socket: ") + sender.errorString());
        return false;
    }
#ifdef Q_OS_UNIX
    // Qt offers a time-to-live for multicast only: the query stays on this
    // network segment.
    const int ttl = 1;
    ::setsockopt(static_cast<int>(sender.socketDescriptor()), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
#endif
    const qint64 written = sender.writeDatagram(packet, _target, _targetPort);
    if (written != packet.size()) {
        appLogInfo(QStringLiteral("NAS discovery: the query was not sent: ") + sender.errorString());
        return false;
    }
    return true;
}

void UdpNasDatagramChannel::close()
{
    if (!_receiver)
        return;
    _receiver->disconnect(this);
    _receiver->close();
    _receiver->deleteLater();
    _receiver = nullptr;
}

quint16 UdpNasDatagramChannel::boundPort() const { return _receiver ? _receiver->localPort() : 0; }

void UdpNasDatagramChannel::readPending()
{
    while (_receiver && _receiver->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _receiver->receiveDatagram();
        if (datagram.isValid())
            emit datagramReceived(datagram.data(), datagram.senderAddress());
    }
}

SynologyDiscoveryService::SynologyDiscoveryService()
    : makeChannel([] {
        return std::make_unique<UdpNasDatagramChannel>(QHostAddress(QHostAddress::Broadcast), kDiscoveryPort,
                                                       kDiscoveryPort);
    })
    , macLookup([](QString ipAddress) { return NetworkUtils::getMacFromArp(std::move(ipAddress)); })
{
}

SynologyDiscoveryService::~SynologyDiscoveryService() = default;

SynologyDiscoveryService& SynologyDiscoveryService::instance() { return g_synologyDiscoverySlot.get(); }

void SynologyDiscoveryService::setInstance(SynologyDiscoveryService* service) { g_synologyDiscoverySlot.install(service); }

void SynologyDiscoveryService::clearDiscoveredDevices()
{
    if (_devices.isEmpty())
        return;
    _devices.clear();
    emit changed();
}

const QByteArray& SynologyDiscoveryService::queryPacket()
{
    static const QByteArray packet = buildNasQueryPacket();
    return packet;
}

const QByteArray& SynologyDiscoveryService::answerMagic()
{
    // Devices answer with the header the query carries.
    static const QByteArray magic = nasQueryBytes({ 0x12, 0x34, 0x56, 0x78 }) + QByteArrayLiteral("SYNO");
    return magic;
}

bool SynologyDiscoveryService::hasSynologyMagic(const QByteArray& datagram)
{
    return datagram.size() >= answerMagic().size() && datagram.startsWith(answerMagic()) && datagram != queryPacket();
}

SynologyDevicePtr SynologyDiscoveryService::parseDeviceInfo(const QString& ipAddress,
                                                            const std::optional<QString>& macAddress)
{
    auto device = std::make_shared<SynologyDevice>();
    device->name = QStringLiteral("Synology-") + ipAddress.section(QLatin1Char('.'), -1);
    device->ipAddress = ipAddress;
    device->macAddress = macAddress.value_or(QStringLiteral("Unknown"));
    device->dsmPort = 5001;
    device->url = QStringLiteral("https://") + ipAddress;
    return device;
}

QSet<QString> SynologyDiscoveryService::localInterfaceAddresses()
{
    QSet<QString> addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.isLinkLocal())
            continue;
        addresses.insert(address.toString());
    }
    return addresses;
}

QCoro::Task<void> SynologyDiscoveryService::startDiscovery()
{
    if (_running)
        co_return;
    if (!Global::isMainWindow())
        co_return;
    _running = true;
    _devices.clear();
    emit changed();
    const QPointer<SynologyDiscoveryService> self(this);
    try {
        co_await run(self);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("NAS discovery ended: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    self->_running = false;
    emit self->changed();
}

QCoro::Task<void> SynologyDiscoveryService::run(QPointer<SynologyDiscoveryService> self)
{
    const QSet<QString> own = self->ownAddresses ? self->ownAddresses() : QSet<QString>();
    const std::unique_ptr<NasDatagramChannel> channel = self->makeChannel();
    if (!channel || !channel->listen())
        co_return;
    connect(channel.get(), &NasDatagramChannel::datagramReceived, self.data(),
            [self, own](const QByteArray& data, const QHostAddress& sender) {
                if (!self)
                    return;
                ++self->_pendingLookups;
                runDetached(handleDatagram(self, data, sender, own), QStringLiteral("NAS answer"));
            });
    if (!channel->sendQuery(queryPacket())) {
        channel->close();
        co_return;
    }
    const std::chrono::milliseconds window = self ? self->listenWindow : std::chrono::milliseconds(0);
    co_await QCoro::sleepFor(window);
    channel->close();
    channel->disconnect();
    // Answers that came in time but still wait for their MAC address.
    while (self && self->_pendingLookups > 0)
        co_await qCoro(self.data(), &SynologyDiscoveryService::lookupSettled);
}

QCoro::Task<void> SynologyDiscoveryService::handleDatagram(QPointer<SynologyDiscoveryService> self, QByteArray data,
                                                           QHostAddress sender, QSet<QString> own)
{
    bool ok = false;
    const quint32 ipv4 = sender.toIPv4Address(&ok);
    const QHostAddress address = ok ? QHostAddress(ipv4) : sender;
    const QString ip = address.toString();
    std::optional<QString> mac;
    const bool wanted = !address.isLoopback() && !own.contains(ip) && hasSynologyMagic(data);
    if (wanted) {
        try {
            mac = co_await self->macLookup(ip);
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("NAS discovery: MAC lookup failed: ") + QString::fromUtf8(error.what()));
        }
    }
    if (!self)
        co_return;
    --self->_pendingLookups;
    if (wanted) {
        // The test and the append follow the lookup without a pause, so two
        // answers from one address never both get in.
        const bool known = std::any_of(self->_devices.cbegin(), self->_devices.cend(),
                                       [&ip](const SynologyDevicePtr& device) { return device->ipAddress == ip; });
        if (!known) {
            self->_devices.append(parseDeviceInfo(ip, mac));
            appLogInfo(QStringLiteral("NAS discovery: found ") + ip);
            emit self->changed();
        }
    }
    emit self->lookupSettled();
}

} // namespace cirrodesk
