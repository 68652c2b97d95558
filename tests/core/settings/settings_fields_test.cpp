// Every setting, one row each: its default when nothing is stored, the entry
// its update writes (key, stored form, plain or encrypted), the value read
// back from that entry, and the fallback for an entry of another type.
#include "settings_fixture.h"

#include <QSignalSpy>

#include <set>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Tells the tests which store holds a row's entry, and so which key to expect in the preferences.
enum class Store { plain, encrypted };

// One row of the table that the tests below loop over. The fields have different types, so the row
// holds predicates on the whole state instead of the values themselves. field is the getter's name
// and is used both in failure messages and to match rows against other lists of names.
struct FieldCase {
    const char* field;
    QString key;
    std::function<bool(const SettingsState&)> isDefault;
    std::function<bool(const SettingsState&)> isSample;
    // Puts the sample in through the field's update; empty when no update
    // reaches it (load-only fields, a one-value enumeration).
    std::function<void(SettingsController&)> setSample;
    // The entry that holds the sample: bool, qint64, QString or QStringList
    // in the preferences, or the text in the encrypted store.
    QVariant stored;
    // An encrypted entry is read and written under key through the secure store, but shows up in
    // the preferences as secure_ followed by key.
    Store store;
};


template <typename T>
bool same(const T& a, const T& b)
{
    return a == b;
}
// Overload resolution prefers this over the template for colours. QColor's own comparison also
// looks at the colour specification and its 16-bit components, while the stored form has only 8
// bits per channel, so the packed values are compared.
bool same(const QColor& a, const QColor& b)
{
    return a.rgba() == b.rgba();
}

// Reads HOME on every call. The PLAIN macro places the default inside the isDefault lambda, so the
// folder is worked out when a row is checked and not when the table is built.
QString documents()
{
    return qEnvironmentVariable("HOME") + QStringLiteral("/Documents");
}

// Builds a row for a setting with an update and a plain entry. Default and sample are converted to
// the getter's return type, so a literal such as 587 can be compared directly. The update's result
// is discarded, even the task from updateCompatDnsMode, so the state and the entry must be in
// place once the call returns. Arguments with commas inside braces need parentheses around them,
// as the recipient lists have, or the preprocessor would split them.
#define PLAIN(getter, update, key, def, sample, stored)                                     \
    FieldCase { #getter, QStringLiteral(key),                                               \
        [](const SettingsState& s) { return same(s.getter(), std::decay_t<decltype(s.getter())>(def)); },    \
        [](const SettingsState& s) { return same(s.getter(), std::decay_t<decltype(s.getter())>(sample)); }, \
        [](SettingsController& c) { (void)c.update(sample); }, QVariant(stored), Store::plain }
// Builds a row with an empty setSample, which the update tests take as the sign to skip it. Such a
// field is still checked for its default, for reading its entry and for an entry of another type.
// The e-mail service has the same value as default and sample.
#define LOAD_ONLY(getter, key, def, sample, stored)                                         \
    FieldCase { #getter, QStringLiteral(key),                                               \
        [](const SettingsState& s) { return same(s.getter(), std::decay_t<decltype(s.getter())>(def)); },    \
        [](const SettingsState& s) { return same(s.getter(), std::decay_t<decltype(s.getter())>(sample)); }, \
        {}, QVariant(stored), Store::plain }
// Builds a row for an encrypted setting, whose default is the empty text. The sample must be a
// string literal because QStringLiteral needs one. It should also be a text that would not turn up
// in a log by chance, since the reload test searches the log for it.
#define SECRET(getter, update, key, sample)                                                 \
    FieldCase { #getter, QStringLiteral(key),                                               \
        [](const SettingsState& s) { return s.getter().isEmpty(); },                        \
        [](const SettingsState& s) { return s.getter() == QStringLiteral(sample); },        \
        [](SettingsController& c) { (void)c.update(QStringLiteral(sample)); }, QVariant(QStringLiteral(sample)), Store::encrypted }

