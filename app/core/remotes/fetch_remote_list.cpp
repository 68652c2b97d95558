/*
 * Loads the remotes of the selected connection from the daemon, adds an entry for a stored photo
 * library session, and answers lookups by name from the result. A load runs as a detached
 * coroutine and reports to its callers through a shared completion; at most one runs at a time and
 * at most one more is queued behind it. The coroutines hold the list through a QPointer and test
 * it again before touching it after a suspension, because it may be destroyed meanwhile. Lookups
 * read what the last successful load left, so a failed reload keeps the older entries.
 */
#include "remotes/fetch_remote_list.h"
#include "base/json_parse.h"
#include "remotes/photo_library_store_keys.h"

#include "base/json_read.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/secure_storage.h"
#include "base/service_slot.h"
#include "base/single_flight.h"
#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "rc/api_info.h"
#include "rc/rclone_path.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <vector>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

ServiceSlot<FetchRemoteList> g_fetchRemoteListSlot;

// "C:/" and "C:\" match; "C:" and "C:/data" do not, so a path below a drive is not taken for its
// root. The size test comes first and keeps both at() calls in range.
bool remoteListIsDriveRoot(const QString& name)
{
    return name.size() == 3 && name.at(1) == QLatin1Char(':')
        && (name.at(2) == QLatin1Char('/') || name.at(2) == QLatin1Char('\\'));
}

} // namespace

FetchRemoteList::FetchRemoteList() = default;

FetchRemoteList::~FetchRemoteList() { g_fetchRemoteListSlot.uninstall(this); }

FetchRemoteList& FetchRemoteList::instance() { return g_fetchRemoteListSlot.get(); }

void FetchRemoteList::setInstance(FetchRemoteList* list) { g_fetchRemoteListSlot.install(list); }

void FetchRemoteList::resetForTests() { g_fetchRemoteListSlot.resetForTests(); }

QString FetchRemoteList::_selectedConnectionKey()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    return ConnectionController::Hooks::signInConnectionKey(selected.get());
}

QCoro::Task<bool> FetchRemoteList::fetchAllRemoteDetails(bool afterWrite)
{
    if (!_running) {
        // The local completion is awaited rather than _running: a load that ends without
        // suspending has already reset _running when _startFetch returns.
        auto completion = std::make_shared<detail::Flight<bool>>();
        _startFetch(completion);
        return detail::awaitFlight<bool>(completion);
    }
    // A running load may have read the configuration before the write, or
    // may be for the connection selected before: one more load serves these.
    if (!afterWrite && _runningKey == _selectedConnectionKey())
        return detail::awaitFlight<bool>(_running);
    // Three writes during one running load share this flight, so they cost one further load, not
    // three.
    if (!_queued)
        _queued = std::make_shared<detail::Flight<bool>>();
    return detail::awaitFlight<bool>(_queued);
}

void FetchRemoteList::_startFetch(Completion completion)
{
    // Both fields are set before the coroutine is created, since a QCoro task runs at once up to
    // its first suspension. The key is what later callers compare to decide whether they may join
    // this load.
    _running = completion;
    _runningKey = _selectedConnectionKey();
    runDetached(_runFetch(QPointer<FetchRemoteList>(this), std::move(completion)), QStringLiteral("remote list load"));
}

QCoro::Task<void> FetchRemoteList::_runFetch(QPointer<FetchRemoteList> self, Completion completion)
{
    bool success = false;
    try {
        success = co_await _fetchAllRemoteDetails(self);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Loading the remote list failed: ") + QString::fromUtf8(error.what()));
        if (self)
            self->_setState(RemoteListState::error);
    }
    if (self) {
        // The queued flight is taken out and _running cleared before the next load starts.
        // _startFetch sets _running anew, so a reset after it would forget the load just started
        // and let a second one run beside it.
        Completion next = std::exchange(self->_queued, nullptr);
        self->_running.reset();
        if (next)
            self->_startFetch(std::move(next));
    }
    // Settled on failure too, and when the list is gone, so the callers that joined this flight
    // get an answer. By now a queued load has been started, so a caller that resumes here and asks
    // again finds it running.
    completion->value = success;
    completion->settle();
}

