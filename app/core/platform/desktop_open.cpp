#include "platform/desktop_open.h"

#include "base/global.h"
#include "platform/platform.h"
#include "base/dprint.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdlib>

namespace cirrodesk {

namespace {

void openLocal(const QString& path)
{
    // A file URL, never a command line: a path that starts with "-" cannot
    // become an option of anything.
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
    if (!Platform::instance().openUrl(url))
        appLogWarning(QStringLiteral("Could not open ") + url.toString());
}

} // namespace

void openInFileManager(const QString& remote, const QString& path)
{
    QString target = remote + path;
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    target = QDir::cleanPath(target);
    // A folder opens as itself; anything else is shown selected in its
    // folder. The item itself never goes to the desktop's opener, which would
    // launch a script or a .desktop file.
    const bool folder = QFileInfo(target).isDir();
    if (!Platform::instance().revealInFileManager(target, !folder))
        appLogWarning(QStringLiteral("Could not show ") + target + QStringLiteral(" in the file manager"));
}

void openPathWithDefaultApp(const QString& path)
{
    openLocal(path);
}

void exitApp(int code)
{
    const QString temp = Global::tempFolder();
    if (!temp.isEmpty() && QDir(temp).exists())
        QDir(temp).removeRecursively();
    std::exit(code);
}

} // namespace cirrodesk
