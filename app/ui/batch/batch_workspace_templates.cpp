#include "ui/batch/batch_workspace_templates.h"

#include "base/detached_task.h"
#include "base/preferences.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_template_panel.h"
#include "ui/batch/batch_workspace_action_bar.h"
#include "ui/batch/batch_workspace_files.h"
#include "ui/batch/batch_workspace_view.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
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

// The answers of the save-template dialog.
struct TemplateDialogAnswer {
    QString name;
    QString description;
    TemplateRisk risk = TemplateRisk::medium;
};

QCoro::Task<std::optional<TemplateDialogAnswer>> askTemplateDetails(QPointer<BatchWorkspaceView> view)
{
    const AppLocalizations& l = textsOf(view.data());
    auto* body = new QWidget;
    body->setFixedWidth(460);
    auto* form = new QFormLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLineEdit(view->title().trimmed(), body);
    name->setObjectName(QStringLiteral("batchTemplateNameField"));
    auto* description = new QPlainTextEdit(view->jobDescription(), body);
    description->setObjectName(QStringLiteral("batchTemplateDescriptionField"));
    description->setFixedHeight(2 * description->fontMetrics().lineSpacing() + 14);
    auto* risk = new QComboBox(body);
    risk->setObjectName(QStringLiteral("batchTemplateRiskField"));
    for (TemplateRisk value : { TemplateRisk::low, TemplateRisk::medium, TemplateRisk::high })
        risk->addItem(templateRiskName(value).toUpper(), int(value));
    risk->setCurrentIndex(risk->findData(int(view->risk())));
    form->addRow(l.batchTemplateName(), name);
    form->addRow(l.batchTemplateDescription(), description);
    form->addRow(l.batchTemplateRisk(), risk);
    auto* cancel = new QPushButton(l.cancel());
    auto* save = new QPushButton(l.save());
    save->setObjectName(QStringLiteral("batchTemplateSaveButton"));
    save->setDefault(true);
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.batchSaveTemplate()), body, { cancel, save },
                                    std::nullopt, std::nullopt, view->window());
    dialog->setObjectName(QStringLiteral("batchSaveTemplateDialog"));
    dialog->setDismissible(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answer = std::make_shared<std::optional<TemplateDialogAnswer>>();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog, answer, name, description, risk] {
        *answer = TemplateDialogAnswer { name->text(), description->toPlainText(),
                                         TemplateRisk(risk->currentData().toInt()) };
        dialog->accept();
    });
    DialogPresenter::present(dialog);
    co_await presentAndWait(dialog);
    co_return *answer;
}

} // namespace

QList<BatchTemplate> BatchWorkspaceTemplates::allTemplates(const BatchWorkspaceView& view)
{
    return view._builtInTemplates + view._userTemplates;
}

void BatchWorkspaceTemplates::loadUserTemplates(BatchWorkspaceView& view)
{
    view._userTemplates = BatchUserTemplateStore::load(Preferences::instance());
}

QCoro::Task<bool> BatchWorkspaceTemplates::confirmReplacingChanges(QPointer<BatchWorkspaceView> view)
{
    if (!view)
        co_return false;
    if (!view->hasChanges())
        co_return true;
    const AppLocalizations& l = textsOf(view.data());
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(l.batchReplace(), QVariant(true)));
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.batchUnsavedChangesTitle(), l.batchReplaceUnsavedMessage(), actions);
    co_return view && answer && answer->toBool();
}

QCoro::Task<void> BatchWorkspaceTemplates::applyTemplate(QPointer<BatchWorkspaceView> view, QString id)
{
    if (!view)
        co_return;
    std::optional<BatchTemplate> chosen;
    for (const BatchTemplate& candidate : allTemplates(*view))
        if (candidate.id == id) {
            chosen = candidate;
            break;
        }
    if (!chosen)
        co_return;
    if (!co_await confirmReplacingChanges(view) || !view)
        co_return;
    applyTemplateNow(*view, *chosen);
}

void BatchWorkspaceTemplates::applyTemplateNow(BatchWorkspaceView& view, const BatchTemplate& batchTemplate)
{
    BatchFileContent content;
    content.title = batchTemplate.name;
    content.description = batchTemplate.description;
    content.risk = batchTemplate.risk;
    content.steps = batchTemplateStepsForApply(batchTemplate);
    BatchWorkspaceFiles::applyImport(view, content);
    // The applied template is no edit: only its name in the bar changes.
    view._selectedTemplateId = batchTemplate.id;
    view.refresh();
}

