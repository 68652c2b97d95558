/*
 * Holds rclone's backends and its global options for the daemon of the selected connection, and
 * builds the picker entries from the backends. Both classes work alike: init drops a catalogue
 * that came from another daemon, returns when one is loaded, and otherwise runs the static load
 * through _loads under a key made of connection and version. load fetches, checks that the object
 * still lives and the selection still matches, then stores the data with its source and emits
 * changed. A load without a usable answer stores nothing, so a later init tries again.
 */
#include "remotes/backend_catalogues.h"

#include "base/dprint.h"
#include "base/service_slot.h"
#include "connections/connection_controller.h"
#include "rc/api_info.h"
#include "rc/provider_item.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

ServiceSlot<Providers> g_providersSlot;
ServiceSlot<RcloneOptions> g_rcloneOptionsSlot;

bool catalogueVersionKnown(const QString& version)
{
    return !version.isEmpty() && version != QLatin1String("N/A");
}

// The separator keeps the pairs ab, c and a, bc from sharing a key.
QString catalogueLoadKey(const CatalogueSource& source) { return source.connection + QLatin1Char('\n') + source.version; }

} // namespace

NewRemoteProviderItem deepCloneForDialog(const NewRemoteProviderItem& item)
{
    NewRemoteProviderItem copy;
    // Assigns through the base reference because ProviderItem::copy supplies just the base part;
    // providerInfo has to follow by hand, as would a field added later to NewRemoteProviderItem.
    static_cast<ProviderItem&>(copy) = ProviderItem::copy(item);
    copy.providerInfo = item.providerInfo;
    return copy;
}

bool CatalogueSource::differsFrom(const CatalogueSource& other) const
{
    if (connection != other.connection)
        return true;
    // An unknown version on either side proves nothing: N/A against a known version on the same
    // connection does not count as another daemon, and a loaded catalogue survives.
    return catalogueVersionKnown(version) && catalogueVersionKnown(other.version) && version != other.version;
}

CatalogueSource CatalogueSource::selected()
{
    const ConnectionPtr record = ConnectionController::instance().selectedConnection();
    return CatalogueSource { ConnectionController::Hooks::signInConnectionKey(record.get()),
                             record ? record->rcloneVersion() : QString() };
}

// ---- Providers --------------------------------------------------------------

Providers::~Providers() { g_providersSlot.uninstall(this); }

Providers& Providers::instance() { return g_providersSlot.get(); }

void Providers::setInstance(Providers* providers) { g_providersSlot.install(providers); }

QCoro::Task<void> Providers::init()
{
    const CatalogueSource source = CatalogueSource::selected();
    if (!_providerList.isEmpty() && _source.differsFrom(source)) {
        // Emptied and announced before the load, so that listeners do not go on showing the former
        // daemon's backends while the request runs or if it fails.
        _providerList.clear();
        emit changed();
    }
    if (!_providerList.isEmpty()) {
        // The version may have become known since the load.
        if (!catalogueVersionKnown(_source.version))
            _source.version = source.version;
        co_return;
    }
    const QString key = catalogueLoadKey(source);
    // The closure holds a QPointer and a copy of the source, as this object may be destroyed
    // before the load ends.
    KeyedSingleFlight<QString, void>::Operation operation = [self = QPointer<Providers>(this), source] {
        return load(self, source);
    };
    co_await _loads.run(key, std::move(operation));
}

QCoro::Task<void> Providers::load(QPointer<Providers> self, CatalogueSource source)
{
    const QList<nlohmann::ordered_json> answer = co_await API::fetchProviders();
    QList<ProviderItem> list;
    // One unreadable entry discards the whole list, not just itself.
    try {
        for (const nlohmann::ordered_json& entry : answer)
            list.append(ProviderItem::fromJson(entry));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("rclone's backend list could not be read: ") + QString::fromUtf8(error.what()));
        list.clear();
    }
    // A load for a daemon that is no longer selected keeps nothing.
    if (!self || CatalogueSource::selected().differsFrom(source) || list.isEmpty())
        co_return;
    self->_providerList = std::move(list);
    self->_source = source;
    emit self->changed();
}

