#pragma once

#include "base/hook.h"
#include "rc/connection_info.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class Preferences;
class SecureSharedPreferences;

// Asks the record's daemon for its version (filling the record's os and
// version); answers whether it answered HTTP 200, or, with
// countRefusedAsAnswer, whether nothing listens on the address.
QCoro::Task<bool> probeConnectionVersion(ConnectionPtr record, bool countRefusedAsAnswer);

// How a mount key of an earlier version relates to the embedded connection.
enum class LegacyMountKey {
    other,           // no embedded key of an earlier version
    embedded,        // the embedded daemon's address, as earlier versions wrote it
    externalAddress, // looks like one, but an added connection has that very address
};

// The rclone connections of this window process: the external list, the
// embedded daemon's record and the one selected in this window. Selecting a
// connection renews the rclone run, forgets verified sign-ins and reloads what
// depends on the daemon. Interface thread only.
class ConnectionController : public QObject {
    Q_OBJECT
public:
    // Preference keys (values kept in the encrypted store).
    static const QString kConnectionsKey;         // "connections"
    static const QString kInternalConnectionKey;  // "internalConnection"

    // The installed controller (AppServices), else the process-wide one over
    // the process-wide stores.
    static ConnectionController& instance();
    // Installs a controller owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(ConnectionController* controller);

    // A controller over the given stores (not owned), for tests.
    ConnectionController(Preferences* preferences, SecureSharedPreferences* secure, QObject* parent = nullptr);
    ~ConnectionController() override;

    // Loads the external list, the embedded record (probing its daemon) and
    // this window's stored selection. A record that cannot be read is skipped
    // and logged; it never makes the whole load fail.
    QCoro::Task<void> init();

    // The embedded record as stored by the main window, read by the loading
    // rule of init() (the daemon supervisor uses it to find a daemon left
    // running); none when there is none or it cannot be read.
    std::optional<ConnectionInfo> storedInternalConnection() const;

    const QList<ConnectionPtr>& connections() const { return _connections; }
    ConnectionPtr internalConnection() const { return _internalConnection; }
    ConnectionPtr selectedConnection() const { return _selectedConnection; }
    bool startupSelectionPending() const { return _startupSelectionPending; }

    // Runs the selection steps; the asynchronous ones run on without waiting.
    // nullptr clears the selection and removes the stored selection key.
    void setSelectedConnection(ConnectionPtr record);
    void finishStartupSelection();

    QCoro::Task<void> setInternalConnection(ConnectionInfo record);
    QCoro::Task<void> updateInternalConnectionPort(int port);
    QCoro::Task<void> updateInternalConnectionInfo(int port);
    QCoro::Task<void> reloadInternalConnection(std::optional<int> port);

    // False (and nothing changes) when the display name is already taken by
    // another connection or by the embedded one.
    QCoro::Task<bool> addConnection(ConnectionInfo record);
    // False when old is not in the list or the new display name is taken.
    QCoro::Task<bool> editConnection(ConnectionInfo old, ConnectionInfo record);
    QCoro::Task<void> removeConnection(ConnectionInfo record);
    QCoro::Task<void> saveConnections();

    bool isDisplayNameTaken(const QString& name, const ConnectionInfo* except = nullptr) const;

    bool isRcloneHostLocal() const;
    bool isWindows() const;
    bool isMacOS() const;
    bool isLinux() const;
    bool isIOS() const;
    bool isAndroid() const;

    static bool isSameRclone(const ConnectionInfo* a, const ConnectionInfo* b);
    // "N/A", "embedded_(<os>)" or "<address>_(<os>)".
    static QString mountKeyFor(const ConnectionInfo* record);
    QString selectedConnectionInfo() const;
    bool mountBelongsToSelectedConnection(const std::optional<QString>& key) const;
    static bool mountKeyBelongsTo(const std::optional<QString>& key, const ConnectionInfo* record,
                                  const QList<ConnectionPtr>& connections);
    static LegacyMountKey classifyLegacyMountKey(const QString& key, const QSet<QString>& externalAddresses,
                                                 const QString& os);

    // Replaceable process-wide functions.
    // Whether the embedded daemon runs (has a port).
    static inline Hook<bool()> embeddedRcloneRunning { "ConnectionController::embeddedRcloneRunning", [] { return false; } };
    // Sends a message to every secondary window.
    static inline Hook<void(const QString&)> broadcastToWindows { "ConnectionController::broadcastToWindows", [](const QString&) {} };

