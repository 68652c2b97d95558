/*
 * Asks for the app-lock password and offers three ways on: unlock, exit or reset the app. Unlock
 * and Reset App start detached coroutines that can outlive the dialog, so each holds a QPointer
 * and tests it before touching the dialog again after a wait. The verifying and resetting flags
 * together make the dialog busy, which keeps the two jobs from overlapping, while a separate flag
 * covers the time in which the reset confirmation is prepared and shown. The result reaches the
 * opener through done(), and the count of failed attempts lives outside the dialog, so it carries
 * over to the next one.
 */
#include "ui/shell/app_lock_dialog.h"

#include "base/detached_task.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/app_reset.h"
#include "base/global.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rclone_config/rclone_config_encryption.h"
#include "settings/settings_controller.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_theme.h"
#include "lifecycle/app_lock_password.h"
#include "base/dprint.h"
#include "base/secure_storage.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

namespace cirrodesk {

AppLockPasswordDialog::AppLockPasswordDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Enter App Lock Password"));
    setModal(true);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    const AppTheme& theme = AppTheme::current();

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Enter App Lock Password"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto* fieldLabel = new QLabel(QStringLiteral("Password"), this);
    layout->addWidget(fieldLabel);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("appLockPassword"));
    fieldLabel->setBuddy(_field);
    _field->setAccessibleName(fieldLabel->text());
    _field->setEchoMode(QLineEdit::Password);
    _field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    layout->addWidget(_field);

    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("appLockError"));
    QPalette errorPalette = _error->palette();
    errorPalette.setColor(QPalette::WindowText, theme.color(ColorRole::error));
    _error->setPalette(errorPalette);
    _error->hide();
    layout->addWidget(_error);

    _resettingRow = new QWidget(this);
    auto* resettingLayout = new QHBoxLayout(_resettingRow);
    resettingLayout->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar(_resettingRow);
    // An empty range makes the bar a moving busy indicator, as a reset reports no progress.
    progress->setRange(0, 0);
    progress->setMaximumWidth(40);
    progress->setTextVisible(false);
    resettingLayout->addWidget(progress);
    resettingLayout->addWidget(new QLabel(QStringLiteral("Resetting app..."), _resettingRow));
    resettingLayout->addStretch();
    _resettingRow->hide();
    layout->addWidget(_resettingRow);

    auto* buttons = new QHBoxLayout;
    _reset = new QPushButton(QStringLiteral("Reset App"), this);
    _reset->setFlat(true);
    QPalette resetPalette = _reset->palette();
    resetPalette.setColor(QPalette::ButtonText, theme.color(ColorRole::error));
    _reset->setPalette(resetPalette);
    // Push buttons in a QDialog are auto-default unless told otherwise. With that off for Reset
    // App and Exit, Return triggers Unlock even when one of these two has the focus.
    _reset->setAutoDefault(false);
    _exit = new QPushButton(QStringLiteral("Exit"), this);
    _exit->setAutoDefault(false);
    _unlock = new QPushButton(QStringLiteral("Unlock"), this);
    _unlock->setDefault(true);
    buttons->addWidget(_reset);
    buttons->addStretch();
    buttons->addWidget(_exit);
    buttons->addWidget(_unlock);
    layout->addLayout(buttons);

    connect(_unlock, &QPushButton::clicked, this,
            [this] { runDetached(verifyPassword(), QStringLiteral("Unlocking the app")); });
    // Return in the field can also reach the dialog's default button, Unlock. While the first
    // check runs, the second request ends at the isBusy() test in verifyPassword().
    connect(_field, &QLineEdit::returnPressed, this,
            [this] { runDetached(verifyPassword(), QStringLiteral("Unlocking the app")); });
    // Uses done() because reject() is overridden to do nothing.
    connect(_exit, &QPushButton::clicked, this, [this] {
        if (!isBusy())
            done(QDialog::Rejected);
    });
    connect(_reset, &QPushButton::clicked, this,
            [this] { runDetached(resetApp(), QStringLiteral("Resetting the app")); });
    _field->setFocus();
}

QString AppLockPasswordDialog::errorText() const
{
    return _error->text();
}

// QDialog routes Escape here. done() does not pass through this method, so Exit and a correct
// password still close the dialog.
void AppLockPasswordDialog::reject()
{
    // Only Exit closes the dialog without the password.
}

void AppLockPasswordDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

// Sets both flags at once, so (false, false) ends either job. The password field stays enabled
// while busy, which is why verifyPassword() tests isBusy() itself instead of relying on the
// disabled buttons.
void AppLockPasswordDialog::setBusy(bool verifying, bool resetting)
{
    _verifying = verifying;
    _resetting = resetting;
    const bool busy = isBusy();
    _reset->setEnabled(!busy);
    _exit->setEnabled(!busy);
    _unlock->setEnabled(!busy);
    _resettingRow->setVisible(resetting);
}

