// NAS discovery: the query bytes, the answer test, the device record, the
// filtering of one run over a scripted channel (own and loopback senders,
// short and foreign datagrams, repeated answers, late MAC lookups), one run
// per process, and the UDP channel on the loopback.
#include "base/global.h"
#include "nas/network_utils.h"
#include "nas/synology_discovery_service.h"

#include "support/await_task.h"

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <map>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

QByteArray nasTestHex(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

// A channel whose answers come from the test: some at once while the query
// is sent, the rest whenever the test emits them.
class ScriptedNasChannel : public NasDatagramChannel {
public:
    // The sender is kept as text, so a test can write both plain IPv4 and the IPv6-mapped form;
    // sendQuery turns it into a QHostAddress.
    struct Answer {
        QByteArray data;
        QString sender;
    };
    // Borrowed from the test. listen, sendQuery and close write to it without a null check, so it
    // must be set before the channel is used and must outlive the channel, whose destructor also
    // writes to it.
    QStringList* events = nullptr;
    bool listenFails = false;
    bool sendFails = false;
    QList<Answer> atSend;

    // Destruction is logged too, so a finished run can leave further entries after "close". That
    // is why the tests compare the leading entries with mid() instead of the whole list.
    ~ScriptedNasChannel() override
    {
        if (events)
            events->append(QStringLiteral("destroyed"));
    }
    bool listen() override
    {
        events->append(QStringLiteral("listen"));
        return !listenFails;
    }
    // The size goes into the log, so one entry such as "send 157" proves both that a query went
    // out and how long it was. A failing send returns before any scripted answer is emitted.
    bool sendQuery(const QByteArray& packet) override
    {
        events->append(QStringLiteral("send %1").arg(packet.size()));
        if (sendFails)
            return false;
        // The answers are emitted before sendQuery returns, so a receiver that connects its slot
        // only after the send would miss them.
        for (const Answer& answer : std::as_const(atSend))
            emit datagramReceived(answer.data, QHostAddress(answer.sender));
        return true;
    }
    void close() override { events->append(QStringLiteral("close")); }
};

class SynologyDiscoveryTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture and read its fields when they are called, so a test may
    // still change atSend, macs or the failure flags after SetUp, as long as it does so before
    // startDiscovery.
    void SetUp() override
    {
        service.listenWindow = 150ms;
        // A fixed own address keeps the filter independent of the interfaces of the machine that
        // runs the tests.
        service.ownAddresses = [] { return QSet<QString> { QStringLiteral("192.168.1.5") }; };
        // This lambda is not a coroutine itself: it notes the address at once and returns the task
        // of an inner one. A coroutine's captures live in the lambda object, not in its frame, so
        // the result is handed over as a parameter, which the frame copies.
        service.macLookup = [this](QString ip) -> QCoro::Task<std::optional<QString>> {
            lookups.append(ip);
            return [](std::optional<QString> mac) -> QCoro::Task<std::optional<QString>> { co_return mac; }(macs.count(ip) ? std::optional(macs.at(ip)) : std::nullopt);
        };
        // The script is copied into the channel here, so later changes to the fixture's fields
        // reach only the next channel. Ownership passes to the service, and the fixture keeps just
        // a QPointer for emitting late answers.
        service.makeChannel = [this]() -> std::unique_ptr<NasDatagramChannel> {
            auto made = std::make_unique<ScriptedNasChannel>();
            made->events = &events;
            made->listenFails = listenFails;
            made->sendFails = sendFails;
            made->atSend = atSend;
            channel = made.get();
            return made;
        };
    }

    // The default answer is the eight magic bytes plus two more, ten in total, so left(7) of it is
    // one byte short of the magic.
    static QByteArray answer(const QByteArray& rest = QByteArrayLiteral("\x01\x02"))
    {
        return SynologyDiscoveryService::answerMagic() + rest;
    }
    // The addresses keep the order of the service's list, so comparing them checks the order of
    // arrival as well as the content.
    QStringList ips() const
    {
        QStringList out;
        for (const SynologyDevicePtr& device : service.discoveredDevices())
            out.append(device->ipAddress);
        return out;
    }

    SynologyDiscoveryService service;
    QStringList events;
    QStringList lookups;
    std::map<QString, QString> macs;
    bool listenFails = false;
    bool sendFails = false;
    QList<ScriptedNasChannel::Answer> atSend;
    // Becomes null when the channel is destroyed, so a test can check it before emitting through
    // it.
    QPointer<ScriptedNasChannel> channel;
};

