#pragma once

// The question asked before plain data is written into the storage folder of
// a crypt remote: go through the crypt remote, write directly, or stop.

#include "file_ops/crypt_write_guard.h"
#include "rc/file_item.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// The warning dialog; closing it without a choice answers (cancel, false).
// "Don't show again" only counts together with the direct write.
QCoro::Task<CryptWriteWarningResult> showCryptWriteWarningDialog(QPointer<QWidget> context, CryptWriteWarning warning);

// True when the caller may go on writing into folder. Asks only for a folder
// seen encrypted while the warning setting is on; choosing the crypt remote
// opens the matching folder there and answers false.
QCoro::Task<bool> confirmCryptTargetWrite(QPointer<QWidget> context, CryptWriteAction action, FileItem folder);

// Opens, for a folder of a crypt storage, the matching folder of the crypt
// remote in the explorer (its root when the names do not decode).
QCoro::Task<void> openCryptCounterpart(QPointer<QWidget> context, CryptContext cryptContext, FileItem folder,
                                       std::optional<int> preferPanelIndex = std::nullopt);

} // namespace cirrodesk
