/*
 * Offers a tool button whose menu imports remotes, exports them, undoes a change and shows where
 * rclone.conf lies. Menu actions lead to static functions that open the matching dialog, and those
 * that wait run detached with a guarded pointer to the button, which they test again before using
 * it. Import and undo are disabled when an external connection is selected, as canChangeRemotes
 * decides. Import and undo both get their restore points from one replaceable hook, and the file
 * picker is a hook as well.
 */
#include "ui/remotes/remote_config_menu_button.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/user_prompts.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_info.h"
#include "rclone_config/config_restore_points.h"
#include "rclone_config/remote_config_import.h"
#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/remotes/remote_export_dialog.h"
#include "ui/remotes/remote_import_dialog.h"
#include "ui/remotes/remote_manager_hooks.h"
#include "ui/remotes/remote_undo_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace cirrodesk {

// Returns an empty string when the user cancels, which showImport takes as a reason to stop.
Hook<QString(QWidget*)> RemoteConfigMenuButton::pickImportPath {
    "RemoteConfigMenuButton::pickImportPath", realDefault, [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                            QStringLiteral("rclone config (*.conf);;* (*)"));
    }
};

// The default builds a new store object on each call and hands it out as a shared pointer.
Hook<std::shared_ptr<ConfigRestorePoints>()> RemoteConfigMenuButton::restorePoints {
    "RemoteConfigMenuButton::restorePoints", realDefault, [] {
        return std::make_shared<ConfigRestorePoints>(std::make_shared<SecureStorageRestorePointSecrets>());
    }
};

RemoteConfigMenuButton::RemoteConfigMenuButton(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("remoteConfigMenuButton"));
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    setToolTip(texts.remoteConfigMenuTooltip());
    setAccessibleName(texts.remoteConfigMenuTooltip());
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    // Read once, while the menu is built. It decides the state of the import and undo actions and
    // whether the note is added.
    const bool canChange = canChangeRemotes();
    // Qt reads an ampersand in a menu text as a shortcut mark, which is why the translated texts
    // go through noMnemonic.
    _import = menu->addAction(style()->standardIcon(QStyle::SP_ArrowDown), noMnemonic(texts.remoteConfigImportMenu()));
    _import->setEnabled(canChange);
    _export = menu->addAction(style()->standardIcon(QStyle::SP_ArrowUp), noMnemonic(texts.remoteConfigExportMenu()));
    _undo = menu->addAction(style()->standardIcon(QStyle::SP_BrowserReload), noMnemonic(texts.remoteConfigUndoMenu()));
    _undo->setEnabled(canChange);
    _where = menu->addAction(style()->standardIcon(QStyle::SP_MessageBoxInformation), noMnemonic(texts.remoteConfigWhereMenu()));
    // The note tells why two actions are grey. It is a disabled action, so it reads as a line of
    // text and cannot be chosen.
    if (!canChange) {
        _note = menu->addAction(noMnemonic(texts.remoteConfigExternalNote()));
        QFont small = AppTheme::current().font(TextStyle::bodySmall);
        _note->setFont(small);
        _note->setEnabled(false);
    }
    setMenu(menu);

    // The detached tasks can outlive the button, so the actions pass a guarded pointer on instead
    // of this.
    QPointer<QWidget> self(this);
    connect(_import, &QAction::triggered, this,
            [self] { runDetached(showImport(self), QStringLiteral("Importing remotes")); });
    connect(_export, &QAction::triggered, this, [self] { showExport(self.data()); });
    connect(_undo, &QAction::triggered, this,
            [self] { runDetached(showUndo(self), QStringLiteral("Undoing a remote change")); });
    connect(_where, &QAction::triggered, this,
            [self] { runDetached(showWhere(self), QStringLiteral("Showing where rclone.conf is")); });
}

// Having no selected connection counts as changeable; only a selected connection that is not
// internal blocks changes.
bool RemoteConfigMenuButton::canChangeRemotes()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    return !selected || selected->isInternal;
}

