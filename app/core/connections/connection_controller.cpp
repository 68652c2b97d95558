/*
 * Keeps the list of rclone connections, the embedded one and the current selection, and stores all
 * three as JSON text in the encrypted store, with the plain preferences as a fallback for reading.
 * init must run first: it loads the records and allows the selection to be stored. Changes of the
 * selection meet in runSelectionSteps, which resets what depends on the old connection, starts the
 * probe and the remote list as detached tasks and emits changed. Coroutines that wait on a hook
 * hold a QPointer to the controller and stop if it is gone when they resume.
 */
#include "connections/connection_controller.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/loopback_host.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "base/service_slot.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace cirrodesk {

const QString ConnectionController::kConnectionsKey = QStringLiteral("connections");
const QString ConnectionController::kInternalConnectionKey = QStringLiteral("internalConnection");

namespace {

// The null stores make preferences() and secure() fall back to the process-wide instances; a
// controller built with its own stores uses those instead.
ServiceSlot<ConnectionController> g_connectionControllerSlot([] { return new ConnectionController(nullptr, nullptr); });

// A reason for a record that cannot be read, without any of its content (the
// parser's own message may quote the text, which holds the password).
QString unreadableReason(const std::exception& error)
{
    if (dynamic_cast<const nlohmann::json::parse_error*>(&error))
        return QStringLiteral("not valid JSON");
    if (dynamic_cast<const nlohmann::json::type_error*>(&error))
        return QStringLiteral("a field has the wrong type");
    return QStringLiteral("unreadable");
}

} // namespace

ConnectionController& ConnectionController::instance() { return g_connectionControllerSlot.get(); }

void ConnectionController::setInstance(ConnectionController* controller)
{
    g_connectionControllerSlot.install(controller);
}

ConnectionController::ConnectionController(Preferences* preferences, SecureSharedPreferences* secure, QObject* parent)
    : QObject(parent)
    , _preferences(preferences)
    , _secure(secure)
{
}

ConnectionController::~ConnectionController()
{
    g_connectionControllerSlot.uninstall(this);
}

// Resolved at each call instead of being kept from construction, so building a controller does not
// touch the shared instance.
Preferences& ConnectionController::preferences() const
{
    return _preferences ? *_preferences : Preferences::instance();
}

SecureSharedPreferences& ConnectionController::secure() const
{
    return _secure ? *_secure : SecureSharedPreferences::instance();
}

// The encrypted value wins; the plain one is read only when the encrypted store returns nothing. A
// plain value of the wrong type makes the preferences throw, which is logged and then treated like
// a missing value.
std::optional<QString> ConnectionController::readStoredText(const QString& key) const
{
    if (auto value = secure().getString(key))
        return value;
    try {
        return preferences().getString(key);
    } catch (const std::exception&) {
        appLogError(QStringLiteral("Stored value \"%1\" has an unexpected type; ignored").arg(key));
        return std::nullopt;
    }
}

// None and an empty list mean different things to init: none leaves the current connections as
// they are, while an empty list replaces them. When an encrypted value exists but cannot be
// parsed, the result is none and the plain value is not tried.
std::optional<QStringList> ConnectionController::readStoredList(const QString& key) const
{
    if (const auto value = secure().getString(key)) {
        QStringList texts;
        try {
            const auto json = readOutsideJsonOrThrow(*value, "the stored connections", kStoredJsonLimits);
            // Thrown inside the try block so that valid JSON of another shape, such as an object,
            // ends in the same log line and the same empty result as text that does not parse.
            if (!json.is_array())
                throw nlohmann::json::type_error::create(302, "not a list", &json);
            for (const auto& element : json) {
                if (element.is_string())
                    texts.append(QString::fromStdString(element.get<std::string>()));
                else
                    texts.append(QString::fromStdString(element.dump())); // read as a record below
            }
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("Stored \"%1\" cannot be read (%2); starting without it")
                            .arg(key, unreadableReason(error)));
            return std::nullopt;
        }
        return texts;
    }
    try {
        return preferences().getStringList(key);
    } catch (const std::exception&) {
        appLogError(QStringLiteral("Stored value \"%1\" has an unexpected type; ignored").arg(key));
        return std::nullopt;
    }
}