QCoro::Task<bool> FetchRemoteList::_fetchAllRemoteDetails(QPointer<FetchRemoteList> self)
{
    if (!self)
        co_return false;
    self->_setState(RemoteListState::loading);

    QCoro::Task<std::optional<QStringList>> namesRead
        = Hooks::fetchRemoteNames ? Hooks::fetchRemoteNames() : API::fetchRemoteNames();
    const std::optional<QStringList> names = co_await std::move(namesRead);
    if (!self)
        co_return false;
    if (!names) {
        // No answer is no list: an empty list would say the daemon has no remotes.
        appLogWarning(QStringLiteral("The remote list could not be loaded: the daemon did not answer config/listremotes"));
        self->_setState(RemoteListState::error);
        co_return false;
    }

    // QCoro tasks start when they are created, so all requests are under way before the first is
    // awaited. Awaiting them in order keeps the daemon's order of names, whichever answer comes
    // first.
    std::vector<QCoro::Task<nlohmann::ordered_json>> reads;
    reads.reserve(size_t(names->size()));
    for (const QString& name : *names)
        reads.push_back(API::fetchRemoteDetails(name));
    QList<std::shared_ptr<RemoteItem>> items;
    for (QCoro::Task<nlohmann::ordered_json>& read : reads) {
        std::optional<RemoteItem> item;
        // A failure is caught for each remote separately: with five names and one unreadable
        // configuration, the other four are still listed and the load counts as a success.
        try {
            item = _createRemoteItem(co_await std::move(read));
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("A remote's configuration could not be read: ") + QString::fromUtf8(error.what()));
        }
        if (item)
            items.append(std::make_shared<RemoteItem>(std::move(*item)));
    }
    if (!self)
        co_return false;

    // The new items replace the old ones only after the last read, so lookups during a load still
    // see the previous list. The photo library is added before sorting, and the state changes last
    // because changed() leads listeners to read the list.
    self->_items = std::move(items);
    if (std::optional<RemoteItem> photos = _loadICloudRemote())
        self->_items.append(std::make_shared<RemoteItem>(std::move(*photos)));
    self->_sortRemoteItems();
    self->_setState(RemoteListState::success);
    self->_fetchAllRemoteFeatures();
    co_return true;
}

// Gives no item for anything but an object with a non-empty "remoteName"; the caller then leaves
// that remote out. A missing type becomes "unknown". The options hold the entire object,
// "remoteName" and "type" included.
std::optional<RemoteItem> FetchRemoteList::_createRemoteItem(const nlohmann::ordered_json& config)
{
    if (!config.is_object())
        return std::nullopt;
    const std::optional<QString> name = jsonread::lenient::text(config, "remoteName");
    if (!name || name->isEmpty())
        return std::nullopt;
    RemoteItem::Fields fields;
    fields.provider = jsonread::lenient::text(config, "provider").value_or(QString());
    fields.options = std::make_shared<const nlohmann::ordered_json>(config);
    return RemoteItem(*name, jsonread::lenient::text(config, "type").value_or(QStringLiteral("unknown")), std::move(fields));
}