// Returns the shared table, built on the first call. A new stored setting needs a row here, or
// CoversEveryStoredField fails.
const std::vector<FieldCase>& fieldCases()
{
    // The key is written out because it can differ from the getter: localRcloneLocation is stored
    // as tovir.rcloneLocation. Enumerations have no common form either: German is stored as
    // position 3, the dark theme mode as "dark", the debug log level as "DEBUG" and dark
    // brightness as true. The colour sample 0x80112233 is 2148606515, above the 32-bit signed
    // maximum of 2147483647, so it has to be a qint64. In rows with an update the sample must
    // differ from the default, because an unchanged value publishes nothing.
    static const std::vector<FieldCase> cases {
        PLAIN(notifyJobCompletion, updateNotifyJobCompletion, "tovir.notifyJobCompletion", false, true, true),
        LOAD_ONLY(emailServiceType, "tovir.emailServiceType", EmailServiceType::ownSmtp, EmailServiceType::ownSmtp, QStringLiteral("OWNSMTP")),
        PLAIN(smtpHost, updateSmtpHost, "tovir.smtpHost", QString(), QStringLiteral("smtp.example.org"), QStringLiteral("smtp.example.org")),
        PLAIN(smtpPort, updateSmtpPort, "tovir.smtpPort", 587, 2525, qint64(2525)),
        PLAIN(smtpUsername, updateSmtpUsername, "tovir.smtpUsername", QString(), QStringLiteral("mailer"), QStringLiteral("mailer")),
        PLAIN(smtpFromAddress, updateSmtpFromAddress, "tovir.smtpFromAddress", QString(), QStringLiteral("jobs@example.org"), QStringLiteral("jobs@example.org")),
        SECRET(smtpPassword, updateSmtpPassword, "tovir.smtpPassword", "smtp-secret-7f3a"),
        PLAIN(notificationRecipients, updateNotificationRecipients, "tovir.notificationRecipients", QStringList(),
            (QStringList { QStringLiteral("a@example.org"), QStringLiteral("b@example.org") }),
            (QStringList { QStringLiteral("a@example.org"), QStringLiteral("b@example.org") })),
        PLAIN(notifyOnlyForJobsLargerThan, updateNotifyOnlyForJobsLargerThan, "tovir.notifyOnlyForJobsLargerThan", 0, 12, qint64(12)),
        PLAIN(notifyOnlyForJobsUnit, updateNotifyOnlyForJobsUnit, "tovir.notifyOnlyForJobsUnit", NotificationSizeUnit::gigabytes, NotificationSizeUnit::megabytes, qint64(0)),
        PLAIN(checkForUpdatesAutomatically, updateCheckForUpdatesAutomatically, "tovir.checkForUpdatesAutomatically", true, false, false),
        PLAIN(launchAtLogin, updateLaunchAtLogin, "tovir.launchAtLogin", false, true, true),
        PLAIN(localRclonePort, updateLocalRclonePort, "tovir.localRclonePort", 5572, 5599, qint64(5599)),
        PLAIN(uiLanguage, updateUILanguage, "tovir.uiLanguage", UILanguage::english, UILanguage::german, qint64(3)),
        PLAIN(explorerViewLayout, updateExplorerViewLayout, "tovir.explorerViewLayout", ExplorerViewLayout::horizontal, ExplorerViewLayout::vertical, qint64(1)),
        PLAIN(localRcloneLocation, updateLocalRcloneLocation, "tovir.rcloneLocation", QString(), QStringLiteral("/opt/rclone/rclone"), QStringLiteral("/opt/rclone/rclone")),
        PLAIN(localRcloneConfigLocation, updateLocalRcloneConfigLocation, "tovir.rcloneConfigLocation", QString(), QStringLiteral("/srv/rclone.conf"), QStringLiteral("/srv/rclone.conf")),
        PLAIN(defaultDownloadFolder, updateDefaultDownloadFolder, "tovir.defaultDownloadFolder", QString(), QStringLiteral("/data/down"), QStringLiteral("/data/down")),
        PLAIN(defaultUploadFolder, updateDefaultUploadFolder, "tovir.defaultUploadFolder", QString(), QStringLiteral("/data/up"), QStringLiteral("/data/up")),
        PLAIN(brightness, updateBrightness, "tovir.brightness", Brightness::light, Brightness::dark, true),
        PLAIN(confirmDragAndDrop, updateConfirmDragAndDrop, "tovir.confirmDragAndDrop", true, false, false),
        PLAIN(showComparisonCompleted, updateShowComparisonCompleted, "tovir.showComparisonCompleted", true, false, false),
        LOAD_ONLY(showDuplicateNameDialog, "tovir.showDuplicateNameDialog", true, false, false),
        PLAIN(confirmDeleteFilesCompare, updateConfirmDeleteFilesCompare, "tovir.confirmDeleteFilesCompare", true, false, false),
        PLAIN(showSyncCompletedNotification, updateShowSyncCompletionNotification, "tovir.showSyncCompletionNotification", true, false, false),
        PLAIN(showNetworkErrorDialog, updateShowNetworkErrorDialog, "tovir.showNetworkErrorDialog", true, false, false),
        PLAIN(showCryptTargetWarning, updateShowCryptTargetWarning, "tovir.showCryptTargetWarning", true, false, false),
        PLAIN(dropboxExcludeDotFiles, updateDropboxExcludeDotFiles, "tovir.dropboxExcludeDotFiles", false, true, true),
        PLAIN(icloudAutoSyncOnTabActivation, updateIcloudAutoSyncOnTabActivation, "tovir.icloudAutoSyncOnTabActivation", true, false, false),
        PLAIN(themeColor, updateThemeColor, "tovir.themeColor", QColor::fromRgba(0xFF2196F3u), QColor::fromRgba(0x80112233u), qint64(0x80112233LL)),
        PLAIN(themeMode, updateThemeMode, "tovir.themeMode", ThemeMode::system, ThemeMode::dark, QStringLiteral("dark")),
        PLAIN(showDownloadJobs, updateShowDownloadJobs, "tovir.showDownloadJobs", true, false, false),
        PLAIN(showUploadJobs, updateShowUploadJobs, "tovir.showUploadJobs", true, false, false),
        PLAIN(showSyncJobs, updateShowSyncJobs, "tovir.showSyncJobs", true, false, false),
        PLAIN(showJobStateLog, updateShowJobStateLog, "tovir.showJobStateLog", true, false, false),
        PLAIN(rcloneLogFolder, updateRcloneLogFolder, "tovir.rcloneLogFolder", documents(), QStringLiteral("/var/log/rc"), QStringLiteral("/var/log/rc")),
        PLAIN(rcloneLogFileName, updateRcloneLogFileName, "tovir.rcloneLogFileName", QStringLiteral("rclone.log"), QStringLiteral("rc.log"), QStringLiteral("rc.log")),
        PLAIN(rcloneGlobalFlags, updateRcloneGlobalFlags, "tovir.rcloneGlobalFlags", QStringLiteral("--s3-directory-markers"), QStringLiteral("--fast-list;--checkers 16"), QStringLiteral("--fast-list;--checkers 16")),
        PLAIN(rcloneCacheDir, updateRcloneCacheDir, "tovir.rcloneCacheDir", QString(), QStringLiteral("/tmp/rc-cache"), QStringLiteral("/tmp/rc-cache")),
        SECRET(rcloneConfigPassword, updateRcloneConfigPassword, "tovir.rcloneConfigPassword", "conf-secret-91bd"),
        PLAIN(rcloneConfigPasswordCommand, updateRcloneConfigPasswordCommand, "tovir.rcloneConfigPasswordCommand", QString(), QStringLiteral("pass show rclone"), QStringLiteral("pass show rclone")),
        PLAIN(rcloneLogLevel, updateRcloneLogLevel, "tovir.rcloneLogLevel", RcloneLogLevel::notice, RcloneLogLevel::debug, QStringLiteral("DEBUG")),
        PLAIN(rcloneLogEnabled, updateRcloneLogEnabled, "tovir.rcloneLogEnabled", false, true, true),
        PLAIN(killRcloneWithApp, updateKillRcloneWithApp, "tovir.killRcloneWithApp", true, false, false),
        PLAIN(compatDnsMode, updateCompatDnsMode, "tovir.compatDnsMode", false, true, true),
        PLAIN(startMinimized, updateStartMinimized, "tovir.startMinimized", false, true, true),
        PLAIN(previewOnSelect, updatePreviewOnSelect, "tovir.previewOnSelect", true, false, false),
        PLAIN(collapseTransferGroups, updateCollapseTransferGroups, "tovir.collapseTransferGroups", false, true, true),
        PLAIN(hideSystemFiles, updateHideSystemFiles, "tovir.hideSystemFiles", true, false, false),
        PLAIN(icloudThumbnailDoubleClickPreview, updateIcloudThumbnailDoubleClickPreview, "tovir.icloudThumbnailDoubleClickPreview", true, false, false),
        PLAIN(quitOnClose, updateQuitOnClose, "tovir.quitOnClose", false, true, true),
        PLAIN(saveAppLogToFile, updateSaveAppLogToFile, "tovir.saveAppLogToFile", true, false, false),
        PLAIN(autoDetectSynologyNAS, updateAutoDetectSynologyNAS, "tovir.autoDetectSynologyNAS", true, false, false),
        PLAIN(showLocalCloudFolders, updateShowLocalCloudFolders, "tovir.showLocalCloudFolders", true, false, false),
        PLAIN(databaseFolder, updateDatabaseFolder, "tovir.databaseFolder", QString(), QStringLiteral("/data/db"), QStringLiteral("/data/db")),
        PLAIN(showRcloneHelp, updateShowRcloneHelp, "tovir.showRcloneHelp", true, false, false),
        LOAD_ONLY(accessibilityEnabled, "tovir.accessibilityEnabled", false, true, true),
        PLAIN(wizardCompleted, updateWizardCompleted, "tovir.wizardCompleted", false, true, true),
        PLAIN(telegramNotifyEnabled, updateTelegramNotifyEnabled, "tovir.telegramNotifyEnabled", false, true, true),
        SECRET(telegramToken, updateTelegramToken, "tovir.telegramToken", "tg-secret-0c11"),
        PLAIN(telegramChatId, updateTelegramChatId, "tovir.telegramChatId", QString(), QStringLiteral("-100123"), QStringLiteral("-100123")),
        PLAIN(slackNotifyEnabled, updateSlackNotifyEnabled, "tovir.slackNotifyEnabled", false, true, true),
        SECRET(slackAppToken, updateSlackAppToken, "tovir.slackAppToken", "xapp-secret-5e"),
        SECRET(slackBotToken, updateSlackBotToken, "tovir.slackBotToken", "xoxb-secret-a9"),
        PLAIN(slackUserId, updateSlackUserId, "tovir.slackUserId", QString(), QStringLiteral("U123"), QStringLiteral("U123")),
        PLAIN(discordNotifyEnabled, updateDiscordNotifyEnabled, "tovir.discordNotifyEnabled", false, true, true),
        SECRET(discordBotToken, updateDiscordBotToken, "tovir.discordBotToken", "dc-secret-33"),
        PLAIN(discordUserId, updateDiscordUserId, "tovir.discordUserId", QString(), QStringLiteral("4242"), QStringLiteral("4242")),
        PLAIN(discordApplicationId, updateDiscordApplicationId, "tovir.discordApplicationId", QString(), QStringLiteral("777"), QStringLiteral("777")),
        PLAIN(webServerEnabled, updateWebServerEnabled, "tovir.webServerEnabled", false, true, true),
        PLAIN(webServerPort, updateWebServerPort, "tovir.webServerPort", 8580, 8080, qint64(8080)),
        PLAIN(webServerUsername, updateWebServerUsername, "tovir.webServerUsername", QStringLiteral("admin"), QStringLiteral("operator"), QStringLiteral("operator")),
        SECRET(webServerPassword, updateWebServerPassword, "tovir.webServerPassword", "web-secret-d4"),
        PLAIN(webServerAllowRemoteAccess, updateWebServerAllowRemoteAccess, "tovir.webServerAllowRemoteAccess", false, true, true),
    };
    return cases;
}

