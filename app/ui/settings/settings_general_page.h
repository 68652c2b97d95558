#pragma once

#include "base/hook.h"

#include <QPointer>
#include <QScrollArea>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

class SettingsCheckRow;
class SettingsDropdownField;
class SecureSharedPreferences;
class TextInputRow;

// What the General page asks of the shell.
struct GeneralPageHooks {
    // Turns launching the application at login on or off (the shell's
    // launch-at-login service); its answer is not waited for.
    static inline Hook<void(bool enabled)> applyLaunchAtLogin { "GeneralPageHooks::applyLaunchAtLogin", [](bool) {} };
};

// The General page: the interface language, launch at login, start
// minimised, quit on close, Synology NAS detection and the app lock with its
// password. Every control stores its setting at once.
class General : public QScrollArea {
    Q_OBJECT
public:
    explicit General(QWidget* parent = nullptr);

    SettingsDropdownField* languageField() const { return _language; }
    // Null where launching at login cannot be set.
    SettingsCheckRow* launchAtLoginRow() const { return _launchAtLogin; }
    SettingsCheckRow* startMinimizedRow() const { return _startMinimized; }
    SettingsCheckRow* quitOnCloseRow() const { return _quitOnClose; }
    SettingsCheckRow* synologyRow() const { return _synology; }
    SettingsCheckRow* appLockRow() const { return _appLock; }
    // The app-lock password row (shown only while the lock is on).
    TextInputRow* appLockPasswordRow() const { return _password; }
    QWidget* appLockPasswordHolder() const { return _passwordHolder; }

    // Whether this system can launch the application at login.
    static bool launchAtLoginAvailable();

    // What the password row reports: a typed password is stored hashed; an
    // empty text removes the stored one only after the field held text (the
    // field starts empty even when a password is stored).
    void onPasswordReported(const QString& text);
    // Stores one report; a later report wins over an earlier one still
    // hashing, also after the page has closed.
    static QCoro::Task<void> storePassword(QString password, int generation);
    // A reported password has not reached the store yet.
    static bool passwordStorePending();

private:
    void refresh();
    void setAppLockEnabled(bool enabled);

    SettingsDropdownField* _language = nullptr;
    SettingsCheckRow* _launchAtLogin = nullptr;
    SettingsCheckRow* _startMinimized = nullptr;
    SettingsCheckRow* _quitOnClose = nullptr;
    SettingsCheckRow* _synology = nullptr;
    SettingsCheckRow* _appLock = nullptr;
    QWidget* _passwordHolder = nullptr;
    TextInputRow* _password = nullptr;
    bool _fieldHeldText = false;
};

} // namespace cirrodesk
