/*
 * Builds a desktop notice from the caller's text, draws its id from the process's shared pool and
 * hands it to the platform layer. Taking the id may suspend until a block of ids is reserved, so
 * the texts are passed by value and live in the coroutine.
 */
#include "notify/local_notification.h"

#include "base/dprint.h"
#include "notify/notification_ids.h"
#include "platform/desktop_notifications.h"

namespace cirrodesk {

QCoro::Task<void> showNotificationSyncCompleted(QString title, QStringList lines, QString payload)
{
    DesktopNotice notice;
    notice.id = co_await NotificationIds::instance().next();
    notice.title = title;
    notice.body = lines.join(u'\n');
    notice.actions = { { kSyncDetailsAction, QStringLiteral("See details") } };
    notice.payload = payload;
    co_await DesktopNotifications::instance().show(notice);
}

QCoro::Task<void> showUnmountFailedNotification(QString title, QString body)
{
    // Both awaits are inside the try, so a failed id reservation is logged just like a failed
    // display.
    try {
        DesktopNotice notice;
        notice.id = co_await NotificationIds::instance().next();
        notice.title = title.isEmpty() ? QStringLiteral("unmount failed") : title;
        notice.body = body;
        co_await DesktopNotifications::instance().show(notice);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Unmount failed OS notification failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace cirrodesk
