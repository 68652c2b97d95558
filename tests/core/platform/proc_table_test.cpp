#include "platform/linux_platform.h"
#include "platform/proc_table.h"
#include "daemon/stuck_fork.h"

#include "support/await_task.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <signal.h>
#include <unistd.h>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

TEST(ProcStatTest, TheNameRunsToTheLastParenthesis)
{
    struct Case {
        const char* line;
        std::optional<ProcStat> stat;
    };
    // After the state: ppid pgrp session tty tpgid flags, eight counters,
    // priority nice, the number of threads, a timer, the start time.
    const Case cases[] = {
        { "812 (rclone) S 1 812 812 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 7 0 6344178 0 0\n",
          ProcStat { 812, "rclone", 'S', 1, 812, 7, 6344178 } },
        { "77 (a) (b) c)) Z 76 70 70 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 90", ProcStat { 77, "a) (b) c)", 'Z', 76, 70, 1, 90 } },
        { "5 ( x ) R 4 3 3 0 -1 1 0 0 0 0 0 0 0 0 20 0 2 0 9", ProcStat { 5, " x ", 'R', 4, 3, 2, 9 } },
        { "2 () I 0 0 0 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 0", ProcStat { 2, "", 'I', 0, 0, 1, 0 } },
        { "", std::nullopt },
        { "812 rclone S 1 812 812 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 9", std::nullopt },   // no parentheses
        { "812 (rclone) S 1 812 812 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0", std::nullopt },   // cut short
        { "812 (rclone) S x 812 812 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 9", std::nullopt }, // parent not a number
        { "812 (rclone) S 1 812 812 0 -1 1 0 0 0 0 0 0 0 0 20 0 - 0 9", std::nullopt }, // threads not a number
        { "812 (rclone) SS 1 812 812 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 9", std::nullopt }, // state not one letter
        { "-3 (rclone) S 1 812 812 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 9", std::nullopt },
        { "0 (rclone) S 1 812 812 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 9", std::nullopt },
        { "(rclone) S 1 812 812 0 -1 1 0 0 0 0 0 0 0 0 20 0 1 0 9", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseProcStat(QByteArray(c.line)), c.stat);
    }
}

TEST(ProcStatTest, SocketTablesGiveTheInodesOfThePortsListeners)
{
    // A heading, then rows as /proc/net/tcp and /proc/net/tcp6 write them;
    // port 0x1F90 is 8080.
    const QByteArray table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4711 1 0 100 0 0 10 0\n"
        "   1: 0100007F:1F90 0100007F:A2B4 01 00000000:00000000 00:00000000 00000000  1000        0 4712 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4713 1 0 100 0 0 10 0\n"
        "   3: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000  1000        0 4714 1 0 100 0 0 10 0\n"
        "   4: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 0 1 0 100 0 0 10 0\n"
        "   5: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 x 1\n"
        "   6: 0100007F:1F90 00000000:0000 0A\n";
    EXPECT_EQ(parseProcNetListeners(table, 8080), (QSet<quint64> { 4711, 4714 }));
    EXPECT_EQ(parseProcNetListeners(table, 8081), QSet<quint64> { 4713 });
    EXPECT_TRUE(parseProcNetListeners(table, 80).isEmpty());
    EXPECT_TRUE(parseProcNetListeners(table, 0).isEmpty());
    EXPECT_TRUE(parseProcNetListeners(QByteArray(), 8080).isEmpty());
}

TEST(ProcStatTest, ElapsedTimesAreWrittenAsPsWritesThem)
{
    const std::pair<qint64, const char*> cases[] = {
        { 0, "00:00" },           { 59, "00:59" },         { 61, "01:01" },           { 3599, "59:59" },
        { 3600, "01:00:00" },     { 86399, "23:59:59" },   { 86400, "1-00:00:00" },   { 90061, "1-01:01:01" },
        { 1000 * 86400 + 5, "1000-00:00:05" },
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(psElapsedText(seconds), QString::fromLatin1(text));
        EXPECT_EQ(parseEtime(psElapsedText(seconds)), std::chrono::seconds(seconds));
    }
}

// A process group of its own, made by the shell that leads it and then
// becomes `sleep`: a perl that renamed itself to a name with spaces and
// parentheses, a shell (with its own `sleep`) whose arguments hold bytes ps
// does not print as they are, and a child that exited and is never reaped
// (sleep waits for nobody).
class ProcTableLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ps prints text as the locale says; compare with its UTF-8 form.
        qputenv("LC_ALL", "C.UTF-8");
        leader.setProgram(QStringLiteral("sh"));
        leader.setArguments({ QStringLiteral("-c"), QStringLiteral(R"script(
perl -e '$0 = "cirro (probe) ) x"; sleep 30' &
sh -c 'sleep 30; :' "$(printf 'tab\t|nl\n|\303\274\342\202\254|\302\205|\315\270|\033|odd\377\303\274\tz')" '' 'e  f' 'ok' '' &
(exit 3) &
exec sleep 30)script") });
        leader.setChildProcessModifier([] { ::setpgid(0, 0); });
        leader.start();
        ASSERT_TRUE(leader.waitForStarted());
        group = leader.processId();
        ASSERT_TRUE(QTest::qWaitFor([this] { return readyToCompare(); }, 20000));
    }

    void TearDown() override
    {
        if (group > 1)
            ::kill(pid_t(-group), SIGKILL);
        leader.waitForFinished();
        qunsetenv("LC_ALL");
    }

    // Five members, one of them the zombie, and perl renamed.
    bool readyToCompare()
    {
        members = procGroupMembers(group);
        if (members.size() != 5)
            return false;
        bool zombie = false;
        bool renamed = false;
        for (const qint64 pid : std::as_const(members)) {
            const std::optional<ProcStat> stat = readProcStat(pid);
            zombie = zombie || (stat && stat->state == 'Z');
            renamed = renamed || (stat && stat->name.startsWith("cirro (probe)"));
        }
        return zombie && renamed;
    }

    LinuxPlatform platform;
    QProcess leader;
    qint64 group = 0;
    QList<qint64> members;
};

