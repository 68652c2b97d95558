/*
 * Opens a file picker through openAndRead and carries its selection past the suspension in a
 * shared list, which the callback fills while the picker still exists.
 */
#include "ui/components/file_dialog_choice.h"

#include "ui/components/dialogs.h"

#include <QFileDialog>

#include <functional>
#include <memory>

namespace cirrodesk {

QCoro::Task<QStringList> chooseInFileDialog(QFileDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto chosen = std::make_shared<QStringList>();
    // Named, not a temporary of the awaited expression: GCC 12 mishandles
    // the lifetime of such temporaries.
    std::function<void(int)> read = [dialog, chosen](int result) {
        // After a cancel, or when the picker is destroyed unfinished, the list stays empty, and
        // chooseOneInFileDialog answers that with none.
        if (result == QDialog::Accepted)
            *chosen = dialog->selectedFiles();
    };
    co_await openAndRead(dialog, std::move(read));
    QStringList picked = *chosen;
    co_return picked;
}

QCoro::Task<std::optional<QString>> chooseOneInFileDialog(QFileDialog* dialog)
{
    const QStringList chosen = co_await chooseInFileDialog(dialog);
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

} // namespace cirrodesk
