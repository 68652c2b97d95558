/*
 * Checks how settings are built from stored values: how stored forms decode, how secrets move into
 * the encrypted store, and when a saved rclone path is forgotten. Tests on the fixture seed the
 * stores, call load(), then look at the returned state and often at the stores as well, because
 * loading also rewrites them. A second load() shows whether a migration has settled. The remaining
 * tests need no stores and check the path rule, the copying setters and the enum helpers directly.
 */
#include "settings_fixture.h"

#include <QDir>
#include <QFile>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// One stored entry and a predicate on the loaded state. A predicate, unlike an expected value,
// lets one table cover fields of different types and lets a case check two fields together.
struct DecodeCase {
    const char* name;
    QString key;
    QVariant stored;
    std::function<bool(const SettingsState&)> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsDecodeTest : public SettingsFixture, public ::testing::WithParamInterface<DecodeCase> { };

TEST_P(SettingsDecodeTest, ReadsTheStoredEntryAsExpected)
{
    const DecodeCase& c = GetParam();
    // The type held by the variant picks the setter, so a table row must spell its value in the
    // type to be stored: false goes in as a bool, qint64(1) as an integer. A null QString still
    // has the string type and is therefore stored as a string, not as a number.
    if (c.stored.typeId() == QMetaType::QString)
        ASSERT_TRUE(preferences->setString(c.key, c.stored.toString()));
    else if (c.stored.typeId() == QMetaType::Bool)
        ASSERT_TRUE(preferences->setBool(c.key, c.stored.toBool()));
    else
        ASSERT_TRUE(preferences->setInt(c.key, c.stored.toLongLong()));
    EXPECT_TRUE(c.expected(load()));
}

// Words are matched without regard to case, and a value that matches nothing yields a fallback
// instead of failing the load: "LOUD" gives notice, "carrierPigeon" gives ownSmtp and layout -1
// gives horizontal.
INSTANTIATE_TEST_SUITE_P(StoredForms, SettingsDecodeTest,
    ::testing::Values(
        DecodeCase { "logLevelInCapitals", "tovir.rcloneLogLevel", QStringLiteral("NOTICE"),
            [](const SettingsState& s) { return s.rcloneLogLevel() == RcloneLogLevel::notice; } },
        DecodeCase { "logLevelInLowerCase", "tovir.rcloneLogLevel", QStringLiteral("error"),
            [](const SettingsState& s) { return s.rcloneLogLevel() == RcloneLogLevel::error; } },
        DecodeCase { "logLevelMixedCase", "tovir.rcloneLogLevel", QStringLiteral("Debug"),
            [](const SettingsState& s) { return s.rcloneLogLevel() == RcloneLogLevel::debug; } },
        DecodeCase { "logLevelUnknownWord", "tovir.rcloneLogLevel", QStringLiteral("LOUD"),
            [](const SettingsState& s) { return s.rcloneLogLevel() == RcloneLogLevel::notice; } },
        DecodeCase { "themeModeInCapitals", "tovir.themeMode", QStringLiteral("LIGHT"),
            [](const SettingsState& s) { return s.themeMode() == ThemeMode::light; } },
        DecodeCase { "emailServiceUnknown", "tovir.emailServiceType", QStringLiteral("carrierPigeon"),
            [](const SettingsState& s) { return s.emailServiceType() == EmailServiceType::ownSmtp; } },
        DecodeCase { "languageWithItsLocale", "tovir.uiLanguage", qint64(1),
            [](const SettingsState& s) {
                // Languages are stored as positions counted from zero, so 1 is the second one. The
                // locale is derived from it during the load, although no locale was stored.
                return s.uiLanguage() == UILanguage::korean && s.locale() == QLocale(QLocale::Korean, QLocale::SouthKorea);
            } },
        DecodeCase { "languageLastPosition", "tovir.uiLanguage", qint64(8),
            [](const SettingsState& s) { return s.uiLanguage() == UILanguage::indonesian; } },
        DecodeCase { "languagePastTheList", "tovir.uiLanguage", qint64(9),
            [](const SettingsState& s) {
                // Position 8 is the last language, so 9 is the first value outside the list.
                // Language and locale must both be the English ones, or the two fields would
                // disagree.
                return s.uiLanguage() == UILanguage::english && s.locale() == QLocale(QLocale::English, QLocale::UnitedStates);
            } },
        DecodeCase { "layoutNegative", "tovir.explorerViewLayout", qint64(-1),
            [](const SettingsState& s) { return s.explorerViewLayout() == ExplorerViewLayout::horizontal; } },
        DecodeCase { "lightWhenFalse", "tovir.brightness", false,
            [](const SettingsState& s) { return s.brightness() == Brightness::light; } },
        DecodeCase { "opaqueColourChannels", "tovir.themeColor", qint64(0xFF010203LL),
            [](const SettingsState& s) {
                // The number is read as ARGB: 0xFF010203 splits into alpha 255, red 1, green 2 and
                // blue 3. It equals 4278256131, more than a signed 32-bit integer can hold, so the
                // colour has to travel as a 64-bit value.
                const QColor c = s.themeColor();
                return c.alpha() == 255 && c.red() == 1 && c.green() == 2 && c.blue() == 3;
            } },
        DecodeCase { "storedEmptyLogFolderStays", "tovir.rcloneLogFolder", QString(),
            [](const SettingsState& s) { return s.rcloneLogFolder().isEmpty(); } }),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// The six secrets: a plain value left by an earlier version moves into the
// encrypted store at the first load and the plain entry is gone.
class SecretMigrationTest : public SettingsFixture, public ::testing::WithParamInterface<const char*> { };

TEST_P(SecretMigrationTest, PlainValueMovesIntoTheEncryptedStore)
{
    const QString key = QString::fromLatin1(GetParam());
    // Each key gets its own text, for example "old-plain-secret-smtpPassword", so finding it in
    // the file or the log points at one secret.
    const QString secret = QStringLiteral("old-plain-secret-") + key.section(u'.', 1);
    ASSERT_TRUE(preferences->setString(key, secret));

    const SettingsState state = load();

    EXPECT_FALSE(preferences->containsKey(key));
    // The encrypted entry lives in the same preferences under the key with "secure_" in front, so
    // the plain key and the encrypted one can exist side by side.
    EXPECT_TRUE(preferences->containsKey(QStringLiteral("secure_") + key));
    EXPECT_EQ(securePreferences->getString(key), secret);
    // Reading the raw file catches a plain copy left under some other key, which the containsKey
    // checks above would miss.
    QFile file(preferences->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(secret.toUtf8()));
    EXPECT_FALSE(logMentions(secret));

    // The next load reads the same value from the encrypted store.
    EXPECT_EQ(load(), state);
}

// The configuration password follows its own order (a plain value left by an
// earlier version is taken over the encrypted one), so it is not among these.
class SecretPrecedenceTest : public SecretMigrationTest { };

TEST_P(SecretPrecedenceTest, EncryptedValueWinsAndThePlainEntryGoes)
{
    const QString key = QString::fromLatin1(GetParam());
    // With both entries present, the plain one must be dropped without being copied; copying it
    // would replace "current" with "stale". The state returned by load() is ignored because only
    // the effect on the stores matters here.
    ASSERT_TRUE(securePreferences->setString(key, QStringLiteral("current")));
    ASSERT_TRUE(preferences->setString(key, QStringLiteral("stale")));

    load();

    EXPECT_FALSE(preferences->containsKey(key));
    EXPECT_EQ(securePreferences->getString(key), QStringLiteral("current"));
}

// GoogleTest accepts only letters, digits and underscores in these names, so the dot has to go:
// "tovir.smtpPassword" becomes "smtpPassword".
std::string secretName(const ::testing::TestParamInfo<const char*>& info)
{
    return QString::fromLatin1(info.param).section(u'.', 1).toStdString();
}

INSTANTIATE_TEST_SUITE_P(EverySecret, SecretMigrationTest,
    ::testing::Values("tovir.smtpPassword", "tovir.webServerPassword", "tovir.telegramToken", "tovir.slackAppToken",
        "tovir.slackBotToken", "tovir.discordBotToken", "tovir.rcloneConfigPassword"),
    secretName);
INSTANTIATE_TEST_SUITE_P(SecretsOfTheSecretRule, SecretPrecedenceTest,
    ::testing::Values("tovir.smtpPassword", "tovir.webServerPassword", "tovir.telegramToken", "tovir.slackAppToken",
        "tovir.slackBotToken", "tovir.discordBotToken"),
    secretName);

TEST_F(SettingsFixture, SecretsOfTheEncryptedStoreAreRead)
{
    ASSERT_TRUE(securePreferences->setString(QStringLiteral("tovir.webServerPassword"), QStringLiteral("pw")));
    EXPECT_EQ(load().webServerPassword(), QStringLiteral("pw"));
}

const QString kConfigPasswordKey = QStringLiteral("tovir.rcloneConfigPassword");

TEST_F(SettingsFixture, ConfigPasswordMovesOutOfTheLegacyStore)
{
    // Both older places hold a value, so this also fixes their order: the legacy store wins and
    // the plain value is discarded.
    legacyStore.entries[kConfigPasswordKey] = QStringLiteral("from-keychain");
    ASSERT_TRUE(preferences->setString(kConfigPasswordKey, QStringLiteral("plain-old")));

    EXPECT_EQ(load().rcloneConfigPassword(), QStringLiteral("from-keychain"));

    // The legacy entry must be gone as well, otherwise the second load below could be answered
    // from it again and would prove nothing about the encrypted store.
    EXPECT_TRUE(legacyStore.entries.empty());
    EXPECT_FALSE(preferences->containsKey(kConfigPasswordKey));
    EXPECT_EQ(securePreferences->getString(kConfigPasswordKey), QStringLiteral("from-keychain"));
    // Moved once: the next load reads the encrypted store.
    EXPECT_EQ(load().rcloneConfigPassword(), QStringLiteral("from-keychain"));
}

// Whether an entry exists decides, not whether it has text. The fake's read() returns an optional
// holding an empty string, which differs from nullopt, so the empty password replaces "older", and
// the encrypted store then answers with no value at all.
TEST_F(SettingsFixture, EmptyLegacyConfigPasswordEntryStillCountsAsAnEntry)
{
    ASSERT_TRUE(securePreferences->setString(kConfigPasswordKey, QStringLiteral("older")));
    legacyStore.entries[kConfigPasswordKey] = QString();

    EXPECT_EQ(load().rcloneConfigPassword(), QString());
    EXPECT_FALSE(securePreferences->getString(kConfigPasswordKey));
    EXPECT_TRUE(legacyStore.entries.empty());
}

TEST_F(SettingsFixture, FailingLegacyStoreIsLoggedAndThePlainValueMoves)
{
    // From here on both read() and remove() of the fake throw, so the load has to carry on with
    // the plain value.
    legacyStore.failure = QStringLiteral("keychain locked");
    ASSERT_TRUE(preferences->setString(kConfigPasswordKey, QStringLiteral("plain-old")));

    EXPECT_EQ(load().rcloneConfigPassword(), QStringLiteral("plain-old"));

    // The whole message is compared, so its wording and the exception text at its end are both
    // fixed by this test.
    EXPECT_TRUE(logMessages().contains(
        QStringLiteral("settings: legacy secure storage migration (config password) failed: keychain locked")));
    EXPECT_FALSE(preferences->containsKey(kConfigPasswordKey));
    EXPECT_EQ(securePreferences->getString(kConfigPasswordKey), QStringLiteral("plain-old"));
    // A failed migration may be logged, but the password it was about must not appear in any
    // message.
    EXPECT_FALSE(logMentions(QStringLiteral("plain-old")));
}

TEST(NoLegacySecretStore, AnswersNoEntry)
{
    NoLegacySecretStore store;
    EXPECT_EQ(store.read(QStringLiteral("tovir.rcloneConfigPassword")), std::nullopt);
    EXPECT_NO_THROW(store.remove(QStringLiteral("tovir.rcloneConfigPassword")));
}

// Inputs for one call of the path rule; the application folder is "/opt/app" in every case.
struct ClearPathCase {
    const char* name;
    bool appRcloneExists;
    QString savedPath;
    bool expected;
};

void PrintTo(const ClearPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShouldClearSavedRclonePathTest : public ::testing::TestWithParam<ClearPathCase> { };

TEST_P(ShouldClearSavedRclonePathTest, Decides)
{
    const ClearPathCase& c = GetParam();
    EXPECT_EQ(SettingsState::shouldClearSavedRclonePath(QStringLiteral("/opt/app"), c.appRcloneExists, c.savedPath),
        c.expected);
}

// A path is cleared only if the application has its own rclone and the saved path lies in another
// folder. White space alone counts as no path. With a leading blank the folder is " /opt/app",
// which differs from "/opt/app", and the bare name "rclone" does not name that folder either, so
// both are cleared.
INSTANTIATE_TEST_SUITE_P(Cases, ShouldClearSavedRclonePathTest,
    ::testing::Values(ClearPathCase { "otherFolder", true, "/usr/local/bin/rclone", true },
        ClearPathCase { "appFolder", true, "/opt/app/rclone_x86_64", false },
        ClearPathCase { "noAppRclone", false, "/usr/local/bin/rclone", false },
        ClearPathCase { "empty", true, "", false },
        ClearPathCase { "onlyWhiteSpace", true, "   ", false },
        // The folder is taken from the untrimmed text.
        ClearPathCase { "leadingBlank", true, " /opt/app/rclone", true },
        ClearPathCase { "bareName", true, "rclone", true }),
    [](const ::testing::TestParamInfo<ClearPathCase>& info) { return std::string(info.param.name); });

// The rclone-path migration against a real application folder.
class RclonePathMigrationTest : public SettingsFixture {
protected:
    // The base SetUp must run first because it saves the two hooks replaced here; in the other
    // order it would save these lambdas and TearDown would put them back.
    void SetUp() override
    {
        SettingsFixture::SetUp();
        appFolder = env.makeDir(QStringLiteral("app"));
        SettingsState::applicationFolder = [this] { return appFolder; };
        SettingsState::rcloneExecutableName = []() -> QCoro::Task<QString> { co_return QStringLiteral("rclone_x86_64"); };
    }
    // Opening for writing creates an empty file, which is enough because only its presence
    // matters. The method returns void because ASSERT_TRUE needs that, and a failure leaves only
    // this helper, not the calling test.
    void putAppRclone()
    {
        QFile file(appFolder + QStringLiteral("/rclone_x86_64"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // An empty optional means the flag was never written, which the tests below tell apart from
    // false.
    std::optional<bool> migratedFlag() const { return preferences->getBool(QStringLiteral("tovir.rcloneLocationMigrated")); }

    QString appFolder;
    const QString locationKey = QStringLiteral("tovir.rcloneLocation");
};

// On the first load "/usr/local/bin" is not the application folder, so the path is removed and the
// flag set. The second path would be cleared by the same rule, and only the flag keeps it.
TEST_F(RclonePathMigrationTest, PathElsewhereIsForgottenOnceTheAppShipsRclone)
{
    putAppRclone();
    ASSERT_TRUE(preferences->setString(locationKey, QStringLiteral("/usr/local/bin/rclone")));

    EXPECT_EQ(load().localRcloneLocation(), QString());
    EXPECT_FALSE(preferences->containsKey(locationKey));
    EXPECT_EQ(migratedFlag(), true);

    // Once migrated, a path chosen later stays.
    ASSERT_TRUE(preferences->setString(locationKey, QStringLiteral("/usr/bin/rclone")));
    EXPECT_EQ(load().localRcloneLocation(), QStringLiteral("/usr/bin/rclone"));
}

TEST_F(RclonePathMigrationTest, PathInsideTheAppFolderStays)
{
    putAppRclone();
    const QString inside = appFolder + QStringLiteral("/rclone_x86_64");
    ASSERT_TRUE(preferences->setString(locationKey, inside));

    EXPECT_EQ(load().localRcloneLocation(), inside);
    // The flag is set even though nothing was removed, so the check counts as done in this case
    // too.
    EXPECT_EQ(migratedFlag(), true);
}

TEST_F(RclonePathMigrationTest, WithoutAnAppRcloneNothingChanges)
{
    ASSERT_TRUE(preferences->setString(locationKey, QStringLiteral("/usr/local/bin/rclone")));

    EXPECT_EQ(load().localRcloneLocation(), QStringLiteral("/usr/local/bin/rclone"));
    // The flag stays unset, so the migration remains open until the application folder contains an
    // rclone.
    EXPECT_EQ(migratedFlag(), std::nullopt);
}

TEST_F(RclonePathMigrationTest, FailureToNameTheRcloneDoesNotStopTheLoad)
{
    putAppRclone();
    SettingsState::rcloneExecutableName = []() -> QCoro::Task<QString> {
        throw std::runtime_error("uname could not be started");
        // Never reached, but it makes the lambda a coroutine. The exception is then kept in the
        // task and rethrown when awaited, as with a real asynchronous failure, instead of leaving
        // the call itself.
        co_return QString();
    };
    ASSERT_TRUE(preferences->setString(locationKey, QStringLiteral("/usr/local/bin/rclone")));

    EXPECT_EQ(load().localRcloneLocation(), QStringLiteral("/usr/local/bin/rclone"));
    // A failure must not count as a finished migration, so the path stays and the flag remains
    // unset.
    EXPECT_EQ(migratedFlag(), std::nullopt);
    EXPECT_TRUE(logMentions(QStringLiteral("uname could not be started")));
}

TEST(SettingsStateCopy, WithChangesOneFieldOnly)
{
    const SettingsState defaults;
    // Each with-call returns a changed copy, so calls can be chained and defaults stays as it was
    // for the comparisons below.
    const SettingsState changed = defaults.withSmtpPort(25).withThemeColor(QColor(1, 2, 3));
    EXPECT_EQ(changed.smtpPort(), 25);
    EXPECT_FALSE(changed == defaults);
    // Setting both fields back must give an equal state, which also fixes the defaults: port 587
    // and colour 0xFF2196F3. Changing either default means changing this line.
    EXPECT_EQ(changed.withSmtpPort(587).withThemeColor(QColor::fromRgba(0xFF2196F3u)), defaults);
    // Only the language changes: its locale is the caller's to give.
    EXPECT_EQ(defaults.withUILanguage(UILanguage::japanese).locale(), defaults.locale());
}

TEST(SettingsEnums, NamesTitlesAndTexts)
{
    // Lookup by name ignores case, and a missing name gives a missing result, so an absent entry
    // can be passed straight in.
    EXPECT_EQ(enumByName(EnumValues<ThemeMode>::values, QStringLiteral("SyStEm")), ThemeMode::system);
    EXPECT_EQ(enumByName(EnumValues<ThemeMode>::values, std::nullopt), std::nullopt);
    // Title and text are different forms: the title of info is "INFO", while the text joins type
    // and value name, as in "RcloneLogLevel.notice".
    EXPECT_EQ(rcloneLogLevelTitle(RcloneLogLevel::info), QStringLiteral("INFO"));
    EXPECT_EQ(rcloneLogLevelText(RcloneLogLevel::notice), QStringLiteral("RcloneLogLevel.notice"));
    EXPECT_EQ(uiLanguageText(UILanguage::chineseTraditional), QStringLiteral("UILanguage.chineseTraditional"));
    EXPECT_EQ(uiLanguageTitle(UILanguage::chineseSimplified), QStringLiteral("Chinese Simplified"));
    EXPECT_EQ(uiLanguageLocale(UILanguage::chineseTraditional).name(), QStringLiteral("zh_TW"));
    EXPECT_EQ(uiLanguageLocale(UILanguage::indonesian).name(), QStringLiteral("id_ID"));
}

} // namespace
