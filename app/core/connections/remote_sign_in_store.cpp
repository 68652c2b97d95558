/*
 * Keeps the rejected sign-ins of each remote, grouped by connection key, in memory and as JSON
 * text in the preferences. Lookups answer from memory alone; loading, refreshing and changing read
 * the disk first and merge it with entries not yet saved, so a failed write does not lose a
 * recorded failure. Recording and clearing share one path: read, merge, change, notify, write. The
 * coroutines never suspend, yet a slot connected to changed() can run in the middle of them.
 */
#include "connections/remote_sign_in_store.h"
#include "base/json_parse.h"
#include "base/text.h"

#include "connections/connection_controller.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "base/service_slot.h"
#include "base/secret_scrubber.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

const QString RemoteSignInStore::kKey = QStringLiteral("remote_sign_in_failures_v2");
const QString RemoteSignInStore::kLegacyKey = QStringLiteral("remote_sign_in_failures_v1");

namespace {

// The connection controller's changes reach whichever store is current.
void installSignInStoreHooks()
{
    ConnectionController::Hooks::notifySignInStoreListeners.install([] { RemoteSignInStore::instance().notifyListeners(); });
}

ServiceSlot<RemoteSignInStore> g_remoteSignInStoreSlot([] {
    auto* created = new RemoteSignInStore([] { return &Preferences::instance(); });
    installSignInStoreHooks();
    return created;
});

using RemoteMap = QMap<QString, RemoteSignInFailurePtr>;

// Splits the fraction in two because QDateTime holds only milliseconds. The digits are padded on
// the right to six, so ".5" becomes 500000, giving 500 ms and 0 left over, while ".123456" gives
// 123 ms and 456 µs. The returned failure has an empty reason, which the caller fills in.
std::optional<RemoteSignInFailure> parseTime(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,6}))?(Z)?$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QDateTime at = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!at.isValid())
        return std::nullopt;
    const QString fraction = match.captured(2).leftJustified(6, QLatin1Char('0'));
    const int micros = fraction.toInt();
    // Without a trailing Z the time stays in local time; with it the same clock reading is taken
    // as UTC.
    if (!match.captured(3).isEmpty())
        at = QDateTime(at.date(), at.time(), Qt::UTC);
    at = at.addMSecs(micros / 1000);
    return RemoteSignInFailure { QString(), at, micros % 1000 };
}

// Reads one connection's remotes. A damaged entry costs only itself: one that is no object, or
// whose time is missing or unparsable, is skipped and the rest are kept. A missing reason is
// accepted and stays empty.
RemoteMap parseFailures(const nlohmann::ordered_json& value)
{
    RemoteMap out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_object())
            continue;
        const auto& entry = it.value();
        const auto atIt = entry.find("at");
        if (atIt == entry.end())
            continue;
        const QString atText = jsonText(*atIt);
        auto failure = parseTime(atText);
        if (!failure)
            continue;
        const auto reasonIt = entry.find("reason");
        if (reasonIt != entry.end())
            failure->reason = jsonText(*reasonIt);
        out.insert(QString::fromStdString(it.key()), std::make_shared<const RemoteSignInFailure>(*failure));
    }
    return out;
}

