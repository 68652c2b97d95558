/*
 * Supplies the shared platform object and the default behaviour that an implementation may
 * override.
 */
#include "platform/platform.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace cirrodesk {

namespace {
Platform* g_override = nullptr;
}

Platform::~Platform() = default;

QString Platform::osVersionText() const
{
    return QString();
}

bool Platform::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

// With selectItem, "/a/b.txt" opens "/a"; the item itself is not highlighted here.
bool Platform::revealInFileManager(const QString& path, bool selectItem)
{
    // Without a file manager service: open the folder itself.
    const QString folder = selectItem ? QFileInfo(path).absolutePath() : path;
    return openUrl(QUrl::fromLocalFile(folder));
}

Platform& Platform::instance()
{
    // Checked on every call, so a replacement takes effect at once. The system's own object is
    // created on the first call without one and then kept.
    if (g_override)
        return *g_override;
    static const std::unique_ptr<Platform> systemPlatform = createSystemPlatform();
    return *systemPlatform;
}

void Platform::setInstance(Platform* platform)
{
    g_override = platform;
}

} // namespace cirrodesk