void ConnectionController::storeText(const QString& key, const QString& value)
{
    // The order matters: the plain copy is deleted only after the encrypted write succeeded. On
    // failure the method returns early, so an existing plain value stays readable through
    // readStoredText.
    if (!secure().setString(key, value)) {
        appLogError(QStringLiteral("Could not store \"%1\" in the encrypted store").arg(key));
        return;
    }
    // A plain value of an earlier version is replaced by the encrypted one.
    if (preferences().containsKey(key))
        preferences().remove(key);
}

// Both places have to be cleared. If only the encrypted value went, the next readStoredText would
// fall back to the plain one and bring the removed record back.
void ConnectionController::removeStored(const QString& key)
{
    secure().remove(key);
    if (preferences().containsKey(key))
        preferences().remove(key);
}

// Turns a parse failure into none so that one broken record costs only itself and the others still
// load. The caller's description goes to the log in place of the record's text, which may hold a
// password.
std::optional<ConnectionInfo> ConnectionController::parseRecord(const QString& text, const QString& what)
{
    try {
        return ConnectionInfo::fromJsonText(text);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Skipping %1: %2").arg(what, unreadableReason(error)));
        return std::nullopt;
    }
}

std::optional<ConnectionInfo> ConnectionController::storedInternalConnection() const
{
    const auto text = readStoredText(kInternalConnectionKey);
    if (!text)
        return std::nullopt;
    return parseRecord(*text, QStringLiteral("the stored embedded connection"));
}

QCoro::Task<void> ConnectionController::init()
{
    preferences().reload();
    // Set before the stored selection is handled below, because runSelectionSteps writes to or
    // removes from the store only once this is true. A selection made before init therefore cannot
    // overwrite the stored one.
    _loaded = true;

    if (const auto texts = readStoredList(kConnectionsKey)) {
        QList<ConnectionPtr> loaded;
        for (int i = 0; i < texts->size(); ++i) {
            auto record = parseRecord(texts->at(i), QStringLiteral("stored connection %1").arg(i + 1));
            if (!record)
                continue;
            // Display names must be unique, since editing and removing match jobs and the
            // selection by name. The first record wins: with the names "nas", "home", "nas" the
            // third is skipped and logged as stored connection 3.
            const bool duplicate = std::any_of(loaded.cbegin(), loaded.cend(), [&](const ConnectionPtr& other) {
                return other->displayName() == record->displayName();
            });
            if (duplicate) {
                appLogWarning(QStringLiteral("Skipping stored connection %1: its name is used by another one").arg(i + 1));
                continue;
            }
            loaded.append(std::make_shared<ConnectionInfo>(std::move(*record)));
        }
        _connections = loaded;
    }

    if (const auto text = readStoredText(kInternalConnectionKey)) {
        // Not asked anything here: what listens on the saved port is not
        // known to be our daemon until its start has proven it, and the
        // record is asked once it is selected.
        if (auto record = parseRecord(*text, QStringLiteral("the stored embedded connection")))
            _internalConnection = std::make_shared<ConnectionInfo>(std::move(*record));
    }

    if (const auto text = readStoredText(Global::selectedConnectionKey())) {
        if (auto record = parseRecord(*text, QStringLiteral("the stored selection"))) {
            auto selected = std::make_shared<ConnectionInfo>(std::move(*record));
            // An embedded selection whose daemon is not running yet is only remembered, because a
            // probe now would have no daemon of ours to answer it. finishStartupSelection runs the
            // skipped steps later.
            if (selected->isInternal && !embeddedRcloneRunning()) {
                _selectedConnection = selected;
                _startupSelectionPending = true;
            } else {
                runSelectionSteps(selected);
            }
        }
    }
    emit changed();
    co_return;
}

void ConnectionController::setSelectedConnection(ConnectionPtr record)
{
    runSelectionSteps(std::move(record));
}

// Does nothing unless init left an embedded selection waiting. Any run of the selection steps
// clears the flag, so a second call, or one after another connection was chosen in the meantime,
// has no effect.
void ConnectionController::finishStartupSelection()
{
    if (_startupSelectionPending)
        runSelectionSteps(_selectedConnection);
}