// Empty text gives none silently, whereas malformed text is logged first. Callers treat both as
// nothing stored, so a parse error does not reach them as an exception.
std::optional<nlohmann::ordered_json> decodeJson(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    try {
        return readOutsideJsonOrThrow(text, "the stored sign-in failures", kStoredJsonLimits);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("remote sign-in failures: unreadable, ignoring: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

} // namespace

bool RemoteSignInFailure::sameAs(const RemoteSignInFailure& other) const
{
    // The time spec is compared separately because QDateTime equality looks at the instant, so a
    // local and a UTC value for the same moment would otherwise count as equal.
    return reason == other.reason && at == other.at && at.timeSpec() == other.at.timeSpec()
        && microseconds == other.microseconds;
}

QString sanitizeSignInReason(const QString& text)
{
    // Scrub before shortening: a cut at 300 characters could split a secret and leave a fragment
    // that the scrubber no longer recognizes.
    QString out = scrubSecrets(text, UrlUserInfo::removed);
    if (out.size() > 300)
        out.truncate(300);
    return out;
}

QString signInConnectionKey(const ConnectionInfo* connection)
{
    return ConnectionController::defaultSignInConnectionKey(connection);
}

RemoteSignInStore& RemoteSignInStore::instance() { return g_remoteSignInStoreSlot.get(); }

void RemoteSignInStore::setInstance(RemoteSignInStore* store)
{
    g_remoteSignInStoreSlot.install(store);
    // A store supplied from outside does not pass through the slot's creator, so the hook has to
    // be installed here as well.
    if (store)
        installSignInStoreHooks();
}

RemoteSignInStore::~RemoteSignInStore() { g_remoteSignInStoreSlot.uninstall(this); }

RemoteSignInStore::RemoteSignInStore(std::function<Preferences*()> preferences, QObject* parent)
    : QObject(parent)
    , _preferences(std::move(preferences))
{
    // The selected connection is looked up at every call, so marking, clearing and lookups follow
    // the user's current choice.
    currentConnectionKey = [] {
        return signInConnectionKey(ConnectionController::instance().selectedConnection().get());
    };
}

QString RemoteSignInStore::formatTime(const RemoteSignInFailure& failure)
{
    QString text = failure.at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Appends the microseconds as three padded digits, the form parseTime splits again: 123 ms
    // with 7 µs is written as ".123007". With zero microseconds the fraction stays at three
    // digits.
    if (failure.microseconds != 0)
        text += QStringLiteral("%1").arg(failure.microseconds, 3, 10, QLatin1Char('0'));
    return text;
}

SignInFailureMap RemoteSignInStore::decode(const QString& text, bool* isObject)
{
    SignInFailureMap out;
    const auto json = decodeJson(text);
    // Lets a caller tell a readable object without usable entries from text that is no JSON
    // object, since both return an empty map.
    if (isObject)
        *isObject = json && json->is_object();
    if (!json || !json->is_object())
        return out;
    for (auto it = json->begin(); it != json->end(); ++it) {
        RemoteMap failures = parseFailures(it.value());
        if (!failures.isEmpty())
            out.insert(QString::fromStdString(it.key()), failures);
    }
    return out;
}

QString RemoteSignInStore::encode(const SignInFailureMap& map)
{
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (auto connection = map.begin(); connection != map.end(); ++connection) {
        if (connection->isEmpty())
            continue;
        nlohmann::ordered_json remotes = nlohmann::ordered_json::object();
        for (auto remote = connection->begin(); remote != connection->end(); ++remote) {
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            entry["reason"] = remote.value()->reason.toStdString();
            entry["at"] = formatTime(*remote.value()).toStdString();
            remotes[remote.key().toStdString()] = entry;
        }
        root[connection.key().toStdString()] = remotes;
    }
    return QString::fromStdString(root.dump());
}

// None means that the preferences could not be read, and callers then keep what they hold. An
// empty map is a successful read with nothing usable in it, which includes text that does not
// parse.
std::optional<SignInFailureMap> RemoteSignInStore::readDisk()
{
    try {
        Preferences* preferences = _preferences();
        if (!preferences)
            throw std::runtime_error("no preferences store");
        preferences->reload();
        SignInFailureMap out;
        if (const auto text = preferences->getString(kKey)) {
            out = decode(*text);
        } else if (const auto legacy = preferences->getString(kLegacyKey)) {
            // The legacy value is one flat map of remotes without a connection level, so its
            // entries are filed under "embedded". It is consulted only while the current key is
            // absent.
            if (const auto json = decodeJson(*legacy)) {
                RemoteMap failures = parseFailures(*json);
                if (!failures.isEmpty())
                    out.insert(QStringLiteral("embedded"), failures);
            }
        }
        // Set only after a successful read, so a failed one does not hold back the next refresh.
        _lastRead = std::chrono::steady_clock::now();
        return out;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("remote sign-in failures: read failed, keeping current: ")
                      + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Adds pending failures to what the disk holds. Where both have the same remote, the disk entry
// wins; a pending one only fills a gap.
SignInFailureMap RemoteSignInStore::withUnsaved(const SignInFailureMap& read) const
{
    SignInFailureMap out = read;
    for (auto connection = _unsaved.begin(); connection != _unsaved.end(); ++connection) {
        RemoteMap& target = out[connection.key()];
        for (auto remote = connection->begin(); remote != connection->end(); ++remote)
            if (!target.contains(remote.key()))
                target.insert(remote.key(), remote.value());
    }
    dropEmpty(out);
    return out;
}

void RemoteSignInStore::dropEmpty(SignInFailureMap& map)
{
    for (auto it = map.begin(); it != map.end();) {
        if (it->isEmpty())
            it = map.erase(it);
        else
            ++it;
    }
}

bool RemoteSignInStore::sameMaps(const SignInFailureMap& a, const SignInFailureMap& b)
{
    // Keys present in both maps are visited twice, which is harmless. A connection missing on one
    // side reads as an empty map, so it equals one that is present but has no remotes.
    QStringList keys = a.keys() + b.keys();
    for (const QString& key : keys) {
        const RemoteMap left = a.value(key);
        const RemoteMap right = b.value(key);
        if (left.size() != right.size())
            return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            const auto other = right.value(it.key());
            // Compares contents, not pointers: each disk read creates new objects, and pointer
            // comparison would report a change every time.
            if (!other || !other->sameAs(*it.value()))
                return false;
        }
    }
    return true;
}

void RemoteSignInStore::replaceMemory(const SignInFailureMap& map)
{
    _memory = map;
    dropEmpty(_memory);
}

QCoro::Task<void> RemoteSignInStore::load()
{
    if (const auto read = readDisk())
        replaceMemory(withUnsaved(*read));
    emit changed();
    co_return;
}

QCoro::Task<void> RemoteSignInStore::markFailed(QString remote, QString reason)
{
    const QString key = currentConnectionKey();
    const QDateTime now = QDateTime::currentDateTime();
    // Takes the part below one millisecond, which QDateTime cannot hold: a clock count of
    // 1,234,567 µs gives 567.
    const int micros = int((std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count())
                           % 1000);
    auto failure = std::make_shared<const RemoteSignInFailure>(
        RemoteSignInFailure { sanitizeSignInReason(reason), now, micros });
    // Memory is updated and announced before the disk is touched, so isFailed() reports the
    // failure even if reading or saving then fails.
    _memory[key].insert(remote, failure);
    _unsaved[key].insert(remote, failure);
    emit changed();
    mutate(key, [this, key, remote, failure](RemoteMap& remotes) {
        remotes.insert(remote, failure);
        // Inserted again because a slot run by the signal above may have saved or cleared the
        // entry meanwhile; this keeps it pending until the coming write succeeds.
        _unsaved[key].insert(remote, failure);
    });
    co_return;
}

// The single write path for recording and clearing. The change is applied to a fresh read rather
// than to memory, so entries another process stored are carried into the rewritten value. If the
// read fails, memory serves as the base.
void RemoteSignInStore::mutate(const QString& key, const std::function<void(RemoteMap&)>& change)
{
    const auto read = readDisk();
    SignInFailureMap working = read ? withUnsaved(*read) : _memory;
    change(working[key]);
    dropEmpty(working);

    // Drops pending entries that the change removed. Otherwise the next withUnsaved() would bring
    // a cleared remote back.
    if (_unsaved.contains(key)) {
        RemoteMap& pending = _unsaved[key];
        const RemoteMap kept = working.value(key);
        for (auto it = pending.begin(); it != pending.end();) {
            if (!kept.contains(it.key()))
                it = pending.erase(it);
            else
                ++it;
        }
    }
    dropEmpty(_unsaved);

    // Must be compared before memory is replaced. After markFailed() memory already has the new
    // entry, so a second signal goes out only if the read brought in something else.
    const bool differs = !sameMaps(working, _memory);
    replaceMemory(working);
    if (differs)
        emit changed();

    const SignInFailureMap snapshot = _unsaved;
    try {
        Preferences* preferences = _preferences();
        if (!preferences)
            throw std::runtime_error("no preferences store");
        if (!preferences->setString(kKey, encode(working)))
            throw std::runtime_error("the preferences file did not take the change");
        for (auto connection = snapshot.begin(); connection != snapshot.end(); ++connection) {
            if (!_unsaved.contains(connection.key()))
                continue;
            RemoteMap& pending = _unsaved[connection.key()];
            // Pointer comparison is intended: only the very object in the snapshot stops being
            // pending, and a newer failure for the same remote stays.
            for (auto remote = connection->begin(); remote != connection->end(); ++remote)
                if (pending.value(remote.key()) == remote.value())
                    pending.remove(remote.key());
        }
        dropEmpty(_unsaved);
        // The old key goes only after the new one was written, since a failed setString throws
        // past this step.
        if (preferences->containsKey(kLegacyKey))
            preferences->remove(kLegacyKey);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("remote sign-in failures: save failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> RemoteSignInStore::clear(QString remote)
{
    const QString key = currentConnectionKey();
    const auto read = readDisk();
    const bool heldHere = _memory.value(key).contains(remote) || _unsaved.value(key).contains(remote);
    // The remote is recorded nowhere, so nothing is written; the fresh read is still used to bring
    // memory up to date.
    if (read && !read->value(key).contains(remote) && !heldHere) {
        const SignInFailureMap merged = withUnsaved(*read);
        if (!sameMaps(merged, _memory)) {
            replaceMemory(merged);
            emit changed();
        }
        co_return;
    }
    // When the read failed and the remote is not held here either, there is nothing to remove and
    // the disk is left alone.
    if (read || heldHere)
        mutate(key, [remote](RemoteMap& remotes) { remotes.remove(remote); });
    co_return;
}

bool RemoteSignInStore::isFailed(const QString& remote) const
{
    return _memory.value(currentConnectionKey()).contains(remote);
}

RemoteSignInFailurePtr RemoteSignInStore::failureOf(const QString& remote) const
{
    return _memory.value(currentConnectionKey()).value(remote);
}

QCoro::Task<void> RemoteSignInStore::refreshFromDisk()
{
    // Any successful read counts towards the throttle, including those made by load(), clear() and
    // mutate(). The steady clock keeps the interval unaffected by changes to the system time.
    if (_lastRead && std::chrono::steady_clock::now() - *_lastRead < refreshThrottle)
        co_return;
    if (const auto read = readDisk()) {
        const SignInFailureMap merged = withUnsaved(*read);
        if (!sameMaps(merged, _memory)) {
            replaceMemory(merged);
            emit changed();
        }
    }
}

} // namespace cirrodesk
