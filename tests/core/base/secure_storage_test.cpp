#include "base/secure_storage.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"

#include "support/temp_environment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/stat.h>

using namespace cirrodesk;

namespace {

// Sets an environment variable (or unsets it for nullopt) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QString> value)
        : _name(name)
        , _wasSet(qEnvironmentVariableIsSet(name))
        , _old(qgetenv(name))
    {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (_wasSet)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    const char* _name;
    bool _wasSet;
    QByteArray _old;
};

// The key as the stored form defines it, computed here independently of the
// store: SHA-256 of identifier + salt text, then 1000 more rounds.
QByteArray referenceKey(const QString& identifier, const QString& salt)
{
    QByteArray digest = QCryptographicHash::hash((identifier + salt).toUtf8(), QCryptographicHash::Sha256);
    for (int round = 0; round < 1000; ++round)
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
    return digest;
}

// AES-256-CTR through the openssl command line, outside the program.
QByteArray opensslCtr(const char* direction, const QByteArray& input, const QByteArray& key, const QByteArray& iv)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        ADD_FAILURE() << "the openssl command is missing: run scripts/install-deps";
        return {};
    }
    QProcess process;
    process.start(openssl, { QStringLiteral("enc"), QLatin1String(direction), QStringLiteral("-aes-256-ctr"),
                             QStringLiteral("-nosalt"), QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
                             QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()) });
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray pkcs7(const QByteArray& data)
{
    const int padding = 16 - int(data.size() % 16);
    return data + QByteArray(padding, char(padding));
}

// A stored entry made by openssl from raw plain bytes (padding included).
QString storedByOpenssl(const QByteArray& paddedPlain, const QByteArray& key)
{
    const QByteArray iv = randomBytes(16);
    const QByteArray cipherText = opensslCtr("-e", paddedPlain, key, iv);
    return QString::fromLatin1((iv.toBase64() + ':' + cipherText.toBase64()).toBase64());
}

class SecureStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
    }
    void TearDown() override
    {
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
        Global::resetForTests();
    }

    QString salt() const { return *preferences.getString(QStringLiteral("secure_salt")); }
    QString deviceId() const { return *preferences.getString(QStringLiteral("secure_device_id")); }
    QString rawEntry(const QString& key)
    {
        preferences.reload();
        return preferences.getString(QStringLiteral("secure_") + key).value_or(QString());
    }

    ScopedEnv user { "USER", QStringLiteral("alice") };
    ScopedEnv host { "HOSTNAME", QStringLiteral("studio.local") };
    test::TempEnvironment environment;
    QString path = environment.root() + QStringLiteral("/prefs/preferences.ini");
    Preferences preferences { path };
};

