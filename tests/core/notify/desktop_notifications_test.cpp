// Desktop notifications over a session bus that the test starts, with a
// notification service stand-in in a helper process; and the id pool that
// window processes share.
#include "support/await_task.h"
#include "support/child_process.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include "base/global.h"
#include "base/preferences.h"
#include "jobs/job_group_info.h"
#include "jobs/job_run_completion.h"
#include "notify/local_notification.h"
#include "notify/notification_ids.h"
#include "notify/sync_notification_payload.h"
#include "platform/desktop_notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The notification service stand-in: answers Notify with the id 77 and
// reports each call on its standard output; "click" on its input emits
// ActionInvoked for that id.
class NotificationServiceStandIn : public QDBusVirtualObject {
public:
    // The base class declares this pure virtual, so it must exist; an empty string describes no
    // interface to a caller that introspects the object.
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt that the message is dealt with, so both branches send their own
    // answer first. Without one, a caller waiting for a reply would sit until its timeout.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QStringLiteral("Notify")) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        // Notify's arguments are positional; index 2, the icon, is not reported. value() gives an
        // invalid QVariant past the end of the list, so a short call yields empty fields instead
        // of a crash.
        const QList<QVariant> args = message.arguments();
        QJsonObject call;
        call[s("app")] = args.value(0).toString();
        // QJsonValue has no constructor for unsigned numbers; qint64 holds the whole uint range.
        call[s("replaces")] = static_cast<qint64>(args.value(1).toUInt());
        call[s("title")] = args.value(3).toString();
        call[s("body")] = args.value(4).toString();
        call[s("actions")] = QJsonArray::fromStringList(args.value(5).toStringList());
        // A nested a{sv} map arrives still marshalled as a QDBusArgument, so a plain toMap() would
        // not unpack it.
        const QVariantMap hints = qdbus_cast<QVariantMap>(args.value(6));
        call[s("payload")] = hints.value(s("x-cirrodesk-payload")).toString();
        // Compact JSON escapes line breaks inside strings, so a body of several lines still makes
        // one output line, which is what nextCall() reads. The report goes out before the reply,
        // so it is on its way by the time the caller's Notify returns.
        reportToParent(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
        // The explicit uint gives the reply the D-Bus type u that Notify is declared to return; a
        // bare 77 would go out as a signed int.
        connection.send(message.createReply(QVariant::fromValue(uint(77))));
        return true;
    }
};

// Takes the bus address as its first argument. Exit code 2 means that the setup failed; the parent
// then finds the process ended before any "ready" line, and SetUp fails without using up its time
// limit.
int notificationServiceStandInMain(const QStringList& arguments)
{
    QDBusConnection bus = QDBusConnection::connectToBus(arguments.value(0), s("stand-in"));
    NotificationServiceStandIn service;
    // The object is registered before the name, so whoever sees the name on the bus already finds
    // an object behind it. The checks short-circuit, so the name is not claimed if an earlier step
    // failed.
    if (!bus.isConnected() || !bus.registerVirtualObject(s("/org/freedesktop/Notifications"), &service)
        || !bus.registerService(s("org.freedesktop.Notifications")))
        return 2;
    // Printed once the name is owned; SetUp waits for this line before it creates the client, so
    // no Notify can come too early.
    reportToParent(s("ready"));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input, bus] {
        char buffer[256];
        // Any input counts as a click: the bytes are read to empty the pipe but not compared with
        // a word.
        const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A closed pipe stays readable for good, so the notifier is switched off before the exit
        // is requested; endProcess() relies on this path to end the child normally.
        if (length <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        // The foreign id goes first on the same connection, so a listener that did not filter by
        // id would have reacted to it before 77 arrives.
        for (const uint id : { uint(999), uint(77) }) {
            QDBusMessage signal = QDBusMessage::createSignal(s("/org/freedesktop/Notifications"),
                                                             s("org.freedesktop.Notifications"), s("ActionInvoked"));
            signal << id << s("syncDetails");
            QDBusConnection(bus).send(signal);
        }
    });
    return QCoreApplication::exec();
}

// The name must equal the entry string that SetUp passes to startChild().
const ChildMainRegistration notificationServiceStandInRegistration("notification_service_stand_in",
                                                                   &notificationServiceStandInMain);

