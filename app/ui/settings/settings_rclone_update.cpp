/*
 * Lets the user move rclone to another stable or beta version. The coroutine runRcloneUpdate()
 * drives it: it checks for versions, shows RcloneUpdateDialog, reads the choice made there, asks
 * for confirmation and then runs the update. The page or the dialog may be destroyed at any wait,
 * so both are held through QPointer and tested again after it. The loading dialog is up during the
 * check and the update, and is hidden before another dialog is shown.
 */
#include "ui/settings/settings_rclone_update.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_restart_coordinator.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/components/progress_dialog.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace cirrodesk {

// The buttons are made before the dialog that holds them.
struct RcloneUpdateButtons {
    CustomFilledButton* stable;
    CustomFilledButton* beta;
    QPushButton* close;
};

namespace {

// An empty string means that the version is unknown; the dash keeps the grid and the button labels
// from showing a gap.
QString rcloneUpdateVersionText(const QString& version)
{
    return version.isEmpty() ? QStringLiteral("-") : version;
}

// Three cases, with 1.66 installed: an offered 1.67 gives an enabled install button, an offered
// 1.66 gives the "already using" label on a disabled one, and an empty offer gives an install
// label with a dash, also disabled. The action is left empty, since the dialog it must close does
// not exist yet.
CustomFilledButton* rcloneUpdateChannelButton(const AppLocalizations& l, const QString& installed, const QString& offered,
                                              bool beta)
{
    // Without the test for an empty offer, an unknown installed version and an unknown offered one
    // would compare equal and be reported as already in use.
    const bool same = !offered.isEmpty() && offered == installed;
    const QString label = same ? l.alreadyUsingThisVersion()
                               : (beta ? l.installBetaVersion(rcloneUpdateVersionText(offered))
                                       : l.installStableVersion(rcloneUpdateVersionText(offered)));
    auto* button = new CustomFilledButton(label, {}, !offered.isEmpty() && !same);
    button->setEnabled(!offered.isEmpty() && !same);
    button->setObjectName(beta ? QStringLiteral("installBeta") : QStringLiteral("installStable"));
    return button;
}

RcloneUpdateButtons rcloneUpdateButtons(const RcloneSelfUpdateCheckResult& check, const AppLocalizations& l)
{
    auto* close = new QPushButton(noMnemonic(l.close()));
    close->setFlat(true);
    // The values fill RcloneUpdateButtons by position, so their order must follow the fields:
    // stable, beta, close. Swapping the first two would compile and install the wrong channel.
    return { rcloneUpdateChannelButton(l, check.yours, check.latest, false),
             rcloneUpdateChannelButton(l, check.yours, check.beta, true), close };
}

QWidget* rcloneUpdateContent(const RcloneSelfUpdateCheckResult& check, const AppLocalizations& l)
{
    auto* content = new QWidget;
    content->setFixedWidth(460);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(23, 20, 23, 20);
    grid->setVerticalSpacing(6);
    const QList<QPair<QString, QString>> lines { { l.currentRcloneVersion(), check.yours },
                                                 { l.latestStableVersion(), check.latest },
                                                 { l.latestBetaVersion(), check.beta } };
    int row = 0;
    for (const auto& [label, version] : lines) {
        QLabel* name = plainTextLabel(label, content, true);
        name->setFixedWidth(200);
        grid->addWidget(name, row, 0, Qt::AlignBaseline);
        QLabel* value = plainTextLabel(rcloneUpdateVersionText(version), content);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, row, 1, Qt::AlignBaseline);
        ++row;
    }
    // After the loop row is 3. The increment makes row 3 an empty gap at least 12 pixels high and
    // puts the warning in row 4, across both columns.
    grid->setRowMinimumHeight(row++, 12);
    grid->addWidget(plainTextLabel(l.thisWillStopAllActiveTransfers(), content), row, 0, 1, 2);
    return content;
}

// Maps the update's code to a notice: the blocked code says that rclone cannot be written, 0 is
// success and any other code is shown in the error text. The messages run detached, so the caller
// does not wait for them to be closed.
void rcloneUpdateShowResult(int code, const AppLocalizations& l)
{
    if (code == rcloneSelfUpdateBlocked)
        runDetached(showMessageDialog(l.notice(), l.rcloneSelfUpdateNotWritable()), QStringLiteral("rclone update notice"));
    else if (code == 0)
        runDetached(showMessageDialog(l.success(), l.rcloneSelfUpdateSucceeded()), QStringLiteral("rclone update notice"));
    else
        runDetached(showMessageDialog(l.error(), l.rcloneSelfUpdateFailed(code)), QStringLiteral("rclone update notice"));
}

} // namespace