TEST_F(SecureStorageTest, ValuesSurviveAFreshProcessInstanceAndStayOutOfTheLog)
{
    const QStringList values { QStringLiteral("hunter2"),
                               QStringLiteral(u"\uBE44\uBC00\uBC88\uD638"),
                               QStringLiteral(u"key \U0001F511 emoji"),
                               QStringLiteral("a:b:c with colons"),
                               QStringLiteral("line\nbreak"),
                               QStringLiteral("exactly16bytes!!"),
                               QString(1000, u'x'),
                               QStringLiteral(u"\uFEFFstarts with a BOM") };
    {
        SecureSharedPreferences& store = SecureSharedPreferences::instance();
        for (int i = 0; i < values.size(); ++i)
            ASSERT_TRUE(store.setString(QStringLiteral("tovir.secret%1").arg(i), values[i]));
        ASSERT_TRUE(store.setBool(QStringLiteral("tovir.appLockEnabled"), true));
    }
    SecureSharedPreferences::resetInstance();
    Preferences::resetInstance();

    SecureSharedPreferences& store = SecureSharedPreferences::instance();
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(store.getString(QStringLiteral("tovir.secret%1").arg(i)), values[i]) << i;
    EXPECT_EQ(store.getBool(QStringLiteral("tovir.appLockEnabled")), true);
    EXPECT_EQ(store.getString(QStringLiteral("never.set")), std::nullopt);
    EXPECT_EQ(store.getKeys().size(), values.size() + 1);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Preferences::defaultFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile raw(Preferences::defaultFilePath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray content = raw.readAll();
    for (const QString& record : values)
        EXPECT_FALSE(content.contains(record.toUtf8()));
    for (const AppLogRecord& record : Global::appLogger().history()) {
        for (const QString& value : values)
            EXPECT_FALSE(record.message.contains(value)) << record.message.toStdString();
    }
}

TEST_F(SecureStorageTest, SaltAndIdentifierAreMadeOnceWithTheirFixedForm)
{
    SecureSharedPreferences store(preferences);
    const QString firstSalt = salt();
    EXPECT_EQ(firstSalt.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(firstSalt.toLatin1()).size(), 32);
    const QRegularExpression idForm(QStringLiteral("^mac_alice_studio\\.local_([A-Za-z0-9+/]{43}=)$"));
    const QRegularExpressionMatch match = idForm.match(deviceId());
    ASSERT_TRUE(match.hasMatch()) << deviceId().toStdString();
    EXPECT_NE(match.captured(1), firstSalt);
    ASSERT_TRUE(store.setString(QStringLiteral("k"), QStringLiteral("v")));

    // A later change of user or host does not touch the kept identifier.
    ScopedEnv otherUser("USER", QStringLiteral("bob"));
    SecureSharedPreferences again(preferences);
    EXPECT_EQ(salt(), firstSalt);
    EXPECT_EQ(again.getString(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_TRUE(deviceId().startsWith(QStringLiteral("mac_alice_")));
}

TEST_F(SecureStorageTest, MissingEnvironmentNamesBecomeUnknown)
{
    ScopedEnv noUser("USER", std::nullopt);
    ScopedEnv noHost("HOSTNAME", std::nullopt);
    SecureSharedPreferences store(preferences);
    EXPECT_TRUE(deviceId().startsWith(QStringLiteral("mac_unknown_unknown_"))) << deviceId().toStdString();
    EXPECT_EQ(SecureSharedPreferences::legacyDeviceIdentifier(QDate(2025, 3, 7)), QStringLiteral("mac_unknown_unknown_202537"));
}

TEST_F(SecureStorageTest, StoredEntryDecryptsWithOpensslFromTheDerivedKey)
{
    SecureSharedPreferences store(preferences);
    ASSERT_TRUE(store.setString(QStringLiteral("tovir.smtpPassword"), QStringLiteral("hello")));
    const QString first = rawEntry(QStringLiteral("tovir.smtpPassword"));
    ASSERT_TRUE(store.setString(QStringLiteral("tovir.smtpPassword"), QStringLiteral("hello")));
    const QString second = rawEntry(QStringLiteral("tovir.smtpPassword"));
    EXPECT_NE(first, second); // a new IV for every write

    // Outer base64 over "base64(iv):base64(cipher)"; 5 bytes fill one block.
    const QByteArray inner = QByteArray::fromBase64(second.toLatin1());
    const QList<QByteArray> parts = inner.split(':');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].size(), 24);
    EXPECT_EQ(parts[1].size(), 24);

    const QByteArray key = referenceKey(deviceId(), salt());
    const QByteArray plain = opensslCtr("-d", QByteArray::fromBase64(parts[1]), key, QByteArray::fromBase64(parts[0]));
    EXPECT_EQ(plain, QByteArray("hello") + QByteArray(11, '\x0b'));

    // And the other way: an entry that openssl made reads back.
    preferences.setString(QStringLiteral("secure_made.outside"), storedByOpenssl(pkcs7(QByteArray("caf\xc3\xa9")), key));
    EXPECT_EQ(store.getString(QStringLiteral("made.outside")), QStringLiteral(u"caf\u00e9"));
}

struct LegacyCase {
    const char* name;
    int daysAgo;
    bool found;
};

class LegacyRecovery : public SecureStorageTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyRecovery, FindsValuesOfTheLast31DaysAndMovesThemToTheCurrentKey)
{
    const QDateTime now(QDate(2025, 3, 17), QTime(12, 0), Qt::LocalTime);
    SecureSharedPreferences store(preferences, [now] { return now; });
    const QDate written = now.addSecs(-qint64(GetParam().daysAgo) * 86400).date();
    const QString legacyId = QStringLiteral("mac_alice_studio.local_%1%2%3")
                                 .arg(written.year())
                                 .arg(written.month())
                                 .arg(written.day());
    const QString legacyStored = storedByOpenssl(pkcs7("old secret"), referenceKey(legacyId, salt()));
    preferences.setString(QStringLiteral("secure_tovir.webServerPassword"), legacyStored);

