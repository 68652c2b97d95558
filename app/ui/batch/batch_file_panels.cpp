/*
 * Sets up a Qt file dialog, starting in the home folder, to open a batch file or to name an
 * export's target, and passes on what chooseOneInFileDialog() answers.
 */
#include "ui/batch/batch_file_panels.h"

#include "ui/components/file_dialog_choice.h"

#include <QDir>
#include <QFileDialog>

namespace cirrodesk {

QCoro::Task<std::optional<QString>> pickBatchImportFile(QWidget* parent)
{
    auto* dialog = new QFileDialog(parent, QString(), QDir::homePath());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Batch job (*.json *.rclonebatch)"));
    co_return co_await chooseOneInFileDialog(dialog);
}

QCoro::Task<std::optional<QString>> pickBatchExportPath(QWidget* parent, QString suggestedName)
{
    auto* dialog = new QFileDialog(parent, QString(), QDir::home().filePath(suggestedName));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Turns off the file dialog's own overwrite question, so a caller that must not replace a file
    // has to ask itself.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->selectFile(suggestedName);
    co_return co_await chooseOneInFileDialog(dialog);
}

} // namespace cirrodesk
