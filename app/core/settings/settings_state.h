#pragma once

#include "base/hook.h"
#include "base/global.h"
#include "l10n/ui_language.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <optional>

namespace cirrodesk {

class Preferences;
class SecureSharedPreferences;

enum class EmailServiceType { ownSmtp };
enum class NotificationSizeUnit { megabytes, gigabytes };
enum class ExplorerViewLayout { horizontal, vertical };
// Ordered from the most to the least verbose, as rclone names them.
enum class RcloneLogLevel { debug, info, notice, error };
enum class ThemeMode { system, light, dark };

// Every value of an enumeration, in declaration order (its stored positions).
template <typename E>
struct EnumValues;
template <>
struct EnumValues<EmailServiceType> {
    static constexpr std::array values { EmailServiceType::ownSmtp };
};
template <>
struct EnumValues<NotificationSizeUnit> {
    static constexpr std::array values { NotificationSizeUnit::megabytes, NotificationSizeUnit::gigabytes };
};
template <>
struct EnumValues<UILanguage> {
    static constexpr std::array values {
        UILanguage::english,
        UILanguage::korean,
        UILanguage::french,
        UILanguage::german,
        UILanguage::chineseSimplified,
        UILanguage::chineseTraditional,
        UILanguage::japanese,
        UILanguage::spanish,
        UILanguage::indonesian,
    };
};
template <>
struct EnumValues<ExplorerViewLayout> {
    static constexpr std::array values { ExplorerViewLayout::horizontal, ExplorerViewLayout::vertical };
};
template <>
struct EnumValues<RcloneLogLevel> {
    static constexpr std::array values {
        RcloneLogLevel::debug, RcloneLogLevel::info, RcloneLogLevel::notice, RcloneLogLevel::error
    };
};
template <>
struct EnumValues<ThemeMode> {
    static constexpr std::array values { ThemeMode::system, ThemeMode::light, ThemeMode::dark };
};

// The value's name as written in code ("ownSmtp", "chineseSimplified", ...).
QString enumName(EmailServiceType value);
QString enumName(NotificationSizeUnit value);
QString enumName(UILanguage value);
QString enumName(ExplorerViewLayout value);
QString enumName(RcloneLogLevel value);
QString enumName(ThemeMode value);

// The first of values whose name equals name, ignoring letter case; nullopt
// for a missing name or one that names no value.
template <typename E, std::size_t N>
std::optional<E> enumByName(const std::array<E, N>& values, const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    const QString wanted = name->toLower();
    for (E value : values) {
        if (enumName(value).toLower() == wanted)
            return value;
    }
    return std::nullopt;
}

// English name of the language, unique; the value of the language menu.
QString uiLanguageTitle(UILanguage language);
// The language's name in itself, shown in the language menu.
QString uiLanguageOwnName(UILanguage language);
// "UILanguage." followed by the value's name.
QString uiLanguageText(UILanguage language);

// The word rclone takes after --log-level: "DEBUG", "INFO", "NOTICE", "ERROR".
QString rcloneLogLevelTitle(RcloneLogLevel level);
// "RcloneLogLevel." followed by the value's name.
QString rcloneLogLevelText(RcloneLogLevel level);

// Every user setting, one row each:
//   X(field, Field, update operation, type, preference key, stored form,
//     default, normalisation before an update, kind)
// Stored forms: BoolForm, IntForm, TextForm, TextListForm (entries of those
// types); IndexForm (an enumeration's position), NameForm (its name, read
// back ignoring case), TitleForm (the log level's title); ColourForm (32-bit
// ARGB as an integer); DarkFlagForm (true for dark); SecretForm and
// ConfigSecretForm (the encrypted store, never the plain preferences);
// DerivedForm (not stored).
// Kinds: Generated (plain update operation), Custom (update operation with a
// further effect, written by hand), LoadOnly (read at load, never changed),
// Derived (computed from another field, no update operation of its own).
#define CIRRODESK_SETTINGS_FIELDS(X)                                                                                                                                                            \
    X(notifyJobCompletion, NotifyJobCompletion, updateNotifyJobCompletion, bool, "tovir.notifyJobCompletion", BoolForm, false, keepValue, Generated)                                             \
    X(emailServiceType, EmailServiceType, updateEmailServiceType, EmailServiceType, "tovir.emailServiceType", NameForm, EmailServiceType::ownSmtp, keepValue, Generated)                        \
    X(smtpHost, SmtpHost, updateSmtpHost, QString, "tovir.smtpHost", TextForm, QString(), keepValue, Generated)                                                                                 \
    X(smtpPort, SmtpPort, updateSmtpPort, int, "tovir.smtpPort", IntForm, 587, clampToPort, Generated)                                                                                          \
    X(smtpUsername, SmtpUsername, updateSmtpUsername, QString, "tovir.smtpUsername", TextForm, QString(), keepValue, Generated)                                                                 \
    X(smtpFromAddress, SmtpFromAddress, updateSmtpFromAddress, QString, "tovir.smtpFromAddress", TextForm, QString(), keepValue, Generated)                                                      \
    X(smtpPassword, SmtpPassword, updateSmtpPassword, QString, "tovir.smtpPassword", SecretForm, QString(), keepValue, Generated)                                                                \
    X(notificationRecipients, NotificationRecipients, updateNotificationRecipients, QStringList, "tovir.notificationRecipients", TextListForm, QStringList(), cleanRecipients, Generated)        \
    X(notifyOnlyForJobsLargerThan, NotifyOnlyForJobsLargerThan, updateNotifyOnlyForJobsLargerThan, int, "tovir.notifyOnlyForJobsLargerThan", IntForm, 0, atLeastZero, Generated)                \
    X(notifyOnlyForJobsUnit, NotifyOnlyForJobsUnit, updateNotifyOnlyForJobsUnit, NotificationSizeUnit, "tovir.notifyOnlyForJobsUnit", IndexForm, NotificationSizeUnit::gigabytes, keepValue, Generated) \
    X(checkForUpdatesAutomatically, CheckForUpdatesAutomatically, updateCheckForUpdatesAutomatically, bool, "tovir.checkForUpdatesAutomatically", BoolForm, true, keepValue, Generated)        \
    X(launchAtLogin, LaunchAtLogin, updateLaunchAtLogin, bool, "tovir.launchAtLogin", BoolForm, false, keepValue, Generated)                                                                     \
    X(localRclonePort, LocalRclonePort, updateLocalRclonePort, int, "tovir.localRclonePort", IntForm, 5572, keepValue, Generated)                                                               \
    X(uiLanguage, UILanguage, updateUILanguage, UILanguage, "tovir.uiLanguage", IndexForm, UILanguage::english, keepValue, Custom)                                                              \
    X(locale, Locale, noUpdate, QLocale, "", DerivedForm, QLocale(QLocale::English, QLocale::UnitedStates), keepValue, Derived)                                                                 \
    X(explorerViewLayout, ExplorerViewLayout, updateExplorerViewLayout, ExplorerViewLayout, "tovir.explorerViewLayout", IndexForm, ExplorerViewLayout::horizontal, keepValue, Generated)        \
    X(localRcloneLocation, LocalRcloneLocation, updateLocalRcloneLocation, QString, "tovir.rcloneLocation", TextForm, QString(), keepValue, Generated)                                           \
    X(localRcloneConfigLocation, LocalRcloneConfigLocation, updateLocalRcloneConfigLocation, QString, "tovir.rcloneConfigLocation", TextForm, QString(), keepValue, Generated)                   \
    X(defaultDownloadFolder, DefaultDownloadFolder, updateDefaultDownloadFolder, QString, "tovir.defaultDownloadFolder", TextForm, QString(), keepValue, Generated)                              \
    X(defaultUploadFolder, DefaultUploadFolder, updateDefaultUploadFolder, QString, "tovir.defaultUploadFolder", TextForm, QString(), keepValue, Generated)                                      \
    X(brightness, Brightness, updateBrightness, Brightness, "tovir.brightness", DarkFlagForm, Brightness::light, keepValue, Generated)                                                          \
    X(confirmDragAndDrop, ConfirmDragAndDrop, updateConfirmDragAndDrop, bool, "tovir.confirmDragAndDrop", BoolForm, true, keepValue, Generated)                                                 \
    X(showComparisonCompleted, ShowComparisonCompleted, updateShowComparisonCompleted, bool, "tovir.showComparisonCompleted", BoolForm, true, keepValue, Generated)                             \
    X(showDuplicateNameDialog, ShowDuplicateNameDialog, noUpdate, bool, "tovir.showDuplicateNameDialog", BoolForm, true, keepValue, LoadOnly)                                                   \
    X(confirmDeleteFilesCompare, ConfirmDeleteFilesCompare, updateConfirmDeleteFilesCompare, bool, "tovir.confirmDeleteFilesCompare", BoolForm, true, keepValue, Generated)                     \
    X(showSyncCompletedNotification, ShowSyncCompletedNotification, updateShowSyncCompletionNotification, bool, "tovir.showSyncCompletionNotification", BoolForm, true, keepValue, Generated)   \
    X(showNetworkErrorDialog, ShowNetworkErrorDialog, updateShowNetworkErrorDialog, bool, "tovir.showNetworkErrorDialog", BoolForm, true, keepValue, Generated)                                 \
    X(showCryptTargetWarning, ShowCryptTargetWarning, updateShowCryptTargetWarning, bool, "tovir.showCryptTargetWarning", BoolForm, true, keepValue, Generated)                                 \
    X(dropboxExcludeDotFiles, DropboxExcludeDotFiles, updateDropboxExcludeDotFiles, bool, "tovir.dropboxExcludeDotFiles", BoolForm, false, keepValue, Generated)                                \
    X(icloudAutoSyncOnTabActivation, IcloudAutoSyncOnTabActivation, updateIcloudAutoSyncOnTabActivation, bool, "tovir.icloudAutoSyncOnTabActivation", BoolForm, true, keepValue, Generated)     \
    X(themeColor, ThemeColor, updateThemeColor, QColor, "tovir.themeColor", ColourForm, QColor::fromRgba(0xFF2196F3u), keepValue, Generated)                                                    \
    X(themeMode, ThemeMode, updateThemeMode, ThemeMode, "tovir.themeMode", NameForm, ThemeMode::system, keepValue, Generated)                                                                   \
    X(showDownloadJobs, ShowDownloadJobs, updateShowDownloadJobs, bool, "tovir.showDownloadJobs", BoolForm, true, keepValue, Generated)                                                         \
    X(showUploadJobs, ShowUploadJobs, updateShowUploadJobs, bool, "tovir.showUploadJobs", BoolForm, true, keepValue, Generated)                                                                 \
    X(showSyncJobs, ShowSyncJobs, updateShowSyncJobs, bool, "tovir.showSyncJobs", BoolForm, true, keepValue, Generated)                                                                         \
    X(showJobStateLog, ShowJobStateLog, updateShowJobStateLog, bool, "tovir.showJobStateLog", BoolForm, true, keepValue, Generated)                                                             \
    X(rcloneLogFolder, RcloneLogFolder, updateRcloneLogFolder, QString, "tovir.rcloneLogFolder", LogFolderForm, QString(), keepValue, Generated)                                                \
    X(rcloneLogFileName, RcloneLogFileName, updateRcloneLogFileName, QString, "tovir.rcloneLogFileName", TextForm, QStringLiteral("rclone.log"), keepValue, Generated)                          \
    X(rcloneGlobalFlags, RcloneGlobalFlags, updateRcloneGlobalFlags, QString, "tovir.rcloneGlobalFlags", TextForm, QStringLiteral("--s3-directory-markers"), keepValue, Generated)              \
    X(rcloneCacheDir, RcloneCacheDir, updateRcloneCacheDir, QString, "tovir.rcloneCacheDir", TextForm, QString(), keepValue, Generated)                                                         \
    X(rcloneConfigPassword, RcloneConfigPassword, updateRcloneConfigPassword, QString, "tovir.rcloneConfigPassword", ConfigSecretForm, QString(), keepValue, Generated)                         \
    X(rcloneConfigPasswordCommand, RcloneConfigPasswordCommand, updateRcloneConfigPasswordCommand, QString, "tovir.rcloneConfigPasswordCommand", TextForm, QString(), keepValue, Generated)     \
    X(rcloneLogLevel, RcloneLogLevel, updateRcloneLogLevel, RcloneLogLevel, "tovir.rcloneLogLevel", TitleForm, RcloneLogLevel::notice, keepValue, Generated)                                    \
    X(rcloneLogEnabled, RcloneLogEnabled, updateRcloneLogEnabled, bool, "tovir.rcloneLogEnabled", BoolForm, false, keepValue, Generated)                                                        \
    X(killRcloneWithApp, KillRcloneWithApp, updateKillRcloneWithApp, bool, "tovir.killRcloneWithApp", BoolForm, true, keepValue, Generated)                                                     \
    X(compatDnsMode, CompatDnsMode, updateCompatDnsMode, bool, "tovir.compatDnsMode", BoolForm, false, keepValue, Custom)                                                                       \
    X(startMinimized, StartMinimized, updateStartMinimized, bool, "tovir.startMinimized", BoolForm, false, keepValue, Generated)                                                                 \
    X(previewOnSelect, PreviewOnSelect, updatePreviewOnSelect, bool, "tovir.previewOnSelect", BoolForm, true, keepValue, Generated)                                                             \
    X(collapseTransferGroups, CollapseTransferGroups, updateCollapseTransferGroups, bool, "tovir.collapseTransferGroups", BoolForm, false, keepValue, Generated)                                \
    X(hideSystemFiles, HideSystemFiles, updateHideSystemFiles, bool, "tovir.hideSystemFiles", BoolForm, true, keepValue, Generated)                                                             \
    X(icloudThumbnailDoubleClickPreview, IcloudThumbnailDoubleClickPreview, updateIcloudThumbnailDoubleClickPreview, bool, "tovir.icloudThumbnailDoubleClickPreview", BoolForm, true, keepValue, Generated) \
    X(quitOnClose, QuitOnClose, updateQuitOnClose, bool, "tovir.quitOnClose", BoolForm, false, keepValue, Generated)                                                                            \
    X(saveAppLogToFile, SaveAppLogToFile, updateSaveAppLogToFile, bool, "tovir.saveAppLogToFile", BoolForm, true, keepValue, Custom)                                                            \
    X(autoDetectSynologyNAS, AutoDetectSynologyNAS, updateAutoDetectSynologyNAS, bool, "tovir.autoDetectSynologyNAS", BoolForm, true, keepValue, Generated)                                     \
    X(showLocalCloudFolders, ShowLocalCloudFolders, updateShowLocalCloudFolders, bool, "tovir.showLocalCloudFolders", BoolForm, true, keepValue, Generated)                                     \
    X(databaseFolder, DatabaseFolder, updateDatabaseFolder, QString, "tovir.databaseFolder", TextForm, QString(), keepValue, Generated)                                                          \
    X(showRcloneHelp, ShowRcloneHelp, updateShowRcloneHelp, bool, "tovir.showRcloneHelp", BoolForm, true, keepValue, Generated)                                                                 \
    X(accessibilityEnabled, AccessibilityEnabled, noUpdate, bool, "tovir.accessibilityEnabled", BoolForm, false, keepValue, LoadOnly)                                                           \
    X(wizardCompleted, WizardCompleted, updateWizardCompleted, bool, "tovir.wizardCompleted", BoolForm, false, keepValue, Generated)                                                            \
    X(telegramNotifyEnabled, TelegramNotifyEnabled, updateTelegramNotifyEnabled, bool, "tovir.telegramNotifyEnabled", BoolForm, false, keepValue, Generated)                                    \
    X(telegramToken, TelegramToken, updateTelegramToken, QString, "tovir.telegramToken", SecretForm, QString(), keepValue, Generated)                                                           \
    X(telegramChatId, TelegramChatId, updateTelegramChatId, QString, "tovir.telegramChatId", TextForm, QString(), keepValue, Generated)                                                         \
    X(slackNotifyEnabled, SlackNotifyEnabled, updateSlackNotifyEnabled, bool, "tovir.slackNotifyEnabled", BoolForm, false, keepValue, Generated)                                                \
    X(slackAppToken, SlackAppToken, updateSlackAppToken, QString, "tovir.slackAppToken", SecretForm, QString(), keepValue, Generated)                                                           \
    X(slackBotToken, SlackBotToken, updateSlackBotToken, QString, "tovir.slackBotToken", SecretForm, QString(), keepValue, Generated)                                                           \
    X(slackUserId, SlackUserId, updateSlackUserId, QString, "tovir.slackUserId", TextForm, QString(), keepValue, Generated)                                                                     \
    X(discordNotifyEnabled, DiscordNotifyEnabled, updateDiscordNotifyEnabled, bool, "tovir.discordNotifyEnabled", BoolForm, false, keepValue, Generated)                                        \
    X(discordBotToken, DiscordBotToken, updateDiscordBotToken, QString, "tovir.discordBotToken", SecretForm, QString(), keepValue, Generated)                                                   \
    X(discordUserId, DiscordUserId, updateDiscordUserId, QString, "tovir.discordUserId", TextForm, QString(), keepValue, Generated)                                                             \
    X(discordApplicationId, DiscordApplicationId, updateDiscordApplicationId, QString, "tovir.discordApplicationId", TextForm, QString(), keepValue, Generated)                                  \
    X(webServerEnabled, WebServerEnabled, updateWebServerEnabled, bool, "tovir.webServerEnabled", BoolForm, false, keepValue, Generated)                                                        \
    X(webServerPort, WebServerPort, updateWebServerPort, int, "tovir.webServerPort", IntForm, 8580, clampToNonZeroPort, Generated)                                                              \
    X(webServerUsername, WebServerUsername, updateWebServerUsername, QString, "tovir.webServerUsername", TextForm, SettingsState::defaultWebServerUsername(), keepValue, Generated)              \
    X(webServerPassword, WebServerPassword, updateWebServerPassword, QString, "tovir.webServerPassword", SecretForm, QString(), keepValue, Generated)                                            \
    X(webServerAllowRemoteAccess, WebServerAllowRemoteAccess, updateWebServerAllowRemoteAccess, bool, "tovir.webServerAllowRemoteAccess", BoolForm, false, keepValue, Generated)

// The preference key of every setting, by field name (empty for the derived
// locale): SettingsKeys::localRcloneLocation is "tovir.rcloneLocation".
namespace SettingsKeys {
#define CIRRODESK_SETTINGS_KEY(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    inline constexpr char field[] = key;
CIRRODESK_SETTINGS_FIELDS(CIRRODESK_SETTINGS_KEY)
#undef CIRRODESK_SETTINGS_KEY
} // namespace SettingsKeys

// The copy operation of each kind: every field but the load-only ones can be
// given a new value in a copy.
#define CIRRODESK_SETTINGS_WITH_Generated(field, Field, Type) SettingsState with##Field(Type value) const { SettingsState copy(*this); copy._##field = std::move(value); return copy; }
#define CIRRODESK_SETTINGS_WITH_Custom(field, Field, Type) CIRRODESK_SETTINGS_WITH_Generated(field, Field, Type)
#define CIRRODESK_SETTINGS_WITH_Derived(field, Field, Type) CIRRODESK_SETTINGS_WITH_Generated(field, Field, Type)
#define CIRRODESK_SETTINGS_WITH_LoadOnly(field, Field, Type)

// The immutable record of every user setting. Each setting is stored on its
// own under its preference key; secrets only in the encrypted store. A
// default-constructed record holds the defaults, with an empty log folder
// (the default log folder is looked up only when loading).
class SettingsState {
public:
    SettingsState() = default;