void writeEntry(Preferences& preferences, const QString& key, const QVariant& value)
{
    // Chooses the setter by the type inside the variant. Whole numbers must be given as qint64,
    // because a plain int has another type id and would end in FAIL. The fatal assertions require
    // a void function, and they leave only this function, not the calling test.
    switch (value.typeId()) {
    case QMetaType::Bool: ASSERT_TRUE(preferences.setBool(key, value.toBool())); break;
    case QMetaType::LongLong: ASSERT_TRUE(preferences.setInt(key, value.toLongLong())); break;
    case QMetaType::QString: ASSERT_TRUE(preferences.setString(key, value.toString())); break;
    case QMetaType::QStringList: ASSERT_TRUE(preferences.setStringList(key, value.toStringList())); break;
    default: FAIL() << "no stored form for " << value.typeName();
    }
}

// The entry read back in the type of the expected value.
QVariant readEntry(const Preferences& preferences, const QString& key, const QVariant& like)
{
    // Only the type of like matters, not its value. An empty optional makes value() throw, which
    // GoogleTest reports as a failure of the running test.
    switch (like.typeId()) {
    case QMetaType::Bool: return preferences.getBool(key).value();
    case QMetaType::LongLong: return preferences.getInt(key).value();
    case QMetaType::QString: return preferences.getString(key).value();
    case QMetaType::QStringList: return preferences.getStringList(key).value();
    default: return QVariant();
    }
}

