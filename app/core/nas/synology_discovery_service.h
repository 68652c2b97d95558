#pragma once

// Finds NAS devices on the local network segment: one query broadcast over
// UDP, then the answers collected for a listening window. The service keeps
// one record per answering device, with its MAC address from the ARP table.

#include "nas/synology_device.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUdpSocket;

namespace cirrodesk {

// Where the query goes and where answers come from. The receiving side is
// opened first, so that an answer cannot arrive before anyone listens.
class NasDatagramChannel : public QObject {
    Q_OBJECT
public:
    ~NasDatagramChannel() override;
    // Opens the receiving side; false when it cannot.
    virtual bool listen() = 0;
    // Sends the query once; false when it could not be sent.
    virtual bool sendQuery(const QByteArray& packet) = 0;
    // Stops receiving.
    virtual void close() = 0;

signals:
    void datagramReceived(QByteArray data, QHostAddress sender);
};

// The network's channel: answers are received on an IPv4 socket bound to
// listenPort (address reuse on); the query is broadcast from a second socket
// on a port the system chooses, with a time-to-live of 1.
class UdpNasDatagramChannel : public NasDatagramChannel {
    Q_OBJECT
public:
    UdpNasDatagramChannel(QHostAddress target, quint16 targetPort, quint16 listenPort);
    ~UdpNasDatagramChannel() override;
    bool listen() override;
    bool sendQuery(const QByteArray& packet) override;
    void close() override;
    // The receiving port (the one the system chose when listenPort is 0);
    // 0 while not listening.
    quint16 boundPort() const;

private:
    void readPending();

    QHostAddress _target;
    quint16 _targetPort;
    quint16 _listenPort;
    QUdpSocket* _receiver = nullptr;
};

class SynologyDiscoveryService : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDiscoveryPort = 9999;

    SynologyDiscoveryService();
    ~SynologyDiscoveryService() override;
    static SynologyDiscoveryService& instance();
    // Installs a service owned elsewhere (tests); nullptr restores the
    // process-wide one.
    static void setInstance(SynologyDiscoveryService* service);

    // One discovery: completes when the listening window has closed. Returns
    // at once while a run is going on, and in a secondary window, which
    // leaves the port to the main window. Never fails.
    QCoro::Task<void> startDiscovery();
    // A copy of the found-device list, in the order the devices answered; the
    // records themselves are shared.
    QList<SynologyDevicePtr> discoveredDevices() const { return _devices; }
    void clearDiscoveredDevices();
    bool isRunning() const { return _running; }

    // The 157 bytes of the query, the same in every query.
    static const QByteArray& queryPacket();
    // The first 8 bytes every answer carries.
    static const QByteArray& answerMagic();
    // At least 8 bytes that begin with the answer magic, and not a query
    // itself (another copy of this application on the network asking too).
    static bool hasSynologyMagic(const QByteArray& datagram);
    // The record of a device answering from ipAddress ("Unknown" MAC when
    // none was found).
    static SynologyDevicePtr parseDeviceInfo(const QString& ipAddress, const std::optional<QString>& macAddress);
    // The machine's own interface addresses, loopback and link-local left out.
    static QSet<QString> localInterfaceAddresses();

    // What a run uses; tests put their own in place.
    std::function<std::unique_ptr<NasDatagramChannel>()> makeChannel;
    std::function<QSet<QString>()> ownAddresses = &localInterfaceAddresses;
    std::function<QCoro::Task<std::optional<QString>>(QString ipAddress)> macLookup;
    std::chrono::milliseconds listenWindow { 10000 };

signals:
    // The found-device list or the running flag changed.
    void changed();
    void lookupSettled();

private:
    static QCoro::Task<void> run(QPointer<SynologyDiscoveryService> self);
    static QCoro::Task<void> handleDatagram(QPointer<SynologyDiscoveryService> self, QByteArray data,
                                            QHostAddress sender, QSet<QString> own);

    QList<SynologyDevicePtr> _devices;
    bool _running = false;
    int _pendingLookups = 0;
};

} // namespace cirrodesk
