#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// Whether the file at path is an rclone.conf encrypted with a configuration
// password: its first line that is neither empty nor a "#" comment begins
// with "RCLONE_ENCRYPT_V". False for an empty path and on any read failure.
QCoro::Task<bool> isRcloneConfigEncrypted(QString path);
bool isRcloneConfigEncryptedSync(const QString& path);

} // namespace cirrodesk