// Reserves count blocks in the preferences file and prints each block's start.
int notificationIdsReserverMain(const QStringList& arguments)
{
    // Each process builds its own Preferences on the same path, so the file is what they share,
    // not memory.
    Preferences preferences(arguments.value(0));
    NotificationIds ids(&preferences);
    const int count = arguments.value(1).toInt();
    for (int i = 0; i < count; ++i) {
        // A fresh block is reserved in each round although no id of the previous one was used, so
        // nextId() is still the block's first id when it is printed, as in "block 1000 2000".
        QCoro::waitFor(ids.reserve());
        reportToParent(s("block ") + QString::number(ids.nextId()) + u' ' + QString::number(ids.blockEnd()));
    }
    return 0;
}

const ChildMainRegistration notificationIdsReserverRegistration("notification_ids_reserver",
                                                                &notificationIdsReserverMain);

// Posts like a window process does: takes count ids (the first before any
// reservation, as a notification shown before the main page set up) and
// prints them on one line.
int notificationIdsPosterMain(const QStringList& arguments)
{
    Preferences preferences(arguments.value(0));
    NotificationIds ids(&preferences);
    const int count = arguments.value(1).toInt();
    QStringList taken;
    for (int i = 0; i < count; ++i)
        taken << QString::number(QCoro::waitFor(ids.next()));
    // One line with a fixed prefix lets the parent find the ids in the output and check their
    // number.
    reportToParent(s("ids ") + taken.join(u' '));
    return 0;
}

const ChildMainRegistration notificationIdsPosterRegistration("notification_ids_poster", &notificationIdsPosterMain);

// Waits in slices of 50 ms, so a child that dies is noticed long before the limit. Buffered output
// is checked first, so a full line from a process that has already ended is still returned. On
// failure the line is left as it was; text without a line end does not count.
bool readLineWithin(QProcess& process, QByteArray* line, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine()) {
        if (timer.elapsed() > limitMs || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(50);
    }
    *line = process.readLine().trimmed();
    return true;
}

// Runs this same test executable again, with the environment variable choosing the registered
// entry. The system environment is copied first because setProcessEnvironment() replaces the whole
// set, and the child would otherwise lose PATH and the rest.
void startChild(QProcess& process, const char* entry, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildMainVariable), QString::fromLatin1(entry));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), arguments);
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        // Without --nofork the daemon would detach, and bus.kill() would no longer reach it. The
        // address goes to descriptor 1, the output that readLineWithin() reads.
        bus.start(s("dbus-daemon"), { s("--session"), s("--nofork"), s("--print-address=1") });
        ASSERT_TRUE(bus.waitForStarted(10000)) << "dbus-daemon missing: run scripts/install-deps";
        QByteArray line;
        ASSERT_TRUE(readLineWithin(bus, &line, 10000)) << "dbus-daemon printed no address";
        address = QString::fromUtf8(line);
        startChild(standIn, "notification_service_stand_in", { address });
        ASSERT_TRUE(readLineWithin(standIn, &line, 10000));
        ASSERT_EQ(line, QByteArray("ready"));
        notifications = std::make_unique<DesktopNotifications>(address);
        DesktopNotifications::setInstance(notifications.get());
    }
    void TearDown() override
    {
        DesktopNotifications::setInstance(nullptr);
        notifications.reset();
        endProcess(standIn);
        bus.kill();
        bus.waitForFinished(3000);
        Preferences::resetInstance();
    }

    // Returns the oldest unread call. A timeout gives an empty object, so the expectations that
    // follow fail instead of hanging.
    QJsonObject nextCall()
    {
        QByteArray line;
        if (!readLineWithin(standIn, &line, 10000))
            return {};
        return QJsonDocument::fromJson(line).object();
    }

    TempEnvironment environment;
    QProcess bus;
    QProcess standIn;
    QString address;
    std::unique_ptr<DesktopNotifications> notifications;
};

