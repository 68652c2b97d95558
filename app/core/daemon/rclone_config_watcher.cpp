/*
 * Watches the daemon's rclone.conf and turns file events into a comparison of config dumps, so
 * that real edits take effect without a restart. An event arms a timer, the timer starts a check,
 * and the check compares rclone's current remotes with the last known structure, has rclone drop
 * its cached remotes and shows a notice. Writes announced through suppressFor delay the check, and
 * the remotes they name are left out of one comparison. A generation number, raised by stop, tells
 * timers and coroutines still under way that their result is no longer wanted. Comparison happens
 * while the embedded connection is selected.
 */
#include "daemon/rclone_config_watcher.h"
#include "base/text.h"

#include "base/detached_task.h"
#include "rc/api_config.h"
#include "rc/api_info.h"
#include "rc/api_mount.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "l10n/app_localizations.h"
#include "rc/connection_info.h"
#include "base/user_prompts.h"
#include "base/dprint.h"
#include "base/service_slot.h"
#include "settings/settings_controller.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace cirrodesk {

namespace {

ServiceSlot<RcloneConfigWatcher> g_configWatcherSlot;

QString optionText(const nlohmann::ordered_json& value)
{
    return jsonText(value, JsonNull::asEmpty);
}

// The returned object owns the connection as well as the watcher, so destroying or disconnecting
// it ends the events. A path that no longer holds a regular file is reported as removed and is not
// added again here; the caller decides how to wait for it.
std::unique_ptr<QObject> defaultWatchFile(const QString& path, RcloneConfigWatcher::FileEventHandler onEvent)
{
    auto watcher = std::make_unique<QFileSystemWatcher>();
    watcher->addPath(path);
    QFileSystemWatcher* raw = watcher.get();
    QObject::connect(raw, &QFileSystemWatcher::fileChanged, raw, [raw, path, onEvent](const QString&) {
        const bool removed = !QFileInfo(path).isFile();
        if (!removed) {
            // Editors and rclone itself replace the file by renaming a new
            // one over it: follow whatever file is at the path now.
            raw->removePath(path);
            raw->addPath(path);
        }
        onEvent(removed);
    });
    return watcher;
}

// Both the setting and the reading of the suppression deadline go through here, so a replaced
// clock moves them together.
RcloneConfigWatcher::Clock::time_point currentTime()
{
    return RcloneConfigWatcher::now ? RcloneConfigWatcher::now() : RcloneConfigWatcher::Clock::now();
}

// False when no connection is selected. The answer can change during any wait, which is why
// coroutines ask again after co_await.
bool isEmbeddedSelected()
{
    if (RcloneConfigWatcher::embeddedSelected)
        return RcloneConfigWatcher::embeddedSelected();
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    return selected && selected->isInternal;
}

QCoro::Task<QStringList> defaultFetchMountList()
{
    const QList<MountPoint> mounts = co_await API::fetchMountList();
    QStringList fs;
    for (const MountPoint& mount : mounts)
        fs.append(mount.fs);
    co_return fs;
}

// A location of nothing but spaces counts as not set, and the path the daemon reports is used in
// its place.
QString defaultConfiguredLocation()
{
    const QString configured = SettingsController::instance().state().localRcloneConfigLocation();
    return configured.trimmed().isEmpty() ? EmbeddedRcloneManager::instance().watchedConfigPath() : configured;
}

// Rounds up so that a timer does not fire just inside the suppression window: 1200.3 ms left
// become 1201 ms, where cutting off the fraction would wake the check early and arm it once more.
std::chrono::milliseconds ceilMs(RcloneConfigWatcher::Clock::duration duration)
{
    return std::chrono::ceil<std::chrono::milliseconds>(duration);
}

// Options rclone writes into rclone.conf by itself while it works, which no
// user edit made: a refreshed OAuth token, and what the sftp backend finds
// out about the server on its first connection (the shell, the commands
// that give checksums) when the remote does not name it.
bool optionWrittenByRclone(const nlohmann::ordered_json& remote, const std::string& option)
{
    if (option == "token")
        return true;
    // The three names are skipped for sftp remotes alone; in a remote of another type they count
    // as a user's change. The is_string test comes first because get<std::string> throws on any
    // other JSON type.
    const auto type = remote.find("type");
    return type != remote.end() && type->is_string() && type->get<std::string>() == "sftp"
        && (option == "shell_type" || option == "md5sum_command" || option == "sha1sum_command");
}

} // namespace

