#include "platform/platform.h"

namespace cirrodesk {

namespace {
Platform* g_override = nullptr;
}

Platform::~Platform() = default;

QString Platform::osVersionText() const
{
    return QString();
}

Platform& Platform::instance()
{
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
