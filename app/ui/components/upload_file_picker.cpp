#include "ui/components/upload_file_picker.h"

#include <QFileDialog>
#include <QPointer>

#include <QCoro/QCoroSignal>

namespace cirrodesk {

QCoro::Task<QList<PickedFile>> pickUploadFiles(QWidget* parent, QString startFolder)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    QList<PickedFile> picked;
    if (!dialog || result != QDialog::Accepted)
        co_return picked;
    for (const QString& path : dialog->selectedFiles())
        picked.append(PickedFile { path, std::nullopt });
    co_return picked;
}

} // namespace cirrodesk
