/*
 * Answers quota questions from memory and asks the remote when no fresh answer is kept. get()
 * first consults the set of remotes without a quota, then the timed entries, and last starts
 * fetchAndStore() through the single-flight map, so callers with the same key share one request.
 * Keys pair the connection with the remote, so the same remote name on two connections has
 * separate entries. peek() and forget() work on the timed entries alone.
 */
#include "remotes/remote_quota_cache.h"
#include "rc/api_info.h"

#include "base/dprint.h"
#include "connections/connection_controller.h"

namespace cirrodesk {

RemoteQuotaCache::RemoteQuotaCache(Fetch fetch, Clock now, std::function<QString()> connectionKey)
    : _fetch(std::move(fetch))
    , _now(std::move(now))
    , _connectionKey(std::move(connectionKey))
{
    if (!_fetch)
        _fetch = [](QString remote) { return API::fetchRemoteAbout(std::move(remote)); };
    if (!_now)
        _now = [] { return QDateTime::currentDateTime(); };
    if (!_connectionKey) {
        _connectionKey = [] {
            const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
            return ConnectionController::Hooks::signInConnectionKey(selected.get());
        };
    }
}

QCoro::Task<std::optional<RemoteAbout>> RemoteQuotaCache::get(QString remote)
{
    if (remote.isEmpty())
        co_return std::nullopt;
    const Key key { _connectionKey(), remote };
    if (_state->noQuotaRemotes.contains(key))
        co_return std::nullopt;
    const QDateTime now = _now();
    // Age decides freshness, with a shorter window for failures: by default a success is served at
    // 299 seconds and fetched again at 300, a failure at 19 and 20.
    if (const auto it = _state->entries.constFind(key); it != _state->entries.cend()) {
        const std::chrono::seconds age(it->fetchedAt.secsTo(now));
        if (age < (it->failed ? failedFor : keptFor))
            co_return it->failed ? std::nullopt : std::optional(it->about);
    }
    // The operation captures the shared state and copies of its inputs, not this, so a running
    // fetch keeps the state alive by itself.
    KeyedSingleFlight<Key, std::optional<RemoteAbout>>::Operation operation
        = [state = _state, fetch = _fetch, key, now, limit = fetchLimit] {
              return fetchAndStore(state, fetch, key, now, limit);
          };
    co_return co_await _inFlight.run(key, std::move(operation));
}

std::optional<RemoteAbout> RemoteQuotaCache::peek(const QString& remote) const
{
    const Key key { _connectionKey(), remote };
    const auto it = _state->entries.constFind(key);
    if (it == _state->entries.cend() || it->failed)
        return std::nullopt;
    if (std::chrono::seconds(it->fetchedAt.secsTo(_now())) >= keptFor)
        return std::nullopt;
    return it->about;
}

void RemoteQuotaCache::forget(const QString& remote)
{
    _state->entries.remove(Key { _connectionKey(), remote });
}

QCoro::Task<std::optional<RemoteAbout>> RemoteQuotaCache::fetchAndStore(std::shared_ptr<State> state, Fetch fetch,
                                                                        Key key, QDateTime startedAt,
                                                                        std::chrono::milliseconds limit)
{
    // Shared with the fetching coroutine, so that a fetch finishing after the limit still has
    // somewhere valid to write.
    auto about = std::make_shared<std::optional<RemoteAbout>>();
    bool inTime = false;
    try {
        // The values go in as parameters because a coroutine keeps its parameters in its frame,
        // while a lambda's captures end with the lambda object.
        inTime = co_await finishWithin(
            [](Fetch fetchAbout, QString remote, std::shared_ptr<std::optional<RemoteAbout>> out) -> QCoro::Task<void> {
                *out = co_await fetchAbout(std::move(remote));
            }(fetch, key.second, about),
            limit);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Quota of ") + key.second + QStringLiteral(" could not be fetched: ")
                      + QString::fromUtf8(error.what()));
        inTime = false;
    }
    if (inTime && *about && !(*about)->unavailable) {
        if ((*about)->total < 1) {
            // The remote answered without a quota: not asked again.
            state->noQuotaRemotes.insert(key);
            // peek() does not look at noQuotaRemotes, so an older quota left here would still be
            // shown.
            state->entries.remove(key);
            co_return std::nullopt;
        }
        state->entries.insert(key, CacheEntry { **about, startedAt, false });
        co_return *about;
    }
    // A failure, a refusal or no answer in time: asked again a little later.
    state->entries.insert(key, CacheEntry { RemoteAbout(), startedAt, true });
    co_return std::nullopt;
}

RemoteQuotaCache& remoteQuotaCacheProvider()
{
    // Never deleted, so no destructor runs at exit.
    static RemoteQuotaCache* cache = new RemoteQuotaCache();
    return *cache;
}

} // namespace cirrodesk
