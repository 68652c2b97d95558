/*
 * Builds a scrolling form with the language list, some application-wide switches and the app lock,
 * and writes a change to its store as soon as a control reports it. Most controls go through
 * SettingsController, whose changed signal leads back to refresh(), which puts the stored values
 * into the controls again. The app lock stands apart: its switch and password hash live in
 * SecureSharedPreferences, and refresh() leaves them alone. A typed password is hashed on a worker
 * thread, and two counters shared by all instances of the page decide whether the result may still
 * be stored.
 */
#include "ui/settings/settings_general_page.h"

#include "base/detached_task.h"
#include "base/secure_storage.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/app_lock_password.h"
#include "platform/platform.h"
#include "settings/settings_controller.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "ui/theme/app_theme.h"

#include <QEasingCurve>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

namespace cirrodesk {

namespace {

// Number of the newest accepted password report. It is raised before hashing starts and kept
// outside the page, so a task that outlives its page can still tell whether it is the latest.
int appLockPasswordReports = 0;
// Number of the last report carried out, by storing a hash or by removing the password. Overtaken
// reports never set it, so it can go from 0 straight to 2.
int appLockPasswordStored = 0;

} // namespace

General::General(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("generalSettingsPage"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the width of the form the same when the password row appears
    // and makes it taller.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const AppLocalizations& l = textsOf(parent);
    SettingsController& settings = SettingsController::instance();
    const SettingsState& state = settings.state();

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(0);

    QLabel* heading = plainTextLabel(l.language(), body);
    heading->setFont(AppTheme::current().font(TextStyle::titleMedium));
    column->addWidget(heading);
    column->addSpacing(8);
    QList<SettingsDropdownField::Item> languages;
    for (UILanguage language : EnumValues<UILanguage>::values)
        languages.append({ uiLanguageOwnName(language), uiLanguageTitle(language), QIcon() });
    // The list shows each language's own name, but the value passed around is uiLanguageTitle().
    // The callback, the initial selection and refresh() must all use that same title.
    _language = new SettingsDropdownField(l.selectLanguageSubtitle(), languages, uiLanguageTitle(state.uiLanguage()),
                                          [](const QVariant& value) {
                                              // Turns the title back into its enum value. A title
                                              // that matches no language leaves the setting as it
                                              // is.
                                              for (UILanguage language : EnumValues<UILanguage>::values) {
                                                  if (uiLanguageTitle(language) == value.toString()) {
                                                      SettingsController::instance().updateUILanguage(language);
                                                      return;
                                                  }
                                              }
                                          },
                                          true, body);
    _language->setObjectName(QStringLiteral("languageField"));
    column->addWidget(_language);
    column->addSpacing(22);

    if (launchAtLoginAvailable()) {
        _launchAtLogin = new SettingsCheckRow(l.launchAtLogin(), l.launchAtLoginSubtitle(), state.launchAtLogin(),
                                              [](bool value) {
                                                  // The choice is stored first and then passed to the
                                                  // shell. The hook's default does nothing, so without
                                                  // an installed handler only the stored setting
                                                  // changes.
                                                  SettingsController::instance().updateLaunchAtLogin(value);
                                                  GeneralPageHooks::applyLaunchAtLogin(value);
                                              },
                                              QStringLiteral("launchAtLogin"), body);
        column->addWidget(_launchAtLogin);
    }
    _startMinimized = new SettingsCheckRow(l.startMinimized(), l.startMinimizedSubtitle(), state.startMinimized(),
                                           [](bool value) { SettingsController::instance().updateStartMinimized(value); },
                                           QStringLiteral("startMinimized"), body);
    column->addWidget(_startMinimized);
    _quitOnClose = new SettingsCheckRow(l.quitOnClose(), l.quitOnCloseSubtitle(), state.quitOnClose(),
                                        [](bool value) { SettingsController::instance().updateQuitOnClose(value); },
                                        QStringLiteral("quitOnClose"), body);
    column->addWidget(_quitOnClose);
    _synology = new SettingsCheckRow(l.autoDetectSynologyNAS(), l.autoDetectSynologyNASSubtitle(),
                                     state.autoDetectSynologyNAS(),
                                     [](bool value) { SettingsController::instance().updateAutoDetectSynologyNAS(value); },
                                     QStringLiteral("autoDetectSynologyNAS"), body);
    column->addWidget(_synology);
    // Built as off; the real value is read from the encrypted store at the end of the constructor,
    // because SettingsState is not its source.
    _appLock = new SettingsCheckRow(l.enableAppLock(), l.enableAppLockSubtitle(), false,
                                    [this](bool value) { setAppLockEnabled(value); }, QStringLiteral("enableAppLock"),
                                    body);
    column->addWidget(_appLock);

    _passwordHolder = new QWidget(body);
    auto* holderLayout = new QVBoxLayout(_passwordHolder);
    holderLayout->setContentsMargins(50, 12, 0, 0);
    // The field never shows the stored password (only its hash is kept): it
    // starts empty, and what the user types replaces the stored one.
    _password = new TextInputRow(l.appLockPassword() + QLatin1Char(':'), l.appLockPasswordDescription(), QString(), true,
                                 [this](const QString& text) { onPasswordReported(text); }, _passwordHolder);
    _password->setObjectName(QStringLiteral("appLockPasswordRow"));
    // textEdited fires for the user's edits and not for setText(), so only typed text sets the
    // flag. The flag is never cleared: emptying the field is itself an edit, and
    // onPasswordReported() must still know that text was there.
    connect(_password->field(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.isEmpty())
            _fieldHeldText = true;
    });
    holderLayout->addWidget(_password);
    column->addWidget(_passwordHolder);
    column->addStretch(1);
    setWidget(body);

    // The lock's switch as the encrypted store holds it.
    const bool lockOn = SecureSharedPreferences::instance().getBool(AppLockPassword::kEnabledKey).value_or(false);
    // A missing entry counts as off. The holder's visibility has to be set together with the
    // switch, or the password row would show while the lock is off.
    _appLock->setValue(lockOn);
    _passwordHolder->setVisible(lockOn);

    // Connected last because refresh() uses the controls without checking them, apart from the
    // launch-at-login row.
    connect(&settings, &SettingsController::changed, this, &General::refresh);
}

bool General::launchAtLoginAvailable()
{
    // The login item can be set on macOS 13 and later, and on Linux through
    // the desktop's autostart entry.
    return macOSMajorVersion() > 12 || Platform::instance().osName() == QLatin1String("linux");
}

void General::refresh()
{
    const SettingsState& state = SettingsController::instance().state();
    _language->setValue(uiLanguageTitle(state.uiLanguage()));
    if (_launchAtLogin)
        _launchAtLogin->setValue(state.launchAtLogin());
    _startMinimized->setValue(state.startMinimized());
    _quitOnClose->setValue(state.quitOnClose());
    _synology->setValue(state.autoDetectSynologyNAS());
}

void General::setAppLockEnabled(bool enabled)
{
    // Turning the lock off also forgets a pending re-lock; the stored
    // password stays.
    AppLock::instance().setEnabled(enabled);
    _passwordHolder->setVisible(enabled);
    SecureSharedPreferences::instance().setBool(AppLockPassword::kEnabledKey, enabled);
    if (!enabled)
        return;
    // Scrolls down to the password row that has just been shown. The zero timer lets the layout
    // take in the new row first; read at once, maximum() could still be that of the shorter form.
    // Passing this as context drops the call if the page is destroyed before it runs.
    QTimer::singleShot(0, this, [this] {
        auto* animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setEndValue(verticalScrollBar()->maximum());
        // Frees the animation when it ends; otherwise one would pile up on the page each time the
        // lock is turned on.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void General::onPasswordReported(const QString& text)
{
    // Ignores an empty report from an untouched field, which would otherwise erase a stored
    // password the user never meant to change. Typing "x" and deleting it sets the flag, so that
    // empty report goes through.
    if (text.isEmpty() && !_fieldHeldText)
        return;
    // The counter is raised while the call is being made, so any hashing still under way is
    // outdated from this point on.
    runDetached(storePassword(text, ++appLockPasswordReports), QStringLiteral("Storing the app lock password"));
}

bool General::passwordStorePending()
{
    return appLockPasswordStored != appLockPasswordReports;
}

// Static, with the password taken by value, because the page and the caller's string may be gone
// when the coroutine resumes. Example: report 1 is still hashing when report 2 arrives; when 1
// finishes, 1 differs from 2 and it is dropped, and when 2 finishes it is stored and both counters
// stand at 2.
QCoro::Task<void> General::storePassword(QString password, int generation)
{
    SecureSharedPreferences& store = SecureSharedPreferences::instance();
    // Removal happens before any suspension, so it takes effect at once. If report 1 is hashing
    // when an empty report 2 comes, the password is removed, and the late hash of 1 is dropped
    // instead of bringing it back.
    if (password.isEmpty()) {
        store.remove(AppLockPassword::kPasswordKey);
    } else {
        // The derivation is slow by design: it runs on a worker.
        const QString hashed = co_await QtConcurrent::run(
            [](QString plain) { return AppLockPassword::hash(plain); }, password);
        // A later report wins over this one.
        if (generation != appLockPasswordReports)
            co_return;
        store.setString(AppLockPassword::kPasswordKey, hashed);
    }
    // Reached only by a report that was carried out; this is what ends passwordStorePending().
    appLockPasswordStored = generation;
}

} // namespace cirrodesk