std::set<QString> keySet(const Preferences& preferences)
{
    // The list is kept in a variable so that both iterators come from the same container; two
    // calls of getKeys could return two separate lists.
    const QStringList keys = preferences.getKeys();
    return { keys.begin(), keys.end() };
}

// One load or one controller serves every row; each failure names its field.

TEST_F(SettingsFixture, EveryFieldHasItsDefaultWhenNothingIsStored)
{
    // Checks both ways to a loaded state: the fixture's load() and the state a controller holds
    // after loading.
    const SettingsState loaded = load();
    const auto controller = loadedController();
    for (const FieldCase& c : fieldCases()) {
        EXPECT_TRUE(c.isDefault(loaded)) << c.field;
        EXPECT_TRUE(c.isDefault(controller->state())) << c.field;
    }
}

TEST_F(SettingsFixture, EveryFieldReadsItsStoredEntry)
{
    // All entries are written before the single load, so the test also shows that neighbouring
    // settings do not disturb each other. Each row goes into the store it names, with encrypted
    // rows passing through the secure store and not straight into the preferences.
    for (const FieldCase& c : fieldCases()) {
        if (c.store == Store::encrypted)
            ASSERT_TRUE(securePreferences->setString(c.key, c.stored.toString()));
        else
            writeEntry(*preferences, c.key, c.stored);
    }
    const SettingsState loaded = load();
    for (const FieldCase& c : fieldCases())
        EXPECT_TRUE(c.isSample(loaded)) << c.field;
}

