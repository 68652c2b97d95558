/*
 * Drives SettingsController through its updates, its loading and its process-wide instance, and
 * checks what reaches the state, the two stores and the changed signal. Two parameterised suites
 * cover updates that must do nothing and values that are adjusted before they are stored, and the
 * remaining tests follow single settings through their side effects. Locale switches and log file
 * changes are recorded in switchedLocales and appliedLogSettings. Loading adds to both lists, so a
 * test that looks at later effects clears them once its controller is loaded.
 */
#include "settings_fixture.h"

#include <QFile>
#include <QSignalSpy>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An update with the value the record already holds (after normalisation)
// publishes nothing and writes nothing.
struct NoOpCase {
    const char* name;
    std::function<void(SettingsController&)> update;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoOpCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const NoOpCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsNoOpTest : public SettingsFixture, public ::testing::WithParamInterface<NoOpCase> { };

TEST_P(SettingsNoOpTest, PublishesAndWritesNothing)
{
    auto controller = loadedController();
    // The recipients and the password are given values first, because the rows for them send the
    // same values again. The other rows repeat what a freshly loaded controller holds.
    controller->updateNotificationRecipients({ QStringLiteral("alice"), QStringLiteral("bob") });
    controller->updateSmtpPassword(QStringLiteral("current"));
    switchedLocales.clear();
    // Encrypted entries sit in the same preferences under a secure_ key, so the byte comparison
    // covers them as well as the plain ones.
    const QByteArray before = fileBytes(preferences->filePath());
    // Created after the preparing updates, which publish signals of their own that must not be
    // counted.
    QSignalSpy published(controller.get(), &SettingsController::changed);

    GetParam().update(*controller);

    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(fileBytes(preferences->filePath()), before);
    EXPECT_TRUE(switchedLocales.isEmpty());
}

// The recipients row shows the normalisation: " alice", "bob " and "bob" are trimmed to alice, bob
// and bob, the repeat is dropped, and the result equals the current list. The colour row gives no
// alpha, which QColor takes as 255, so it equals the default 0xFF2196F3. The last lambda makes the
// test names, which must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Updates, SettingsNoOpTest,
    ::testing::Values(NoOpCase { "samePort", [](SettingsController& c) { c.updateSmtpPort(587); } },
        NoOpCase { "portClampedToTheCurrentValue", [](SettingsController& c) { c.updateWebServerPort(8580); } },
        NoOpCase { "sameColourBuiltAnotherWay", [](SettingsController& c) { c.updateThemeColor(QColor(0x21, 0x96, 0xF3)); } },
        NoOpCase { "recipientsThatCleanToTheCurrentList",
            [](SettingsController& c) { c.updateNotificationRecipients({ QStringLiteral(" alice"), QStringLiteral("bob "), QStringLiteral("bob") }); } },
        NoOpCase { "sameSecret", [](SettingsController& c) { c.updateSmtpPassword(QStringLiteral("current")); } },
        NoOpCase { "sameLanguage", [](SettingsController& c) { c.updateUILanguage(UILanguage::english); } },
        NoOpCase { "sameDnsMode", [](SettingsController& c) { QCoro::waitFor(c.updateCompatDnsMode(false)); } },
        NoOpCase { "sameLogSaving", [](SettingsController& c) { c.updateSaveAppLogToFile(true); } }),
    [](const ::testing::TestParamInfo<NoOpCase>& info) { return std::string(info.param.name); });

// update and field must address the same setting, and key must be its entry. given goes into the
// update, and stored is expected both in the state and in the preferences.
struct ClampCase {
    const char* name;
    std::function<void(SettingsController&, int)> update;
    std::function<int(const SettingsState&)> field;
    QString key;
    int given;
    int stored;
};