// The order is deliberate: the old address and sign-in key are compared before _selectedConnection
// is replaced, and the new selection is in place before any hook, probe or reload runs, so
// whatever they ask of the controller concerns the new connection. A null record clears the
// selection and stops before the requests.
void ConnectionController::runSelectionSteps(ConnectionPtr record)
{
    _startupSelectionPending = false;

    const ConnectionPtr previous = _selectedConnection;
    // Kept optional so that having no connection differs from having one with an empty address;
    // going from one to the other counts as a change.
    const std::optional<QString> oldAddress = previous ? std::optional(previous->remoteAddress()) : std::nullopt;
    const std::optional<QString> newAddress = record ? std::optional(record->remoteAddress()) : std::nullopt;
    const bool addressChanged = oldAddress != newAddress;
    const bool signInKeyChanged
        = Hooks::signInConnectionKey(previous.get()) != Hooks::signInConnectionKey(record.get());

    _selectedConnection = record;

    // Selecting a record with the same address again keeps the run id, so finishing the startup
    // selection, where old and new are the same record, does not create a new one.
    if (addressChanged)
        Global::newRcloneRunId();
    if (signInKeyChanged) {
        Hooks::forgetAllVerifiedSignIns();
        Hooks::notifySignInStoreListeners();
    }
    Hooks::configWatcherConnectionChanged(signInKeyChanged);

    // Only the selected connection may count as connected. The entry equal to the new record keeps
    // its flag until probeSelected sets it from the daemon's answer.
    for (const ConnectionPtr& connection : std::as_const(_connections)) {
        if (!record || *connection != *record)
            connection->connected = false;
    }
    if (_internalConnection)
        _internalConnection->connected = false;

    if (!record) {
        // Nothing to ask or to load: forget the stored selection.
        if (_loaded)
            removeStored(Global::selectedConnectionKey());
        emit changed();
        return;
    }

    Hooks::logUsageEvent(QStringLiteral("connection_selected"), { { QStringLiteral("is_internal"), record->isInternal } });

    runDetached(probeSelected(record), QStringLiteral("Probing the selected connection"));

    if (_loaded)
        storeText(Global::selectedConnectionKey(), record->toJsonText());

    runDetached(fetchRemotesForSelection(), QStringLiteral("Fetching the remotes of the selected connection"));
    Hooks::reloadProviders();
    Hooks::reloadOptions();
    Hooks::reloadMounts();
    emit changed();
}

