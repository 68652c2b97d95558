/*
 * Restarts the rclone daemon with given settings and asks for the password of its configuration
 * when it needs one. handleProceedRestart() restarts, reports the outcome and then calls
 * promptForConfigPasswordIfNeeded(), which shows at most one ConfigPasswordDialog at a time. The
 * dialog's unlock() stores the typed password, restarts the daemon itself and either closes or
 * shows why it failed. These are coroutines, so widgets may disappear at each wait and are looked
 * up or tested again afterwards.
 */
#include "ui/settings/settings_restart_flow.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "daemon/settings_restart.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/components/progress_dialog.h"
#include "ui/settings/settings_common.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace cirrodesk {

// The buttons are made before the dialog that holds them.
struct ConfigPasswordButtons {
    QPushButton* cancel;
    CustomFilledButton* unlock;
};

namespace {

// True from just before the prompt is presented until its wait has ended, whether normally or by
// an exception.
bool configPasswordPromptIsOpen = false;

// Takes its texts from the main page, as the dialog that will hold the buttons has not been made
// yet.
ConfigPasswordButtons configPasswordButtons()
{
    const AppLocalizations& l = textsOf(DialogPresenter::mainPage());
    auto* cancel = new QPushButton(noMnemonic(l.cancel()));
    cancel->setFlat(true);
    cancel->setObjectName(QStringLiteral("configPasswordCancel"));
    auto* unlock = new CustomFilledButton(l.configPasswordUnlock(), {});
    unlock->setObjectName(QStringLiteral("configPasswordUnlock"));
    return { cancel, unlock };
}

QList<QWidget*> configPasswordActions(const ConfigPasswordButtons& buttons)
{
    return { buttons.cancel, buttons.unlock };
}

} // namespace

bool configPasswordPromptOpen()
{
    return configPasswordPromptIsOpen;
}

// Takes the state by value, so the coroutine owns it and can move it into the restart without
// depending on the caller's copy.
QCoro::Task<RcloneStartResponse> handleProceedRestart(SettingsState state)
{
    MainPageHooks::logUsageEvent(QStringLiteral("click_confirm_restart_rclone"), {});
    showLoadingDialog();
    RcloneStartResponse response;
    try {
        response = co_await restartWithSettings(std::move(state));
    } catch (...) {
        hideLoadingDialog();
        throw;
    }
    hideLoadingDialog();
    // The response already carries the notice about dropped global flags.
    EmbeddedRcloneManager::instance().takeDroppedGlobalFlagsNotice();
    // Fetched after the restart, so the main page is the one that exists now and not one from
    // before the wait.
    const AppLocalizations& l = textsOf(DialogPresenter::mainPage());
    const QString title = response.success ? l.success() : l.error();
    co_await showMessageDialog(title, response.message);
    // Runs after the message has been closed, so the password dialog does not cover the outcome.
    if (response.success)
        co_await promptForConfigPasswordIfNeeded();
    co_return response;
}

QCoro::Task<void> promptForConfigPasswordIfNeeded()
{
    if (!Global::isMainWindow() || configPasswordPromptIsOpen)
        co_return;
    if (!EmbeddedRcloneManager::instance().configNeedsPassword())
        co_return;
    QWidget* page = DialogPresenter::mainPage();
    if (!page)
        co_return;
    // Nothing is awaited between the test above and this line, so a second call made while the
    // dialog is open finds the flag set and returns at once.
    configPasswordPromptIsOpen = true;
    try {
        co_await presentAndWait(new ConfigPasswordDialog(page));
    } catch (...) {
        // If the flag stayed set after an error, no later call could show the prompt.
        configPasswordPromptIsOpen = false;
        throw;
    }
    configPasswordPromptIsOpen = false;
}

ConfigPasswordDialog::ConfigPasswordDialog(QWidget* parent)
    : ConfigPasswordDialog(parent, configPasswordButtons())
{
}