TEST_F(DesktopNotificationsTest, AJobNoticeCarriesItsActionAndAPickOpensItsPayload)
{
    // The spy is connected before anything is posted, so no response can slip past it.
    QSignalSpy picked(notifications.get(), &DesktopNotifications::responded);
    // The first detail ends with its own line break and the details are joined with another, which
    // is how the expected body gets a blank line before "Files: 1 / 2".
    awaitTask(showNotificationSyncCompleted(s("Backup"),
                                            { s("Completed sync from a to b\n"), s("Files: 1 / 2"), s("Bytes: 10"),
                                              s("Execution Type Manual") },
                                            s("job/5@run-1")));
    const QJsonObject call = nextCall();
    EXPECT_EQ(call.value(s("title")).toString(), s("Backup"));
    EXPECT_EQ(call.value(s("body")).toString(), s("Completed sync from a to b\n\nFiles: 1 / 2\nBytes: 10\nExecution Type Manual"));
    // D-Bus actions are a flat list of key and label pairs, so one action gives two strings.
    EXPECT_EQ(call.value(s("actions")).toArray(), QJsonArray({ s("syncDetails"), s("See details") }));
    EXPECT_EQ(call.value(s("payload")).toString(), s("job/5@run-1"));
    // A replaced id of 0 asks for a new notification instead of an update to an old one.
    EXPECT_EQ(call.value(s("replaces")).toInt(), 0);

    standIn.write("click\n");
    // The pick of another application's notification (999) is not ours.
    ASSERT_TRUE(picked.wait(10000));
    ASSERT_EQ(picked.size(), 1);
    const auto response = picked.at(0).at(0).value<DesktopNoticeResponse>();
    EXPECT_EQ(response.actionId, s("syncDetails"));
    EXPECT_EQ(response.payload, s("job/5@run-1"));
}

TEST_F(DesktopNotificationsTest, AFailedUnmountNoticeHasNoActions)
{
    awaitTask(showUnmountFailedNotification(s("unmount failed"), s("/mnt/photos")));
    const QJsonObject call = nextCall();
    EXPECT_EQ(call.value(s("title")).toString(), s("unmount failed"));
    EXPECT_EQ(call.value(s("body")).toString(), s("/mnt/photos"));
    EXPECT_TRUE(call.value(s("actions")).toArray().isEmpty());
}

TEST(SyncNotificationPayload, NamesTheGroupsSessionOrTheCurrentDaemonRun)
{
    JobGroupInfo::Options own;
    own.sessionId = s("session-9");
    const JobGroupInfo withSession(s("b"), s("mem:"), s("job/5"), JobGroupType::copy, s("a"), s("local:"),
                                   QDateTime::currentDateTime(), false, own);
    EXPECT_EQ(syncNotificationPayload(withSession), s("job/5@session-9"));
    // With no session of its own, the group's payload falls back to the run id of the daemon.
    const JobGroupInfo withoutSession(s("b"), s("mem:"), s("job/6"), JobGroupType::copy, s("a"), s("local:"),
                                      QDateTime::currentDateTime(), false);
    EXPECT_EQ(syncNotificationPayload(withoutSession), s("job/6@") + Global::rcloneRunId());
    // Without this check, the comparison above would also pass if the run id were empty on both
    // sides.
    EXPECT_FALSE(Global::rcloneRunId().isEmpty());
}

TEST(SyncNotificationPayload, SplitsAtTheLastAt)
{
    const SyncNotificationTarget twoAts = parseSyncNotificationPayload(s("job/5@r@1"));
    EXPECT_EQ(twoAts.jobGroupId, s("job/5@r"));
    EXPECT_EQ(twoAts.runId, s("1"));
    // Without an "@" the whole text is the group id, and the run id is unset, which callers can
    // tell from an empty one.
    const SyncNotificationTarget none = parseSyncNotificationPayload(s("job/5"));
    EXPECT_EQ(none.jobGroupId, s("job/5"));
    EXPECT_FALSE(none.runId.has_value());
}

class NotificationIdsTest : public ::testing::Test {
protected:
    TempEnvironment environment;
    // Members are built in order: the path needs the environment, and the preferences need the
    // path.
    QString file = environment.root() + s("/prefs/preferences.ini");
    Preferences preferences { file };
};

TEST_F(NotificationIdsTest, StoredCountersNearTheTopWrapToZero)
{
    // The largest start kept is 2147482647, whose block ends at 2147483647, the top of a signed
    // 32-bit int. One more would end at 2147483648, so it starts again at 0, as does a negative
    // counter.
    const std::pair<qint64, qint64> cases[] = { { 2147482647, 2147482647 }, { 2147482648, 0 }, { -3, 0 }, { 4000, 4000 } };
    for (const auto& [stored, start] : cases) {
        preferences.setInt(s("tovir.nextNotificationId"), stored);
        // A new object for each case carries no block over from the one before.
        NotificationIds ids(&preferences);
        awaitTask(ids.reserve());
        EXPECT_EQ(ids.nextId(), start) << stored;
        EXPECT_EQ(ids.blockEnd(), start + 1000) << stored;
        EXPECT_EQ(preferences.getInt(s("tovir.nextNotificationId")), start + 1000) << stored;
    }
}

