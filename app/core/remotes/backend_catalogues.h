#pragma once

// rclone's backend catalogue (config/providers) and global option catalogue
// (options/info) of the selected connection, and the new-remote picker's
// entries joined from the application's provider catalogue and rclone's
// backends. Each catalogue is loaded while it is empty or was loaded from
// another daemon: selecting a connection to another daemon (another address,
// or another rclone version at the same address) loads it again.

#include "base/single_flight.h"
#include "rc/provider_item.h"
#include "rc/rclone_options_info.h"
#include "remotes/remote_provider_info.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

namespace cirrodesk {

// A backend offered for one row of the provider catalogue.
struct NewRemoteProviderItem : ProviderItem {
    RemoteProviderInfo providerInfo;
};

// The same entry with a copy of every option: dialogs edit such a copy.
NewRemoteProviderItem deepCloneForDialog(const NewRemoteProviderItem& item);

// Which daemon a catalogue came from: the connection and its rclone version
// (empty while the version is not known).
struct CatalogueSource {
    QString connection;
    QString version;
    // Another daemon: another connection, or another known version.
    bool differsFrom(const CatalogueSource& other) const;
    static CatalogueSource selected();
};

class Providers : public QObject {
    Q_OBJECT
public:
    Providers() = default;
    ~Providers() override;
    static Providers& instance();
    static void setInstance(Providers* providers);

    // Loads the backends unless they are loaded from the selected daemon. A
    // caller that arrives while they load returns at once.
    QCoro::Task<void> init();

    const QList<ProviderItem>& providerList() const { return _providerList; }
    // The flag prefixes and option names of the backends.
    QList<RcloneBackendOptions> backendOptions() const;
    // Catalogue rows whose backend rclone has, then rclone's other backends.
    QList<NewRemoteProviderItem> getNewRemoteProviderItems() const;

signals:
    void changed();

private:
    static QCoro::Task<void> load(QPointer<Providers> self, CatalogueSource source);

    QList<ProviderItem> _providerList;
    CatalogueSource _source;
    KeyedSingleFlight<QString, void> _loads;
};

class RcloneOptions : public QObject {
    Q_OBJECT
public:
    RcloneOptions() = default;
    ~RcloneOptions() override;
    static RcloneOptions& instance();
    static void setInstance(RcloneOptions* options);

    // Loads the global options unless they are loaded from the selected
    // daemon; concurrent callers share one request. A daemon without
    // options/info leaves them absent, and the next call asks again.
    QCoro::Task<void> init();

    // Null while not loaded.
    std::shared_ptr<const RcloneOptionsInfo> info() const { return _info; }

signals:
    void changed();

private:
    static QCoro::Task<void> load(QPointer<RcloneOptions> self, CatalogueSource source);

    std::shared_ptr<const RcloneOptionsInfo> _info;
    CatalogueSource _source;
    KeyedSingleFlight<QString, void> _loads;
};

} // namespace cirrodesk
