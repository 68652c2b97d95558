// The job manager's export of every job to a JSON file on a remote or local
// disk, and the import of such a file.
#include "ui/job_manager/job_manager.h"

#include "base/dprint.h"
#include "base/global.h"
#include "file_ops/file_operation.h"
#include "job_manager/job_list_model.h"
#include "jobs/job_maintenance.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/folders/browse_remote_folder_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace cirrodesk {

namespace {

// The file name dialog of an export: the text (trimmed for OK, as typed for
// Enter), none when cancelled.
QCoro::Task<std::optional<QString>> jobExportAskName(QPointer<QWidget> context)
{
    // Builds the dialog, shows it and waits. The buttons and the Enter key only fill the shared
    // result and close the dialog; the value is read once the wait is over.
    const AppLocalizations& texts = textsOf(context.data());
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(texts.fileName(), content));
    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("jobExportFileName"));
    field->setAccessibleName(texts.fileName());
    field->setPlaceholderText(QStringLiteral(".json will be appended automatically"));
    field->setMinimumWidth(360);
    layout->addWidget(field);
    auto* cancel = new CustomFilledButton(texts.cancel(), {});
    cancel->setObjectName(QStringLiteral("jobExportNameCancel"));
    auto* ok = new CustomFilledButton(texts.ok(), {});
    ok->setObjectName(QStringLiteral("jobExportNameOk"));
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(texts.exportFileName()), content, { cancel, ok },
                                    std::nullopt, std::nullopt, context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("jobExportNameDialog"));
    // The dialog deletes itself on closing, so nothing after the wait below may touch it or its
    // field.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(false);
    // Held by shared_ptr because the handlers and this coroutine both need it, and it has to
    // outlive the dialog. It starts without a value, and cancelling leaves it so.
    auto text = std::make_shared<std::optional<QString>>();
    cancel->setOnPressed([dialog] { dialog->reject(); });
    ok->setOnPressed([dialog, field, text] {
        *text = field->text().trimmed();
        dialog->accept();
    });
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [dialog, field, text] {
        *text = field->text();
        dialog->accept();
    });
    // The zero timer sets the focus from the event loop, after this function has gone on to
    // present the dialog. With the field as context, the call is dropped if the field is gone by
    // then.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    co_await presentAndWait(dialog);
    co_return *text;
}

// The file name an export writes: the name's last component only, so that it
// cannot leave the temporary folder or the chosen remote folder, with ".json"
// appended when it does not end so (case included). None: no file.
std::optional<QString> jobExportFileName(const QString& typed)
{
    // "backup/jobs" becomes "jobs.json", and "a\b/c.json" becomes "c.json".
    QString name = typed;
    // lastIndexOf gives -1 for a missing separator, so the maximum is the last separator of either
    // kind, or -1 when the name has neither.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // Tested after the cut, so that "backup/" and "a/.." are refused as well as an empty name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    // The comparison is case-sensitive: "jobs.JSON" becomes "jobs.JSON.json".
    if (!name.endsWith(QLatin1String(".json")))
        name += QStringLiteral(".json");
    return name;
}

// Title comes before message here, while showAlertDialog takes the message first and the title
// last.
void jobTransferAlert(QWidget* context, const QString& title, const QString& message)
{
    showAlertDialog(textsOf(context).close(), message, context, title);
}

} // namespace

// The coroutine gets a guarded pointer instead of this, because the window can be closed while a
// dialog or a copy is still pending.
void JobManager::exportData()
{
    trackAction(exportAction(QPointer<JobManager>(this)), QStringLiteral("Exporting the jobs"));
}

void JobManager::importData()
{
    trackAction(importAction(QPointer<JobManager>(this)), QStringLiteral("Importing jobs"));
}

