/*
 * Holds the signed-in library's shared state and publishes or withdraws it as a unit. Signing in
 * runs through setUpLibrary, which finds the session's database endpoint, builds a photos service
 * on it, and only then fills the client, service and adapter holders; forgetLibrary empties them
 * again. The sync operations and the views meet at these holders, reached through the installed
 * instance. The cache comes from the options or from the process-wide one.
 */
#include "photo_library/icloud_library.h"

#include "base/dprint.h"
#include "base/service_slot.h"
#include "photo_library/icloud_library_steps.h"
#include "photo_library/icloud_photo_cache_db.h"

#include <QHostAddress>
#include <QUrl>

namespace cirrodesk {

namespace {

ServiceSlot<ICloudLibrary> g_icloudLibrarySlot;

const QString kICloudDatabaseEndpoint = QStringLiteral("ckdatabasews");

// An entry with the right key but an empty address is passed over, so the search goes on to a
// later entry and an empty endpoint is never returned.
std::optional<QString> icloudDatabaseEndpointOf(const ICloudSession& session)
{
    for (const auto& entry : session.serviceEndpoints) {
        if (entry.first == kICloudDatabaseEndpoint && !entry.second.isEmpty())
            return entry.second;
    }
    return std::nullopt;
}

} // namespace

ICloudLibrary::ICloudLibrary(ICloudLibraryOptions options, QObject* parent)
    : QObject(parent)
    , icloudSyncProgressNotifier(0)
    , _options(std::move(options))
    , _runs(std::make_unique<Runs>())
{
}

ICloudLibrary::~ICloudLibrary()
{
    g_icloudLibrarySlot.uninstall(this);
}

ICloudLibrary& ICloudLibrary::instance()
{
    return g_icloudLibrarySlot.get();
}

void ICloudLibrary::setInstance(ICloudLibrary* library)
{
    g_icloudLibrarySlot.install(library);
}

ICloudPhotoCacheDb& ICloudLibrary::icloudCacheProvider() const
{
    return _options.cache ? *_options.cache : ICloudPhotoCacheDb::instance();
}

bool ICloudLibrary::icloudThumbnailMode(int panelIndex) const
{
    // A panel without an entry in the map counts as showing thumbnails.
    return icloudViewModeProvider.value().value(panelIndex, true);
}

void ICloudLibrary::setIcloudThumbnailMode(int panelIndex, bool thumbnails)
{
    QMap<int, bool> modes = icloudViewModeProvider.value();
    modes.insert(panelIndex, thumbnails);
    icloudViewModeProvider.set(std::move(modes));
}

void ICloudLibrary::raiseSyncProgress()
{
    icloudSyncProgressNotifier.set(icloudSyncProgressNotifier.value() + 1);
}

ICloudSyncProgress ICloudLibrary::syncProgress()
{
    // The QPointer becomes null when this library and its state holder are destroyed, so a
    // progress object may outlive them.
    return ICloudSyncProgress { QPointer<ICloudSyncStateHolder>(&icloudSyncStateProvider) };
}

bool ICloudLibrary::setUpLibrary(std::shared_ptr<ICloudAuth> auth, const ICloudSession& session,
                                 std::optional<QString> appleId)
{
    if (!auth)
        return false;
    const std::optional<QString> endpoint = icloudDatabaseEndpointOf(session);
    if (!endpoint)
        return false;
    std::shared_ptr<PhotosService> service;
    try {
        CloudKitClient client(*endpoint, session, auth->httpClient(), _options.cloudKitSettings);
        // The service keeps the sign-in client (and its network access
        // manager) alive while any of its requests runs.
        service = std::shared_ptr<PhotosService>(new PhotosService(std::move(client)),
                                                 [auth](PhotosService* photos) { delete photos; });
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("iCloud: the photo library cannot be set up: ") + QString::fromUtf8(error.what()));
        return false;
    }
    // Nothing is published before this point, so every false return above leaves the holders as
    // they were. The adapter comes last, when client and service are already in place.
    icloudAuthProvider.set(auth);
    icloudPhotosServiceStateProvider.set(service);
    const QString id = appleId && !appleId->isEmpty() ? *appleId : session.appleId;
    setAdapter(std::make_shared<ICloudRemoteAdapter>(icloudCacheProvider(), buildICloudRemoteItem(id)));
    return true;
}

void ICloudLibrary::setAdapter(std::shared_ptr<ICloudRemoteAdapter> adapter)
{
    icloudAdapterProvider.set(std::move(adapter));
}

void ICloudLibrary::forgetLibrary()
{
    // Withdrawn in the reverse order of setUpLibrary, so the adapter is gone before the service
    // and client are. The cached rows are not touched here.
    icloudAdapterProvider.set(nullptr);
    icloudPhotosServiceStateProvider.set(nullptr);
    icloudAuthProvider.set(nullptr);
    _loadedSmartFolders.clear();
    _sharedLibraryLoaded = false;
    _savedPasswordRefused = false;
}

std::shared_ptr<ICloudRemoteAdapter> currentICloudAdapter()
{
    return ICloudLibrary::instance().icloudAdapterProvider.value();
}

bool hasUsableICloudDatabase(const ICloudSession& session)
{
    const std::optional<QString> endpoint = icloudDatabaseEndpointOf(session);
    if (!endpoint)
        return false;
    const QUrl url(*endpoint);
    const QHostAddress host(url.host());
    // QHostAddress parses only literal addresses and is null for a host name, hence the separate
    // comparison with localhost. For example, http on localhost gives true, while https on
    // localhost gives false.
    const bool loopbackHttp = url.scheme().toLower() == u"http"
        && (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || (!host.isNull() && host.isLoopback()));
    return isAllowedPhotoAddress(*endpoint, loopbackHttp);
}

} // namespace cirrodesk