TEST_F(SettingsFixture, EveryUpdateWritesOnlyItsOwnEntryAndSurvivesAReload)
{
    auto controller = loadedController();
    for (const FieldCase& c : fieldCases()) {
        // Rows without an update cannot be set through the controller.
        if (!c.setSample)
            continue;
        // Taken anew for each row, since the entries of earlier rows stay in the store.
        const std::set<QString> before = keySet(*preferences);
        // A new spy for each row starts from zero, so the count of one belongs to this update
        // alone.
        QSignalSpy published(controller.get(), &SettingsController::changed);

        c.setSample(*controller);

        EXPECT_TRUE(c.isSample(controller->state())) << c.field;
        EXPECT_EQ(published.count(), 1) << c.field;
        // Collects the keys that this update created. For the set to hold exactly one key, the
        // entry must not have existed before, so loading may not write defaults into the store and
        // no two rows may share a key.
        std::set<QString> added;
        for (const QString& key : keySet(*preferences)) {
            if (!before.count(key))
                added.insert(key);
        }
        // For smtpPassword the only new key must be secure_tovir.smtpPassword. The plain key
        // tovir.smtpPassword must stay absent, and the secure store must give the text back under
        // that unprefixed name.
        if (c.store == Store::encrypted) {
            EXPECT_EQ(added, std::set<QString> { QStringLiteral("secure_") + c.key }) << c.field;
            EXPECT_FALSE(preferences->containsKey(c.key)) << c.field;
            EXPECT_EQ(securePreferences->getString(c.key), c.stored.toString()) << c.field;
        } else {
            EXPECT_EQ(added, std::set<QString> { c.key }) << c.field;
            // The entry is compared in its stored type, so a number written as text would not
            // pass.
            EXPECT_EQ(readEntry(*preferences, c.key, c.stored), c.stored) << c.field;
        }
    }

    // A second controller starts from the stores alone, so a value that had only reached the first
    // controller's memory would be missing here.
    const auto reloaded = loadedController();
    for (const FieldCase& c : fieldCases()) {
        if (c.setSample) {
            EXPECT_TRUE(c.isSample(reloaded->state())) << c.field;
        }
        // Checked after the reload, so the log of both the writing and the reading of each secret
        // has been covered. The text of a secret must not appear in it.
        if (c.store == Store::encrypted) {
            EXPECT_FALSE(logMentions(c.stored.toString())) << c.field;
        }
    }
}

