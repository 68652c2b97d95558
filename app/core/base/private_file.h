#pragma once

#include <QString>

namespace cirrodesk {

// Creates an empty file readable and writable by its owner only, when no file
// is at path yet. A file that is already there is left exactly as it is, even
// one another window created a moment ago and has since written: checking for
// the file and then opening it for writing would empty that file. Returns
// false, with the reason in error, when there is no file at path afterwards.
bool createPrivateFileIfAbsent(const QString& path, QString* error = nullptr);

} // namespace cirrodesk