// A missing, empty or unreadable session only means no photo library entry: errors are logged and
// not passed on, so they cannot fail the load of the daemon's remotes. Without an "appleId" the
// entry has the plain label.
std::optional<RemoteItem> FetchRemoteList::_loadICloudRemote()
{
    try {
        const std::optional<QString> session = SecureSharedPreferences::instance().getString(kICloudSessionStoreKey);
        if (!session || session->isEmpty())
            return std::nullopt;
        const nlohmann::ordered_json decoded = readOutsideJsonOrThrow(*session, "the stored photo library session", kStoredJsonLimits);
        if (!decoded.is_object())
            return std::nullopt;
        const std::optional<QString> appleId = jsonread::lenient::text(decoded, "appleId");
        return RemoteItem::createSynthetic(appleId ? QStringLiteral("iCloud Photos (") + *appleId + QStringLiteral(")")
                                                   : QStringLiteral("iCloud Photos"));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("The stored photo library session could not be read: ")
                      + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Aliases come first, then names in order: an alias "z" stands before a drive remote "B", which
// stands before a drive remote "a". The name is compared only when both or neither are aliases.
void FetchRemoteList::_sortRemoteItems()
{
    std::stable_sort(_items.begin(), _items.end(),
                     [](const std::shared_ptr<RemoteItem>& a, const std::shared_ptr<RemoteItem>& b) {
                         const bool aAlias = a->remoteType.toLower() == QLatin1String("alias");
                         const bool bAlias = b->remoteType.toLower() == QLatin1String("alias");
                         if (aAlias != bAlias)
                             return aAlias;
                         // UTF-16 code units: "B" before "a".
                         return a->remoteName < b->remoteName;
                     });
}

// Only remotes the sign-in guard holds as verified are asked here. The requests are detached, so
// the load that started them does not wait for their answers.
void FetchRemoteList::_fetchAllRemoteFeatures()
{
    const RemoteSignInGuard& guard = RemoteSignInGuard::instance();
    for (const std::shared_ptr<RemoteItem>& item : std::as_const(_items)) {
        if (guard.isVerified(item->remoteName))
            runDetached(fetchFsInfo(item->remoteName), QStringLiteral("remote features"));
    }
}

void FetchRemoteList::_setState(RemoteListState state)
{
    // Setting loading again is still announced, so the start of each load reaches the listeners;
    // any other repeated state is dropped without a signal.
    if (state == _state && state != RemoteListState::loading)
        return;
    _state = state;
    emit changed();
}

QList<RemoteItem> FetchRemoteList::remoteItemList() const
{
    QList<RemoteItem> list;
    list.reserve(_items.size());
    for (const std::shared_ptr<RemoteItem>& item : _items)
        list.append(*item);
    return list;
}

QStringList FetchRemoteList::remoteNames() const
{
    QStringList names;
    for (const std::shared_ptr<RemoteItem>& item : _items)
        names.append(item->remoteName);
    return names;
}

// Polls the state and does not start a load: in the initial state it answers false at once. The
// limits are copied to locals because the list may be destroyed during a sleep, after which its
// members must not be read.
QCoro::Task<bool> FetchRemoteList::waitUntilLoaded()
{
    const QPointer<FetchRemoteList> self(this);
    QElapsedTimer waited;
    waited.start();
    const std::chrono::milliseconds limit = waitLimit;
    const std::chrono::milliseconds step = waitStep;
    while (self && self->_state == RemoteListState::loading && std::chrono::milliseconds(waited.elapsed()) < limit)
        co_await QCoro::sleepFor(step);
    co_return self && self->_state == RemoteListState::success;
}

// Compares the exact name, case included, and hands out the shared record itself, so that
// capabilities fetched into it show in the list.
std::shared_ptr<RemoteItem> FetchRemoteList::_find(const QString& name) const
{
    for (const std::shared_ptr<RemoteItem>& item : _items) {
        if (item->remoteName == name)
            return item;
    }
    return nullptr;
}

std::optional<RemoteItem> FetchRemoteList::getRemoteItem(const QString& text) const
{
    if (text.isEmpty())
        return std::nullopt;
    // "work:" is looked up as "work", while "C:/" does not end in a colon and stays whole for the
    // drive root test. The result is a copy, so changing it leaves the list as it was.
    QString name = text;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    if (name == QLatin1String("/") || remoteListIsDriveRoot(name))
        return RemoteItem::localEntry(name, name);
    if (const std::shared_ptr<RemoteItem> item = _find(name))
        return *item;
    return std::nullopt;
}

std::optional<RemoteItem> FetchRemoteList::resolveRemoteItem(const QString& name) const
{
    if (name.isEmpty())
        return std::nullopt;
    std::optional<RemoteItem> entry = getRemoteItem(name);
    if (!entry || entry->remoteType != QLatin1String("alias"))
        return entry;
    const std::optional<QString> target = entry->getTextOption(QStringLiteral("remote"));
    if (!target || target->isEmpty())
        return std::nullopt;
    // A local target becomes an entry made on demand with the target's path. Another target is
    // looked up once, so an alias of an alias answers the inner alias, and a target that is not
    // listed answers none.
    const auto [remote, path] = getFsAndPath(*target);
    if (remote.startsWith(QLatin1Char('/')) || remoteListIsDriveRoot(remote))
        return RemoteItem::localEntry(remote, path);
    return getRemoteItem(remote);
}

bool FetchRemoteList::isPhotoLibrary(const QString& name) const
{
    const std::optional<RemoteItem> entry = getRemoteItem(name);
    return entry && entry->remoteType == QLatin1String("skyalbum");
}

std::optional<QString> FetchRemoteList::getRemoteType(const QString& name) const
{
    const std::optional<RemoteItem> entry = getRemoteItem(name);
    if (!entry)
        return std::nullopt;
    if (entry->remoteType != QLatin1String("alias"))
        return entry->remoteType;
    const std::optional<QString> target = entry->getTextOption(QStringLiteral("remote"));
    if (!target)
        return std::nullopt;
    // Only the remote part of the target matters here. As in resolveRemoteItem one step is
    // followed, so an alias of an alias answers "alias".
    const QString remote = getFsAndPath(*target).first;
    if (remote.startsWith(QLatin1Char('/')) || remoteListIsDriveRoot(remote))
        return QStringLiteral("local");
    const std::optional<RemoteItem> inner = getRemoteItem(remote);
    return inner ? std::optional(inner->remoteType) : std::nullopt;
}

bool FetchRemoteList::isDropboxBusiness(const QString& name) const
{
    // Aliases are not followed: an alias of a business Dropbox answers false. A missing option
    // compares unequal to "true" and so answers false as well.
    const std::optional<RemoteItem> entry = getRemoteItem(name);
    return entry && entry->remoteType.toLower() == QLatin1String("dropbox")
        && entry->getTextOption(QStringLiteral("dropbox_business")) == QStringLiteral("true");
}

void FetchRemoteList::removeICloudRemote()
{
    // Only the list in memory changes. The next load adds the entry again as long as the session
    // is still in the store.
    _items.removeIf([](const std::shared_ptr<RemoteItem>& item) { return item->remoteType == QLatin1String("skyalbum"); });
    emit changed();
}

QCoro::Task<void> FetchRemoteList::fetchFsInfo(QString name)
{
    // The shared pointer keeps the record alive while the request runs, even if a reload replaces
    // the list; the answer then goes into a record that is no longer listed. After the wait only
    // name is used, which is the coroutine's own copy.
    std::shared_ptr<RemoteItem> item = _find(name.endsWith(QLatin1Char(':')) ? name.chopped(1) : name);
    if (!item)
        co_return;
    try {
        co_await RemoteItem::fetchFsInfo(std::move(item));
    } catch (const std::exception& error) {
        // Capabilities stay unknown; the next caller asks again.
        appLogWarning(QStringLiteral("The capabilities of ") + name + QStringLiteral(" could not be read: ")
                      + QString::fromUtf8(error.what()));
    }
}

} // namespace cirrodesk
