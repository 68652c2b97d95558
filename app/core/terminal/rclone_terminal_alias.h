#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// The executables shipped with the application do not carry the name
// "rclone"; the terminal offers a symbolic link of that name in a folder of
// its own that goes on the shell's search path.

// Whether path names one of the shipped executables.
bool needsRcloneAlias(const QString& path);

// Makes folder/rclone a link to executable (a link that already points there
// is kept, another link there is replaced) and returns folder; none, with the
// failure logged, when the link cannot be made.
std::optional<QString> ensureRcloneAlias(const QString& executable, const QString& folder);

} // namespace cirrodesk