TEST(SynologyDiscoveryPacket, TheQueryIsTheFixed157Bytes)
{
    // The lines up to the 64 'x' add up to 87 bytes, and 87 + 64 + 6 gives 157. The 'x' bytes only
    // hold the place of the digits and are left out of the comparison, which covers bytes 0 to 86
    // and 151 to 156.
    const QByteArray expected = nasTestHex("12345678"
                                           "53594e4f"
                                           "a40400000201"
                                           "a60478000000"
                                           "010401000000"
                                           "b008c001000000000000"
                                           "b1080000000000000000"
                                           "b808c001000000000000"
                                           "b9080000000000000000"
                                           "7c11"
                                           "30303a30303a30303a30303a30303a3030"
                                           "c440")
        + QByteArray(64, 'x') + nasTestHex("c504e1953d14");
    const QByteArray& query = SynologyDiscoveryService::queryPacket();
    // The slices below use fixed offsets, so a wrong length stops the test here instead of showing
    // up as confusing differences.
    ASSERT_EQ(query.size(), 157);
    EXPECT_EQ(query.left(87).toHex(), expected.left(87).toHex());
    EXPECT_EQ(query.mid(151).toHex(), expected.mid(151).toHex());
    // Record C4: 64 lowercase hexadecimal digits.
    const QByteArray digits = query.mid(87, 64);
    for (char c : digits)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
    EXPECT_EQ(SynologyDiscoveryService::queryPacket(), query) << "every query carries the same bytes";
}

TEST(SynologyDiscoveryPacket, TheAnswerTest)
{
    struct Case {
        const char* name;
        QByteArray datagram;
        bool accepted;
    };
    const QByteArray magic = SynologyDiscoveryService::answerMagic();
    // The query starts with the same eight bytes as an answer, so comparing the prefix alone would
    // accept the broadcast of another asker. The answer test has to look at what follows the
    // magic, yet still accept the magic with nothing after it.
    const Case cases[] = {
        { "empty", QByteArray(), false },
        { "seven bytes of the magic", magic.left(7), false },
        { "the magic alone", magic, true },
        { "the magic and records", magic + QByteArrayLiteral("\xa4\x04\x00\x00\x00\x01"), true },
        { "another first word", nasTestHex("1234556653594e4f0000"), false },
        { "another tag", nasTestHex("12345678535959590000"), false },
        { "a query of this application", SynologyDiscoveryService::queryPacket(), false },
    };
    EXPECT_EQ(magic.toHex(), QByteArray("1234567853594e4f"));
    for (const Case& c : cases)
        EXPECT_EQ(SynologyDiscoveryService::hasSynologyMagic(c.datagram), c.accepted) << c.name;
}

