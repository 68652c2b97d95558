#include "daemon/embedded_rclone_manager.h"
#include "rc/embedded_daemon_state.h"

#include "base/detached_task.h"
#include "base/random_secret.h"
#include "daemon/embedded_rclone_manager_internal.h"

#include "base/dprint.h"
#include "base/service_slot.h"
#include "base/secure_storage.h"
#include "base/user_prompts.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "daemon/rclone_config_watcher.h"
#include "l10n/app_localizations.h"
#include "rc/api_transport.h"
#include "settings/settings_controller.h"
#include "base/process_util.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <csignal>

// The core of EmbeddedRcloneManager: its collaborators, the one instance and
// the remote-control calls. Starting it (embedded_rclone_start.cpp), finding
// rclone, launching it, stopping it and its global flags live in the
// embedded_rclone_*.cpp files beside this one.

namespace cirrodesk {

// ---------------------------------------------------------------------------
// Construction, credential, collaborators
// ---------------------------------------------------------------------------

const QString EmbeddedRcloneManager::kCredentialUser = QStringLiteral("kelpo");
const QString EmbeddedRcloneManager::kCredentialPasswordKey = QStringLiteral("embeddedRclonePassword");

namespace {

ServiceSlot<EmbeddedRcloneManager> g_embeddedRcloneManagerSlot;

// A password made while the store could not keep it: the rest of this process
// starts and calls the daemon with that same one.
std::optional<QString>& unstoredPassword()
{
    static std::optional<QString> password;
    return password;
}

DaemonCredential defaultCredential()
{
    SecureSharedPreferences& store = SecureSharedPreferences::instance();
    std::optional<QString> password = store.getString(EmbeddedRcloneManager::kCredentialPasswordKey);
    if (!password || password->isEmpty()) {
        if (unstoredPassword())
            return DaemonCredential { EmbeddedRcloneManager::kCredentialUser, *unstoredPassword() };
        password = randomAlphanumeric(32);
        if (!store.setString(EmbeddedRcloneManager::kCredentialPasswordKey, *password)) {
            appLogWarning(QStringLiteral("start: the rclone password could not be stored; a later run cannot reuse this daemon"));
            unstoredPassword() = password;
        }
    }
    return DaemonCredential { EmbeddedRcloneManager::kCredentialUser, *password };
}

std::optional<ConnectionInfo> defaultSavedInternalConnection()
{
    const ConnectionPtr record = ConnectionController::instance().internalConnection();
    if (!record)
        return std::nullopt;
    return *record;
}

} // namespace

std::optional<ConnectionInfo> savedEmbeddedConnectionRecord()
{
    return EmbeddedRcloneManager::readSavedInternalConnection ? EmbeddedRcloneManager::readSavedInternalConnection()
                                                              : defaultSavedInternalConnection();
}

DaemonCredential EmbeddedRcloneManager::currentCredential()
{
    return credential ? credential() : defaultCredential();
}

QString EmbeddedRcloneManager::ownerMark(const DaemonCredential& credential)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayLiteral("rclone daemon owner\n"));
    hash.addData(credential.user.toUtf8());
    hash.addData(QByteArrayLiteral("\n"));
    hash.addData(credential.password.toUtf8());
    return QStringLiteral("CIRRODESK_DAEMON_OWNER=") + QString::fromLatin1(hash.result().toHex().left(32));
}

EmbeddedRcloneManager::EmbeddedRcloneManager()
{
    // The process-wide manager lives past the event loop: the end of the
    // loop is where a stop still to come or under way is cut short.
    if (QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [this, alive = _alive.token()] {
            if (*alive)
                _killCutShortDaemon();
        });
}

EmbeddedRcloneManager::~EmbeddedRcloneManager()
{
    _alive.clear();
    _killCutShortDaemon();
    g_embeddedRcloneManagerSlot.uninstall(this);
}

void EmbeddedRcloneManager::_killCutShortDaemon()
{
    // The program ends while a stop of its daemon was still to come or under
    // way (e.g. a quit by signal running out of time): the daemon it started,
    // frozen perhaps, is not left behind; a group whose number another
    // program has since taken is left alone.
    if ((_stopRequested || _endsWithProgram) && _process && _process->processGroup > 1
        && detachedGroupIsOurs(_process->processGroup)) {
        ::killpg(pid_t(_process->processGroup), SIGKILL);
        _process.reset();
    }
}

std::optional<QString> EmbeddedRcloneManager::settingsConfigPassword()
{
    const QString password = SettingsController::instance().rcloneConfigPassword();
    if (password.isEmpty())
        return std::nullopt;
    return password;
}

bool EmbeddedRcloneManager::settingsCompatDnsMode()
{
    return SettingsController::instance().state().compatDnsMode();
}

void EmbeddedRcloneManager::settingsUpdateLocalRcloneConfigLocation(const QString& path)
{
    SettingsController::instance().updateLocalRcloneConfigLocation(path);
}

void EmbeddedRcloneManager::watcherStart(const QString& configPath)
{
    runDetached(RcloneConfigWatcher::instance().start(configPath), QStringLiteral("RcloneConfigWatcher start"));
}

void EmbeddedRcloneManager::watcherStop()
{
    RcloneConfigWatcher::instance().stop();
}

const AppLocalizations* EmbeddedRcloneManager::mainPageLocalizations()
{
    const QPointer<QObject> page = UserPrompts::instance().mainPage();
    return page ? AppLocalizations::of(page) : nullptr;
}

EmbeddedRcloneManager& EmbeddedRcloneManager::instance() { return g_embeddedRcloneManagerSlot.get(); }

void EmbeddedRcloneManager::setInstance(EmbeddedRcloneManager* manager)
{
    g_embeddedRcloneManagerSlot.install(manager);
}

void EmbeddedRcloneManager::followPortElsewhere(int port)
{
    _port = port;
    EmbeddedDaemonState::proven(port);
}

std::optional<qint64> EmbeddedRcloneManager::daemonPid() const
{
    if (!_process)
        return std::nullopt;
    return _process->pid;
}

// ---------------------------------------------------------------------------
// Remote control
// ---------------------------------------------------------------------------

QCoro::Task<RcReply> EmbeddedRcloneManager::callDaemon(int port, QString command, nlohmann::ordered_json body,
                                                         std::chrono::milliseconds timeout, DaemonCredential credential)
{
    RcRequestOptions options;
    options.endpoint = RcRequestOptions::Endpoint { QStringLiteral("http://127.0.0.1:%1").arg(port),
                                                    credential.user, credential.password, false };
    // No limit on the reply's head of its own: the request ends once nothing
    // moved for timeout.
    options.limit = RcTimeLimit::none;
    options.idleLimit = timeout;
    co_return co_await API::call(std::move(command), std::move(body), std::move(options));
}

QCoro::Task<RcReply> EmbeddedRcloneManager::call(QString command, nlohmann::ordered_json body,
                                                    std::chrono::milliseconds timeout)
{
    if (_port == -1) {
        RcReply none;
        none.command = command;
        none.errorText = QStringLiteral("the embedded rclone is not running");
        co_return none;
    }
    co_return co_await callDaemon(_port, std::move(command), std::move(body), timeout, currentCredential());
}

std::optional<int> EmbeddedRcloneManager::portOfAddress(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || url.port() < 1)
        return std::nullopt;
    return url.port();
}

} // namespace cirrodesk