void PrintTo(const ClampCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsClampTest : public SettingsFixture, public ::testing::WithParamInterface<ClampCase> { };

TEST_P(SettingsClampTest, StoresTheNormalisedValue)
{
    const ClampCase& c = GetParam();
    auto controller = loadedController();
    // From a value other than the result, so that the update is no no-op.
    c.update(*controller, 12345);
    // The port 70000, for example, is first set to 12345 and then stored as 65535.
    c.update(*controller, c.given);
    EXPECT_EQ(c.field(controller->state()), c.stored);
    EXPECT_EQ(preferences->getInt(c.key), c.stored);
}

// The rows mark the limits: the SMTP port is held to 0 to 65535, the web server port to 1 to
// 65535, and the job size threshold has a floor of 0. The local rclone port has no limit here, so
// 70000 is stored as given.
INSTANTIATE_TEST_SUITE_P(Updates, SettingsClampTest,
    ::testing::Values(
        ClampCase { "smtpPortAboveRange", [](SettingsController& c, int v) { c.updateSmtpPort(v); },
            [](const SettingsState& s) { return s.smtpPort(); }, "tovir.smtpPort", 70000, 65535 },
        ClampCase { "smtpPortNegative", [](SettingsController& c, int v) { c.updateSmtpPort(v); },
            [](const SettingsState& s) { return s.smtpPort(); }, "tovir.smtpPort", -5, 0 },
        ClampCase { "webServerPortZero", [](SettingsController& c, int v) { c.updateWebServerPort(v); },
            [](const SettingsState& s) { return s.webServerPort(); }, "tovir.webServerPort", 0, 1 },
        ClampCase { "webServerPortAboveRange", [](SettingsController& c, int v) { c.updateWebServerPort(v); },
            [](const SettingsState& s) { return s.webServerPort(); }, "tovir.webServerPort", 70000, 65535 },
        ClampCase { "thresholdNegative", [](SettingsController& c, int v) { c.updateNotifyOnlyForJobsLargerThan(v); },
            [](const SettingsState& s) { return s.notifyOnlyForJobsLargerThan(); }, "tovir.notifyOnlyForJobsLargerThan", -1, 0 },
        ClampCase { "localPortUnclamped", [](SettingsController& c, int v) { c.updateLocalRclonePort(v); },
            [](const SettingsState& s) { return s.localRclonePort(); }, "tovir.localRclonePort", 70000, 70000 }),
    [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsFixture, RecipientsAreTrimmedWithoutEmptiesOrRepeats)
{
    auto controller = loadedController();
    controller->updateNotificationRecipients(
        { QStringLiteral(" alice "), QString(), QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("Bob") });

    // " alice " is trimmed to alice, the empty text is dropped, and the second alice is a repeat.
    // Bob stays beside bob because the comparison is case-sensitive. The order of first appearance
    // is kept.
    const QStringList expected { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("Bob") };
    EXPECT_EQ(controller->state().notificationRecipients(), expected);
    EXPECT_EQ(preferences->getStringList(QStringLiteral("tovir.notificationRecipients")), expected);
}

TEST_F(SettingsFixture, LanguageSwitchesTheInterfaceAtOnceAndIsStoredByPosition)
{
    auto controller = loadedController();
    switchedLocales.clear();
    QSignalSpy published(controller.get(), &SettingsController::changed);

    controller->updateUILanguage(UILanguage::korean);

    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(controller->state().locale(), korean);
    EXPECT_EQ(switchedLocales, QList<QLocale> { korean });
    // Korean is stored as 1, its position in the enumeration. Moving the enumerators would
    // therefore change the language that existing entries stand for.
    EXPECT_EQ(preferences->getInt(QStringLiteral("tovir.uiLanguage")), 1);

    // The next start shows Korean.
    switchedLocales.clear();
    auto next = loadedController();
    EXPECT_EQ(next->state().uiLanguage(), UILanguage::korean);
    EXPECT_EQ(switchedLocales, QList<QLocale> { korean });
}

TEST_F(SettingsFixture, EmptySecretRemovesTheEncryptedEntry)
{
    auto controller = loadedController();
    controller->updateSmtpPassword(QStringLiteral("s3cret"));
    // Proves that the entry exists first; otherwise its absence after the empty update would show
    // nothing.
    ASSERT_TRUE(preferences->containsKey(QStringLiteral("secure_tovir.smtpPassword")));

    controller->updateSmtpPassword(QString());

    EXPECT_FALSE(preferences->containsKey(QStringLiteral("secure_tovir.smtpPassword")));
    EXPECT_FALSE(preferences->containsKey(QStringLiteral("tovir.smtpPassword")));
    EXPECT_EQ(loadedController()->state().smtpPassword(), QString());
}

TEST_F(SettingsFixture, LoadingAppliesTheLocaleAndTheLogFileSetting)
{
    ASSERT_TRUE(preferences->setInt(QStringLiteral("tovir.uiLanguage"), 6));
    ASSERT_TRUE(preferences->setBool(QStringLiteral("tovir.saveAppLogToFile"), false));
    SettingsController controller(*preferences, *securePreferences);
    // Connected before loading, which must publish once for the whole record and not once per
    // setting.
    QSignalSpy published(&controller, &SettingsController::changed);

    QCoro::waitFor(controller.loadSettings());

    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(switchedLocales, QList<QLocale> { QLocale(QLocale::Japanese, QLocale::Japan) });
    EXPECT_EQ(appliedLogSettings, QList<bool> { false });
}

TEST_F(SettingsFixture, LogFileFollowsOnlyTheSavingSwitch)
{
    auto controller = loadedController();
    appliedLogSettings.clear();
    std::optional<bool> storedWhenApplied;
    // The hook is a static member and captures locals by reference, so it must not run after this
    // test has returned. Reading the preference inside it shows whether the new value was already
    // stored when the hook ran.
    SettingsController::applyAppLogFile = [&](const SettingsState& state) {
        appliedLogSettings.append(state.saveAppLogToFile());
        storedWhenApplied = preferences->getBool(QStringLiteral("tovir.saveAppLogToFile"));
    };

    // Another log setting changes here, and the hook must stay silent.
    controller->updateRcloneLogFolder(QStringLiteral("/var/log/elsewhere"));
    EXPECT_TRUE(appliedLogSettings.isEmpty());

    controller->updateSaveAppLogToFile(false);
    EXPECT_EQ(appliedLogSettings, QList<bool> { false });
    // An empty optional does not equal false, so this also fails if the hook never ran or found no
    // entry.
    EXPECT_EQ(storedWhenApplied, false);
}

TEST_F(SettingsFixture, InitialRecordHasDefaultsWithAnEmptyLogFolder)
{
    SettingsController controller(*preferences, *securePreferences);
    // Before loadSettings the controller holds a default-constructed record, whatever the stores
    // contain.
    EXPECT_EQ(controller.state(), SettingsState());
    EXPECT_TRUE(controller.state().rcloneLogFolder().isEmpty());
    EXPECT_EQ(controller.state().locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    // Loading looks up the default log folder.
    QCoro::waitFor(controller.loadSettings());
    EXPECT_EQ(controller.state().rcloneLogFolder(), documentsFolder());
}

TEST_F(SettingsFixture, ProcessInstanceKeepsItsFirstStores)
{
    Preferences otherPreferences(env.root() + QStringLiteral("/other.ini"));
    SecureSharedPreferences otherSecure(otherPreferences);

    // Needs to be the first call of instance with stores in this process, because the instance
    // stays bound to the stores it got first. The second call returns the same object and ignores
    // its arguments.
    SettingsController& first = SettingsController::instance(*preferences, *securePreferences);
    SettingsController& second = SettingsController::instance(otherPreferences, otherSecure);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&SettingsController::instance(), &first);

    // Written through the second reference, yet the entry must land in the stores of the first
    // call.
    second.updateDatabaseFolder(QStringLiteral("/data/db"));
    EXPECT_EQ(preferences->getString(QStringLiteral("tovir.databaseFolder")), QStringLiteral("/data/db"));
    EXPECT_FALSE(otherPreferences.containsKey(QStringLiteral("tovir.databaseFolder")));
}

TEST_F(SettingsFixture, SaveSettingWritesOnlyTheFourPlainTypes)
{
    SettingsController controller(*preferences, *securePreferences);
    EXPECT_TRUE(QCoro::waitFor(controller.saveSetting(QStringLiteral("k.bool"), true)));
    EXPECT_TRUE(QCoro::waitFor(controller.saveSetting(QStringLiteral("k.int"), 7)));
    // The leading @ must survive the round trip through the store unchanged.
    EXPECT_TRUE(QCoro::waitFor(controller.saveSetting(QStringLiteral("k.text"), QStringLiteral("@at"))));
    EXPECT_TRUE(QCoro::waitFor(controller.saveSetting(QStringLiteral("k.list"), QStringList { QStringLiteral("x") })));
    // A double has no stored form, so the call reports false and leaves no entry behind.
    EXPECT_FALSE(QCoro::waitFor(controller.saveSetting(QStringLiteral("k.double"), 2.5)));

    EXPECT_EQ(preferences->getBool(QStringLiteral("k.bool")), true);
    EXPECT_EQ(preferences->getInt(QStringLiteral("k.int")), 7);
    EXPECT_EQ(preferences->getString(QStringLiteral("k.text")), QStringLiteral("@at"));
    EXPECT_EQ(preferences->getStringList(QStringLiteral("k.list")), QStringList { QStringLiteral("x") });
    EXPECT_FALSE(preferences->containsKey(QStringLiteral("k.double")));
}

} // namespace