// A failed request is logged and counts as no answer, so the selected record ends up marked as not
// connected instead of keeping an outdated flag.
QCoro::Task<void> ConnectionController::probeSelected(ConnectionPtr record)
{
    const QPointer<ConnectionController> self(this);
    bool answered = false;
    try {
        answered = co_await Hooks::probeVersion(record, false);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Version request failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // The record selected now, which may not be the one that was asked.
    if (_selectedConnection) {
        _selectedConnection->connected = answered;
        emit changed();
    }
}

QCoro::Task<void> ConnectionController::fetchRemotesForSelection()
{
    const QPointer<ConnectionController> self(this);
    bool success = false;
    try {
        success = co_await Hooks::fetchRemoteList();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Loading the remote list failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // Set after a failure too, so that the interface does not wait forever for a list that could
    // not be loaded. The rescheduling and the changed signal below need a success, and the
    // rescheduling is left to the main window.
    Global::remotesLoaded().set(true);
    if (success) {
        if (Global::isMainWindow())
            Hooks::rescheduleForConnectionChange();
        emit changed();
    }
}

void ConnectionController::saveInternalConnection()
{
    if (_internalConnection)
        storeText(kInternalConnectionKey, _internalConnection->toJsonText());
}

QCoro::Task<void> ConnectionController::setInternalConnection(ConnectionInfo record)
{
    _internalConnection = std::make_shared<ConnectionInfo>(std::move(record));
    saveInternalConnection();
    // An external selection is left alone: the embedded record is then only stored. With no
    // selection, a nameless one or an embedded one, the new record becomes the selection.
    if (!_selectedConnection || _selectedConnection->displayName().isEmpty() || _selectedConnection->isInternal)
        runSelectionSteps(_internalConnection);
    emit changed();
    co_return;
}

// Returns true only when the address really changed. A port of 0 or below, or the port already in
// use, leaves the record untouched; port 5590 gives the loopback address ending in ":5590".
bool ConnectionController::moveToPort(ConnectionInfo& record, int port)
{
    if (port <= 0)
        return false;
    const QString address = QStringLiteral("http://127.0.0.1:") + QString::number(port);
    if (record.editBuffers().remoteAddress == address)
        return false;
    appLogWarning(QStringLiteral("Embedded rclone moved from %1 to %2").arg(record.editBuffers().remoteAddress, address));
    record.setRemoteAddress(address);
    return true;
}

void ConnectionController::announceMove(const ConnectionInfo& moved)
{
    // The port travels in the message when the address names one, as in
    // "internal_connection_changed:5590;", so the receiver need not read the store. port(-1)
    // yields -1 for an address without a port, and then the bare message is sent.
    const int port = QUrl(moved.remoteAddress()).port(-1);
    if (port > 0)
        broadcastToWindows(QStringLiteral("internal_connection_changed:") + QString::number(port) + QLatin1Char(';'));
    else
        broadcastToWindows(QStringLiteral("internal_connection_changed"));
}

// Works on a copy and compares it with the current record, so an unchanged port causes no write,
// broadcast or signal. The selection steps are not run here, unlike in
// updateInternalConnectionInfo.
QCoro::Task<void> ConnectionController::updateInternalConnectionPort(int port)
{
    if (!_internalConnection)
        co_return;
    ConnectionInfo moved;
    moved.copy(*_internalConnection);
    moveToPort(moved, port);
    if (moved == *_internalConnection)
        co_return;
    _internalConnection = std::make_shared<ConnectionInfo>(moved);
    saveInternalConnection();
    announceMove(moved);
    emit changed();
}

QCoro::Task<void> ConnectionController::updateInternalConnectionInfo(int port)
{
    if (!_internalConnection)
        co_return;
    // Taken before the wait, because afterwards _internalConnection is replaced and the comparison
    // would be made with the moved record instead of the one that was selected.
    const bool wasSelected = _selectedConnection && *_selectedConnection == *_internalConnection;
    const QString oldAddress = _internalConnection->remoteAddress();
    auto moved = std::make_shared<ConnectionInfo>();
    moved->copy(*_internalConnection);
    moveToPort(*moved, port);
    const QPointer<ConnectionController> self(this);
    // The copy is probed before it is installed and stored, so _internalConnection keeps the old
    // address while the request runs.
    co_await Hooks::probeVersion(moved, false);
    if (!self)
        co_return;
    _internalConnection = moved;
    saveInternalConnection();
    if (moved->remoteAddress() != oldAddress)
        announceMove(*moved);
    if (wasSelected)
        runSelectionSteps(moved);
    emit changed();
}

// With a usable port and a known record, the port is applied to a copy in memory; otherwise the
// preferences are reloaded and the stored record is used, and nothing happens if there is none.
// The embedded record is neither saved nor announced here, so taking in another window's move
// sends no further broadcast.
QCoro::Task<void> ConnectionController::reloadInternalConnection(std::optional<int> port)
{
    ConnectionPtr next;
    if (!port || *port < 1 || !_internalConnection) {
        preferences().reload();
        auto record = storedInternalConnection();
        if (!record)
            co_return;
        next = std::make_shared<ConnectionInfo>(std::move(*record));
    } else {
        next = std::make_shared<ConnectionInfo>();
        next->copy(*_internalConnection);
        moveToPort(*next, *port);
    }
    _internalConnection = next;
    // Reconnects only when the embedded selection has a different address, so being told the same
    // port twice does not start the requests again.
    if (_selectedConnection && _selectedConnection->isInternal
        && _selectedConnection->remoteAddress() != next->remoteAddress()) {
        appLogInfo(QStringLiteral("Embedded rclone moved to %1; reconnecting").arg(next->remoteAddress()));
        auto selected = std::make_shared<ConnectionInfo>();
        selected->copy(*next);
        runSelectionSteps(selected);
    }
    emit changed();
}

// The embedded connection's name is reserved, and that test comes before the exception is
// considered, so an edited record cannot take it either. The record given as except is skipped,
// which lets an edit keep its own name.
bool ConnectionController::isDisplayNameTaken(const QString& name, const ConnectionInfo* except) const
{
    if (name == ConnectionInfo::kEmbeddedDisplayName)
        return true;
    for (const ConnectionPtr& connection : _connections) {
        if (except && *connection == *except)
            continue;
        if (connection->displayName() == name)
            return true;
    }
    return false;
}

QCoro::Task<bool> ConnectionController::addConnection(ConnectionInfo record)
{
    // The form edits the buffers; the name it will be saved under is there.
    if (isDisplayNameTaken(record.editBuffers().displayName)) {
        appLogWarning(QStringLiteral("A connection named \"%1\" exists already; not added")
                          .arg(record.editBuffers().displayName));
        co_return false;
    }
    auto added = std::make_shared<ConnectionInfo>(std::move(record));
    _connections.append(added);
    co_await saveConnections();
    // The first connection added while nothing is selected becomes the selection at once; later
    // ones are only listed.
    if (!_selectedConnection)
        runSelectionSteps(added);
    emit changed();
    co_return true;
}

// Both checks come before any change: the old record must still be in the list, and the new name
// must be free among the others. The jobs are renamed only after that, so a refused edit leaves
// them as they were.
QCoro::Task<bool> ConnectionController::editConnection(ConnectionInfo old, ConnectionInfo record)
{
    const auto it = std::find_if(_connections.begin(), _connections.end(),
                                 [&](const ConnectionPtr& connection) { return *connection == old; });
    if (it == _connections.end())
        co_return false;
    const QString newName = record.editBuffers().displayName;
    if (isDisplayNameTaken(newName, &old)) {
        appLogWarning(QStringLiteral("A connection named \"%1\" exists already; not renamed").arg(newName));
        co_return false;
    }
    const qsizetype index = it - _connections.begin();
    const QPointer<ConnectionController> self(this);
    co_await Hooks::renameJobsConnection(old.displayName(), newName);
    if (!self || index >= _connections.size())
        co_return false;
    auto edited = std::make_shared<ConnectionInfo>(std::move(record));
    _connections[index] = edited;
    co_await saveConnections();
    // Matched by the old name, since the selection may be a separate object loaded from the store.
    // It has to be replaced by the edited record, or requests would go on using the old address
    // and sign-in.
    if (_selectedConnection && _selectedConnection->displayName() == old.displayName())
        runSelectionSteps(edited);
    emit changed();
    co_return true;
}

QCoro::Task<void> ConnectionController::removeConnection(ConnectionInfo record)
{
    _connections.removeIf([&](const ConnectionPtr& connection) { return *connection == record; });
    const QPointer<ConnectionController> self(this);
    co_await Hooks::deleteJobsOfConnection(record.displayName());
    if (!self)
        co_return;
    co_await saveConnections();
    if (_selectedConnection && _selectedConnection->displayName() == record.displayName()) {
        _selectedConnection.reset();
        removeStored(Global::selectedConnectionKey());
    }
    emit changed();
}

// Writes an array of strings, each holding one record's own JSON text, which is the shape
// readStoredList takes apart again. An empty list is stored as "[]", so removing the last
// connection survives a restart.
QCoro::Task<void> ConnectionController::saveConnections()
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ConnectionPtr& connection : std::as_const(_connections))
        list.push_back(connection->toJsonText().toStdString());
    storeText(kConnectionsKey, QString::fromStdString(list.dump()));
    co_return;
}

