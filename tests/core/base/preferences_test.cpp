#include "base/preferences.h"

#include "base/app_logger.h"
#include "base/global.h"
#include "base/secure_storage.h"

#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    test::TempEnvironment environment;
    QString path = environment.root() + QStringLiteral("/prefs/preferences.ini");
};

TEST_F(PreferencesTest, EveryTypeSurvivesAFreshInstanceOnTheSameFile)
{
    {
        Preferences writer(path);
        EXPECT_TRUE(writer.setString(QStringLiteral("tovir.name"), QStringLiteral("a=b; \"c\", d\n\te")));
        EXPECT_TRUE(writer.setString(QStringLiteral("tovir.at"), QStringLiteral("@b:true")));
        EXPECT_TRUE(writer.setString(QStringLiteral("tovir.empty"), QString()));
        EXPECT_TRUE(writer.setBool(QStringLiteral("tovir.flag"), true));
        EXPECT_TRUE(writer.setInt(QStringLiteral("serverPort"), 5583));
        EXPECT_TRUE(writer.setInt(QStringLiteral("big"), -9007199254740993LL));
        EXPECT_TRUE(writer.setDouble(QStringLiteral("ratio"), 0.1));
        EXPECT_TRUE(writer.setStringList(QStringLiteral("one"), { QStringLiteral("only, item") }));
        EXPECT_TRUE(writer.setStringList(QStringLiteral("none"), {}));
        EXPECT_TRUE(writer.setStringList(QStringLiteral("tabs_0"), { QStringLiteral("x"), QStringLiteral("@y") }));
    }
    Preferences reader(path);
    EXPECT_EQ(reader.getString(QStringLiteral("tovir.name")), QStringLiteral("a=b; \"c\", d\n\te"));
    EXPECT_EQ(reader.getString(QStringLiteral("tovir.at")), QStringLiteral("@b:true"));
    EXPECT_EQ(reader.getString(QStringLiteral("tovir.empty")), QString());
    EXPECT_EQ(reader.getBool(QStringLiteral("tovir.flag")), true);
    EXPECT_EQ(reader.getInt(QStringLiteral("serverPort")), 5583);
    EXPECT_EQ(reader.getInt(QStringLiteral("big")), -9007199254740993LL);
    EXPECT_EQ(reader.getDouble(QStringLiteral("ratio")), 0.1);
    EXPECT_EQ(reader.getDouble(QStringLiteral("serverPort")), 5583.0);
    EXPECT_EQ(reader.getStringList(QStringLiteral("one")), QStringList { QStringLiteral("only, item") });
    EXPECT_EQ(reader.getStringList(QStringLiteral("none")), QStringList {});
    EXPECT_EQ(reader.getStringList(QStringLiteral("tabs_0")), (QStringList { QStringLiteral("x"), QStringLiteral("@y") }));
    EXPECT_EQ(reader.getString(QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(reader.getBool(QStringLiteral("missing")), std::nullopt);
}

TEST_F(PreferencesTest, ReadingAnotherTypeThrows)
{
    Preferences store(path);
    store.setBool(QStringLiteral("b"), false);
    store.setString(QStringLiteral("s"), QStringLiteral("12"));
    store.setStringList(QStringLiteral("l"), { QStringLiteral("a") });
    EXPECT_THROW(store.getString(QStringLiteral("b")), PreferenceTypeError);
    EXPECT_THROW(store.getInt(QStringLiteral("s")), PreferenceTypeError);
    EXPECT_THROW(store.getBool(QStringLiteral("s")), PreferenceTypeError);
    EXPECT_THROW(store.getString(QStringLiteral("l")), PreferenceTypeError);
    EXPECT_THROW(store.getStringList(QStringLiteral("s")), PreferenceTypeError);
}

TEST_F(PreferencesTest, FileIsPrivateAndChangesReachOtherInstances)
{
    Preferences first(path);
    Preferences second(path);
    first.setString(QStringLiteral("secure_salt"), QStringLiteral("abc"));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    second.reload();
    EXPECT_EQ(second.getString(QStringLiteral("secure_salt")), QStringLiteral("abc"));
    EXPECT_TRUE(second.getKeys().contains(QStringLiteral("secure_salt")));

    second.remove(QStringLiteral("secure_salt"));
    first.reload();
    EXPECT_FALSE(first.containsKey(QStringLiteral("secure_salt")));

    first.setInt(QStringLiteral("a"), 1);
    first.setInt(QStringLiteral("b"), 2);
    EXPECT_TRUE(first.clear());
    EXPECT_TRUE(first.getKeys().isEmpty());
}

// Another process (here: a write that goes around this store) added a key
// after this store last read the file: a clear removes it too, since the
// application reset relies on a clear leaving nothing behind.
TEST_F(PreferencesTest, AClearAlsoRemovesKeysAnotherProcessWroteSinceTheLastRead)
{
    Preferences store(path);
    ASSERT_TRUE(store.setInt(QStringLiteral("a"), 1));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("tovir.nextNotificationId=1000\n");
    }
    EXPECT_TRUE(store.clear());
    EXPECT_TRUE(store.getKeys().isEmpty()) << store.getKeys().join(u' ').toStdString();
    Preferences fresh(path);
    EXPECT_TRUE(fresh.getKeys().isEmpty()) << fresh.getKeys().join(u' ').toStdString();
}

TEST_F(PreferencesTest, ProcessInstanceFollowsTheConfigFolder)
{
    Preferences::resetInstance();
    EXPECT_EQ(Preferences::instance().filePath(), environment.configHome() + QStringLiteral("/Cirrodesk/preferences.ini"));
    Preferences::instance().setBool(QStringLiteral("x"), true);
    EXPECT_TRUE(QFile::exists(Preferences::instance().filePath()));
    Preferences::resetInstance();
}

// ---- a file that cannot be read ------------------------------------------

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

int logRecordsNaming(const QString& text)
{
    int count = 0;
    for (const AppLogRecord& record : Global::appLogger().history())
        count += record.message.contains(text) ? 1 : 0;
    return count;
}

// Damaged or foreign contents are kept aside under a dated name, untouched;
// the store starts empty, takes writes again (the encrypted store can set
// itself up over it) and none of the garbage comes back on the next start.
// Only the start that moved it says so.
TEST_F(PreferencesTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsWithDefaults)
{
    QRandomGenerator random(0x5eed);
    QByteArray noise(4096, Qt::Uninitialized);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    const QList<std::pair<const char*, QByteArray>> damaged {
        { "random bytes", noise },
        { "a text that is not preferences", "Dear diary,\ntoday the settings were lost.\n" },
        { "entries around a NUL byte", QByteArray("[General]\ntovir.theme=dark\0\ntovir.x=y\n", 38) },
    };
    const QRegularExpression keptName(QStringLiteral("^preferences\\.ini\\.unreadable-\\d{8}-\\d{6}-\\d{3}\\.bak$"));
    const QString folder = QFileInfo(path).absolutePath();
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        writeFile(path, bytes);

        QString kept;
        {
            Preferences store(path);
            ASSERT_TRUE(store.keptUnreadableFile().has_value());
            kept = *store.keptUnreadableFile();
            EXPECT_TRUE(keptName.match(QFileInfo(kept).fileName()).hasMatch()) << kept.toStdString();
            EXPECT_EQ(QFileInfo(kept).absolutePath(), folder);
            EXPECT_EQ(readAll(kept), bytes);
            EXPECT_EQ(logRecordsNaming(kept), 1);
            EXPECT_TRUE(store.getKeys().isEmpty());
            EXPECT_TRUE(store.setString(QStringLiteral("tovir.theme"), QStringLiteral("light")));
            SecureSharedPreferences secure(store);
            EXPECT_TRUE(secure.setString(QStringLiteral("token"), QStringLiteral("t0k3n")));
        }
        Preferences reopened(path);
        EXPECT_FALSE(reopened.keptUnreadableFile().has_value());
        EXPECT_EQ(reopened.getString(QStringLiteral("tovir.theme")), QStringLiteral("light"));
        QStringList keys = reopened.getKeys();
        keys.sort();
        EXPECT_EQ(keys, (QStringList { QStringLiteral("secure_device_id"), QStringLiteral("secure_salt"),
                                       QStringLiteral("secure_token"), QStringLiteral("tovir.theme") }));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        EXPECT_EQ(QDir(folder).entryList({ QStringLiteral("*.bak") }, QDir::Files), QStringList { QFileInfo(kept).fileName() });
        EXPECT_EQ(logRecordsNaming(kept), 1);
    }
}

// A file edited by hand that still reads (a line gone, a comment, blank lines,
// nothing at all) is the user's own and stays where it is.
TEST_F(PreferencesTest, AHandEditedFileThatStillReadsStaysInPlace)
{
    const QList<QByteArray> edited { "[General]\n; moved to the new laptop\n\ntovir.theme=dark\n", "" };
    for (const QByteArray& bytes : edited) {
        SCOPED_TRACE(bytes.constData());
        writeFile(path, bytes);
        Preferences store(path);
        EXPECT_FALSE(store.keptUnreadableFile().has_value());
        EXPECT_EQ(store.getString(QStringLiteral("tovir.theme")),
                  bytes.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("dark")));
        EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList({ QStringLiteral("*.bak") }, QDir::Files).isEmpty());
    }
}

} // namespace
