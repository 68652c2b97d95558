#pragma once

#include "base/hook.h"
#include "settings/settings_state.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>

namespace cirrodesk {

class Preferences;
class SecureSharedPreferences;

#define CIRRODESK_SETTINGS_UPDATE_Generated(update, Type) void update(Type value);
#define CIRRODESK_SETTINGS_UPDATE_Custom(update, Type)
#define CIRRODESK_SETTINGS_UPDATE_Derived(update, Type)
#define CIRRODESK_SETTINGS_UPDATE_LoadOnly(update, Type)

// The one holder of the current settings in a process. Each update replaces
// the record with a changed copy, tells the listeners (changed()) and then
// starts storing that one setting, without waiting for the write. Interface
// thread only.
class SettingsController : public QObject {
    Q_OBJECT
public:
    // A controller of its own (tests); the process's one comes from instance().
    SettingsController(Preferences& preferences, SecureSharedPreferences& securePreferences, QObject* parent = nullptr);
    ~SettingsController() override;

    // The controller of the process: the first call makes it over the given
    // stores; later calls return it and ignore their arguments.
    static SettingsController& instance(Preferences& preferences, SecureSharedPreferences& securePreferences);
    // The controller of the process, made over the process-wide stores when
    // none exists yet.
    static SettingsController& instance();
    // Tests only: the next instance() call makes a new controller.
    static void resetForTests();

    const SettingsState& state() const { return _state; }
    // The password of an encrypted rclone configuration, for the daemon.
    QString rcloneConfigPassword() const { return _state.rcloneConfigPassword(); }

    // Reads every setting from the stores, publishes the record, switches the
    // interface to its locale and applies the log file setting. A failure
    // leaves the previous record in place and reaches the caller.
    QCoro::Task<> loadSettings();
    // Reads the stores' files again (what other window processes wrote) and
    // publishes the record; switches the interface only to a new locale.
    // Stores nothing.
    QCoro::Task<> reloadFromStores();

    // Writes one plain entry by the value's type (bool, integer, text, list of
    // texts); any other type is not written. Completes with whether the
    // preferences took it.
    QCoro::Task<bool> saveSetting(const QString& key, const QVariant& value);
    // Encrypts and stores a secret; an empty value removes the entry.
    QCoro::Task<bool> saveSecureSetting(const QString& key, const QString& value);

    // One update per setting; an update with the current value (after its
    // normalisation) does nothing.
#define CIRRODESK_SETTINGS_UPDATE(field, Field, update, Type, key, Form, defaultValue, normalise, kind) \
    CIRRODESK_SETTINGS_UPDATE_##kind(update, Type)
    CIRRODESK_SETTINGS_FIELDS(CIRRODESK_SETTINGS_UPDATE)
#undef CIRRODESK_SETTINGS_UPDATE

    // Also sets the locale of the language and switches the interface to it.
    void updateUILanguage(UILanguage value);
    // Completes only once the value is stored: the daemon is started with it.
    QCoro::Task<> updateCompatDnsMode(bool value);
    // Applies the log file setting once the write has been started.
    void updateSaveAppLogToFile(bool value);

    // Puts the general, rclone, e-mail and Discord settings back to their
    // defaults, each through its update. The rclone configuration password
    // is kept: an encrypted rclone.conf could not be opened without it; so is
    // the database folder, which only a move of the database changes. Does
    // not wait for the writes.
    void restoreAll();

    // Hands the current log settings to the log file.
    void applyAppLogFileSetting();

    // Switches the running interface to a locale. Replaceable: the interface
    // installs its own that also reloads its texts.
    static inline Hook<void(const QLocale&)> switchLocale { "SettingsController::switchLocale", [](const QLocale& locale) {
        QLocale::setDefault(locale);
    } };
    // Points the application log file at the settings' choice. Does nothing
    // until the log file installs its own.
    static inline Hook<void(const SettingsState&)> applyAppLogFile { "SettingsController::applyAppLogFile", [](const SettingsState&) { } };

signals:
    // A new record has been published; read it with state().
    void changed();
    // This controller wrote a setting to a store (never a reload).
    void stored();

private:
    void publish(SettingsState state);
    template <typename Form, typename T>
    QCoro::Task<bool> persist(const QString& key, const T& value);

    Preferences& _preferences;
    SecureSharedPreferences& _securePreferences;
    SettingsState _state;
};

} // namespace cirrodesk