// Pid of a process that has ended and was reaped.
qint64 goneProcessId()
{
    QProcess done;
    done.start(QStringLiteral("true"), QStringList());
    done.waitForStarted();
    const qint64 pid = done.processId();
    done.waitForFinished();
    return pid;
}

TEST_F(ProcTableLiveTest, EveryQueryAnswersAsTheToolDoes)
{
    // A thread that is not its process's main thread: /proc answers for it,
    // the tools leave it out.
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    pid_t thread = 0;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        thread = ::gettid();
        woken.notify_all();
        woken.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock lock(mutex);
        woken.wait(lock, [&] { return thread != 0; });
    }
    const QList<qint64> extra { goneProcessId(), qint64(thread) };
    ASSERT_GT(extra.first(), 0);
    const QList<qint64> asked = members + extra;

    // Process groups: the zombie, the ended process and the thread are left out.
    const QHash<qint64, qint64> groups = test::awaitTask(platform.processGroups(asked, 5s));
    EXPECT_EQ(groups, test::awaitTask(platform.Platform::processGroups(asked, 5s)));
    EXPECT_EQ(groups.size(), 4);
    EXPECT_EQ(groups.value(group), group);

    // Members and children list the zombie too, in the tools' order.
    EXPECT_EQ(test::awaitTask(platform.processGroupMembers(group, 5s)),
              test::awaitTask(platform.Platform::processGroupMembers(group, 5s)));
    const QList<qint64> children = test::awaitTask(platform.childPids(group, 5s));
    EXPECT_EQ(children, test::awaitTask(platform.Platform::childPids(group, 5s)));
    EXPECT_EQ(children.size(), 3);
    EXPECT_TRUE(test::awaitTask(platform.childPids(extra.first(), 5s)).isEmpty());

    // Command lines, character for character.
    const ProcessCommands commands = test::awaitTask(platform.processCommands(asked, 5s));
    EXPECT_EQ(commands, test::awaitTask(platform.Platform::processCommands(asked, 5s)));
    QStringList texts;
    for (const auto& [pid, command] : commands)
        texts.append(command);
    texts.sort();
    EXPECT_EQ(texts,
              (QStringList { QStringLiteral("[sh] <defunct>"), QStringLiteral("cirro (probe) ) x"),
                             QString::fromUtf8("sh -c sleep 30; : tab?|nl |\303\274\342\202\254|?|?|?|odd???.z  e  f ok"),
                             QStringLiteral("sleep 30"), QStringLiteral("sleep 30") }));

    // With the time since each started: the rows parsePsRows reads, the ages
    // at most a second apart (the two reads are not at the same instant).
    const auto agesOfGroup = [this](const QString& table) {
        QList<ProcessRow> rows;
        for (const ProcessRow& row : parsePsRows(table)) {
            if (members.contains(row.pid))
                rows.append(row);
        }
        return rows;
    };
    const QList<ProcessRow> ages = agesOfGroup(test::awaitTask(platform.processAgeTable(5s)));
    const QList<ProcessRow> toolAges = agesOfGroup(test::awaitTask(platform.Platform::processAgeTable(5s)));
    ASSERT_EQ(ages.size(), 5);
    ASSERT_EQ(toolAges.size(), 5);
    for (qsizetype i = 0; i < ages.size(); ++i) {
        EXPECT_EQ(ages[i].pid, toolAges[i].pid);
        EXPECT_EQ(ages[i].ppid, toolAges[i].ppid);
        EXPECT_EQ(ages[i].command, toolAges[i].command);
        ASSERT_TRUE(ages[i].elapsed && toolAges[i].elapsed);
        EXPECT_LE(std::abs((*ages[i].elapsed - *toolAges[i].elapsed).count()), 1);
    }

    {
        std::lock_guard lock(mutex);
        done = true;
    }
    woken.notify_all();
    waiter.join();
}

// The main thread of a process ended while another thread still runs: ps
// shows it as a zombie ("Zl ... <defunct>"), but the process still holds what
// its threads hold (a daemon's listening socket), so it has not ended yet.
TEST(ProcTableThreadsTest, AProcessWhoseOtherThreadStillRunsHasNotEnded)
{
    LinuxPlatform platform;
    QProcess process;
    process.setProgram(QStringLiteral("python3"));
    process.setArguments({ QStringLiteral("-c"), QStringLiteral("import ctypes, threading, time\n"
                                                                "threading.Thread(target=time.sleep, args=(30,)).start()\n"
                                                                "ctypes.CDLL(None).pthread_exit(None)\n") });
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    const qint64 pid = process.processId();
    std::optional<ProcStat> stat;
    (void)QTest::qWaitFor([&stat, pid] {
        stat = readProcStat(pid);
        return stat && stat->state == 'Z';
    }, 20000);
    ASSERT_TRUE(stat && stat->state == 'Z' && stat->threads == 2);

    EXPECT_TRUE(test::awaitTask(platform.Platform::processGroups({ pid }, 5s)).isEmpty());
    EXPECT_EQ(test::awaitTask(platform.processGroups({ pid }, 5s)).value(pid), pid);
    const ProcessCommands commands = test::awaitTask(platform.processCommands({ pid }, 5s));
    EXPECT_EQ(commands, (ProcessCommands { { pid, QStringLiteral("[python3]") } }));

    ::kill(pid_t(-pid), SIGKILL);
    process.waitForFinished();
}

} // namespace
