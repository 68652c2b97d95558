#pragma once

// Desktop notifications: on Linux the freedesktop notification service over
// D-Bus (org.freedesktop.Notifications). A notification may carry actions
// and a payload; when the user picks an action the service answers with it,
// and responded() hands the action and the payload on.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

struct DesktopNotice {
    qint64 id = 0; // the application's own id of the notification
    QString title;
    QString body;
    QList<QPair<QString, QString>> actions; // identifier, label
    QString payload;
};

struct DesktopNoticeResponse {
    QString actionId;
    QString input;
    QString payload;
};

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // busAddress: the D-Bus address to use; empty: the session bus.
    explicit DesktopNotifications(QString busAddress = {}, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // The process-wide instance (created on first use) unless a test set its
    // own (not owned; nullptr restores the process's own).
    static DesktopNotifications& instance();
    static void setInstance(DesktopNotifications* notifications);

    // Starts listening for the service's answers; once is enough.
    void initialize();
    // Shows the notification; throws when the service is unreachable or
    // refuses it.
    QCoro::Task<void> show(DesktopNotice notice);

Q_SIGNALS:
    // The user picked an action of a notification of this process.
    void responded(const cirrodesk::DesktopNoticeResponse& response);

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    QString _busAddress;
    QString _connectionName;
    bool _listening = false;
    // The service's id of each shown notification, with its payload.
    QHash<uint, QString> _payloads;
};

} // namespace cirrodesk