TEST_F(NotificationIdsTest, TheIdAfterABlockComesFromTheNextReservation)
{
    NotificationIds ids(&preferences);
    awaitTask(ids.reserve());
    // The first block holds the ids 0 to 999, so these 1000 calls use it up exactly and the next
    // call has to reserve.
    for (qint64 expected = 0; expected < 1000; ++expected)
        ASSERT_EQ(awaitTask(ids.next()), expected);
    // Another window reserved the block after ours meanwhile.
    preferences.setInt(s("tovir.nextNotificationId"), 5000);
    // The new start is the stored 5000, not 1000, so the counter is read afresh at each
    // reservation and not carried on from memory.
    EXPECT_EQ(awaitTask(ids.next()), 5000);
    EXPECT_EQ(ids.blockEnd(), 6000);
    EXPECT_EQ(awaitTask(ids.next()), 5001);
    // Still 6000 after the second id: ids within a block do not touch the stored counter.
    EXPECT_EQ(preferences.getInt(s("tovir.nextNotificationId")), 6000);
}

TEST_F(NotificationIdsTest, AnIdIsRefusedWhenNoBlockCanBeReserved)
{
    // The folder is never created, so no file can be made at this path.
    const QString blocked = environment.root() + s("/no-such-folder/ids.lock");
    NotificationIds ids(&preferences, blocked);
    EXPECT_THROW(awaitTask(ids.next()), std::runtime_error);
    // A refused id leaves the counter unset, not written as 0.
    EXPECT_FALSE(preferences.getInt(s("tovir.nextNotificationId")).has_value());
}

TEST_F(NotificationIdsTest, TwoProcessesPostingAtOnceNeverShareAnId)
{
    constexpr int perProcess = 2500; // crosses two block ends in each process
    QProcess first;
    QProcess second;
    startChild(first, "notification_ids_poster", { file, QString::number(perProcess) });
    startChild(second, "notification_ids_poster", { file, QString::number(perProcess) });
    // Both children are started before either is waited for, so that their reservations can
    // overlap.
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    QSet<qint64> seen;
    for (QProcess* process : { &first, &second }) {
        EXPECT_EQ(process->exitCode(), 0);
        const QByteArray output = process->readAllStandardOutput();
        // Searched for instead of expected at the start, because other output may come first; the
        // 4 added below is the length of the prefix.
        const qsizetype at = output.indexOf("ids ");
        ASSERT_GE(at, 0) << output.constData();
        const QList<QByteArray> fields = output.mid(at + 4).trimmed().split(' ');
        ASSERT_EQ(fields.size(), perProcess);
        for (const QByteArray& field : fields)
            seen.insert(field.toLongLong());
    }
    // The set merges equal ids, so a size of 5000 means that none came up twice, within a process
    // or across the two.
    EXPECT_EQ(seen.size(), 2 * perProcess);
    // The children wrote to the file, so this object must read it again. 2500 ids take three
    // blocks per process, the last one half used: 2 × 3 × 1000 = 6000.
    preferences.reload();
    EXPECT_EQ(preferences.getInt(s("tovir.nextNotificationId")), 6000);
}

TEST_F(NotificationIdsTest, TwoProcessesReservingAtOnceGetDisjointBlocks)
{
    constexpr int perProcess = 25;
    QProcess first;
    QProcess second;
    startChild(first, "notification_ids_reserver", { file, QString::number(perProcess) });
    startChild(second, "notification_ids_reserver", { file, QString::number(perProcess) });
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_TRUE(second.waitForFinished(60000));
    QSet<qint64> starts;
    int blocks = 0;
    for (QProcess* process : { &first, &second }) {
        EXPECT_EQ(process->exitCode(), 0);
        for (const QByteArray& line : process->readAllStandardOutput().split('\n')) {
            // Splitting also gives an empty piece after the last line end; that and any unrelated
            // output are skipped.
            if (!line.startsWith("block "))
                continue;
            const QList<QByteArray> fields = line.split(' ');
            ASSERT_EQ(fields.size(), 3);
            EXPECT_EQ(fields[2].toLongLong() - fields[1].toLongLong(), 1000);
            starts.insert(fields[1].toLongLong());
            ++blocks;
        }
    }
    // Lines and distinct starts are counted apart: too few lines means a lost report, too few
    // starts means a block handed out twice.
    EXPECT_EQ(blocks, 2 * perProcess);
    EXPECT_EQ(starts.size(), 2 * perProcess);
    preferences.reload();
    // From an empty file, 50 blocks of 1000 end at 50000, so no reservation overwrote another.
    EXPECT_EQ(preferences.getInt(s("tovir.nextNotificationId")), 2 * perProcess * 1000);
}

} // namespace
