/*
 * Runs the first sync of a signed-in photo library in the background and reports it through
 * signals. The detached coroutine sets up the library, asks for the total, then stores the photos
 * while the shared sync state feeds the progress signal. It reaches its object through a weak
 * pointer and shares a stop flag with it, so both cancelling and destroying the object are noticed
 * after each wait. The object deletes itself when the run ends.
 */
#include "photo_library/icloud_first_sync.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "photo_library/icloud_auth.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_remote_adapter.h"
#include "remotes/fetch_remote_list.h"
#include "usage/usage_events.h"

namespace cirrodesk {

const QString ICloudFirstSync::kNoDatabaseEndpoint = QStringLiteral("No CloudKit database endpoint available");

namespace {

// The failure's own text, without the state's "Sync failed: " prefix.
QString firstSyncFailureText(const std::optional<QString>& message)
{
    // "Sync failed: no connection" becomes "no connection"; a text without the prefix is returned
    // unchanged.
    const QString prefix = QStringLiteral("Sync failed: ");
    if (!message)
        return QStringLiteral("Sync failed");
    return message->startsWith(prefix) ? message->mid(prefix.size()) : *message;
}

} // namespace

ICloudFirstSync::ICloudFirstSync(ICloudSession session, std::shared_ptr<ICloudAuth> auth, QObject* parent)
    : QObject(parent)
    , _session(std::move(session))
    , _auth(std::move(auth))
    , _stop(std::make_shared<bool>(false))
{
}

ICloudFirstSync::~ICloudFirstSync() = default;

void ICloudFirstSync::start()
{
    // One object serves one run; a second call does nothing, even after the first run has ended.
    if (_started)
        return;
    _started = true;
    // The coroutine gets its own session, a share of the sign-in client and the flag, so these
    // outlive this object if it is destroyed during the run.
    runDetached(run(QPointer<ICloudFirstSync>(this), _session, _auth, _stop), QStringLiteral("The photo library's first sync"));
}

void ICloudFirstSync::cancel()
{
    if (*_stop)
        return;
    *_stop = true;
    // The shared state stops showing a running sync now; the sync itself
    // ends after the page it is storing.
    if (_begun)
        ICloudLibrary::instance().syncProgress().abandon();
}

void ICloudFirstSync::handOff()
{
    // Does not affect the sync; the run only reads it for its closing log line.
    _background = true;
}

void ICloudFirstSync::setUpRemote(const ICloudSession& session)
{
    ICloudLibrary& library = ICloudLibrary::instance();
    // The adapter is installed before the reload of the remote list starts; the reload runs
    // detached, so this returns without waiting for it.
    library.setAdapter(std::make_shared<ICloudRemoteAdapter>(library.icloudCacheProvider(),
                                                             buildICloudRemoteItem(session.appleId)));
    runDetached(FetchRemoteList::instance().fetchAllRemoteDetails(), QStringLiteral("Reloading the remote list"));
}

QCoro::Task<void> ICloudFirstSync::run(QPointer<ICloudFirstSync> self, ICloudSession session,
                                       std::shared_ptr<ICloudAuth> auth, std::shared_ptr<bool> stop)
{
    ICloudLibrary& library = ICloudLibrary::instance();
    // Weak, because the library may be gone by the time a wait ends.
    const QPointer<ICloudLibrary> holders(&library);
    // Without a database endpoint the library is not set up.
    if (!library.setUpLibrary(auth, session)) {
        if (self) {
            emit self->ended(kNoDatabaseEndpoint);
            self->deleteLater();
        }
        co_return;
    }
    const std::shared_ptr<PhotosService> service = library.icloudPhotosServiceStateProvider.value();
    // A limited session is only logged; the sync goes on.
    if (const std::optional<QString> limited = service->client().limitedSessionSummary())
        appLogWarning(QStringLiteral("iCloud: limited web session — ") + *limited + QStringLiteral(" | accountLogin ")
                      + auth->accountLoginSummary());
    logIcloudConnect(QStringLiteral("success"));

    ICloudSyncProgress progress = library.syncProgress();
    progress.begin();
    // From here on cancel() also has to end the shared progress; before this point there is none
    // to abandon.
    self->_begun = true;
    // The dialog follows the counts while the sync runs.
    connect(&library.icloudSyncStateProvider, &ObservableNotifier::changed, self.data(), [self, holders] {
        // Once stopped, later changes of the shared state no longer reach the listeners.
        if (!self || !holders || *self->_stop)
            return;
        const ICloudSyncState& state = holders->icloudSyncStateProvider.value();
        if (state.isSyncing)
            emit self->progressed(state.fetched, state.total);
    });
    // The lambda keeps its own share of the service, so the service stays alive for as long as the
    // counting needs it.
    const ICloudCountOperation count = [service](LibraryType type, QString zone) {
        return service->getAssetCount(type, std::move(zone));
    };
    const qint64 total = co_await resolveInitialSyncTotal(count, progress);
    if (!self || *stop) {
        // Needed when the object was destroyed without cancel(): otherwise the shared state would
        // go on showing a running sync.
        progress.abandon();
        if (self)
            self->deleteLater();
        co_return;
    }
    emit self->progressed(0, total);
    const bool completed = co_await firstSyncICloudPhotos(holders, progress, stop);
    if (!self)
        co_return;
    // A cancelled run emits no ended signal; cancel() has already cleared the shared progress.
    if (*stop) {
        self->deleteLater();
        co_return;
    }
    std::optional<QString> failure;
    // The reason is read from the shared state; if the library is gone, the general text is used.
    if (!completed)
        failure = firstSyncFailureText(holders ? holders->icloudSyncStateProvider.value().message : std::nullopt);
    appLog(QStringLiteral("debug"), QStringLiteral("iCloudSync: sync completed (background=%1)")
                                       .arg(self->_background ? QStringLiteral("true") : QStringLiteral("false")));
    // An empty value means success. Deletion is deferred, so the slots of this signal can still
    // use the object.
    emit self->ended(failure);
    self->deleteLater();
}

} // namespace cirrodesk
