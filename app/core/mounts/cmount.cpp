#include "mounts/cmount.h"

#include "platform/platform.h"

namespace cirrodesk {

QCoro::Task<bool> CMount::unmountLocalDir(QString mountPoint)
{
    co_return co_await Platform::instance().unmountLocalDir(mountPoint);
}

} // namespace cirrodesk
