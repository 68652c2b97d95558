#include "ui/batch/batch_workspace_files.h"

#include "batch/batch_script.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_export_dialog.h"
#include "ui/batch/batch_workspace_hooks.h"
#include "ui/batch/batch_workspace_templates.h"
#include "ui/batch/batch_workspace_view.h"
#include "ui/components/dialogs.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <stdexcept>

namespace cirrodesk {

namespace {

// The text form of an import failure: the file's own errors read as
// "Exception: " and their message.
QString batchFilesErrorText(const std::exception& error)
{
    const QString message = QString::fromUtf8(error.what());
    if (dynamic_cast<const BatchFileError*>(&error))
        return QStringLiteral("Exception: ") + message;
    return message;
}

BatchExportTexts batchFilesTexts(const BatchFileContent& content, const QDate& today)
{
    return { batchFileText(buildBatchFileJson(content, today)), buildBatchShellScript(content.title, content.steps) };
}

void batchFilesWrite(const QString& path, const QString& text, bool executable)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

QString batchFilesUnattendedLine(const BatchImportUnattended& item, const AppLocalizations& l)
{
    switch (item.kind) {
    case BatchImportUnattended::Kind::shellCommand:
        return l.batchImportReviewShell(item.stepName, item.text);
    case BatchImportUnattended::Kind::customFlags:
        return l.batchImportReviewCustomFlags(item.stepName, item.text);
    case BatchImportUnattended::Kind::schedule:
        return l.batchImportReviewSchedule(item.text);
    }
    return item.text;
}

} // namespace

BatchFileContent BatchWorkspaceFiles::content(const BatchWorkspaceView& view)
{
    BatchFileContent content;
    content.title = view.title();
    content.description = view._jobDescription;
    content.risk = view._risk;
    content.steps = view._steps;
    content.scheduleEnabled = view._scheduleEnabled;
    content.scheduleMinutes = view._scheduleMinutes;
    content.scheduleHours = view._scheduleHours;
    content.scheduleDaysOfWeek = view._scheduleDaysOfWeek;
    content.scheduleDaysOfMonth = view._scheduleDaysOfMonth;
    content.scheduleMonths = view._scheduleMonths;
    return content;
}

QString BatchWorkspaceFiles::readUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw std::runtime_error("The file is not UTF-8 text.");
    return text;
}

void BatchWorkspaceFiles::applyImport(BatchWorkspaceView& view, const BatchFileContent& content)
{
    {
        const QSignalBlocker quiet(view._titleField);
        view._titleField->setText(content.title);
    }
    view._jobDescription = content.description;
    view._risk = content.risk;
    view._steps = content.steps;
    view._selectedStepIndex = 0;
    view._scheduleEnabled = content.scheduleEnabled;
    view._scheduleMinutes = content.scheduleMinutes;
    view._scheduleHours = content.scheduleHours;
    view._scheduleDaysOfWeek = content.scheduleDaysOfWeek;
    view._scheduleDaysOfMonth = content.scheduleDaysOfMonth;
    view._scheduleMonths = content.scheduleMonths;
    view.resetScheduleEditing();
    view._savedBatchJobId.reset();
    view._selectedTemplateId.reset();
    view._isBlankWorkspace = false;
    view._stepsUnreadable.reset();
    view._errorBanner->hide();
    view.resetEditorScrollToTop();
    view.markAsSaved();
    view.refresh();
}

QCoro::Task<void> BatchWorkspaceFiles::exportBatchFile(QPointer<BatchWorkspaceView> view)
{
    if (!view)
        co_return;
    const AppLocalizations& l = textsOf(view.data());
    const QString title = view->title().trimmed();
    const QString initialBaseName = sanitizeExportBaseName(title.isEmpty() ? QStringLiteral("batch-job") : title);
    const BatchFileContent full = content(*view);
    BatchFileContent withoutSecrets = full;
    withoutSecrets.steps = batchStepsWithoutSecretValues(full.steps);
    const QDate today = QDate::currentDate();
    std::optional<BatchExportTexts> secretTexts;
    if (batchStepsHoldSecretValues(full.steps))
        secretTexts = batchFilesTexts(full, today);
    const BatchExportTexts plainTexts = batchFilesTexts(withoutSecrets, today);
    const std::optional<BatchExportRequest> request
        = co_await BatchExportDialog::ask(view.data(), initialBaseName, plainTexts, secretTexts);
    if (!view || !request)
        co_return;
    const QString extension = batchExportExtension(request->format);
    const QString baseName = batchExportBaseName(request->baseName, extension, initialBaseName);
    const std::optional<QString> path
        = co_await BatchWorkspaceHooks::pickBatchExportPath(view.data(), baseName + u'.' + extension);
    if (!path || path->isEmpty())
        co_return;
    if (QFileInfo::exists(*path)) {
        if (!view)
            co_return;
        QList<ButtonAction> actions;
        actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
        actions.append(ButtonAction::closing(l.batchReplace(), QVariant(true)));
        const std::optional<QVariant> answer
            = co_await showChoiceDialog(l.batchExportBatchJob(), l.batchExportFileExists(*path), actions);
        if (!answer || !answer->toBool())
            co_return;
    }
    const BatchExportTexts& texts = request->includeSecrets && secretTexts ? *secretTexts : plainTexts;
    const bool shell = request->format == BatchExportFormat::shell;
    try {
        batchFilesWrite(*path, shell ? texts.script : texts.json, shell);
    } catch (const std::exception& error) {
        if (view)
            view->showSnack(l.batchExportFailed(QString::fromUtf8(error.what())));
        co_return;
    }
    if (view)
        view->showSnack(l.batchExportedTo(*path));
}

QCoro::Task<void> BatchWorkspaceFiles::importBatchFile(QPointer<BatchWorkspaceView> view)
{
    if (!view)
        co_return;
    const std::optional<QString> path = co_await BatchWorkspaceHooks::pickBatchImportFile(view.data());
    if (!view || !path)
        co_return;
    const AppLocalizations& l = textsOf(view.data());
    BatchFileImport imported;
    try {
        imported = parseBatchFile(readUtf8File(*path));
    } catch (const std::exception& error) {
        view->showSnack(l.batchImportFailed(batchFilesErrorText(error)));
        co_return;
    }
    if (!co_await BatchWorkspaceTemplates::confirmReplacingChanges(view) || !view)
        co_return;
    applyImport(*view, imported.content);
    view->showSnack(l.batchJobImported());
    if (imported.unattended.isEmpty())
        co_return;
    QStringList lines;
    for (const BatchImportUnattended& item : imported.unattended)
        lines.append(QStringLiteral("• ") + batchFilesUnattendedLine(item, l));
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.ok(), QVariant(true)));
    co_await showChoiceDialog(l.batchImportReviewTitle(),
                              l.batchImportReviewIntro() + QStringLiteral("\n\n") + lines.join(u'\n'), actions);
}

} // namespace cirrodesk