TEST_F(SettingsFixture, EveryEntryOfAnotherTypeIsLoggedAndReadAsTheDefault)
{
    // Every row gets an entry of the wrong type under its unprefixed key. A setting stored as a
    // flag gets the number 3, and all others get the flag true. Loading must not stop at any of
    // them.
    for (const FieldCase& c : fieldCases()) {
        // Plain secrets are read as text, so a flag is of another type for them too.
        if (c.store == Store::plain && c.stored.typeId() == QMetaType::Bool)
            ASSERT_TRUE(preferences->setInt(c.key, 3));
        else
            ASSERT_TRUE(preferences->setBool(c.key, true));
    }
    const SettingsState loaded = load();
    for (const FieldCase& c : fieldCases()) {
        EXPECT_TRUE(c.isDefault(loaded)) << c.field;
        // The quotation marks make the search match a whole key. Without them, a message about
        // tovir.rcloneConfigPasswordCommand would also count as one about
        // tovir.rcloneConfigPassword.
        EXPECT_TRUE(logMentions(QStringLiteral("\"%1\"").arg(c.key))) << c.field;
    }
}

// Compares the table with the field list that the settings code itself is generated from, so a
// stored setting cannot be added there without a row here.
TEST(SettingsFieldTable, CoversEveryStoredField)
{
    std::set<std::string> stored;
// Receives each entry of the field list, so its parameters must match what that list passes. Only
// the field name and the key are used. The name is turned into text just as the row macros do with
// the getter, which is why the two sets can be compared.
#define CIRRODESK_TEST_STORED_FIELD(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    if (std::string(key) != "")                                                                       \
        stored.insert(#field);
    CIRRODESK_SETTINGS_FIELDS(CIRRODESK_TEST_STORED_FIELD)
#undef CIRRODESK_TEST_STORED_FIELD
    std::set<std::string> tested;
    for (const FieldCase& c : fieldCases())
        tested.insert(c.field);
    // The fixed number has to be changed along with the field list. It also catches a field that
    // vanishes from the list and the table together, which the comparison of the two sets would
    // not notice.
    EXPECT_EQ(stored.size(), 74u);
    EXPECT_EQ(tested, stored);
}

} // namespace

