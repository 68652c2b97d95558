#pragma once

// How much space a remote has and uses, for the explorer's quota bar. Answers
// are kept for a while, each remote is asked at most once at a time, and a
// remote that reports no quota is not asked again. Entries belong to the
// connection they were fetched from.

#include "base/single_flight.h"
#include "rc/remote_about.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

class RemoteQuotaCache {
public:
    using Fetch = std::function<QCoro::Task<RemoteAbout>(QString remote)>;
    using Clock = std::function<QDateTime()>;

    // By default the API's about request, the local time and the selected
    // connection.
    explicit RemoteQuotaCache(Fetch fetch = {}, Clock now = {}, std::function<QString()> connectionKey = {});

    // The quota to show, fetching when needed; none when the remote has no
    // quota or the last fetch failed less than failedFor ago.
    QCoro::Task<std::optional<RemoteAbout>> get(QString remote);
    // The quota fetched successfully less than keptFor ago; never fetches.
    std::optional<RemoteAbout> peek(const QString& remote) const;
    // Drops what is kept for the remote, so that the next get() asks again.
    // A remote known to report no quota stays known.
    void forget(const QString& remote);

    std::chrono::seconds keptFor { 300 };
    std::chrono::seconds failedFor { 20 };
    std::chrono::milliseconds fetchLimit { std::chrono::seconds(60) };

private:
    struct CacheEntry {
        RemoteAbout about;
        QDateTime fetchedAt;
        bool failed = false;
    };
    // The connection and the remote.
    using Key = QPair<QString, QString>;
    struct State {
        QHash<Key, CacheEntry> entries;
        QSet<Key> noQuotaRemotes;
    };

    static QCoro::Task<std::optional<RemoteAbout>> fetchAndStore(std::shared_ptr<State> state, Fetch fetch, Key key,
                                                                 QDateTime startedAt, std::chrono::milliseconds limit);

    Fetch _fetch;
    Clock _now;
    std::function<QString()> _connectionKey;
    std::shared_ptr<State> _state = std::make_shared<State>();
    KeyedSingleFlight<Key, std::optional<RemoteAbout>> _inFlight;
};

// One cache for this window process.
RemoteQuotaCache& remoteQuotaCacheProvider();

} // namespace cirrodesk