// The base class gets an empty widget as content; the body fills it through contentWidget(), since
// the fields are members that do not exist while the base is being built.
ConfigPasswordDialog::ConfigPasswordDialog(QWidget* parent, const ConfigPasswordButtons& buttons)
    : CustomDialog(CustomDialog::titleLabel(textsOf(parent).configPasswordRequiredTitle()), new QWidget,
                   configPasswordActions(buttons), std::nullopt, std::nullopt, parent)
    , _unlock(buttons.unlock)
    , _cancel(buttons.cancel)
{
    setObjectName(QStringLiteral("configPasswordDialog"));
    // The dialog deletes itself after closing, which is why unlock() and the button actions hold
    // it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setDismissible(false);
    const AppLocalizations& l = textsOf(parent);
    QWidget* content = contentWidget();
    content->setFixedWidth(480);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(CustomDialog::contentLabel(l.configPasswordRequiredMessage(), false, content));
    const QString configPath = SettingsController::instance().state().localRcloneConfigLocation();
    if (!configPath.isEmpty()) {
        column->addSpacing(8);
        QLabel* path = CustomDialog::contentLabel(configPath, true, content);
        path->setObjectName(QStringLiteral("configPasswordPath"));
        path->setFont(AppTheme::current().font(TextStyle::bodySmall));
        column->addWidget(path);
    }
    column->addSpacing(16);
    column->addWidget(boldFieldLabel(l.rcloneConfigPassword(), content));
    _field = new QLineEdit(content);
    _field->setObjectName(QStringLiteral("configPasswordField"));
    _field->setAccessibleName(l.rcloneConfigPassword());
    _field->setEchoMode(QLineEdit::Password);
    column->addWidget(_field);
    _error = plainTextLabel(QString(), content);
    _error->setObjectName(QStringLiteral("configPasswordError"));
    // Caps a long daemon message at three lines: with a line spacing of 16 pixels the limit is 16
    // * 3 + 4 = 52.
    _error->setMaximumHeight(_error->fontMetrics().lineSpacing() * 3 + 4);
    QPalette errorPalette = _error->palette();
    errorPalette.setColor(QPalette::WindowText, AppTheme::current().color(ColorRole::error));
    _error->setPalette(errorPalette);
    _error->hide();
    column->addWidget(_error);
    _progress = new QProgressBar(content);
    // Equal minimum and maximum make Qt show a moving busy bar, as the length of a restart is not
    // known.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->hide();
    column->addSpacing(16);
    column->addWidget(_progress);

    const QPointer<ConfigPasswordDialog> self(this);
    // Shared by the button and the Return key. The coroutine gets its own QPointer, so it can go
    // on after the dialog has been destroyed.
    auto startUnlock = [self] {
        runDetached(unlock(self), QStringLiteral("Unlocking the rclone configuration"), QPointer<QObject>(self.data()));
    };
    buttons.unlock->setOnPressed(startUnlock);
    connect(_field, &QLineEdit::returnPressed, this, startUnlock);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    _field->setFocus();
}

// Cancel is disabled as well, so the user cannot close the dialog in the middle of a restart. Each
// path that keeps the dialog open must call this again with false.
void ConfigPasswordDialog::setBusy(bool busy)
{
    _busy = busy;
    _field->setEnabled(!busy);
    _unlock->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    _progress->setVisible(busy);
}

void ConfigPasswordDialog::setError(const QString& text)
{
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

// Static and given a QPointer, because the dialog may be gone when the restart returns. A press
// while busy or with an empty field is ignored, so two restarts cannot overlap from here.
QCoro::Task<void> ConfigPasswordDialog::unlock(QPointer<ConfigPasswordDialog> dialog)
{
    if (!dialog || dialog->_busy || dialog->_field->text().isEmpty())
        co_return;
    // Set before the first wait, so a second Return is refused by the test above.
    dialog->setBusy(true);
    dialog->setError(QString());
    SettingsController& settings = SettingsController::instance();
    // Kept in the encrypted store only; the text is never logged.
    settings.updateRcloneConfigPassword(dialog->_field->text());
    RcloneStartResponse response;
    try {
        response = co_await restartWithSettings(settings.state());
    } catch (const std::exception& error) {
        // The dialog cannot be dismissed while busy: give the controls back.
        response.success = false;
        // Turns the exception into an ordinary failed response, so both kinds of failure share the
        // handling below.
        response.message = QString::fromUtf8(error.what());
    }
    // A closed dialog may still exist for a moment until its deferred deletion, hence the test for
    // visibility besides the one for null.
    if (!dialog || !dialog->isVisible())
        co_return;
    EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
    // A successful restart is not enough: if the daemon still needs a password, the typed one was
    // wrong. A failed restart shows its own message instead. Either way the dialog stays open for
    // another try.
    if (!response.success || manager.configNeedsPassword()) {
        dialog->setBusy(false);
        dialog->setError(response.success ? textsOf(dialog).configPasswordIncorrect() : response.message);
        dialog->_field->setFocus();
        co_return;
    }
    // Read before accept(), since the dialog deletes itself after closing and the notice below
    // still needs a parent for its texts.
    QWidget* page = dialog->parentWidget();
    dialog->accept();
    if (const std::optional<QString> notice = manager.takeDroppedGlobalFlagsNotice(&textsOf(page)))
        co_await showMessageDialog(textsOf(page).warning(), *notice);
}

} // namespace cirrodesk
