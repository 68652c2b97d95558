/*
 * Asks the user before a write goes straight into the storage behind a crypt remote, and can lead
 * to the crypt side instead. confirmCryptTargetWrite is the gate: it evaluates the folder,
 * respects the setting that turns the warning off, shows the dialog and turns the choice into a
 * yes or no for the caller. Choosing encryption answers no and goes on to openCryptCounterpart,
 * which translates the folder's path and navigates there. Since these are coroutines, the context
 * is held by a guarded pointer and checked again after a wait.
 */
#include "ui/explorer/crypt_write_warning_dialog.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_config.h"
#include "rc/file_item.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/explorer/explorer_navigation.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Upload and drop share the upload text, so they leave the switch and reach the last return. Paste
// and new folder have their own wording.
QString cryptWarnBody(const AppLocalizations& texts, const CryptWriteWarning& warning)
{
    switch (warning.action) {
    case CryptWriteAction::paste:
        return texts.cryptWriteWarnBodyPaste(warning.targetLabel, warning.cryptRemoteName);
    case CryptWriteAction::newFolder:
        return texts.cryptWriteWarnBodyNewFolder(warning.targetLabel, warning.cryptRemoteName);
    case CryptWriteAction::upload:
    case CryptWriteAction::drop:
        break;
    }
    return texts.cryptWriteWarnBodyUpload(warning.targetLabel, warning.cryptRemoteName);
}

// One selectable choice: a title, its description and an optional tag.
QPushButton* cryptWarnOptionCard(const QString& objectName, const QString& title, const QString& description,
                                 const QString& tag, bool highlighted, QWidget* parent)
{
    // The card is a real button with two labels laid out inside it, so it keeps the click signal
    // and keyboard handling of a button.
    const AppTheme& theme = AppTheme::current();
    auto* card = new QPushButton(parent);
    card->setObjectName(objectName);
    card->setCursor(Qt::PointingHandCursor);
    // A push button takes its size hint from its own text and icon, which are empty here, and not
    // from the labels inside. The minimum height gives them room.
    card->setMinimumHeight(72);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 14, 10);
    auto* heading = new QLabel(tag.isEmpty() ? title : title + QStringLiteral("   ") + tag, card);
    heading->setFont(theme.font(14, QFont::DemiBold));
    // Mouse events pass through the labels to the card; otherwise a click on the text might not
    // press the button.
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* text = new QLabel(description, card);
    text->setWordWrap(true);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(heading);
    layout->addWidget(text);
    const QColor border = highlighted ? theme.color(ColorRole::primary) : theme.color(ColorRole::outlineVariant);
    // The selector names this one card, so the border does not spread to other widgets; it works
    // because the same name was set as the object name above. The highlighted card gets a 2px
    // border in the primary colour, the other 1px in the outline colour.
    card->setStyleSheet(QStringLiteral("QPushButton#%1 { text-align: left; border: %2px solid %3; border-radius: 10px; }")
                            .arg(objectName)
                            .arg(highlighted ? 2 : 1)
                            .arg(border.name()));
    return card;
}

} // namespace

