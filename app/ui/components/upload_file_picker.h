#pragma once

#include "file_ops/file_operation.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace cirrodesk {

// The operating system's picker for several existing files, opened at
// startFolder (the system's choice when empty); completes with the picked
// files, none when the user picked nothing.
QCoro::Task<QList<PickedFile>> pickUploadFiles(QWidget* parent, QString startFolder);

} // namespace cirrodesk