    const std::optional<QString> value = store.getString(QStringLiteral("tovir.webServerPassword"));
    const QString after = rawEntry(QStringLiteral("tovir.webServerPassword"));
    if (!GetParam().found) {
        EXPECT_EQ(value, std::nullopt);
        EXPECT_EQ(after, legacyStored);
        return;
    }
    EXPECT_EQ(value, QStringLiteral("old secret"));
    ASSERT_NE(after, legacyStored);
    // Re-stored under the current key: readable without any recovery.
    EXPECT_EQ(SecureSharedPreferences::decrypt(after, referenceKey(deviceId(), salt())), QStringLiteral("old secret"));
    SecureSharedPreferences later(preferences, [] { return QDateTime(QDate(2030, 1, 1), QTime(0, 0)); });
    EXPECT_EQ(later.getString(QStringLiteral("tovir.webServerPassword")), QStringLiteral("old secret"));
}

INSTANTIATE_TEST_SUITE_P(Days, LegacyRecovery,
                         ::testing::Values(LegacyCase { "Today", 0, true }, LegacyCase { "TenDaysAgo", 10, true },
                                           LegacyCase { "ThirtyDaysAgo", 30, true },
                                           LegacyCase { "ThirtyOneDaysAgo", 31, false },
                                           LegacyCase { "LongAgo", 45, false }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LegacyIdentifier, DateIsWrittenWithoutSeparatorsOrLeadingZeros)
{
    ScopedEnv user("USER", QStringLiteral("alice"));
    ScopedEnv host("HOSTNAME", QStringLiteral("mini"));
    EXPECT_EQ(SecureSharedPreferences::legacyDeviceIdentifier(QDate(2025, 3, 7)), QStringLiteral("mac_alice_mini_202537"));
    EXPECT_EQ(SecureSharedPreferences::legacyDeviceIdentifier(QDate(2024, 12, 25)), QStringLiteral("mac_alice_mini_20241225"));
    EXPECT_EQ(SecureSharedPreferences::legacyDeviceIdentifier(QDate(2025, 10, 1)), QStringLiteral("mac_alice_mini_2025101"));
}

TEST_F(SecureStorageTest, AWrongKeyNeverYieldsAValue)
{
    {
        SecureSharedPreferences store(preferences);
        ASSERT_TRUE(store.setString(QStringLiteral("tovir.telegramToken"), QStringLiteral("123:abc")));
    }
    const QString stored = rawEntry(QStringLiteral("tovir.telegramToken"));
    preferences.setString(QStringLiteral("secure_salt"), QString::fromLatin1(randomBytes(32).toBase64()));
    SecureSharedPreferences otherKey(preferences);
    EXPECT_EQ(otherKey.getString(QStringLiteral("tovir.telegramToken")), std::nullopt);
    // A value no key opens is damage: it is named as lost and kept only in
    // the copy of the file set aside.
    EXPECT_EQ(otherKey.lostKeys(), QStringList { QStringLiteral("tovir.telegramToken") });
    EXPECT_TRUE(rawEntry(QStringLiteral("tovir.telegramToken")).isEmpty());
    ASSERT_TRUE(preferences.keptDamagedFile().has_value());
    QFile kept(*preferences.keptDamagedFile());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains(stored.toLatin1()));

    // Many values under one key, read with another: never a value.
    const QByteArray keyA = randomBytes(32);
    const QByteArray keyB = randomBytes(32);
    for (int i = 0; i < 2000; ++i) {
        const QString value = QString::fromLatin1(randomBytes(1 + i % 40).toBase64());
        const std::optional<QString> encrypted = SecureSharedPreferences::encrypt(value, keyA);
        ASSERT_TRUE(encrypted);
        ASSERT_EQ(SecureSharedPreferences::decrypt(*encrypted, keyA), value);
        ASSERT_EQ(SecureSharedPreferences::decrypt(*encrypted, keyB), std::nullopt) << i;
    }
}

