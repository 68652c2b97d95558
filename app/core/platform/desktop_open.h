#pragma once

#include <QString>

namespace cirrodesk {

// Shows a local item (remote text followed by its path; backslashes become
// "/") in the file manager: a folder opened, anything else selected in the
// folder that holds it (Platform::revealInFileManager). Never opens the item
// itself. Does not wait for it.
void openInFileManager(const QString& remote, const QString& path);
// Opens a local path with its default application, as a file URL.
void openPathWithDefaultApp(const QString& path);
// Deletes the application's temporary folder (ignoring failures) and ends the
// process with the code.
[[noreturn]] void exitApp(int code);

} // namespace cirrodesk
