#include "ipc/window_settings_sync.h"

#include "base/dprint.h"
#include "base/global.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "settings/settings_controller.h"

#include <QPointer>
#include <QTimer>

namespace cirrodesk {

namespace {

QMetaObject::Connection settingsSyncConnection;
bool settingsSyncAnnouncementQueued = false;

void announceStoredSettings()
{
    settingsSyncAnnouncementQueued = false;
    const QString message = QString::fromLatin1(WindowSettingsSync::kSettingsChanged);
    if (Global::isMainWindow())
        CommServer::instance().broadcastMessage(message);
    // A listener that has not answered as the main window on this connection
    // may be another program: it is told nothing.
    else if (CommClient::instance().mainWindowAnswered())
        CommClient::instance().sendMessage(message);
}

} // namespace

void WindowSettingsSync::install(SettingsController& settings)
{
    QObject::disconnect(settingsSyncConnection);
    settingsSyncAnnouncementQueued = false;
    SettingsController* source = &settings;
    settingsSyncConnection = QObject::connect(source, &SettingsController::stored, source, [source] {
        if (settingsSyncAnnouncementQueued)
            return;
        settingsSyncAnnouncementQueued = true;
        // After the other writes of the same action (a restore of the
        // defaults writes dozens): the other windows read them all at once.
        QTimer::singleShot(0, source, &announceStoredSettings);
    });
}

QCoro::Task<void> WindowSettingsSync::followChangeElsewhere()
{
    QPointer<SettingsController> settings(&SettingsController::instance());
    const SettingsState before = settings->state();
    co_await settings->reloadFromStores();
    if (!settings)
        co_return;
    appLogInfo(QStringLiteral("Settings reloaded after a change in another window"));
    co_await onChangedElsewhere(before, settings->state());
}

} // namespace cirrodesk
