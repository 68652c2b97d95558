/*
 * Carries out the template operations of the batch workspace and builds the file buttons of its
 * action bar. An operation runs as a coroutine that checks the state, asks in a dialog, checks the
 * state again and only then changes it or reports to the surface. The state comes as a QPointer
 * because the workspace can close while a dialog is open. The view passes itself as the surface
 * and is the parent of the state, so a state that still exists means that the raw surface pointer
 * can still be used.
 */
#include "ui/batch/batch_workspace_templates.h"

#include "base/preferences.h"
#include "batch/batch_workspace_operations.h"
#include "batch/batch_workspace_state.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_workspace_action_bar.h"
#include "ui/batch/batch_workspace_surface.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QComboBox>
#include <QFrame>
#include <QFormLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

namespace cirrodesk {

namespace {

QPushButton* templatesActionButton(const QString& text, AppIcon icon, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(appIcon(icon, AppTheme::current().color(ColorRole::primary), 16), text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Opens a form filled with the batch's title, description and risk and returns what the user
// entered, or nothing when the dialog ends without Save. The state is read only before the wait,
// and the caller must have checked that it exists.
QCoro::Task<std::optional<BatchTemplateDetails>> askTemplateDetails(QPointer<BatchWorkspaceState> state,
                                                                     QWidget* parent)
{
    const AppLocalizations& l = textsOf(parent);
    auto* body = new QWidget;
    body->setFixedWidth(460);
    auto* form = new QFormLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLineEdit(state->title().trimmed(), body);
    name->setObjectName(QStringLiteral("batchTemplateNameField"));
    auto* description = new QPlainTextEdit(state->description(), body);
    description->setObjectName(QStringLiteral("batchTemplateDescriptionField"));
    description->setFixedHeight(2 * description->fontMetrics().lineSpacing() + 14);
    auto* risk = new QComboBox(body);
    risk->setObjectName(QStringLiteral("batchTemplateRiskField"));
    // Each item carries its enum value as data, so the selection below and the save handler go by
    // value and not by position or by the upper-case label.
    for (TemplateRisk value : { TemplateRisk::low, TemplateRisk::medium, TemplateRisk::high })
        risk->addItem(templateRiskName(value).toUpper(), int(value));
    risk->setCurrentIndex(risk->findData(int(state->risk())));
    form->addRow(noMnemonic(l.batchTemplateName()), name);
    form->addRow(noMnemonic(l.batchTemplateDescription()), description);
    form->addRow(noMnemonic(l.batchTemplateRisk()), risk);
    auto* cancel = new QPushButton(noMnemonic(l.cancel()));
    auto* save = new QPushButton(noMnemonic(l.save()));
    save->setObjectName(QStringLiteral("batchTemplateSaveButton"));
    save->setDefault(true);
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.batchSaveTemplate()), body, { cancel, save },
                                    std::nullopt, std::nullopt, parent->window());
    dialog->setObjectName(QStringLiteral("batchSaveTemplateDialog"));
    dialog->setDismissible(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on close and takes the fields with it, so the entries need a place
    // of their own. The coroutine and the save handler share it; it stays empty unless Save fills
    // it, so a cancelled dialog returns nothing.
    auto answer = std::make_shared<std::optional<BatchTemplateDetails>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, answer, name, description, risk] {
        *answer = BatchTemplateDetails { name->text(), description->toPlainText(),
                                         TemplateRisk(risk->currentData().toInt()) };
        dialog->accept();
    });
    DialogPresenter::present(dialog);
    co_await presentAndWait(dialog);
    co_return *answer;
}

} // namespace

// Without changes the answer is yes and no dialog opens. Otherwise only the Replace button gives
// true; a cancelled or missing answer and a workspace closed meanwhile give false.
QCoro::Task<bool> BatchWorkspaceTemplates::confirmReplacingChanges(QPointer<BatchWorkspaceState> state,
                                                                   BatchWorkspaceSurface* surface)
{
    if (!state)
        co_return false;
    if (!state->hasChanges())
        co_return true;
    const AppLocalizations& l = textsOf(surface->surfaceWidget());
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(l.batchReplace(), QVariant(true)));
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.batchUnsavedChangesTitle(), l.batchReplaceUnsavedMessage(), actions);
    co_return state && answer && answer->toBool();
}