// The embedded daemon counts as local without a look at its address. For the others only the host
// part decides, and an address that strict parsing rejects is passed on as an empty host.
bool ConnectionController::isRcloneHostLocal() const
{
    if (!_selectedConnection)
        return false;
    if (_selectedConnection->isInternal)
        return true;
    const QUrl url(_selectedConnection->remoteAddress(), QUrl::StrictMode);
    const QString host = url.isValid() ? url.host() : QString();
    return isLoopbackHostName(host);
}

bool ConnectionController::isWindows() const { return _selectedConnection && _selectedConnection->os() == QStringLiteral("windows"); }
bool ConnectionController::isMacOS() const { return _selectedConnection && _selectedConnection->os() == QStringLiteral("macos"); }
bool ConnectionController::isLinux() const { return _selectedConnection && _selectedConnection->os() == QStringLiteral("linux"); }
bool ConnectionController::isIOS() const { return _selectedConnection && _selectedConnection->os() == QStringLiteral("ios"); }
bool ConnectionController::isAndroid() const { return _selectedConnection && _selectedConnection->os() == QStringLiteral("android"); }

// Two null records are the same and a null one differs from any other. Two embedded records are
// the same even if their ports differ, because the daemon may have moved between them.
bool ConnectionController::isSameRclone(const ConnectionInfo* a, const ConnectionInfo* b)
{
    if (!a || !b)
        return a == b;
    return *a == *b || (a->isInternal && b->isInternal);
}

