/*
 * Runs the system's picker as a coroutine and turns each chosen path into a PickedFile whose
 * second value stays empty; no choice gives an empty list.
 */
#include "ui/components/upload_file_picker.h"

#include "ui/components/file_dialog_choice.h"

#include <QFileDialog>

namespace cirrodesk {

QCoro::Task<QList<PickedFile>> pickUploadFiles(QWidget* parent, QString startFolder)
{
    auto* dialog = new QFileDialog(parent, QString(), startFolder);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QList<PickedFile> picked;
    for (const QString& path : co_await chooseInFileDialog(dialog))
        picked.append(PickedFile { path, std::nullopt });
    co_return picked;
}

} // namespace cirrodesk