// A change that did not take effect wins over the other cases: its bar offers the restart and has
// no duration. Otherwise the bar lasts 4 seconds, or 8 when it has remotes to name that need
// remounting.
ConfigChangeSnackBar buildConfigChangeSnackBar(const AppLocalizations& l, const RcloneConfigChangeNotice& notice)
{
    if (!notice.tookEffect)
        return ConfigChangeSnackBar { l.rcloneConfigChangedMessage(), true, std::nullopt };
    if (notice.remountRemotes.isEmpty())
        return ConfigChangeSnackBar { l.rcloneConfigReloaded(), false, std::chrono::seconds(4) };
    return ConfigChangeSnackBar { l.rcloneConfigReloadedRemount(notice.remountRemotes.join(QStringLiteral(", "))), false,
                                  std::chrono::seconds(8) };
}

// Reduces a config dump to one comparable text per remote. Options pass through a sorted map, so
// their order in the dump makes no difference: type "s3" followed by region "eu" gives
// "region=eu\ntype=s3\n", and so does the reverse. A dump that is not an object gives an empty
// map.
QMap<QString, QString> canonicalizeConfigRemotes(const nlohmann::ordered_json& dump)
{
    QMap<QString, QString> structure;
    if (!dump.is_object())
        return structure;
    for (auto remote = dump.begin(); remote != dump.end(); ++remote) {
        QString text;
        if (remote.value().is_object()) {
            QMap<QString, QString> options;
            for (auto option = remote.value().begin(); option != remote.value().end(); ++option) {
                if (!optionWrittenByRclone(remote.value(), option.key()))
                    options.insert(QString::fromStdString(option.key()), optionText(option.value()));
            }
            for (auto it = options.cbegin(); it != options.cend(); ++it)
                text += it.key() + u'=' + it.value() + u'\n';
        }
        // Stored even when the text is empty, as for a remote with nothing but skipped options, so
        // that its presence still shows in the comparison.
        structure.insert(QString::fromStdString(remote.key()), text);
    }
    return structure;
}

