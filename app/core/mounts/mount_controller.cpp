/*
 * Keeps rclone's mount defaults for the selected connection and serves them from one process-wide
 * object held in a service slot. fetchMountOptions asks the daemon and, after the wait, checks
 * that the controller still exists and the connection is unchanged. Only then does it store the
 * answer and emit changed.
 */
#include "mounts/mount_controller.h"

#include "base/dprint.h"
#include "base/service_slot.h"
#include "connections/connection_controller.h"
#include "rc/api_mount.h"

#include <QPointer>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {
ServiceSlot<MountController> g_mountControllerSlot([] { return new MountController(); });
} // namespace

MountController::MountController(QObject* parent)
    : QObject(parent)
{
}

MountController::~MountController()
{
    g_mountControllerSlot.uninstall(this);
}

MountController& MountController::instance() { return g_mountControllerSlot.get(); }

void MountController::setInstance(MountController* controller) { g_mountControllerSlot.install(controller); }

QCoro::Task<void> MountController::init()
{
    co_await fetchMountOptions();
}

QCoro::Task<void> MountController::fetchMountOptions()
{
    const QPointer<MountController> self(this);
    const ConnectionPtr askedOf = ConnectionController::instance().selectedConnection();
    const nlohmann::ordered_json answer = co_await API::fetchMountOptions();
    // self comes first: the controller may be destroyed during the wait, and no member may be
    // touched then.
    if (!self || answer.empty())
        co_return;
    // If the user switches from A to B while A's daemon is answering, A's defaults would otherwise
    // be shown for B.
    if (ConnectionController::instance().selectedConnection() != askedOf) {
        appLogInfo(QStringLiteral("mount: dropped rclone's mount defaults of a connection no longer selected"));
        co_return;
    }
    _mountOptions = MountOptions::fromJson(answer);
    emit changed();
}

} // namespace cirrodesk
