#pragma once

// The name rules of the new folder dialog.

#include <QDateTime>
#include <QString>

namespace cirrodesk {

// A name that makes one new folder inside the chosen one: not empty, no "/"
// or "\", not "." or "..", no control character.
bool isValidNewFolderName(const QString& name);

// With autoGenerate the time as "yyyyMMdd_HHmmss", else the text without
// surrounding white space.
QString resolveNewFolderName(bool autoGenerate, const QString& text, const QDateTime& time);

} // namespace cirrodesk