// Asks for the folder, then the name, writes a temporary file and copies it to the folder.
// Cancelling either dialog ends the export without an alert, and so does a name that
// jobExportFileName refuses.
QCoro::Task<void> JobManager::exportAction(QPointer<JobManager> self)
{
    BrowseRemoteFolderOptions options;
    options.title = textsOf(self.data()).selectExportLocation();
    const std::optional<BrowsedEntry> folder = co_await BrowseRemoteFolderDialog::choose(self.data(), options);
    if (!self || !folder)
        co_return;
    const std::optional<QString> typed = co_await jobExportAskName(self.data());
    if (!self || !typed)
        co_return;
    const std::optional<QString> name = jobExportFileName(*typed);
    if (!name)
        co_return;
    const QString path = co_await exportJobsToTempFile(self->_model->allJobs(), *name);
    // An empty path is the sign that no file was written; the alert needs a window that is still
    // there.
    if (path.isEmpty()) {
        if (self)
            jobTransferAlert(self, textsOf(self.data()).error(), QStringLiteral("Error exporting jobs"));
        co_return;
    }
    const bool copied
        = co_await FileOperation::copyLocalFileToRemote(FileOperation::Context(self.data()), path, folder->item);
    // A copy that did not succeed ends here with no alert from this function.
    if (!copied || !self)
        co_return;
    const AppLocalizations& texts = textsOf(self.data());
    jobTransferAlert(self, texts.success(),
                     texts.jobExportSuccessMsg(QFileInfo(path).fileName(), folder->item.path, folder->item.remote));
}

// Copies the chosen file into the temporary folder, imports that copy and then reports. The
// outcome is kept in two variables, so that success, a refusal with its own text and a general
// failure meet at one place below.
QCoro::Task<void> JobManager::importAction(QPointer<JobManager> self)
{
    BrowseRemoteFolderOptions options;
    options.title = textsOf(self.data()).selectFileToImport();
    options.isFileSelect = true;
    options.fileExtension = QStringLiteral(".json");
    const std::optional<BrowsedEntry> file = co_await BrowseRemoteFolderDialog::choose(self.data(), options);
    if (!self || !file)
        co_return;
    // The jobs go to the connection whose list the window shows.
    const std::optional<QString> connectionName = self->_connectionName;
    const QString folder = Global::tempFolder();
    bool imported = false;
    QString refusal;
    if (!folder.isEmpty()) {
        // The local name is generated from the current time; the remote file's own name is not
        // used for the local path.
        const QString localPath = QDir(folder).filePath(defaultJobExportFileName(QDateTime::currentDateTime()));
        const qint64 copied = co_await FileOperation::copyRemoteFileToLocal(FileOperation::Context(self.data()),
                                                                            file->item, localPath);
        // Only -1 counts as a failed copy. A result of 0 still goes on to the import, which then
        // decides about the content.
        if (copied != -1) {
            // Only JobImportError becomes an alert; another exception type would pass out of this
            // coroutine.
            try {
                co_await importJobsFromFile(localPath, connectionName);
                imported = true;
            } catch (const JobImportError& error) {
                // Logged by the import; the alert below tells the user why.
                refusal = error.shown();
            }
        }
    } else {
        appLogError(QStringLiteral("Job import: no private temporary folder"));
    }
    // The jobs may already be imported at this point; without the window only the alert and the
    // refresh are left out.
    if (!self)
        co_return;
    const AppLocalizations& texts = textsOf(self.data());
    if (!imported) {
        // An empty refusal means that the folder or the copy failed, or that the error had no
        // text, so the general message is shown.
        jobTransferAlert(self, texts.error(), refusal.isEmpty() ? texts.jobImportErrorMsg() : refusal);
        co_return;
    }
    // "backups/jobs.json" gives the folder "backups"; "jobs.json", with no slash, gives an empty
    // one.
    const QString& path = file->item.path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folderPath = slash >= 0 ? path.left(slash) : QString();
    jobTransferAlert(self, texts.success(), texts.jobImportSuccessMsg(file->item.name, folderPath, file->item.remote));
    self->refreshJobs();
}

} // namespace cirrodesk