void AppLockPasswordDialog::setError(const QString& text)
{
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

QCoro::Task<void> AppLockPasswordDialog::verifyPassword()
{
    if (isBusy())
        co_return;
    // The dialog may be destroyed during the waits below. Everything after them works on locals
    // and shared state until self has been tested.
    QPointer<AppLockPasswordDialog> self(this);
    setBusy(true, false);
    setError(QString());
    // Copied before the wait, so edits made in the still enabled field during the delay do not
    // change what is checked.
    const QString entry = _field->text();
    const std::chrono::milliseconds wait = AppLockAttempts::delayFor(AppLockAttempts::failures);
    if (wait.count() > 0)
        co_await QCoro::sleepFor(wait);
    // Stays false when verify() throws, so a check that could not be carried out counts as a
    // failed attempt and never unlocks.
    bool matched = false;
    try {
        matched = co_await AppLockPassword::verify(SecureSharedPreferences::instance(), entry);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("App lock: checking the password failed: ") + QString::fromStdString(error.what()));
    }
    if (matched) {
        // The counter is updated before self is tested, here and on failure, so an attempt counts
        // even if the dialog has gone by then.
        AppLockAttempts::failures = 0;
        if (self)
            self->done(QDialog::Accepted);
        co_return;
    }
    ++AppLockAttempts::failures;
    if (!self)
        co_return;
    setBusy(false, false);
    setError(QStringLiteral("Incorrect password"));
    _field->selectAll();
    _field->setFocus();
}

QCoro::Task<void> AppLockPasswordDialog::resetApp()
{
    // One confirmation at a time: a second press while it is being prepared
    // or shown does nothing.
    if (isBusy() || _askingReset)
        co_return;
    QPointer<AppLockPasswordDialog> self(this);
    // Not part of isBusy(), so the buttons stay enabled while the confirmation is prepared. It has
    // to be set before the first co_await to stop a second press.
    _askingReset = true;
    const QString configPath = SettingsController::instance().state().localRcloneConfigLocation();
    const bool encrypted = co_await isRcloneConfigEncrypted(configPath);
    if (!self)
        co_return;
    const AppLocalizations& texts = textsOf(this);
    // Goes through the confirmReset hook, which runs defaultConfirmReset() unless replaced. Any
    // window other than the main one counts as secondary.
    QCoro::Task<bool> confirming = confirmReset(resetConfirmationText(texts, !Global::isMainWindow(), encrypted));
    const bool confirmed = co_await std::move(confirming);
    if (!self)
        co_return;
    self->_askingReset = false;
    // A password check may have started while the confirmation was open, since _askingReset does
    // not block it. The reset then gives way even though it was confirmed.
    if (!confirmed || self->isBusy())
        co_return;
    co_await performReset(self);
}

// Joins the parts that apply with a blank line between them. With both flags false the result is
// the reset message alone; with both true it has three paragraphs, the window note before the
// encryption note.
QString AppLockPasswordDialog::resetConfirmationText(const AppLocalizations& texts, bool secondaryWindow,
                                                     bool configEncrypted)
{
    QStringList parts { texts.resetAppMessage() };
    if (secondaryWindow)
        parts.append(texts.resetAppClosesAllWindows());
    if (configEncrypted)
        parts.append(texts.resetAppEncryptedConfigNote());
    return parts.join(QStringLiteral("\n\n"));
}

QCoro::Task<bool> AppLockPasswordDialog::defaultConfirmReset(QString message)
{
    const AppLocalizations& texts = textsOf();
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(texts.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(texts.reset(), QVariant(true)));
    const std::optional<QVariant> answer = co_await showChoiceDialog(texts.resetAppTitle(), message, actions);
    // No answer at all counts as Cancel, so only an explicit Reset yields true.
    co_return answer && answer->toBool();
}

// Static and given a QPointer, so that the code after the reset depends on self and not on a this
// that may be gone. An empty message at the end means that no exception was caught, and then no
// dialog appears.
QCoro::Task<void> AppLockPasswordDialog::performReset(QPointer<AppLockPasswordDialog> self)
{
    if (!self)
        co_return;
    self->setBusy(false, true);
    self->setError(QString());
    const AppLocalizations& texts = textsOf(self.data());
    QString title;
    QString message;
    try {
        // The local copy keeps the callable alive while its coroutine is suspended. With no
        // function set, nothing is reset and no message follows.
        const auto reset = AppLock::resetApp.function();
        if (reset)
            co_await reset();
    } catch (const AppResetUnavailable&) {
        // This case gets its own explanation and no log entry, unlike the general failure below.
        title = texts.resetAppTitle();
        message = texts.resetAppMainWindowUnavailable();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Failed to reset app lock data: ") + QString::fromStdString(error.what()));
        title = texts.resetAppFailedTitle();
        message = texts.resetAppFailedMessage();
    }
    if (!self)
        co_return;
    // Frees the buttons before the message is shown, so the user can retry, unlock or exit
    // afterwards.
    self->setBusy(false, false);
    if (!message.isEmpty())
        co_await showMessageDialog(title, message);
}

} // namespace cirrodesk
