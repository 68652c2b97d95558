#include "ui/batch/batch_file_panels.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include <QCoro/QCoroSignal>

namespace cirrodesk {

QCoro::Task<std::optional<QString>> pickBatchImportFile(QWidget* parent)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Batch job (*.json *.rclonebatch)"));
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

QCoro::Task<std::optional<QString>> pickBatchExportPath(QWidget* parent, QString suggestedName)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), QDir::home().filePath(suggestedName));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->selectFile(suggestedName);
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    const QString path = dialog->selectedFiles().constFirst();
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

} // namespace cirrodesk
