#pragma once

// Awaiting the choice of a file or folder picker built on QFileDialog.

#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class QFileDialog;

namespace cirrodesk {

// Opens the picker window-modal and completes with the paths the user chose:
// a path typed and confirmed with Enter, an entry double-clicked, or the
// accept button. Empty when the picker was cancelled or went away. The picker
// deletes itself when it closes; the choice is taken as it finishes.
QCoro::Task<QStringList> chooseInFileDialog(QFileDialog* dialog);

// The first path chosen; none when nothing was chosen or it is empty.
QCoro::Task<std::optional<QString>> chooseOneInFileDialog(QFileDialog* dialog);

} // namespace cirrodesk