// Builds the dialog, waits for it to close and returns the choice. The cards accept the dialog
// after noting their choice, and everything else that closes it leaves the initial one, cancel.
QCoro::Task<CryptWriteWarningResult> showCryptWriteWarningDialog(QPointer<QWidget> context, CryptWriteWarning warning)
{
    const AppLocalizations& texts = textsOf(context.data());
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* body = CustomDialog::contentLabel(cryptWarnBody(texts, warning));
    body->setObjectName(QStringLiteral("cryptWriteWarnBody"));
    layout->addWidget(body);
    auto* header = new QLabel(texts.cryptWriteWarnChooseHeader(), content);
    header->setFont(AppTheme::current().font(12, QFont::DemiBold));
    layout->addWidget(header);
    auto* encrypt = cryptWarnOptionCard(QStringLiteral("cryptWriteEncrypt"), texts.cryptWriteWarnEncryptTitle(),
                                        texts.cryptWriteWarnEncryptDesc(), texts.cryptWriteWarnRecommended(), true,
                                        content);
    auto* direct = cryptWarnOptionCard(QStringLiteral("cryptWriteDirect"), texts.cryptWriteWarnDirectTitle(),
                                       texts.cryptWriteWarnDirectDesc(), QString(), false, content);
    layout->addWidget(encrypt);
    layout->addWidget(direct);
    auto* dontShow = new QCheckBox(noMnemonic(texts.cryptWriteWarnDontShowAgain()), content);
    dontShow->setObjectName(QStringLiteral("cryptWriteDontShowAgain"));
    layout->addWidget(dontShow);
    auto* cancel = new QPushButton(noMnemonic(texts.cancel()));
    cancel->setObjectName(QStringLiteral("cryptWriteCancel"));

    auto* title = CustomDialog::titleLabel(texts.cryptWriteWarnTitle());
    auto* dialog = new CustomDialog(title, content, { cancel }, std::nullopt, std::nullopt,
                                    context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("cryptWriteWarningDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    dialog->setFixedWidth(560);
    // The choice is shared between the handlers and this coroutine because the dialog deletes
    // itself on closing and must not be asked afterwards. Starting with cancel covers the cancel
    // button and a dismissal without any handler of their own.
    auto choice = std::make_shared<CryptWriteChoice>(CryptWriteChoice::cancel);
    QObject::connect(encrypt, &QPushButton::clicked, dialog, [dialog, choice] {
        *choice = CryptWriteChoice::encryptViaCrypt;
        dialog->accept();
    });
    QObject::connect(direct, &QPushButton::clicked, dialog, [dialog, choice] {
        *choice = CryptWriteChoice::uploadDirectly;
        dialog->accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Mirrors the check box for the same reason: the box goes away with the dialog, while this
    // value can still be read after the wait.
    auto dontShowAgain = std::make_shared<bool>(false);
    QObject::connect(dontShow, &QCheckBox::toggled, dialog, [dontShowAgain](bool on) { *dontShowAgain = on; });
    co_await presentAndWait(dialog);
    CryptWriteWarningResult result;
    result.choice = *choice;
    // The tick counts only together with a direct write. Ticked and then encrypted or cancelled
    // gives false, so the warning comes again next time.
    result.dontShowAgain = *choice == CryptWriteChoice::uploadDirectly && *dontShowAgain;
    co_return result;
}

// True means the caller may write into the folder as planned, false that it must not. A folder for
// which no warning is due passes without the setting being looked at.
QCoro::Task<bool> confirmCryptTargetWrite(QPointer<QWidget> context, CryptWriteAction action, FileItem folder)
{
    const CryptContext cryptContext = cryptContextFor(folder.remote, folder.path);
    const std::optional<CryptWriteWarning> warning = evaluateCryptWriteWarning(action, cryptContext);
    if (!warning)
        co_return true;
    // With the warning turned off, the write goes on directly and no dialog appears.
    if (!SettingsController::instance().state().showCryptTargetWarning())
        co_return true;
    const CryptWriteWarningResult result = co_await showCryptWriteWarningDialog(context, *warning);
    switch (result.choice) {
    case CryptWriteChoice::encryptViaCrypt:
        // The view may have been closed or left while the dialog was open; then there is nothing
        // to navigate, and the answer is still no.
        if (context && context->isVisible())
            co_await openCryptCounterpart(context, cryptContext, folder);
        // Opening the crypt side does not carry the write over, so the caller must still drop it;
        // a true here would put unencrypted data into the storage.
        co_return false;
    case CryptWriteChoice::uploadDirectly:
        // The setting changes after a direct write was chosen with the box ticked, and the check
        // above then lets later writes through.
        if (result.dontShowAgain)
            SettingsController::instance().updateShowCryptTargetWarning(false);
        co_return true;
    case CryptWriteChoice::cancel:
        break;
    }
    co_return false;
}

// Opens the folder on the crypt remote that corresponds to the given storage folder. It needs both
// the crypt remote and its target and does nothing when either is absent, which also makes the
// dereferences below valid.
QCoro::Task<void> openCryptCounterpart(QPointer<QWidget> context, CryptContext cryptContext, FileItem folder,
                                       std::optional<int> preferPanelIndex)
{
    if (!cryptContext.cryptRemote || !cryptContext.target)
        co_return;
    const QString cryptName = cryptContext.cryptRemote->remoteName;
    // The path translation gets the decoding as a function bound to this crypt remote. The name is
    // captured by value, so the function stays usable across the waits.
    CryptNameResolver decode = [cryptName](QStringList names) { return API::cryptDecode(cryptName, std::move(names)); };
    const std::optional<QString> path = co_await cryptPathForTargetPath(std::move(decode), *cryptContext.target,
                                                                        folder.path);
    // Decoding takes time; if the user has left the view meanwhile, a late answer must not move
    // the explorer.
    if (!context || !context->isVisible())
        co_return;
    // When the path could not be translated, the crypt remote is opened with an empty path instead
    // of the matching folder.
    ExplorerNavigation::openRemotePathInExplorer(cryptName, path.value_or(QString()), preferPanelIndex);
}

} // namespace cirrodesk