// The embedded key leaves the address out, so it stays valid when the port changes:
// "embedded_(linux)" on any port. Other connections use their address, followed by the system in
// the same form.
QString ConnectionController::mountKeyFor(const ConnectionInfo* record)
{
    if (!record)
        return QStringLiteral("N/A");
    if (record->isInternal)
        return QStringLiteral("embedded_(") + record->os() + QLatin1Char(')');
    return record->remoteAddress() + QStringLiteral("_(") + record->os() + QLatin1Char(')');
}

QString ConnectionController::selectedConnectionInfo() const
{
    return mountKeyFor(_selectedConnection.get());
}

bool ConnectionController::mountBelongsToSelectedConnection(const std::optional<QString>& key) const
{
    return mountKeyBelongsTo(key, _selectedConnection.get(), _connections);
}

// An exact match with the current key decides first. Only for the embedded record are keys built
// from a loopback address considered as well, and those are given up when an added connection has
// that address, since the mount may be its own.
bool ConnectionController::mountKeyBelongsTo(const std::optional<QString>& key, const ConnectionInfo* record,
                                             const QList<ConnectionPtr>& connections)
{
    if (!key || !record)
        return false;
    if (*key == mountKeyFor(record))
        return true;
    if (!record->isInternal)
        return false;
    QSet<QString> addresses;
    for (const ConnectionPtr& connection : connections)
        addresses.insert(connection->remoteAddress());
    switch (classifyLegacyMountKey(*key, addresses, record->os())) {
    case LegacyMountKey::embedded:
        return true;
    case LegacyMountKey::externalAddress: {
        // Remembers the keys already logged for the life of the process, so that repeated checks
        // of the same mount do not fill the log.
        static QSet<QString> reported;
        if (!reported.contains(*key)) {
            reported.insert(*key);
            appLogInfo(QStringLiteral("mount key \"%1\" looks like an embedded rclone key from before #1013, but an "
                                      "added connection has the same address; leaving it to that connection")
                           .arg(*key));
        }
        return false;
    }
    case LegacyMountKey::other:
        break;
    }
    return false;
}

// Accepts a key only if its loopback port lies from 5582 to 5681 and its system equals os. For os
// "linux", port 5590 with "(linux)" is embedded, or externalAddress if an added connection uses
// that address; port 5572 or "(windows)" gives other. A port too long for the number type fails
// the conversion and is also other.
LegacyMountKey ConnectionController::classifyLegacyMountKey(const QString& key, const QSet<QString>& externalAddresses,
                                                            const QString& os)
{
    static const QRegularExpression pattern(QStringLiteral("^(http://127\\.0\\.0\\.1:(\\d+))_\\((.*)\\)$"));
    const auto match = pattern.match(key);
    if (!match.hasMatch())
        return LegacyMountKey::other;
    bool ok = false;
    const qint64 port = match.captured(2).toLongLong(&ok);
    if (!ok || port < 5582 || port > 5681)
        return LegacyMountKey::other;
    if (match.captured(3) != os)
        return LegacyMountKey::other;
    return externalAddresses.contains(match.captured(1)) ? LegacyMountKey::externalAddress : LegacyMountKey::embedded;
}

QString ConnectionController::defaultSignInConnectionKey(const ConnectionInfo* record)
{
    if (!record || record->isInternal)
        return QStringLiteral("embedded");
    QString address = record->remoteAddress().trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace cirrodesk