TEST(SynologyDiscoveryPacket, TheDeviceRecord)
{
    const SynologyDevicePtr device = SynologyDiscoveryService::parseDeviceInfo(QStringLiteral("10.0.0.7"), std::nullopt);
    EXPECT_EQ(device->name, QStringLiteral("Synology-7"));
    EXPECT_EQ(device->ipAddress, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(device->macAddress, QStringLiteral("Unknown"));
    EXPECT_EQ(device->dsmPort, 5001);
    EXPECT_EQ(device->url, QStringLiteral("https://10.0.0.7"));
    // The url field holds no port; dsmAddress() adds dsmPort to it, so a change of the port shows
    // in the address without rewriting url.
    EXPECT_EQ(device->dsmAddress(), QStringLiteral("https://10.0.0.7:5001"));
    const SynologyDevicePtr known
        = SynologyDiscoveryService::parseDeviceInfo(QStringLiteral("192.168.1.23"), QStringLiteral("00:11:32:AA:bb:01"));
    EXPECT_EQ(known->name, QStringLiteral("Synology-23"));
    // The MAC keeps its mixed case; code that compares MACs cannot count on one spelling.
    EXPECT_EQ(known->macAddress, QStringLiteral("00:11:32:AA:bb:01"));
    // Without a dot there is no last part to cut out, and the whole text ends up in the name.
    EXPECT_EQ(SynologyDiscoveryService::parseDeviceInfo(QStringLiteral("nas"), std::nullopt)->name,
              QStringLiteral("Synology-nas"));
}

TEST_F(SynologyDiscoveryTest, OneRunListsEachAnsweringDeviceOnceAndDropsTheRest)
{
    // The key is plain IPv4, while the matching answer below comes from ::ffff:10.0.0.23. Finding
    // the MAC therefore also shows that the address was reduced to IPv4 before the lookup.
    macs[QStringLiteral("10.0.0.23")] = QStringLiteral("00-11-32-aa-bb-cc");
    // Answers that arrive while the query is still being sent are caught:
    // the receiving side listens before anything is sent.
    atSend = {
        { answer(), QStringLiteral("10.0.0.7") },
        { answer(), QStringLiteral("127.0.0.1") },           // loopback
        { answer(), QStringLiteral("192.168.1.5") },         // this machine
        { answer().left(7), QStringLiteral("10.0.0.8") },    // too short
        { nasTestHex("1234556653594e4f01"), QStringLiteral("10.0.0.9") },
        { SynologyDiscoveryService::queryPacket(), QStringLiteral("10.0.0.10") }, // another asker
        { answer(), QStringLiteral("10.0.0.7") },            // the same device again
        { answer(), QStringLiteral("::ffff:10.0.0.23") },    // IPv4 in IPv6 form
    };
    // A QCoro task starts running when it is called and returns at its first suspension. By then
    // the channel exists, the query is out and the scripted answers have been delivered, which the
    // next lines depend on.
    QCoro::Task<void> run = service.startDiscovery();
    EXPECT_TRUE(service.isRunning());
    // Fatal, because the next line dereferences the channel.
    ASSERT_TRUE(channel);
    // This answer comes after the send but inside the listening window, so it takes the ordinary
    // path of a device that needs a moment to reply.
    emit channel->datagramReceived(answer(), QHostAddress(QStringLiteral("10.0.0.42")));
    test::awaitTask(std::move(run));

    EXPECT_EQ(events.mid(0, 2), (QStringList { QStringLiteral("listen"), QStringLiteral("send 157") }));
    EXPECT_TRUE(events.contains(QStringLiteral("close")));
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(ips(), (QStringList { QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.23"), QStringLiteral("10.0.0.42") }));
    const QList<SynologyDevicePtr> devices = service.discoveredDevices();
    EXPECT_EQ(devices.at(0)->macAddress, QStringLiteral("Unknown"));
    EXPECT_EQ(devices.at(1)->macAddress, QStringLiteral("00-11-32-aa-bb-cc"));
    EXPECT_EQ(devices.at(1)->name, QStringLiteral("Synology-23"));
    // Dropped senders are never looked up in the ARP table.
    EXPECT_FALSE(lookups.contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(lookups.contains(QStringLiteral("192.168.1.5")));
    EXPECT_FALSE(lookups.contains(QStringLiteral("10.0.0.8")));

    // The records are shared: a copy of the list holds the same records.
    service.discoveredDevices().first()->dsmPort = 5005;
    EXPECT_EQ(service.discoveredDevices().first()->dsmPort, 5005);
    service.clearDiscoveredDevices();
    EXPECT_TRUE(service.discoveredDevices().isEmpty());
}

TEST_F(SynologyDiscoveryTest, AnAnswerWhoseMacLookupOutlastsTheWindowStillCounts)
{
    // The lookup answers only after the listening window has closed; the run
    // waits for it.
    service.macLookup = [](QString) -> QCoro::Task<std::optional<QString>> {
        return []() -> QCoro::Task<std::optional<QString>> {
            // 400 ms against a window of 150 ms: the lookup is still pending when listening stops,
            // about 250 ms before the MAC is known.
            co_await QCoro::sleepFor(400ms);
            co_return QStringLiteral("00:11:32:01:02:03");
        }();
    };
    atSend = { { answer(), QStringLiteral("10.1.2.3") } };
    test::awaitTask(service.startDiscovery());
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(ips(), QStringList { QStringLiteral("10.1.2.3") });
    EXPECT_EQ(service.discoveredDevices().first()->macAddress, QStringLiteral("00:11:32:01:02:03"));
    EXPECT_FALSE(service.isRunning());
}

TEST_F(SynologyDiscoveryTest, ASecondStartDuringARunReturnsAtOnceAndLeavesTheListAlone)
{
    atSend = { { answer(), QStringLiteral("10.0.0.7") } };
    QCoro::Task<void> first = service.startDiscovery();
    // The device is already listed although no event loop has run: the answer arrives inside the
    // send and the scripted lookup finishes without suspending. A second start that cleared the
    // list would therefore be noticed below.
    ASSERT_EQ(ips(), QStringList { QStringLiteral("10.0.0.7") });
    bool secondDone = false;
    // The service and the flag are passed as parameters, not captured, because the temporary
    // lambda is gone after this statement while its coroutine frame may live on.
    QCoro::Task<void> second = [](SynologyDiscoveryService* service, bool* done) -> QCoro::Task<void> {
        co_await service->startDiscovery();
        *done = true;
    }(&service, &secondDone);
    // Nothing has processed events since the call, so the flag can be true only if the second
    // start finished without suspending.
    EXPECT_TRUE(secondDone) << "the second start must not wait for the running one";
    EXPECT_EQ(ips(), QStringList { QStringLiteral("10.0.0.7") });
    EXPECT_TRUE(service.isRunning());
    test::awaitTask(std::move(first));
    // One "listen" in the whole log means the second start did not open a channel of its own.
    EXPECT_EQ(events.count(QStringLiteral("listen")), 1);
}

TEST_F(SynologyDiscoveryTest, AFailingBindOrSendEndsTheRunQuietly)
{
    // Without the receiving side nothing is sent at all.
    listenFails = true;
    test::awaitTask(service.startDiscovery());
    EXPECT_EQ(events.mid(0, 1), QStringList { QStringLiteral("listen") });
    EXPECT_FALSE(events.join(u' ').contains(QStringLiteral("send")));
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.discoveredDevices().isEmpty());

    // The second half uses the same service, so it also shows that a failed run does not block the
    // next one.
    events.clear();
    listenFails = false;
    sendFails = true;
    test::awaitTask(service.startDiscovery());
    // A failed send still has to close the channel, which was already listening and would
    // otherwise keep its port.
    EXPECT_EQ(events.mid(0, 3), (QStringList { QStringLiteral("listen"), QStringLiteral("send 157"), QStringLiteral("close") }));
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.discoveredDevices().isEmpty());
}

TEST_F(SynologyDiscoveryTest, ASecondaryWindowLeavesThePortToTheMainWindow)
{
    // The window id is shared by the whole process. It is put back before the checks, so later
    // tests see the old value whatever the checks find.
    const int savedWindow = Global::windowId();
    Global::setWindowId(2);
    // An answer is ready to be delivered, so the empty list below comes from the run not starting
    // and not from silence on the network.
    atSend = { { answer(), QStringLiteral("10.0.0.7") } };
    test::awaitTask(service.startDiscovery());
    Global::setWindowId(savedWindow);
    EXPECT_TRUE(events.isEmpty()) << "nothing is bound or sent outside the main window";
    EXPECT_TRUE(service.discoveredDevices().isEmpty());
    EXPECT_FALSE(service.isRunning());
}

TEST_F(SynologyDiscoveryTest, NoAnswerLeavesAnEmptyList)
{
    macs.clear();
    test::awaitTask(service.startDiscovery());
    EXPECT_TRUE(service.discoveredDevices().isEmpty());
    EXPECT_FALSE(service.isRunning());
}

// The UDP channel over the loopback: the query reaches a listener as its 157
// bytes, and an answer sent to the channel's port comes out of it. Through
// the service such an answer is dropped, because it comes from this machine.
TEST(UdpNasDatagramChannelTest, TheQueryGoesOutAndAnswersComeBackOnTheLoopback)
{
    QUdpSocket fakeNas;
    // Port 0 lets the system choose a free port, so parallel test runs do not collide.
    ASSERT_TRUE(fakeNas.bind(QHostAddress::LocalHost, 0));
    // Queries go to the fake's port, while the channel's own listening port is again left to the
    // system and read back through boundPort().
    UdpNasDatagramChannel channel(QHostAddress::LocalHost, fakeNas.localPort(), 0);
    ASSERT_TRUE(channel.listen());
    ASSERT_NE(channel.boundPort(), 0);
    QList<QPair<QByteArray, QHostAddress>> received;
    QObject::connect(&channel, &NasDatagramChannel::datagramReceived,
                     [&received](const QByteArray& data, const QHostAddress& sender) { received.append({ data, sender }); });

    ASSERT_TRUE(channel.sendQuery(SynologyDiscoveryService::queryPacket()));
    // qWaitFor keeps the event loop turning for at most five seconds and returns as soon as the
    // datagram is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakeNas.hasPendingDatagrams(); }, 5000));
    const QNetworkDatagram query = fakeNas.receiveDatagram();
    EXPECT_EQ(query.data(), SynologyDiscoveryService::queryPacket());

    const QByteArray reply = SynologyDiscoveryService::answerMagic() + QByteArrayLiteral("reply");
    // The reply is aimed at the listening port and not at the port the query came from, so the two
    // need not be the same.
    fakeNas.writeDatagram(reply, QHostAddress::LocalHost, channel.boundPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received.first().first, reply);
    EXPECT_TRUE(received.first().second.isLoopback());

    channel.close();
}

TEST(UdpNasDatagramChannelTest, AFakeNasOnThisMachineIsNotListed)
{
    SynologyDiscoveryService service;
    service.listenWindow = 300ms;
    int lookedUp = 0;
    service.macLookup = [&lookedUp](QString) -> QCoro::Task<std::optional<QString>> {
        // Counted when the lookup is called, before any coroutine runs, so a lookup that was
        // started and dropped would still show.
        ++lookedUp;
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
    };
    QUdpSocket fakeNas;
    ASSERT_TRUE(fakeNas.bind(QHostAddress::LocalHost, 0));
    // Null once the service has destroyed its channel; a query read after that gets no answer.
    QPointer<UdpNasDatagramChannel> made;
    int answers = 0;
    QObject::connect(&fakeNas, &QUdpSocket::readyRead, [&] {
        // One readyRead can stand for several datagrams, so the loop empties the socket. Each one
        // is taken out before the check of made, which keeps the continue from looping forever.
        while (fakeNas.hasPendingDatagrams()) {
            fakeNas.receiveDatagram();
            if (!made)
                continue;
            fakeNas.writeDatagram(SynologyDiscoveryService::answerMagic(), QHostAddress::LocalHost, made->boundPort());
            ++answers;
        }
    });
    // Filled straight from the channel, beside the service. Without it, an empty device list could
    // also mean that the answer was lost on the way.
    QList<QByteArray> heard;
    service.makeChannel = [&]() -> std::unique_ptr<NasDatagramChannel> {
        auto channel = std::make_unique<UdpNasDatagramChannel>(QHostAddress::LocalHost, fakeNas.localPort(), 0);
        made = channel.get();
        QObject::connect(channel.get(), &NasDatagramChannel::datagramReceived,
                         [&heard](const QByteArray& data, const QHostAddress&) { heard.append(data); });
        return channel;
    };
    QCoro::Task<void> run = service.startDiscovery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 5000)) << "the answer reaches the channel";
    test::awaitTask(std::move(run));
    // One answer means that the run sent a single query.
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(service.discoveredDevices().isEmpty());
    // The sender is dropped before its MAC is asked for, not after.
    EXPECT_EQ(lookedUp, 0);
}

TEST(NetworkUtilsTest, MacFromTheKernelTableAndFromArpOutput)
{
    const QString table = QStringLiteral(
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.0.0.70        0x1         0x2         aa:aa:aa:aa:aa:aa     *        eth0\n"
        "10.0.0.9         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "10.0.0.7         0x1         0x2         00:11:32:AB:cd:ef     *        eth0\n");
    struct Case {
        const char* ip;
        std::optional<QString> mac;
    };
    // "10.0.0" is part of several addresses but equal to none, and "IP" is the first word of the
    // heading, which must not pass for an entry.
    const Case cases[] = {
        { "10.0.0.7", QStringLiteral("00:11:32:AB:cd:ef") },
        { "10.0.0.9", std::nullopt }, // incomplete entry
        { "10.0.0.1", std::nullopt },
        { "10.0.0", std::nullopt },
        { "IP", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkUtils::macFromArpTable(table, QString::fromLatin1(c.ip)), c.mac) << c.ip;

    // Both separators and the letter case come through unchanged; nothing rewrites the dashes as
    // colons.
    EXPECT_EQ(NetworkUtils::macFromArpOutput(QStringLiteral("? (10.0.0.7) at 00-11-32-ab-CD-ef on en0 ifscope [ethernet]\n")),
              QStringLiteral("00-11-32-ab-CD-ef"));
    EXPECT_EQ(NetworkUtils::macFromArpOutput(QStringLiteral("10.0.0.7 (10.0.0.7) -- no entry\n")), std::nullopt);

    // On Linux the lookup reads the kernel's table.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("arp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(table.toLatin1());
    // Closing writes the buffered text to disk; the lookup opens the file by its path and could
    // otherwise find it empty.
    file.close();
    // The path is static and shared with other tests, so it is saved here and put back at the end.
    const QString saved = NetworkUtils::arpTablePath;
    NetworkUtils::arpTablePath = file.fileName();
    EXPECT_EQ(test::awaitTask(NetworkUtils::getMacFromArp(QStringLiteral("10.0.0.7"))), QStringLiteral("00:11:32:AB:cd:ef"));
    EXPECT_EQ(test::awaitTask(NetworkUtils::getMacFromArp(QStringLiteral("10.0.0.2"))), std::nullopt);
    // A table that cannot be opened gives the same empty result as an address that is not in it.
    NetworkUtils::arpTablePath = dir.filePath(QStringLiteral("missing"));
    EXPECT_EQ(test::awaitTask(NetworkUtils::getMacFromArp(QStringLiteral("10.0.0.7"))), std::nullopt);
    NetworkUtils::arpTablePath = saved;
}

} // namespace
