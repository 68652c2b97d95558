/*
 * Builds the settings record from the plain and the encrypted store, and turns the settings'
 * enumerations into texts. createFromPreferences() starts from the defaults, runs the rclone path
 * migration, then loads each field through loadField(), which picks the way of reading by the
 * field's Form. Loading can also write: secrets found in older places move into the encrypted
 * store, and a saved rclone path may be removed. An entry of the wrong type or a failed move is
 * logged and does not stop the load.
 */
#include "settings/settings_state.h"

#include "platform/legacy_secret_store.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "settings/settings_stored_forms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <type_traits>

namespace cirrodesk {

using namespace settings_detail;

// The parameter is unnamed because the text is the same for every value.
QString enumName(EmailServiceType)
{
    return QStringLiteral("ownSmtp");
}

// A two-way choice: whatever is not megabytes is named "gigabytes". The layout overload below
// works the same way with "vertical".
QString enumName(NotificationSizeUnit value)
{
    return value == NotificationSizeUnit::megabytes ? QStringLiteral("megabytes") : QStringLiteral("gigabytes");
}

QString enumName(UILanguage value)
{
    switch (value) {
    case UILanguage::english: return QStringLiteral("english");
    case UILanguage::korean: return QStringLiteral("korean");
    case UILanguage::french: return QStringLiteral("french");
    case UILanguage::german: return QStringLiteral("german");
    case UILanguage::chineseSimplified: return QStringLiteral("chineseSimplified");
    case UILanguage::chineseTraditional: return QStringLiteral("chineseTraditional");
    case UILanguage::japanese: return QStringLiteral("japanese");
    case UILanguage::spanish: return QStringLiteral("spanish");
    case UILanguage::indonesian: return QStringLiteral("indonesian");
    }
    // Reached only by a number outside the enumeration, for instance from a cast. The switch has
    // no default, so compilers can warn when a new language lacks its case.
    return QString();
}

QString enumName(ExplorerViewLayout value)
{
    return value == ExplorerViewLayout::horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical");
}

QString enumName(RcloneLogLevel value)
{
    switch (value) {
    case RcloneLogLevel::debug: return QStringLiteral("debug");
    case RcloneLogLevel::info: return QStringLiteral("info");
    case RcloneLogLevel::notice: return QStringLiteral("notice");
    case RcloneLogLevel::error: return QStringLiteral("error");
    }
    return QString();
}

QString enumName(ThemeMode value)
{
    switch (value) {
    case ThemeMode::system: return QStringLiteral("system");
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    }
    return QString();
}

QString uiLanguageTitle(UILanguage language)
{
    switch (language) {
    case UILanguage::english: return QStringLiteral("English");
    case UILanguage::korean: return QStringLiteral("Korean");
    case UILanguage::french: return QStringLiteral("French");
    case UILanguage::german: return QStringLiteral("German");
    case UILanguage::chineseSimplified: return QStringLiteral("Chinese Simplified");
    case UILanguage::chineseTraditional: return QStringLiteral("Chinese Traditional");
    case UILanguage::japanese: return QStringLiteral("Japanese");
    case UILanguage::spanish: return QStringLiteral("Spanish");
    case UILanguage::indonesian: return QStringLiteral("Indonesian");
    }
    return QString();
}

// Names each language in its own script, so users can find theirs whatever language the interface
// shows; uiLanguageTitle() gives the English names.
QString uiLanguageOwnName(UILanguage language)
{
    switch (language) {
    case UILanguage::english: return QStringLiteral("English");
    case UILanguage::korean: return QStringLiteral("한국어");
    case UILanguage::french: return QStringLiteral("Français");
    case UILanguage::german: return QStringLiteral("Deutsch");
    case UILanguage::chineseSimplified: return QStringLiteral("简体中文");
    case UILanguage::chineseTraditional: return QStringLiteral("繁體中文");
    case UILanguage::japanese: return QStringLiteral("日本語");
    case UILanguage::spanish: return QStringLiteral("Español");
    case UILanguage::indonesian: return QStringLiteral("Bahasa Indonesia");
    }
    return QString();
}

// Builds a key from the enumeration name, such as "UILanguage.french". Changing a text in
// enumName() therefore changes this key too.
QString uiLanguageText(UILanguage language)
{
    return QStringLiteral("UILanguage.") + enumName(language);
}

QString rcloneLogLevelTitle(RcloneLogLevel level)
{
    // Derived from the enumeration name, so debug gives "DEBUG" and a value outside the
    // enumeration gives an empty text.
    return enumName(level).toUpper();
}

QString rcloneLogLevelText(RcloneLogLevel level)
{
    return QStringLiteral("RcloneLogLevel.") + enumName(level);
}

namespace {

// The entry under key in the given form; nullopt when it is missing, and
// also when it holds another type, which is logged (by key only: the entry
// may be a secret) and otherwise left alone.
template <typename Form, typename T>
std::optional<T> readEntry(const Preferences& preferences, const QString& key)
{
    try {
        // The template keyword is required because read is a member template of a type that
        // depends on Form. Only PreferenceTypeError is caught, so any other exception reaches the
        // caller.
        return Form::template read<T>(preferences, key);
    } catch (const PreferenceTypeError&) {
        appLogWarning(QStringLiteral("settings: the stored \"%1\" is not of its setting's type; using the default").arg(key));
        return std::nullopt;
    }
}

void removePlainEntry(Preferences& preferences, const QString& key)
{
    // An absent key is the normal case and must not produce a warning, hence the check first. If
    // removal fails, the entry simply stays.
    if (preferences.containsKey(key) && !preferences.remove(key))
        appLogWarning(QStringLiteral("settings: could not remove the plain entry \"%1\"").arg(key));
}

// Moves a secret found in the plain preferences into the encrypted store.
// The plain entry goes only once the encrypted store holds the value, so a
// failed write loses nothing: the move is tried again at the next load.
void moveIntoEncryptedStore(Preferences& preferences, SecureSharedPreferences& securePreferences,
    const QString& key, const QString& value)
{
    if (!securePreferences.setString(key, value)) {
        appLogWarning(QStringLiteral("settings: could not move \"%1\" into the encrypted store; it stays where it is").arg(key));
        return;
    }
    removePlainEntry(preferences, key);
}

// A secret: the encrypted value wins; a plain value left by an earlier
// version is moved into the encrypted store.
QString loadSecret(Preferences& preferences, SecureSharedPreferences& securePreferences, const QString& key)
{
    const std::optional<QString> encrypted = securePreferences.getString(key);
    // An empty encrypted value counts as missing, so the plain entry still gets its chance.
    // Otherwise a leftover plain entry is removed here, which also repeats a removal that failed
    // at an earlier load.
    if (encrypted && !encrypted->isEmpty()) {
        removePlainEntry(preferences, key);
        return *encrypted;
    }
    const QString plain = readEntry<TextForm, QString>(preferences, key).value_or(QString());
    if (plain.isEmpty())
        return QString();
    moveIntoEncryptedStore(preferences, securePreferences, key, plain);
    // Returned even when the move failed, so the secret is usable in this session while the plain
    // entry waits for the next load.
    return plain;
}

// The rclone configuration password, which earlier versions kept in the
// system's secret store or in the plain preferences.
QString loadConfigPassword(Preferences& preferences, SecureSharedPreferences& securePreferences, const QString& key)
{
    LegacySecretStore& legacyStore = LegacySecretStore::instance();
    try {
        // The sources are tried in the order legacy store, plain entry, encrypted store, unlike
        // loadSecret(), which asks the encrypted store first. Once the older entries have been
        // moved and removed, only the last source answers.
        if (const std::optional<QString> legacy = legacyStore.read(key)) {
            if (!securePreferences.setString(key, *legacy)) {
                // Keep the old entry so the move is tried again next time.
                appLogWarning(QStringLiteral("settings: legacy secure storage migration (config password) failed: "
                                             "the encrypted store did not take the password"));
                return *legacy;
            }
            // The old copies are deleted only after the encrypted store has accepted the password,
            // so at least one store holds it at any moment.
            legacyStore.remove(key);
            removePlainEntry(preferences, key);
            return *legacy;
        }
    } catch (const std::exception& error) {
        // A failing legacy store is logged and the other two sources are still tried. If remove()
        // was what threw, the encrypted store already holds the password, and the last line finds
        // it when there is no plain entry.
        appLogWarning(QStringLiteral("settings: legacy secure storage migration (config password) failed: ")
            + QString::fromUtf8(error.what()));
    }
    const QString plain = readEntry<TextForm, QString>(preferences, key).value_or(QString());
    if (!plain.isEmpty()) {
        moveIntoEncryptedStore(preferences, securePreferences, key, plain);
        return plain;
    }
    return securePreferences.getString(key).value_or(QString());
}

// Chooses the source of one field at compile time; the branches not chosen are not instantiated,
// so those returning QString need not fit a bool or an enumeration. Secrets ignore the fallback: a
// missing one loads as an empty text.
template <typename Form, typename T>
T loadField(Preferences& preferences, SecureSharedPreferences& securePreferences, const QString& key, const T& fallback)
{
    if constexpr (std::is_same_v<Form, DerivedForm>) {
        // A derived field has no stored entry and keeps its default until the caller computes it,
        // as createFromPreferences() does for the locale.
        return fallback;
    } else if constexpr (std::is_same_v<Form, ConfigSecretForm>) {
        return loadConfigPassword(preferences, securePreferences, key);
    } else if constexpr (std::is_same_v<Form, SecretForm>) {
        return loadSecret(preferences, securePreferences, key);
    } else if constexpr (std::is_same_v<Form, LogFolderForm>) {
        // A stored folder is used as it is, even when empty; only a missing or wrongly typed entry
        // leads to the default folder.
        if (const std::optional<QString> folder = readEntry<TextForm, QString>(preferences, key))
            return *folder;
        return SettingsState::defaultLogFolder();
    } else {
        return readEntry<Form, T>(preferences, key).value_or(fallback);
    }
}

// The folder part of a path as the path's own text gives it ("." for a bare
// name), without touching the file system.
QString parentFolderText(QString path)
{
    // Trailing slashes go first, so "/opt/app/rclone/" gives "/opt/app" just as "/opt/app/rclone"
    // does. The size check stops at one character, which keeps "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    // The only slash left is the root itself, so "/rclone" gives "/"; left(0) would return an
    // empty text.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Marks the path check as done. Without it, a path outside the application folder that the user
// picks later would be forgotten at the next load.
const QString kRcloneLocationMigrated = QStringLiteral("tovir.rcloneLocationMigrated");

} // namespace

// Expands to one comparison for each row of the field list, so a setting added to the list takes
// part without a change here. The first difference ends the check.
bool SettingsState::operator==(const SettingsState& other) const
{
#define CIRRODESK_SETTINGS_EQUAL(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    if (!sameValue(_##field, other._##field))                                                     \
        return false;
    CIRRODESK_SETTINGS_FIELDS(CIRRODESK_SETTINGS_EQUAL)
#undef CIRRODESK_SETTINGS_EQUAL
    return true;
}

QString SettingsState::defaultDocumentsFolder()
{
    QString home = qEnvironmentVariable("HOME");
    // Covers both an unset and an empty HOME. With HOME at "/home/user" the result is
    // "/home/user/Documents"; the folder is not checked for existence.
    if (home.isEmpty())
        home = QDir::homePath();
    return home + QStringLiteral("/Documents");
}

QString SettingsState::defaultApplicationFolder()
{
    // Qt needs an existing QCoreApplication object to answer this, so it must not be called before
    // one is created.
    return QCoreApplication::applicationDirPath();
}

QCoro::Task<SettingsState> SettingsState::createFromPreferences(Preferences& preferences,
    SecureSharedPreferences& securePreferences)
{
    // Default-constructed, so each field already holds its default. The two stores are used again
    // after the co_await below and must outlive the task.
    SettingsState state;
    // The path migration runs before the rclone location is read.
    co_await migrateStaleRclonePath(preferences);

// Passes the field's present value as the fallback and assigns the result to the same field, so a
// missing plain entry leaves the default standing.
#define CIRRODESK_SETTINGS_LOAD(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    state._##field = loadField<Form, Type>(preferences, securePreferences, QStringLiteral(key), state._##field);
    // All fields must be loaded before the locale is set below, since it is computed from the
    // loaded _uiLanguage and not from the default language.
    CIRRODESK_SETTINGS_FIELDS(CIRRODESK_SETTINGS_LOAD)
#undef CIRRODESK_SETTINGS_LOAD

    state._locale = uiLanguageLocale(state._uiLanguage);
    co_return state;
}

QCoro::Task<> SettingsState::migrateStaleRclonePath(Preferences& preferences)
{
    // A missing or wrongly typed mark reads as false, so the check simply runs again.
    if (readEntry<BoolForm, bool>(preferences, kRcloneLocationMigrated).value_or(false))
        co_return;
    const QString locationKey = QString::fromLatin1(SettingsKeys::localRcloneLocation);
    const QString savedPath = readEntry<TextForm, QString>(preferences, locationKey).value_or(QString());
    const QString appFolder = applicationFolder();

    QString executableName;
    try {
        executableName = co_await rcloneExecutableName();
    } catch (const std::exception& error) {
        // Without the name nothing can be decided; the check runs again next start.
        appLogWarning(QStringLiteral("settings: could not tell the name of the bundled rclone: ")
            + QString::fromUtf8(error.what()));
        co_return;
    }
    // The empty name is ruled out first, because joining it to the folder would name no
    // executable. isFile() also rejects a directory of that name.
    const bool appRcloneExists = !executableName.isEmpty()
        && QFileInfo(QDir(appFolder).filePath(executableName)).isFile();

    if (shouldClearSavedRclonePath(appFolder, appRcloneExists, savedPath)) {
        appLogInfo(QStringLiteral("settings: forgetting the saved rclone path; the application folder has its own rclone"));
        preferences.remove(locationKey);
    }
    // Set whenever the application folder has its rclone, even if no path was removed. Without
    // that executable the mark stays unset, so a later load that finds one can still make the
    // decision.
    if (appRcloneExists)
        preferences.setBool(kRcloneLocationMigrated, true);
}

bool SettingsState::shouldClearSavedRclonePath(const QString& appFolder, bool appRcloneExists, const QString& savedPath)
{
    // With no saved path there is nothing to clear, and with no rclone in the application folder
    // the saved path may be the only usable one, so it is kept.
    if (savedPath.trimmed().isEmpty() || !appRcloneExists)
        return false;
    // Compares plain text without resolving links. For the folder "/opt/app", a saved
    // "/opt/old/rclone" gives "/opt/old" and is cleared, while "/opt/app/rclone" is kept; a bare
    // "rclone" gives "." and is cleared as well.
    return parentFolderText(savedPath) != appFolder;
}

} // namespace cirrodesk