// Lets the user pick a file, reads a preview of it and opens the import dialog with the result. A
// file that cannot be read ends in an alert instead.
QCoro::Task<void> RemoteConfigMenuButton::showImport(QPointer<QWidget> context)
{
    RemoteManagerHooks::logUsageEvent(QStringLiteral("click_remote_import"), {});
    const QString path = pickImportPath(context.data());
    // The file dialog runs its own event loop, so the button may have been destroyed by the time
    // it returns.
    if (path.isEmpty() || !context)
        co_return;
    const AppLocalizations& texts = textsOf(context.data());
    std::optional<ImportPreview> preview;
    QString message;
    // The handlers just choose the text; the alert waits until context has been checked again. An
    // encrypted file gets its own message, other file problems are logged with the path and shown
    // as invalid, and remaining standard exceptions show their own text.
    try {
        preview = co_await RemoteConfigImport::preview(path);
    } catch (const ImportFileError& error) {
        if (error.problem() == ImportFileError::Problem::encrypted) {
            message = texts.remoteImportEncrypted();
        } else {
            appLogWarning(QStringLiteral("import ") + path + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            message = texts.remoteImportInvalid();
        }
    } catch (const std::exception& error) {
        message = texts.remoteImportFailed(QString::fromUtf8(error.what()));
    }
    if (!context)
        co_return;
    // preview is empty here only if one of the handlers ran, so message has been set by then.
    if (!preview) {
        UserPrompts::instance().alert(context.data(), texts.ok(), message, texts.remoteImportTitle());
        co_return;
    }
    auto* dialog = new RemoteImportDialog(std::move(*preview), context.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog gets its restore points before it is presented, so they are in place when the
    // user can act.
    dialog->setRestorePoints(restorePoints());
    DialogPresenter::present(dialog);
}

// Export stays enabled for external connections too, and it waits for nothing, so it takes a plain
// pointer and is called directly.
void RemoteConfigMenuButton::showExport(QWidget* context)
{
    RemoteManagerHooks::logUsageEvent(QStringLiteral("click_remote_export"), {});
    RemoteExportDialog::open(context);
}

QCoro::Task<void> RemoteConfigMenuButton::showUndo(QPointer<QWidget> context)
{
    RemoteManagerHooks::logUsageEvent(QStringLiteral("click_remote_undo_import"), {});
    const std::shared_ptr<ConfigRestorePoints> store = restorePoints();
    if (context)
        RemoteUndoDialog::open(*store, context.data());
    // Nothing is awaited here. The co_return makes the function a coroutine, so that it can go
    // through runDetached like import and the path display.
    co_return;
}

// Asks rclone for its paths and opens the dialog with the result. If the call throws, returns
// nothing or has no config path, path stays empty and the dialog opens all the same.
QCoro::Task<void> RemoteConfigMenuButton::showWhere(QPointer<QWidget> context)
{
    QString path;
    try {
        const std::optional<RcloneConfigPaths> paths = co_await API::getRcloneConfigPaths();
        if (paths && paths->config)
            path = *paths->config;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("rclone config paths: ") + QString::fromUtf8(error.what()));
    }
    if (!context)
        co_return;
    // The context is passed twice: as a guarded pointer for the notice shown later, and as the
    // dialog's parent.
    auto* dialog = new RemoteWhereDialog(path, context, context.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
}

// Shows the path with a copy button. An empty path leaves the label blank and the button disabled.
RemoteWhereDialog::RemoteWhereDialog(QString path, QPointer<QWidget> noticeContext, QWidget* parent)
    : QDialog(parent)
{
    const AppLocalizations& texts = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    setWindowTitle(texts.remoteWhereTitle());
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* body = new QLabel(texts.remoteWhereBody(), this);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    layout->addWidget(body);

    auto* pathRow = new QHBoxLayout();
    _path = new QLabel(path, this);
    _path->setObjectName(QStringLiteral("remoteWherePath"));
    // By default a QLabel guesses whether its text is rich text. Plain text makes a path with
    // angle brackets appear as it is.
    _path->setTextFormat(Qt::PlainText);
    _path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _path->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    _path->setWordWrap(true);
    pathRow->addWidget(_path, 1);
    _copy = new QPushButton(this);
    _copy->setObjectName(QStringLiteral("remoteWhereCopy"));
    _copy->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    _copy->setEnabled(!path.isEmpty());
    pathRow->addWidget(_copy);
    layout->addLayout(pathRow);

    auto* everywhere = new QLabel(texts.remoteWhereEverywhere(), this);
    everywhere->setWordWrap(true);
    everywhere->setTextFormat(Qt::PlainText);
    everywhere->setFont(theme.font(TextStyle::bodySmall));
    layout->addWidget(everywhere);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    _gotIt = new QPushButton(noMnemonic(texts.remoteWhereGotIt()), this);
    // As the default button it is pressed by Enter, which closes the dialog.
    _gotIt->setDefault(true);
    buttons->addWidget(_gotIt);
    layout->addLayout(buttons);

    connect(_gotIt, &QPushButton::clicked, this, &QDialog::accept);
    QPointer<RemoteWhereDialog> self(this);
    // The path is captured by value, so copying does not depend on the label. The text goes to the
    // clipboard first; the two-second notice follows only if the dialog is still visible and the
    // context exists, and it appears on the context's window, not on this dialog.
    connect(_copy, &QPushButton::clicked, this, [self, path, noticeContext] {
        QGuiApplication::clipboard()->setText(path);
        if (self && self->isVisible() && noticeContext)
            TransientNotice::show(noticeContext->window(), textsOf(self.data()).remoteWherePathCopied(), std::nullopt,
                                  false, std::chrono::seconds(2));
    });
}

} // namespace cirrodesk