QList<RcloneBackendOptions> Providers::backendOptions() const
{
    QList<RcloneBackendOptions> backends;
    for (const ProviderItem& item : _providerList) {
        RcloneBackendOptions backend { item.name, item.prefix, {} };
        for (const Option& option : item.options)
            backend.optionNames.append(option.name);
        backends.append(backend);
    }
    return backends;
}

QList<NewRemoteProviderItem> Providers::getNewRemoteProviderItems() const
{
    QList<ProviderItem> backends;
    for (const ProviderItem& item : _providerList)
        backends.append(ProviderItem::copy(item));

    QList<NewRemoteProviderItem> entries;
    QSet<QString> covered;
    for (const RemoteProviderInfo& row : remoteProviderInfoList()) {
        const ProviderItem* backend = nullptr;
        for (const ProviderItem& candidate : std::as_const(backends)) {
            if (candidate.name == row.remoteType) {
                backend = &candidate;
                break;
            }
        }
        NewRemoteProviderItem entry;
        if (backend) {
            static_cast<ProviderItem&>(entry) = *backend;
        } else if (row.remoteType == QLatin1String("skyalbum")) {
            // This row is kept even when rclone lists no such backend, with name, description and
            // prefix filled in here; other rows without a backend are dropped.
            entry.name = row.provider;
            entry.description = QStringLiteral("Access iCloud Photos library");
            entry.prefix = row.remoteType;
        } else {
            continue;
        }
        entry.catalogueProvider = row.provider;
        entry.providerInfo = row;
        // Keeps the second loop from adding this backend again. Several rows may name the same
        // backend, and each still gets its own entry.
        covered.insert(row.remoteType);
        entries.append(entry);
    }
    for (const ProviderItem& backend : std::as_const(backends)) {
        if (covered.contains(backend.name))
            continue;
        NewRemoteProviderItem entry;
        static_cast<ProviderItem&>(entry) = backend;
        entry.providerInfo = RemoteProviderInfo::adHoc(backend.name);
        entry.catalogueProvider = backend.name;
        entries.append(entry);
    }
    return entries;
}

// ---- RcloneOptions ------------------------------------------------------------

RcloneOptions::~RcloneOptions() { g_rcloneOptionsSlot.uninstall(this); }

RcloneOptions& RcloneOptions::instance() { return g_rcloneOptionsSlot.get(); }

void RcloneOptions::setInstance(RcloneOptions* options) { g_rcloneOptionsSlot.install(options); }

QCoro::Task<void> RcloneOptions::init()
{
    const CatalogueSource source = CatalogueSource::selected();
    if (_info && _source.differsFrom(source)) {
        // Gives up only this object's share: whoever took info() earlier keeps a valid, unchanging
        // catalogue.
        _info.reset();
        emit changed();
    }
    if (_info) {
        if (!catalogueVersionKnown(_source.version))
            _source.version = source.version;
        co_return;
    }
    KeyedSingleFlight<QString, void>::Operation operation = [self = QPointer<RcloneOptions>(this), source] {
        return load(self, source);
    };
    co_await _loads.run(catalogueLoadKey(source), std::move(operation));
}

QCoro::Task<void> RcloneOptions::load(QPointer<RcloneOptions> self, CatalogueSource source)
{
    std::optional<RcloneOptionsInfo> info = co_await API::fetchOptionsInfo();
    if (!info)
        appLogWarning(QStringLiteral("rclone's global options are not available from this daemon"));
    if (!self || !info || CatalogueSource::selected().differsFrom(source))
        co_return;
    // Data and source are both set before the signal, so that a listener calling info or init from
    // changed finds them matching.
    self->_info = std::make_shared<const RcloneOptionsInfo>(std::move(*info));
    self->_source = source;
    emit self->changed();
}

} // namespace cirrodesk