// Takes the remote name from each mount's fs string and keeps those in remotes, sorted and without
// duplicates. "gdrive{AbC12}:docs" and "gdrive,chunk_size=8M:docs" both give "gdrive".
QStringList mountedConfigRemotes(const QStringList& mountFsStrings, const QSet<QString>& remotes)
{
    QSet<QString> found;
    for (const QString& fs : mountFsStrings) {
        // No colon means a local path, and a colon at 0 means a remote defined on the spot, such
        // as ":sftp:dir". Neither has a name from the config.
        const qsizetype colon = fs.indexOf(u':');
        if (colon < 1)
            continue;
        QString name = fs.left(colon);
        const qsizetype comma = name.indexOf(u',');
        if (comma >= 0)
            name = name.left(comma);
        // rclone may add a suffix in braces to the name when options are overridden; with it left
        // on, the name would match no remote.
        if (name.endsWith(u'}')) {
            const qsizetype brace = name.lastIndexOf(u'{');
            if (brace >= 0)
                name = name.left(brace);
        }
        if (remotes.contains(name))
            found.insert(name);
    }
    QStringList sorted(found.cbegin(), found.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// ---------------------------------------------------------------------------

RcloneConfigWatcher::RcloneConfigWatcher() = default;
RcloneConfigWatcher::~RcloneConfigWatcher() { g_configWatcherSlot.uninstall(this); }

RcloneConfigWatcher& RcloneConfigWatcher::instance()
{
    // The hooks go in on the first call, not in setInstance. They look the instance up each time
    // they run, so a watcher installed later receives the calls.
    static bool hooksInstalled = false;
    if (!hooksInstalled) {
        hooksInstalled = true;
        installHooks();
    }
    return g_configWatcherSlot.get();
}

void RcloneConfigWatcher::setInstance(RcloneConfigWatcher* watcher)
{
    g_configWatcherSlot.install(watcher);
}

void RcloneConfigWatcher::installHooks()
{
    // A write by the application announces its remote here, which keeps that remote from being
    // reported as an outside change.
    API::ConfigHooks::suppressConfigWatcher.install([](const QString& name) {
        QSet<QString> own;
        own.insert(name);
        RcloneConfigWatcher::instance().suppressFor(defaultSuppression, own);
    });
    ConnectionController::Hooks::configWatcherConnectionChanged.install([](bool keyChanged) {
        RcloneConfigWatcher::instance().connectionChanged(keyChanged);
    });
}

// Each call sets the deadline anew from the current time, while the names add up until a check
// takes them or the watcher forgets its baseline.
void RcloneConfigWatcher::suppressFor(std::chrono::milliseconds duration, const QSet<QString>& ownRemotes)
{
    _suppressedUntil = currentTime() + duration;
    _ownRemotes += ownRemotes;
}

void RcloneConfigWatcher::_cancelSubscription()
{
    // May run inside the subscription's own event: delete it later, and
    // disarm it now so that an event already on its way reaches nobody (the
    // watcher may be gone by then).
    if (_subscription) {
        QObject::disconnect(_subscription.get(), nullptr, nullptr, nullptr);
        _subscription.release()->deleteLater();
    }
}

void RcloneConfigWatcher::stop()
{
    // Raised first: whatever still holds the old number gives up at its next comparison, including
    // coroutines that cannot be cancelled.
    ++_generation;
    if (_checkTimer) {
        _checkTimer->stop();
        _checkTimer->deleteLater();
    }
    if (_fileWaitTimer) {
        _fileWaitTimer->stop();
        _fileWaitTimer->deleteLater();
    }
    _checkTimer = nullptr;
    _fileWaitTimer = nullptr;
    _cancelSubscription();
    _configPath.reset();
    _waitingForConnection = false;
    _knownStructure.reset();
    _ownRemotes.clear();
}

// Finds the path if none is given, records the current structure as the baseline and then attaches
// to the file. Without a path, it either waits for the embedded connection or asks the selected
// rclone. Ends without effect when another start or a stop overtakes it.
QCoro::Task<void> RcloneConfigWatcher::start(QString path)
{
    stop();
    // The watcher may go away while a start waits (the services of a test
    // end): nothing of it is touched after that.
    const QPointer<RcloneConfigWatcher> self(this);
    // Read after stop has raised the number, so it belongs to this start; a later stop or start
    // makes the two differ.
    const quint64 generation = _generation;
    if (path.isEmpty()) {
        if (!isEmbeddedSelected()) {
            _waitingForConnection = true;
            appLogInfo(QStringLiteral(
                "RcloneConfigWatcher: config path not known yet -- waiting for the embedded rclone to be selected"));
            co_return;
        }
        QString asked;
        try {
            if (fetchConfigPath)
                asked = co_await fetchConfigPath();
            else
                asked = co_await API::getConfigPath();
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("RcloneConfigWatcher: cannot ask rclone for its config path: ")
                          + QString::fromUtf8(error.what()));
        }
        if (!self || generation != _generation)
            co_return;
        // A failed request also ends here with an empty answer. The flag lets connectionChanged
        // try again.
        if (asked.isEmpty()) {
            _waitingForConnection = true;
            appLogInfo(QStringLiteral(
                "RcloneConfigWatcher: config path not known yet -- trying again when a connection is selected"));
            co_return;
        }
        path = asked;
    }
    _configPath = path;
    std::optional<QMap<QString, QString>> structure;
    // With another connection selected, the dump would describe a different rclone. The baseline
    // then stays unset until connectionChanged learns it.
    if (isEmbeddedSelected())
        structure = co_await _computeStructure();
    if (!self || generation != _generation)
        co_return;
    _knownStructure = structure;
    suppressFor(startQuietPeriod);
    _attach(generation);
}

// Leaves either a file subscription or a polling timer in place, depending on whether the file
// exists. The timer calls back into this method once the file appears, so a missing file needs no
// special start.
void RcloneConfigWatcher::_attach(quint64 generation)
{
    if (!_configPath || generation != _generation)
        return;
    const QString path = *_configPath;
    const bool exists = fileExists ? fileExists(path) : QFileInfo(path).isFile();
    if (exists) {
        const FileEventHandler handler = [this, generation](bool removed) { _onFileEvent(generation, removed); };
        _subscription = watchFile ? watchFile(path, handler) : defaultWatchFile(path, handler);
        appLogInfo(QStringLiteral("RcloneConfigWatcher: watching ") + path);
        return;
    }
    appLogInfo(QStringLiteral("RcloneConfigWatcher: ") + path + QStringLiteral(" does not exist -- waiting for it"));
    auto* timer = new QTimer(this);
    timer->setInterval(fileWaitInterval);
    _fileWaitTimer = timer;
    connect(timer, &QTimer::timeout, this, [this, generation, timer, path] {
        if (generation != _generation) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        const bool present = fileExists ? fileExists(path) : QFileInfo(path).isFile();
        if (!present)
            return;
        timer->stop();
        timer->deleteLater();
        if (_fileWaitTimer == timer)
            _fileWaitTimer = nullptr;
        _attach(generation);
        // The file's appearance is itself a change, and the new subscription reports no event for
        // it, so a check is requested by hand.
        _modified(generation);
    });
    timer->start();
}

void RcloneConfigWatcher::_onFileEvent(quint64 generation, bool removed)
{
    if (generation != _generation)
        return;
    // The old subscription watches a file that is gone. Attaching again either finds a replacement
    // already at the path or begins polling for one.
    if (removed) {
        _cancelSubscription();
        _modified(generation);
        _attach(generation);
        return;
    }
    _modified(generation);
}

void RcloneConfigWatcher::_modified(quint64 generation)
{
    if (generation != _generation)
        return;
    _armCheck(generation);
}

// Restarts the countdown, so a burst of events ends in a single check. The longer of the two waits
// applies: 5 s left in the window beats a 1 s checkDelay, and a window already past gives a
// negative rest, so checkDelay is used.
void RcloneConfigWatcher::_armCheck(quint64 generation)
{
    if (_checkTimer) {
        _checkTimer->stop();
        _checkTimer->deleteLater();
    }
    const std::chrono::milliseconds left = ceilMs(_suppressedUntil - currentTime());
    const std::chrono::milliseconds delay = left > checkDelay ? left : checkDelay;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    _checkTimer = timer;
    connect(timer, &QTimer::timeout, this, [this, generation, timer] {
        timer->deleteLater();
        // Clears the member just when it still points to this timer, so a newer one is not
        // forgotten.
        if (_checkTimer == timer)
            _checkTimer = nullptr;
        _onCheckTimer(generation);
    });
    timer->start(delay);
}

void RcloneConfigWatcher::_onCheckTimer(quint64 generation)
{
    if (generation != _generation)
        return;
    // A write announced meanwhile pushes the check past its window.
    if (currentTime() < _suppressedUntil) {
        _armCheck(generation);
        return;
    }
    runDetached(_runCheck(generation), QStringLiteral("RcloneConfigWatcher check"));
}

// Keeps exceptions out of the detached task. checkFinished follows a failed check too, but not one
// overtaken by a stop or a new start.
QCoro::Task<void> RcloneConfigWatcher::_runCheck(quint64 generation)
{
    const QPointer<RcloneConfigWatcher> self(this);
    try {
        co_await _checkAndNotify();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("RcloneConfigWatcher: check failed: ") + QString::fromUtf8(error.what()));
    }
    if (self && generation == _generation)
        emit checkFinished();
}