struct PlainCase {
    const char* name;
    QByteArray paddedPlain;
    std::optional<QString> value;
};

class DecryptedPlainBytes : public ::testing::TestWithParam<PlainCase> {};

TEST_P(DecryptedPlainBytes, AreAValueOnlyWithValidPaddingAndStrictUtf8)
{
    const QByteArray key = randomBytes(32);
    const QString stored = storedByOpenssl(GetParam().paddedPlain, key);
    EXPECT_EQ(SecureSharedPreferences::decrypt(stored, key), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Plain, DecryptedPlainBytes,
    ::testing::Values(
        PlainCase { "Valid", pkcs7("abc"), QStringLiteral("abc") },
        PlainCase { "ValidFullBlockOfPadding", pkcs7("0123456789abcdef"), QStringLiteral("0123456789abcdef") },
        PlainCase { "ZeroPadByte", QByteArray("abc") + QByteArray(13, '\0'), std::nullopt },
        PlainCase { "PadByteAboveBlock", QByteArray("abc") + QByteArray(13, '\x11'), std::nullopt },
        PlainCase { "InconsistentPadding", QByteArray("abcdefghijklm") + QByteArray("\x01\x03\x03", 3), std::nullopt },
        PlainCase { "MalformedUtf8", pkcs7("\xc3\x28 ok"), std::nullopt },
        PlainCase { "TruncatedUtf8", pkcs7("ok\xe2\x82"), std::nullopt },
        PlainCase { "EncodedSurrogate", pkcs7("\xed\xa0\x80"), std::nullopt },
        PlainCase { "OverlongEncoding", pkcs7("\xc0\xaf"), std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SecureStorageTest, MalformedPlainTextUnderAnOldIdentifierIsNeverRecovered)
{
    const QDateTime now = QDateTime::currentDateTime();
    SecureSharedPreferences store(preferences, [now] { return now; });
    const QDate written = now.addSecs(-5 * 86400).date();
    const QString legacyId = SecureSharedPreferences::legacyDeviceIdentifier(written);
    const QString garbage = storedByOpenssl(pkcs7("\xff\xfe garbage"), referenceKey(legacyId, salt()));
    const QString underCurrent = storedByOpenssl(pkcs7("\x80"), referenceKey(deviceId(), salt()));
    preferences.setString(QStringLiteral("secure_legacy"), garbage);
    preferences.setString(QStringLiteral("secure_current"), underCurrent);
    EXPECT_EQ(store.getString(QStringLiteral("legacy")), std::nullopt);
    EXPECT_EQ(store.getString(QStringLiteral("current")), std::nullopt);
    EXPECT_EQ(rawEntry(QStringLiteral("legacy")), garbage);
    EXPECT_EQ(rawEntry(QStringLiteral("current")), underCurrent);
}

TEST_F(SecureStorageTest, MalformedEntriesReadAsNothingAndStayInPlace)
{
    SecureSharedPreferences store(preferences);
    const QByteArray iv = QByteArray(16, 'i').toBase64();
    const QByteArray block = QByteArray(16, 'c').toBase64();
    const QStringList entries {
        QStringLiteral("not base64 at all!"),
        QString::fromLatin1(QByteArray("no colon here").toBase64()),
        QString::fromLatin1((iv + ':' + block + ':' + block).toBase64()),
        QString::fromLatin1((iv + ':').toBase64()),
        QString::fromLatin1((iv + ':' + QByteArray(15, 'c').toBase64()).toBase64()),
        QString::fromLatin1((QByteArray(8, 'i').toBase64() + ':' + block).toBase64()),
        QString::fromLatin1(QByteArray("\xff\xfe:\x01").toBase64()),
        QString(),
    };
    for (int i = 0; i < entries.size(); ++i) {
        const QString key = QStringLiteral("broken%1").arg(i);
        preferences.setString(QStringLiteral("secure_") + key, entries[i]);
        EXPECT_EQ(store.getString(key), std::nullopt) << i;
        EXPECT_EQ(rawEntry(key), entries[i]) << i;
    }
}

TEST_F(SecureStorageTest, EmptyValueRemovesAndClearKeepsSaltAndIdentifier)
{
    SecureSharedPreferences store(preferences);
    ASSERT_TRUE(store.setString(QStringLiteral("connections"), QStringLiteral("[]")));
    ASSERT_TRUE(store.setString(QStringLiteral("remoteRestorePoint.20250317"), QStringLiteral("{}")));
    preferences.setString(QStringLiteral("tovir.theme"), QStringLiteral("dark"));
    const QStringList keys = store.getKeys();
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()),
              (QSet<QString> { QStringLiteral("connections"), QStringLiteral("remoteRestorePoint.20250317") }));

    EXPECT_TRUE(store.setString(QStringLiteral("connections"), QString()));
    EXPECT_EQ(store.getString(QStringLiteral("connections")), std::nullopt);
    EXPECT_FALSE(store.getKeys().contains(QStringLiteral("connections")));

    const QString keptSalt = salt();
    const QString keptId = deviceId();
    EXPECT_TRUE(store.clear());
    EXPECT_TRUE(store.getKeys().isEmpty());
    EXPECT_EQ(salt(), keptSalt);
    EXPECT_EQ(deviceId(), keptId);
    EXPECT_EQ(preferences.getString(QStringLiteral("tovir.theme")), QStringLiteral("dark"));

    ASSERT_TRUE(store.setString(QStringLiteral("after"), QStringLiteral("clear")));
    SecureSharedPreferences fresh(preferences);
    EXPECT_EQ(fresh.getString(QStringLiteral("after")), QStringLiteral("clear"));
    EXPECT_TRUE(fresh.remove(QStringLiteral("after")));
    EXPECT_EQ(fresh.getString(QStringLiteral("after")), std::nullopt);
}

TEST_F(SecureStorageTest, BooleansAreTrueOnlyForTrueInAnyCase)
{
    SecureSharedPreferences store(preferences);
    const QList<std::pair<QString, bool>> cases { { QStringLiteral("true"), true }, { QStringLiteral("TRUE"), true },
                                                  { QStringLiteral("True"), true }, { QStringLiteral("false"), false },
                                                  { QStringLiteral("yes"), false }, { QStringLiteral("1"), false } };
    for (const auto& [text, expected] : cases) {
        ASSERT_TRUE(store.setString(QStringLiteral("tovir.appLockEnabled"), text));
        EXPECT_EQ(store.getBool(QStringLiteral("tovir.appLockEnabled")), expected) << text.toStdString();
    }
    EXPECT_TRUE(store.setBool(QStringLiteral("flag"), false));
    EXPECT_EQ(store.getString(QStringLiteral("flag")), QStringLiteral("false"));
    EXPECT_EQ(store.getBool(QStringLiteral("missing")), std::nullopt);
}

TEST_F(SecureStorageTest, SetUpFailsLoudlyWhenTheSaltCannotBeKept)
{
    // The preferences path is a folder: nothing can be written there.
    const QString folder = environment.makeDir(QStringLiteral("not-a-file"));
    Preferences unwritable(folder);
    EXPECT_THROW(SecureSharedPreferences store(unwritable), std::runtime_error);
}

} // namespace
