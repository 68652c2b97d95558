/*
 * Talks to the desktop's notification service over D-Bus and routes its answers back into this
 * process. show() first connects the signal handlers, then sends the request, waits for the id the
 * service assigns and files the payload under it. The service's later signals carry that id: a
 * picked action looks the payload up and emits responded(), a closed notification drops the entry.
 * The connection itself is not stored, only its name, from which it is fetched again when needed.
 */
#include "platform/desktop_notifications.h"

#include "base/app_scoped.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

namespace cirrodesk {

namespace {
// Lives as long as the application object (see base/app_scoped.h).
AppScoped<DesktopNotifications> g_desktopNotifications;
} // namespace

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

DesktopNotifications* gDesktopNotificationsOverride = nullptr;

} // namespace

DesktopNotifications::DesktopNotifications(QString busAddress, QObject* parent)
    : QObject(parent)
    , _busAddress(std::move(busAddress))
{
    if (!_busAddress.isEmpty()) {
        // Qt keeps connections in a process-wide table by name, so the random part keeps two
        // objects from sharing one. An empty name means the session bus in the rest of the class.
        _connectionName = QStringLiteral("cirrodesk-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDBusConnection::connectToBus(_busAddress, _connectionName);
    }
}

DesktopNotifications::~DesktopNotifications()
{
    // Only a private connection is closed here; the session bus is shared by the whole process.
    if (!_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(_connectionName);
}

DesktopNotifications& DesktopNotifications::instance()
{
    if (gDesktopNotificationsOverride)
        return *gDesktopNotificationsOverride;
    return g_desktopNotifications.get([] { return new DesktopNotifications(); });
}

void DesktopNotifications::setInstance(DesktopNotifications* notifications) { gDesktopNotificationsOverride = notifications; }

void DesktopNotifications::initialize()
{
    if (_listening)
        return;
    QDBusConnection bus = _connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(_connectionName);
    // Leaves _listening false, so the next show() tries to connect again.
    if (!bus.isConnected())
        return;
    // The empty service name accepts the signal from whichever sender owns the path and interface.
    _listening = bus.connect(QString(), kNotificationsPath, kNotificationsService, QStringLiteral("ActionInvoked"), this,
                             SLOT(onActionInvoked(uint, QString)));
    bus.connect(QString(), kNotificationsPath, kNotificationsService, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<void> DesktopNotifications::show(DesktopNotice notice)
{
    initialize();
    QDBusConnection bus = _connectionName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(_connectionName);
    if (!bus.isConnected())
        throw std::runtime_error("no D-Bus session bus");
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService,
                                                       QStringLiteral("Notify"));
    // The service expects one flat list, so the pairs ("open", "Open") and ("retry", "Retry")
    // become open, Open, retry, Retry.
    QStringList actions;
    for (const auto& [identifier, label] : notice.actions)
        actions << identifier << label;
    QVariantMap hints;
    if (!notice.payload.isEmpty())
        hints.insert(QStringLiteral("x-cirrodesk-payload"), notice.payload);
    hints.insert(QStringLiteral("x-cirrodesk-id"), notice.id);
    // replaces_id 0: the service's ids are its own; ours only name ours.
    call << QStringLiteral("Cirrodesk") << uint(0) << QString() << notice.title << notice.body << actions << hints
         << int(-1);
    // The call may take ten seconds at most. An answer that is already there is not waited for;
    // otherwise the coroutine suspends until finished() and the event loop keeps running.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 10000));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError())
        throw std::runtime_error(("desktop notification refused: " + reply.error().message()).toStdString());
    // The key is the id the service returned, not notice.id, because the signals name a
    // notification by the service's id.
    if (!notice.payload.isEmpty())
        _payloads.insert(reply.value(), notice.payload);
}

void DesktopNotifications::onActionInvoked(uint serverId, const QString& actionKey)
{
    if (!_payloads.contains(serverId))
        return; // another application's notification
    emit responded(DesktopNoticeResponse { actionKey, QString(), _payloads.value(serverId) });
}

void DesktopNotifications::onNotificationClosed(uint serverId, uint) { _payloads.remove(serverId); }

} // namespace cirrodesk
