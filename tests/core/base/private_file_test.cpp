#include "base/private_file.h"

#include "support/temp_environment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(PrivateFile, IsCreatedOwnerOnlyAndAFileAlreadyThereKeepsWhatItHolds)
{
    test::TempEnvironment environment;
    const QString absent = environment.root() + QStringLiteral("/absent.ini");
    QString error;
    ASSERT_TRUE(createPrivateFileIfAbsent(absent, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(absent).size(), 0);
    EXPECT_EQ(QFile::permissions(absent), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                              | QFileDevice::WriteUser);

    // What another window wrote after creating the file first stays, and so
    // do the permissions it chose.
    const QString written = environment.root() + QStringLiteral("/written.ini");
    {
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("tovir.nextNotificationId=@i:3000\n");
    }
    const QFileDevice::Permissions before = QFile::permissions(written);
    EXPECT_TRUE(createPrivateFileIfAbsent(written, &error));
    EXPECT_EQ(contentOf(written), QByteArray("tovir.nextNotificationId=@i:3000\n"));
    EXPECT_EQ(QFile::permissions(written), before);

    const QString nowhere = environment.root() + QStringLiteral("/no-such-folder/file.ini");
    error.clear();
    EXPECT_FALSE(createPrivateFileIfAbsent(nowhere, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

} // namespace