namespace {

// restoreAll resets the general, rclone, e-mail and Discord settings and
// keeps every other one, including the rclone configuration password and the
// database folder.
TEST_F(SettingsFixture, RestoreAllResetsItsGroupAndKeepsEveryOtherSetting)
{
    // Holds getter names as in FieldCase::field, not storage keys, so it says
    // showSyncCompletedNotification although the entry is called
    // tovir.showSyncCompletionNotification. A setting with an update that is not listed here is
    // expected to be reset, so a new one that restoreAll should keep must be added.
    const std::set<std::string> kept {
        "showNetworkErrorDialog", "confirmDragAndDrop", "showComparisonCompleted", "confirmDeleteFilesCompare",
        "showSyncCompletedNotification", "showCryptTargetWarning", "dropboxExcludeDotFiles",
        "icloudAutoSyncOnTabActivation", "previewOnSelect", "collapseTransferGroups", "hideSystemFiles",
        "icloudThumbnailDoubleClickPreview", "saveAppLogToFile",
        "telegramNotifyEnabled", "telegramToken", "telegramChatId",
        "slackNotifyEnabled", "slackAppToken", "slackBotToken", "slackUserId",
        "webServerEnabled", "webServerPort", "webServerUsername", "webServerPassword", "webServerAllowRemoteAccess",
        "rcloneConfigPassword", "databaseFolder",
    };
    auto controller = loadedController();
    // Moves every setting that has an update away from its default, so that a reset and a kept
    // value can be told apart.
    for (const FieldCase& c : fieldCases()) {
        if (c.setSample)
            c.setSample(*controller);
    }
    // The samples have just switched the interface to German, and that switch must not be counted
    // below.
    switchedLocales.clear();

    controller->restoreAll();

    for (const FieldCase& c : fieldCases()) {
        // Load-only settings never received a sample, so they say nothing about the reset.
        if (!c.setSample)
            continue;
        // Either result is checked: a kept setting must still hold its sample, and any other must
        // be back at its default.
        if (kept.count(c.field))
            EXPECT_TRUE(c.isSample(controller->state())) << c.field << " was reset";
        else
            EXPECT_TRUE(c.isDefault(controller->state())) << c.field << " was not reset";
    }
    EXPECT_EQ(controller->state().locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    // Going back from German must switch the interface exactly once, to English.
    EXPECT_EQ(switchedLocales, QList<QLocale> { QLocale(QLocale::English, QLocale::UnitedStates) });
    // The configuration password is kept although the other rclone settings around it are reset,
    // and it must still be readable from the encrypted store.
    EXPECT_EQ(securePreferences->getString(QStringLiteral("tovir.rcloneConfigPassword")), QStringLiteral("conf-secret-91bd"));
    // The reset secrets must have no entry left at all; an entry holding an empty text would fail
    // here, because the optional would have a value.
    EXPECT_FALSE(securePreferences->getString(QStringLiteral("tovir.discordBotToken")));
    EXPECT_FALSE(securePreferences->getString(QStringLiteral("tovir.smtpPassword")));
    // Every reset reached the stores.
    EXPECT_EQ(loadedController()->state(), controller->state());
}

TEST_F(SettingsFixture, RestoreAllOnDefaultsWritesNothing)
{
    // The default log folder is looked up and not a constant, so it is stored before loading. The
    // entry is then already among the keys that are compared at the end.
    ASSERT_TRUE(preferences->setString(QStringLiteral("tovir.rcloneLogFolder"), documentsFolder()));
    auto controller = loadedController();
    QSignalSpy published(controller.get(), &SettingsController::changed);
    // This set holds key names and no values. Together with the signal count of zero it shows that
    // resetting settings already at their defaults neither publishes a change nor leaves new
    // entries behind.
    const std::set<QString> before = keySet(*preferences);

    controller->restoreAll();

    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(keySet(*preferences), before);
}

} // namespace
