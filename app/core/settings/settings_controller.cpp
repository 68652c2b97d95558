/*
 * Keeps the current settings record in memory and carries each change to the plain or the
 * encrypted store. An update compares the new value with the record, publishes a changed copy
 * through publish() and hands the value to persist(), which picks the store by the setting's Form.
 * The uniform updates are generated from the CIRRODESK_SETTINGS_FIELDS list, while those with
 * extra steps are written out by hand. Loading runs the other way: SettingsState reads both stores
 * and the result replaces the whole record in one publish(), without passing through persist().
 * Until the first load the record holds the defaults.
 */
#include "settings/settings_controller.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "base/service_slot.h"
#include "settings/settings_stored_forms.h"

#include <memory>

namespace cirrodesk {

using namespace settings_detail;

namespace {

// The factory for an instance() call without arguments; the overload that takes stores passes the
// slot a factory of its own.
ServiceSlot<SettingsController> g_settingsControllerSlot([] {
    return new SettingsController(Preferences::instance(), SecureSharedPreferences::instance());
});

} // namespace

// Both stores are kept as references and not owned, so they must outlive the controller. Nothing
// is read here; that waits for loadSettings().
SettingsController::SettingsController(Preferences& preferences, SecureSharedPreferences& securePreferences, QObject* parent)
    : QObject(parent)
    , _preferences(preferences)
    , _securePreferences(securePreferences)
{
}

SettingsController::~SettingsController() = default;

SettingsController& SettingsController::instance(Preferences& preferences, SecureSharedPreferences& securePreferences)
{
    return g_settingsControllerSlot.get([&] { return new SettingsController(preferences, securePreferences); });
}

SettingsController& SettingsController::instance() { return g_settingsControllerSlot.get(); }

void SettingsController::resetForTests() { g_settingsControllerSlot.resetForTests(); }

QCoro::Task<> SettingsController::loadSettings()
{
    // An exception from the read leaves the coroutine here, before publish(), which is why the
    // previous record survives a failed load.
    SettingsState loaded = co_await SettingsState::createFromPreferences(_preferences, _securePreferences);
    publish(std::move(loaded));
    // Runs after publish() because the locale is read from the new record. It is called even for
    // an unchanged locale, since the interface may not have been switched yet at the first load.
    switchLocale(_state.locale());
    applyAppLogFileSetting();
}

QCoro::Task<> SettingsController::reloadFromStores()
{
    _preferences.reload();
    SettingsState loaded = co_await SettingsState::createFromPreferences(_preferences, _securePreferences);
    // Switching the locale rebuilds the interface's texts: only for a new one.
    const bool newLocale = loaded.locale() != _state.locale();
    // The locales had to be compared before this line: publish() moves loaded away and overwrites
    // _state, after which the old locale is gone.
    publish(std::move(loaded));
    if (newLocale)
        switchLocale(_state.locale());
    applyAppLogFileSetting();
}

// The body has no co_await, so it runs to its end within the call, and an update that drops the
// returned task has still made its write. It also means the references to the caller's temporary
// key and value stay valid; a suspension point added here would need copies of both.
QCoro::Task<bool> SettingsController::saveSetting(const QString& key, const QVariant& value)
{
    bool written = false;
    // Separates a refused write from a type with no stored form: only the first is logged, and
    // both complete with false.
    bool known = true;
    switch (value.typeId()) {
    case QMetaType::Bool:
        written = _preferences.setBool(key, value.toBool());
        break;
    // Both integer widths share one stored form: an Int of 5 and a LongLong of 5 are each written
    // as the 64-bit value 5.
    case QMetaType::Int:
    case QMetaType::LongLong:
        written = _preferences.setInt(key, value.toLongLong());
        break;
    case QMetaType::QString:
        written = _preferences.setString(key, value.toString());
        break;
    case QMetaType::QStringList:
        written = _preferences.setStringList(key, value.toStringList());
        break;
    default:
        known = false;
        break;
    }
    if (known && !written)
        appLogWarning(QStringLiteral("settings: could not store \"%1\"").arg(key));
    // Emitted only after a successful write, so a listener that reads the store on stored() finds
    // the new value there.
    if (written)
        emit stored();
    co_return written;
}

QCoro::Task<bool> SettingsController::saveSecureSetting(const QString& key, const QString& value)
{
    const bool written = _securePreferences.setString(key, value);
    // The message names the key only, so the secret does not reach the log.
    if (!written)
        appLogWarning(QStringLiteral("settings: could not store \"%1\" in the encrypted store").arg(key));
    else
        emit stored();
    co_return written;
}

template <typename Form, typename T>
QCoro::Task<bool> SettingsController::persist(const QString& key, const T& value)
{
    // The choice is made at compile time and the other branch is not instantiated. That is needed
    // because saveSecureSetting() takes a QString: a setting of type bool would not compile with a
    // plain if.
    if constexpr (Form::secret)
        return saveSecureSetting(key, value);
    else
        return saveSetting(key, Form::stored(value));
}

void SettingsController::publish(SettingsState state)
{
    // The record is replaced before the signal, so a slot that calls state() already reads the new
    // values.
    _state = std::move(state);
    emit changed();
}

// The value is normalised before the comparison, so an input that differs only in what normalise
// removes causes neither a signal nor a write. The same normalised value is then published and
// stored, which keeps record and store equal.
#define CIRRODESK_SETTINGS_DEFINE_UPDATE_Generated(field, Field, update, Type, key, Form, normalise) \
    void SettingsController::update(Type value)                                                     \
    {                                                                                               \
        value = normalise(std::move(value));                                                        \
        if (sameValue(value, _state.field()))                                                       \
            return;                                                                                 \
        publish(_state.with##Field(value));                                                         \
        persist<Form>(QStringLiteral(key), value);                                                  \
    }
// Custom settings expand to nothing because their updates, with extra steps, are written by hand
// below. Derived and LoadOnly settings get no update method at all, here or in the class
// declaration.
#define CIRRODESK_SETTINGS_DEFINE_UPDATE_Custom(field, Field, update, Type, key, Form, normalise)
#define CIRRODESK_SETTINGS_DEFINE_UPDATE_Derived(field, Field, update, Type, key, Form, normalise)
#define CIRRODESK_SETTINGS_DEFINE_UPDATE_LoadOnly(field, Field, update, Type, key, Form, normalise)
// Pastes the kind column onto the macro name, so each row of the list selects one of the four
// variants above.
#define CIRRODESK_SETTINGS_DEFINE_UPDATE(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    CIRRODESK_SETTINGS_DEFINE_UPDATE_##kind(field, Field, update, Type, key, Form, normalise)
CIRRODESK_SETTINGS_FIELDS(CIRRODESK_SETTINGS_DEFINE_UPDATE)
#undef CIRRODESK_SETTINGS_DEFINE_UPDATE

void SettingsController::updateUILanguage(UILanguage value)
{
    if (value == _state.uiLanguage())
        return;
    const QLocale locale = uiLanguageLocale(value);
    // The catalogue changes before the new state is published, so every view
    // that rebuilds on the state already reads the new language's texts.
    switchLocale(locale);
    // Language and locale change in one record, so listeners get a single changed() and do not see
    // a new language with an old locale.
    publish(_state.withUILanguage(value).withLocale(locale));
    persist<IndexForm>(QString::fromLatin1(SettingsKeys::uiLanguage), value);
}

QCoro::Task<> SettingsController::updateCompatDnsMode(bool value)
{
    if (value == _state.compatDnsMode())
        co_return;
    publish(_state.withCompatDnsMode(value));
    // The co_await is what lets a caller wait for the store before starting the daemon; the
    // generated updates drop this task instead.
    co_await persist<BoolForm>(QString::fromLatin1(SettingsKeys::compatDnsMode), value);
}

void SettingsController::updateSaveAppLogToFile(bool value)
{
    if (value == _state.saveAppLogToFile())
        return;
    // Must come before applyAppLogFileSetting(), which reads the choice from _state and would
    // otherwise apply the old one.
    publish(_state.withSaveAppLogToFile(value));
    persist<BoolForm>(QString::fromLatin1(SettingsKeys::saveAppLogToFile), value);
    applyAppLogFileSetting();
}

void SettingsController::restoreAll()
{
    // A default-constructed record supplies the values. Each update compares on its own, so with
    // only the brightness and the port changed, changed() is emitted twice and two entries are
    // written.
    const SettingsState defaults;
    updateUILanguage(defaults.uiLanguage());
    updateBrightness(defaults.brightness());
    updateCheckForUpdatesAutomatically(defaults.checkForUpdatesAutomatically());
    updateLaunchAtLogin(defaults.launchAtLogin());
    updateLocalRclonePort(defaults.localRclonePort());
    updateExplorerViewLayout(defaults.explorerViewLayout());
    updateLocalRcloneLocation(defaults.localRcloneLocation());
    updateLocalRcloneConfigLocation(defaults.localRcloneConfigLocation());
    updateDefaultDownloadFolder(defaults.defaultDownloadFolder());
    updateDefaultUploadFolder(defaults.defaultUploadFolder());
    updateThemeColor(defaults.themeColor());
    updateThemeMode(defaults.themeMode());
    updateShowDownloadJobs(defaults.showDownloadJobs());
    updateShowUploadJobs(defaults.showUploadJobs());
    updateShowSyncJobs(defaults.showSyncJobs());
    updateShowJobStateLog(defaults.showJobStateLog());
    // Asks for the default folder directly, the same call that loading uses when no log folder is
    // stored, so a reset and a fresh start give the same folder.
    updateRcloneLogFolder(SettingsState::defaultLogFolder());
    updateRcloneLogFileName(defaults.rcloneLogFileName());
    updateRcloneGlobalFlags(defaults.rcloneGlobalFlags());
    updateRcloneCacheDir(defaults.rcloneCacheDir());
    // The configuration password stays: without it an encrypted rclone.conf
    // and every remote in it would be locked away.
    updateRcloneConfigPasswordCommand(defaults.rcloneConfigPasswordCommand());
    updateRcloneLogLevel(defaults.rcloneLogLevel());
    updateRcloneLogEnabled(defaults.rcloneLogEnabled());
    updateKillRcloneWithApp(defaults.killRcloneWithApp());
    // The only coroutine among these updates; its task goes to runDetached because this method
    // cannot await it.
    runDetached(updateCompatDnsMode(defaults.compatDnsMode()), QStringLiteral("Applying the compatible DNS mode"));
    updateStartMinimized(defaults.startMinimized());
    updateQuitOnClose(defaults.quitOnClose());
    updateAutoDetectSynologyNAS(defaults.autoDetectSynologyNAS());
    updateShowLocalCloudFolders(defaults.showLocalCloudFolders());
    // The database folder stays: emptying it would point the application at
    // another database (the file is not moved), and every job would seem lost.
    updateShowRcloneHelp(defaults.showRcloneHelp());
    updateWizardCompleted(defaults.wizardCompleted());
    updateNotifyJobCompletion(defaults.notifyJobCompletion());
    updateEmailServiceType(defaults.emailServiceType());
    updateSmtpHost(defaults.smtpHost());
    updateSmtpPort(defaults.smtpPort());
    updateSmtpUsername(defaults.smtpUsername());
    updateSmtpFromAddress(defaults.smtpFromAddress());
    updateSmtpPassword(defaults.smtpPassword());
    updateNotificationRecipients(defaults.notificationRecipients());
    updateNotifyOnlyForJobsLargerThan(defaults.notifyOnlyForJobsLargerThan());
    updateNotifyOnlyForJobsUnit(defaults.notifyOnlyForJobsUnit());
    updateDiscordNotifyEnabled(defaults.discordNotifyEnabled());
    updateDiscordBotToken(defaults.discordBotToken());
    updateDiscordUserId(defaults.discordUserId());
    updateDiscordApplicationId(defaults.discordApplicationId());
}

void SettingsController::applyAppLogFileSetting()
{
    applyAppLogFile(_state);
}

} // namespace cirrodesk
