#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// A lock that another process holds keeps a start out, in this process (a
// second claim) as in another; a lock of a process that has ended, or a file
// left from earlier, is taken over.
TEST(SingleInstanceLock, OnlyALiveHolderKeepsAStartOut)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString name = folder.filePath(QStringLiteral("cirrodesk-instance"));
    const QString lockPath = name + QStringLiteral(".lock");

    // Left behind by an earlier copy that was killed: a file with a pid.
    {
        QFile leftover(lockPath);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("999999\nCirrodesk\nhost\n");
    }
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.claim());
        EXPECT_TRUE(first.claim()) << "claiming again keeps the lock";
        SingleInstance second(name);
        EXPECT_FALSE(second.claim()) << "a second claim while the first holds it";
        QFile content(lockPath);
        ASSERT_TRUE(content.open(QIODevice::ReadOnly));
        EXPECT_EQ(content.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    }
    {
        SingleInstance afterEnd(name);
        EXPECT_TRUE(afterEnd.claim()) << "the lock ends with its holder";
    }

    // Held by another process, then that process ends.
    QProcess holder;
    // One process that takes the lock and then only waits.
    holder.start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\"; flock 9; exec sleep 30"),
                                         lockPath });
    ASSERT_TRUE(holder.waitForStarted(5000));
    SingleInstance whileHeld(name);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SingleInstance(name).claim(); }, 5000))
        << "the other process never took the lock";
    EXPECT_FALSE(whileHeld.claim());
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(5000));
    // The shell's own flock child may still be on its way out with the
    // lock's descriptor: the lock is free once every holder has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return whileHeld.claim(); }, 5000)) << "a killed holder leaves the lock free";
}

// The lock file's folder does not exist: no lock, no crash.
TEST(SingleInstanceLock, AMissingFolderIsNoLock)
{
    SingleInstance instance(QStringLiteral("/nonexistent-folder-of-cirrodesk/cirrodesk-instance"));
    EXPECT_FALSE(instance.claim());
}

} // namespace