// Looks the template up first, so an id that is not in the list ends quietly before the user is
// asked anything.
QCoro::Task<void> BatchWorkspaceTemplates::applyTemplate(QPointer<BatchWorkspaceState> state,
                                                         BatchWorkspaceSurface* surface, QString id)
{
    if (!state)
        co_return;
    // A copy, because the list it comes from may change while the question below is open.
    std::optional<BatchTemplate> chosen;
    for (const BatchTemplate& candidate : state->allTemplates())
        if (candidate.id == id) {
            chosen = candidate;
            break;
        }
    if (!chosen)
        co_return;
    if (!co_await confirmReplacingChanges(state, surface) || !state)
        co_return;
    // The state takes the template first; the surface is told afterwards, and the view then
    // scrolls the editor to its top.
    state->applyTemplate(*chosen);
    surface->contentReplaced();
}

QCoro::Task<void> BatchWorkspaceTemplates::saveCurrentAsTemplate(QPointer<BatchWorkspaceState> state,
                                                                 BatchWorkspaceSurface* surface)
{
    if (!state)
        co_return;
    const AppLocalizations& l = textsOf(surface->surfaceWidget());
    // Checked before the form opens, so nobody fills it in for a batch that has no steps to store.
    if (state->steps().isEmpty()) {
        surface->showSnack(l.batchNoStepsToSave());
        co_return;
    }
    const std::optional<BatchTemplateDetails> answer = co_await askTemplateDetails(state, surface->surfaceWidget());
    if (!state || !answer)
        co_return;
    // The state is passed as it is now, after the dialog, so missing steps are still a possible
    // outcome. The form accepts an empty name, so a missing one shows up only here, once the form
    // is closed.
    switch (saveBatchWorkspaceTemplate(*state, *answer, Preferences::instance())) {
    case BatchTemplateSaveOutcome::noSteps:
        surface->showSnack(l.batchNoStepsToSave());
        break;
    case BatchTemplateSaveOutcome::nameMissing:
        surface->showSnack(l.batchTemplateNameRequired());
        break;
    case BatchTemplateSaveOutcome::saved:
        surface->userTemplateAdded();
        surface->showSnack(l.batchTemplateSaved());
        break;
    }
}

// The id is a copy that outlasts the signal it came with. It is used only once the user has
// confirmed; cancelling or closing the workspace leaves the templates as they were.
QCoro::Task<void> BatchWorkspaceTemplates::deleteUserTemplate(QPointer<BatchWorkspaceState> state,
                                                              BatchWorkspaceSurface* surface, QString id)
{
    if (!state)
        co_return;
    const AppLocalizations& l = textsOf(surface->surfaceWidget());
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(l.delete_(), QVariant(true)));
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.batchDeleteTemplate(), l.batchDeleteTemplateConfirm(), actions);
    if (!state || !answer || !answer->toBool())
        co_return;
    deleteBatchWorkspaceTemplate(*state, id, Preferences::instance());
}

// Parents the buttons and the separator to the bar's file group and returns the buttons for the
// view to connect; the pointers in the result do not own them.
BatchWorkspaceFileButtons BatchWorkspaceTemplates::addFileActions(BatchWorkspaceActionBar& bar)
{
    QWidget* group = bar.fileGroup();
    const AppLocalizations& l = textsOf(group);
    BatchWorkspaceFileButtons buttons;
    buttons.templates = templatesActionButton(l.batchTemplates(), AppIcon::arrowDropDown, "batchTemplatesButton", group);
    buttons.importFile = templatesActionButton(l.import_(), AppIcon::folder, "batchImport", group);
    auto* separator = new QFrame(group);
    separator->setFixedSize(1, 18);
    separator->setStyleSheet(QStringLiteral("background:%1;").arg(AppColors::current().divider.name(QColor::HexArgb)));
    buttons.exportFile = templatesActionButton(l.export_(), AppIcon::openInNew, "batchExport", group);
    buttons.saveAsTemplate
        = templatesActionButton(l.batchSaveAsTemplate(), AppIcon::features, "batchSaveAsTemplate", group);
    bar.addFileAction(buttons.templates);
    bar.addFileAction(buttons.importFile);
    bar.addFileAction(separator);
    bar.addFileAction(buttons.exportFile);
    bar.addFileAction(buttons.saveAsTemplate);
    return buttons;
}

} // namespace cirrodesk