QCoro::Task<void> BatchWorkspaceTemplates::saveCurrentAsTemplate(QPointer<BatchWorkspaceView> view)
{
    if (!view)
        co_return;
    const AppLocalizations& l = textsOf(view.data());
    if (view->_steps.isEmpty()) {
        view->showSnack(l.batchNoStepsToSave());
        co_return;
    }
    const std::optional<TemplateDialogAnswer> answer = co_await askTemplateDetails(view);
    if (!view || !answer)
        co_return;
    const QString name = answer->name.trimmed();
    if (name.isEmpty()) {
        view->showSnack(l.batchTemplateNameRequired());
        co_return;
    }
    BatchTemplate created;
    created.id = QStringLiteral("user_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    created.name = name;
    created.description = answer->description.trimmed();
    created.categories = { QStringLiteral("user") };
    created.risk = answer->risk;
    created.isBuiltIn = false;
    created.icon = BatchTemplateIcon::stars;
    for (const BatchEditorStep& step : view->_steps)
        created.steps.append(step.copy());
    view->_userTemplates = BatchUserTemplateStore::add(Preferences::instance(), created);
    view->_templatePanel->setCategory(QStringLiteral("user"));
    view->refresh();
    view->showSnack(l.batchTemplateSaved());
}

QCoro::Task<void> BatchWorkspaceTemplates::deleteUserTemplate(QPointer<BatchWorkspaceView> view, QString id)
{
    if (!view)
        co_return;
    const AppLocalizations& l = textsOf(view.data());
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(l.delete_(), QVariant(true)));
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.batchDeleteTemplate(), l.batchDeleteTemplateConfirm(), actions);
    if (!view || !answer || !answer->toBool())
        co_return;
    view->_userTemplates = BatchUserTemplateStore::remove(Preferences::instance(), id);
    if (view->_selectedTemplateId == id)
        view->_selectedTemplateId.reset();
    view->refresh();
}

void BatchWorkspaceTemplates::addFileActions(BatchWorkspaceView& view, BatchWorkspaceActionBar& bar)
{
    QWidget* group = bar.fileGroup();
    const AppLocalizations& l = textsOf(group);
    QPointer<BatchWorkspaceView> target(&view);
    view._templatesButton = templatesActionButton(l.batchTemplates(), AppIcon::arrowDropDown, "batchTemplatesButton", group);
    QObject::connect(view._templatesButton, &QPushButton::clicked, &view, [target] {
        if (target)
            target->setTemplatePanelCollapsed(false);
    });
    view._importButton = templatesActionButton(l.import_(), AppIcon::folder, "batchImport", group);
    QObject::connect(view._importButton, &QPushButton::clicked, &view, [target] {
        runDetached(BatchWorkspaceFiles::importBatchFile(target), QStringLiteral("Batch import"));
    });
    auto* separator = new QFrame(group);
    separator->setFixedSize(1, 18);
    separator->setStyleSheet(QStringLiteral("background:%1;").arg(AppColors::current().divider.name(QColor::HexArgb)));
    view._exportButton = templatesActionButton(l.export_(), AppIcon::openInNew, "batchExport", group);
    QObject::connect(view._exportButton, &QPushButton::clicked, &view, [target] {
        runDetached(BatchWorkspaceFiles::exportBatchFile(target), QStringLiteral("Batch export"));
    });
    view._saveAsTemplateButton
        = templatesActionButton(l.batchSaveAsTemplate(), AppIcon::features, "batchSaveAsTemplate", group);
    QObject::connect(view._saveAsTemplateButton, &QPushButton::clicked, &view, [target] {
        runDetached(BatchWorkspaceTemplates::saveCurrentAsTemplate(target), QStringLiteral("Batch save as template"));
    });
    bar.addFileAction(view._templatesButton);
    bar.addFileAction(view._importButton);
    bar.addFileAction(separator);
    bar.addFileAction(view._exportButton);
    bar.addFileAction(view._saveAsTemplateButton);
}

} // namespace cirrodesk