// Makes the buttons in the argument of the private constructor, because the base class needs them
// before this class's members exist.
RcloneUpdateDialog::RcloneUpdateDialog(const RcloneSelfUpdateCheckResult& check, QWidget* parent)
    : RcloneUpdateDialog(check, parent, rcloneUpdateButtons(check, textsOf(parent)))
{
}

RcloneUpdateDialog::RcloneUpdateDialog(const RcloneSelfUpdateCheckResult& check, QWidget* parent,
                                       const RcloneUpdateButtons& buttons)
    : CustomDialog(CustomDialog::titleLabel(textsOf(parent).updateRcloneTitle()), rcloneUpdateContent(check, textsOf(parent)),
                   { buttons.stable, buttons.beta, buttons.close }, std::nullopt, std::nullopt, parent)
    , _stable(buttons.stable)
    , _beta(buttons.beta)
{
    setObjectName(QStringLiteral("rcloneUpdateDialog"));
    setDismissible(true);
    // The button actions go through this pointer, which turns null once the dialog is destroyed,
    // so a late press does nothing.
    const QPointer<RcloneUpdateDialog> self(this);
    buttons.stable->setOnPressed([self] {
        if (self) {
            // Set before accept(), because accepting ends the wait in runRcloneUpdate(), which
            // then reads choice().
            self->_choice = RcloneUpdateChoice::stable;
            self->accept();
        }
    });
    buttons.beta->setOnPressed([self] {
        if (self) {
            self->_choice = RcloneUpdateChoice::beta;
            self->accept();
        }
    });
    // Rejecting leaves the choice at none, which the caller takes as no update.
    connect(buttons.close, &QPushButton::clicked, this, &QDialog::reject);
}

QCoro::Task<void> runRcloneUpdate(QPointer<QWidget> page)
{
    MainPageHooks::logUsageEvent(QStringLiteral("click_update_rclone"), {});
    const AppLocalizations& l = textsOf(page);
    // The executable the daemon was started with; before any start, the
    // one the settings name (an empty one is searched for).
    QString path = EmbeddedRcloneManager::instance().rclonePath();
    if (path.isEmpty())
        path = SettingsController::instance().state().localRcloneLocation();
    showLoadingDialog(l.checkingForUpdate());
    RcloneSelfUpdateCheckResult check;
    // The loading dialog has to go on the failing path too, or it would stay over the page while
    // the error travels to the caller.
    try {
        check = co_await RcloneSelfUpdate::selfUpdateCheck(path);
    } catch (...) {
        hideLoadingDialog();
        throw;
    }
    hideLoadingDialog();
    // The page may have been closed during the check, and the messages and dialogs below need it
    // as their context.
    if (!page)
        co_return;
    if (!check.success) {
        co_await showMessageDialog(textsOf(page).error(), textsOf(page).failedToCheckForUpdate(check.error.value_or(QString())));
        co_return;
    }
    auto* dialog = new RcloneUpdateDialog(check, page);
    // The dialog is a child of the page and can be destroyed with it during the wait. The choice
    // then counts as none.
    QPointer<RcloneUpdateDialog> guard(dialog);
    co_await presentAndWait(dialog);
    const RcloneUpdateChoice choice = guard ? guard->choice() : RcloneUpdateChoice::none;
    // Leaves the deletion to the event loop, so the dialog is not destroyed inside a call of its
    // own that may have resumed this coroutine.
    if (guard)
        guard->deleteLater();
    if (choice == RcloneUpdateChoice::none || !page)
        co_return;
    const bool beta = choice == RcloneUpdateChoice::beta;
    const AppLocalizations& texts = textsOf(page);
    // Used for the question's text; the update itself is told the channel and not this version.
    const QString version = beta ? check.beta : check.latest;
    const QList<ButtonAction> actions { ButtonAction::closing(texts.proceed(), QVariant(true)),
                                        ButtonAction::closing(texts.cancel(), QVariant(false)) };
    const QString question = texts.areYouSureYouWantToUpdateRclone() + QStringLiteral("\n\n") + version
        + QStringLiteral("\n\n") + texts.thisWillStopAllActiveTransfers();
    const std::optional<QVariant> answer = co_await showChoiceDialog(texts.confirmSelfUpdate(), question, actions);
    // Closing the question without an answer counts the same as Cancel.
    if (!answer || !answer->toBool())
        co_return;
    showLoadingDialog();
    // Stays at this value when selfUpdate() throws a standard exception, so the result is shown as
    // a failure with code -4, while the exception's text goes to the log.
    int code = -4;
    try {
        code = co_await RcloneSelfUpdate::selfUpdate(RcloneRestartCoordinator::instance(), path, beta);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("rclone self-update failed: ") + QString::fromUtf8(error.what()));
    }
    hideLoadingDialog();
    if (page)
        rcloneUpdateShowResult(code, textsOf(page));
}

} // namespace cirrodesk