    // The fixed login name of the web server until the user sets one.
    static QString defaultWebServerUsername() { return QStringLiteral("admin"); }

#define CIRRODESK_SETTINGS_GETTER(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    const Type& field() const { return _##field; }
    CIRRODESK_SETTINGS_FIELDS(CIRRODESK_SETTINGS_GETTER)
#undef CIRRODESK_SETTINGS_GETTER

    // A copy with one field replaced; chain them to replace several. Nothing
    // else is recomputed: a caller that changes uiLanguage gives its locale too.
#define CIRRODESK_SETTINGS_WITH(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    CIRRODESK_SETTINGS_WITH_##kind(field, Field, Type)
    CIRRODESK_SETTINGS_FIELDS(CIRRODESK_SETTINGS_WITH)
#undef CIRRODESK_SETTINGS_WITH

    // Equal field by field; colours by their ARGB value.
    bool operator==(const SettingsState& other) const;

    // Reads every setting, moving what earlier versions kept elsewhere into
    // its present place first. An entry that cannot be read as its setting's
    // type is logged (its key only) and the setting keeps its default.
    static QCoro::Task<SettingsState> createFromPreferences(Preferences& preferences,
        SecureSharedPreferences& securePreferences);

    // Forgets a user-chosen rclone path once the application folder holds an
    // rclone executable of its own (once: "tovir.rcloneLocationMigrated").
    static QCoro::Task<> migrateStaleRclonePath(Preferences& preferences);
    // True exactly when the trimmed saved path is not empty, the application's
    // rclone exists and the saved path's folder is not the application folder.
    static bool shouldClearSavedRclonePath(const QString& appFolder, bool appRcloneExists, const QString& savedPath);

    // Where rclone's log goes when the user chose nothing: the Documents
    // folder in HOME. Replaceable: the rclone path helpers may install theirs.
    static QString defaultDocumentsFolder();
    static inline Hook<QString()> defaultLogFolder { "SettingsState::defaultLogFolder", realDefault, &SettingsState::defaultDocumentsFolder };
    // The file name of the application's own rclone executable for this
    // processor; empty when the application ships none. Replaceable: the
    // daemon supervision installs its own.
    static inline Hook<QCoro::Task<QString>()> rcloneExecutableName { "SettingsState::rcloneExecutableName", []() -> QCoro::Task<QString> {
        co_return QString();
    } };
    // The folder that holds the running executable. Replaceable (tests).
    static QString defaultApplicationFolder();
    static inline Hook<QString()> applicationFolder { "SettingsState::applicationFolder", realDefault, &SettingsState::defaultApplicationFolder };

private:
#define CIRRODESK_SETTINGS_MEMBER(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    Type _##field = defaultValue;
    CIRRODESK_SETTINGS_FIELDS(CIRRODESK_SETTINGS_MEMBER)
#undef CIRRODESK_SETTINGS_MEMBER
};

} // namespace cirrodesk