// nullopt means the dump could not be had, which differs from an empty map: treating a failure as
// empty would make every known remote look deleted.
QCoro::Task<std::optional<QMap<QString, QString>>> RcloneConfigWatcher::_computeStructure()
{
    try {
        nlohmann::ordered_json dump;
        if (fetchConfigDump)
            dump = co_await fetchConfigDump();
        else
            dump = co_await API::fetchConfigDump();
        co_return canonicalizeConfigRemotes(dump);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("RcloneConfigWatcher: config/dump failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// Compares the current dump with the baseline and applies the difference. Gives nullopt when there
// is nothing to report: another connection, a failed dump, no baseline yet, or changes confined to
// own remotes.
QCoro::Task<std::optional<RcloneConfigChangeNotice>> RcloneConfigWatcher::_checkAndNotify()
{
    const QPointer<RcloneConfigWatcher> self(this);
    const quint64 generation = _generation;
    if (!isEmbeddedSelected()) {
        _knownStructure.reset();
        _ownRemotes.clear();
        co_return std::nullopt;
    }
    const std::optional<QMap<QString, QString>> next = co_await _computeStructure();
    // Answers that arrive after a stop or a new start (or after the watcher
    // went away) are not ours any more.
    if (!self || generation != _generation)
        co_return std::nullopt;
    if (!isEmbeddedSelected()) {
        _knownStructure.reset();
        co_return std::nullopt;
    }
    // Baseline and own names stay as they are after a failed dump, so the next check still
    // compares against the last good state.
    if (!next)
        co_return std::nullopt;
    // Baseline and own names are swapped out together before any further wait. Names announced
    // during the steps below therefore count for the next check, and the same difference is not
    // reported twice.
    const std::optional<QMap<QString, QString>> previous = std::exchange(_knownStructure, next);
    const QSet<QString> own = std::exchange(_ownRemotes, QSet<QString>());
    // The first dump without a baseline becomes the baseline and is not reported.
    if (!previous)
        co_return std::nullopt;

    // Names from both sides are needed: the old map alone would miss added remotes, the new one
    // alone deleted remotes.
    QSet<QString> names;
    for (auto it = previous->cbegin(); it != previous->cend(); ++it)
        names.insert(it.key());
    for (auto it = next->cbegin(); it != next->cend(); ++it)
        names.insert(it.key());
    QStringList changed;
    for (const QString& name : std::as_const(names)) {
        if (own.contains(name))
            continue;
        // Presence is compared separately because value() gives an empty string for a missing
        // name, which equals the text of a remote that has no comparable options.
        if (previous->contains(name) != next->contains(name) || previous->value(name) != next->value(name))
            changed.append(name);
    }
    if (changed.isEmpty())
        co_return std::nullopt;
    std::sort(changed.begin(), changed.end());
    appLogInfo(QStringLiteral("RcloneConfigWatcher: config changed structurally (") + changed.join(QStringLiteral(", "))
               + QStringLiteral(") — applying without restart"));
    // Remotes known before may be cached or mounted with old settings; newly added ones are left
    // out. With a and b before, a edited, b deleted and c added, changed is a, b, c and this list
    // is a, b.
    QStringList changedExisting;
    for (const QString& name : std::as_const(changed)) {
        if (previous->contains(name))
            changedExisting.append(name);
    }
    const RcloneConfigChangeNotice notice = co_await _apply(changedExisting);
    if (!self)
        co_return notice;
    if (showNotice)
        showNotice(notice);
    else
        _showNotice(notice);
    emit changeApplied(notice);
    co_return notice;
}

// Clears rclone's cached remotes, refreshes the remote list and finds mounts that still run on old
// settings. The result's first field says whether the change took effect, which decides if the
// notice offers a restart.
QCoro::Task<RcloneConfigChangeNotice> RcloneConfigWatcher::_apply(QStringList changedExisting)
{
    // Starts as true because a change that merely adds remotes has nothing to clear and takes
    // effect without it.
    bool cleared = true;
    if (!changedExisting.isEmpty()) {
        try {
            if (clearFsCache)
                cleared = co_await clearFsCache();
            else
                cleared = co_await API::clearFsCache();
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("RcloneConfigWatcher: fscache/clear: ") + QString::fromUtf8(error.what()));
            cleared = false;
        }
        if (!cleared)
            appLogWarning(QStringLiteral("RcloneConfigWatcher: fscache/clear failed — open remotes keep their old "
                                         "settings until rclone restarts"));
    }
    // Runs even after a failed clear, since added or deleted remotes should still show in the
    // list.
    if (refreshRemoteList)
        refreshRemoteList();
    else
        runDetached(ConnectionController::Hooks::fetchRemoteList(),
                    QStringLiteral("Fetching the remote list after an rclone.conf change"));
    // Mounts matter just when old remotes changed and the cache was cleared; after a failed clear
    // the notice asks for a restart anyway.
    if (!cleared || changedExisting.isEmpty())
        co_return RcloneConfigChangeNotice { cleared, {} };
    QStringList mountFs;
    try {
        if (fetchMountList)
            mountFs = co_await fetchMountList();
        else
            mountFs = co_await defaultFetchMountList();
    } catch (const std::exception& error) {
        // A failure here is logged and leaves the list empty, so the notice then names no remotes
        // to remount.
        appLogWarning(QStringLiteral("RcloneConfigWatcher: mount/listmounts: ") + QString::fromUtf8(error.what()));
    }
    const QSet<QString> set(changedExisting.cbegin(), changedExisting.cend());
    const QStringList mounted = mountedConfigRemotes(mountFs, set);
    if (!mounted.isEmpty())
        appLogInfo(QStringLiteral("RcloneConfigWatcher: mounted remotes keep their old settings until remounted: ")
                   + mounted.join(QStringLiteral(", ")));
    co_return RcloneConfigChangeNotice { true, mounted };
}

// Picks up what start had to leave open: the whole start if the path was unknown, or just the
// baseline if another connection was selected at the time.
void RcloneConfigWatcher::connectionChanged(bool keyChanged)
{
    if (_waitingForConnection) {
        if (isEmbeddedSelected())
            runDetached(start(QString()), QStringLiteral("RcloneConfigWatcher start"));
        return;
    }
    if (!_configPath)
        return;
    // A changed key may stand for a different rclone, so the old baseline must not be compared
    // with its dump.
    if (keyChanged) {
        _knownStructure.reset();
        _ownRemotes.clear();
    }
    if (isEmbeddedSelected() && !_knownStructure)
        runDetached(_learnStructure(_generation), QStringLiteral("RcloneConfigWatcher structure"));
}

// Records a baseline without reporting anything. If a check has set one during the wait, that one
// stays.
QCoro::Task<void> RcloneConfigWatcher::_learnStructure(quint64 generation)
{
    const QPointer<RcloneConfigWatcher> self(this);
    const std::optional<QMap<QString, QString>> structure = co_await _computeStructure();
    if (!self || generation != _generation || !isEmbeddedSelected() || _knownStructure || !structure)
        co_return;
    _knownStructure = structure;
}

void RcloneConfigWatcher::_showNotice(const RcloneConfigChangeNotice& notice)
{
    UserPrompts& prompts = UserPrompts::instance();
    const QPointer<QObject> page = prompts.mainPage();
    if (!page)
        return;
    const AppLocalizations* l = AppLocalizations::of(page);
    if (!l)
        return;
    // One notice at a time: a newer result replaces the one still showing.
    if (_currentNotice)
        prompts.dismissNotice(_currentNotice);
    const ConfigChangeSnackBar bar = buildConfigChangeSnackBar(*l, notice);
    std::optional<NoticeAction> action;
    if (bar.restartAction)
        action = NoticeAction { l->restartNow(), [self = QPointer<RcloneConfigWatcher>(this)] {
                                   // The notice may outlive the watcher.
                                   if (self)
                                       runDetached(self->_restartFromNotice(),
                                                   QStringLiteral("RcloneConfigWatcher restart"));
                               } };
    _currentNotice = prompts.showNotice(bar.text, action, true, bar.duration);
}

// Restarts the daemon and then starts watching afresh. The location is read after the restart, so
// a path that changed with it is the one followed; start also takes a new baseline from the
// restarted rclone.
QCoro::Task<void> RcloneConfigWatcher::_restartFromNotice()
{
    const QPointer<RcloneConfigWatcher> self(this);
    try {
        co_await restartDaemon();
        if (!self)
            co_return;
        const QString location = configuredConfigLocation ? configuredConfigLocation() : defaultConfiguredLocation();
        co_await start(location);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("RcloneConfigWatcher: restart failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace cirrodesk
