#pragma once

#include <QByteArray>
#include <QString>

namespace cirrodesk::test {

// Writes an rclone.conf at path with one memory remote "mem" and has rclone
// itself encrypt it with password. rclone 1.60.1 sets a config password only
// through its interactive menu, which reads the password from a terminal;
// `script` gives it one. Returns false and fills error when a step failed.
bool writeEncryptedRcloneConf(const QString& path, const QByteArray& password, QString* error = nullptr);

} // namespace cirrodesk::test