    // "embedded" for the embedded connection or none, else the address
    // without surrounding blanks and trailing "/".
    static QString defaultSignInConnectionKey(const ConnectionInfo* record);

    // What the selection needs of other parts of the application. The defaults
    // do nothing until those parts are in place.
    struct Hooks {
        // Asks the daemon's version for the record, filling its os and
        // rclone version; answers whether the daemon answered with HTTP 200.
        // countRefusedAsAnswer: a daemon that is not listening counts as answered.
        static inline Hook<QCoro::Task<bool>(ConnectionPtr record, bool countRefusedAsAnswer)> probeVersion { "ConnectionController::Hooks::probeVersion", realDefault,
            [](ConnectionPtr record, bool countRefusedAsAnswer) {
                return probeConnectionVersion(std::move(record), countRefusedAsAnswer);
            } };
        // The key under which rejected remote sign-ins are kept for a connection.
        static inline Hook<QString(const ConnectionInfo*)> signInConnectionKey { "ConnectionController::Hooks::signInConnectionKey", realDefault,
            [](const ConnectionInfo* record) { return defaultSignInConnectionKey(record); } };
        static inline Hook<void()> forgetAllVerifiedSignIns { "ConnectionController::Hooks::forgetAllVerifiedSignIns", [] {} };
        static inline Hook<void()> notifySignInStoreListeners { "ConnectionController::Hooks::notifySignInStoreListeners", [] {} };
        static inline Hook<void(bool signInKeyChanged)> configWatcherConnectionChanged { "ConnectionController::Hooks::configWatcherConnectionChanged", [](bool) {} };
        static inline Hook<void(const QString& event, const QVariantMap& parameters)> logUsageEvent { "ConnectionController::Hooks::logUsageEvent",
            [](const QString&, const QVariantMap&) {} };
        // Loads the remote list of the selected connection; answers success.
        static inline Hook<QCoro::Task<bool>()> fetchRemoteList { "ConnectionController::Hooks::fetchRemoteList", []() -> QCoro::Task<bool> {
            co_return false;
        } };
        static inline Hook<void()> rescheduleForConnectionChange { "ConnectionController::Hooks::rescheduleForConnectionChange", [] {} };
        static inline Hook<void()> reloadProviders { "ConnectionController::Hooks::reloadProviders", [] {} };
        static inline Hook<void()> reloadOptions { "ConnectionController::Hooks::reloadOptions", [] {} };
        static inline Hook<void()> reloadMounts { "ConnectionController::Hooks::reloadMounts", [] {} };
        static inline Hook<QCoro::Task<void>(QString oldName, QString newName)> renameJobsConnection { "ConnectionController::Hooks::renameJobsConnection",
            [](QString, QString) -> QCoro::Task<void> { co_return; } };
        static inline Hook<QCoro::Task<void>(QString name)> deleteJobsOfConnection { "ConnectionController::Hooks::deleteJobsOfConnection",
            [](QString) -> QCoro::Task<void> { co_return; } };
    };
signals:
    void changed();

private:
    void runSelectionSteps(ConnectionPtr record);
    QCoro::Task<void> probeSelected(ConnectionPtr record);
    QCoro::Task<void> fetchRemotesForSelection();
    void announceMove(const ConnectionInfo& moved);
    static bool moveToPort(ConnectionInfo& record, int port);

    Preferences& preferences() const;
    SecureSharedPreferences& secure() const;
    // A stored record text: the encrypted value, else a plain one left by an
    // earlier version.
    std::optional<QString> readStoredText(const QString& key) const;
    std::optional<QStringList> readStoredList(const QString& key) const;
    void storeText(const QString& key, const QString& value);
    void removeStored(const QString& key);
    void saveInternalConnection();
    static std::optional<ConnectionInfo> parseRecord(const QString& text, const QString& what);

    Preferences* _preferences = nullptr;
    SecureSharedPreferences* _secure = nullptr;
    bool _loaded = false;
    QList<ConnectionPtr> _connections;
    ConnectionPtr _internalConnection;
    ConnectionPtr _selectedConnection;
    bool _startupSelectionPending = false;
};

} // namespace cirrodesk
