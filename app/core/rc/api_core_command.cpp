/*
 * Runs rclone commands inside a new rclone process started by the daemon, through the
 * remote-control call core/command. A run function first builds the argument words from the job's
 * options, the embedded daemon's global flags and the user's custom flags, then posts them and
 * returns the command's output as text. Previews go through builders that add --dry-run and drop
 * words that would switch it off. Sync, copy, delete and check share one sender, which ties the
 * request to a cancellation and a stuck-process watch and logs the outcome; dedupe sends its own
 * request because it needs the failure text. Sync and copy first ask whether a location lives only
 * in the daemon's memory.
 */
#include "rc/api_core_command.h"
#include "rc/api_info.h"
#include "rc/api_job_options.h"
#include "rc/api_transport.h"
#include "rc/local_backend_flags.h"

#include "rc/job_filter_rules.h"
#include "rc/batch_step_filter.h"
#include "rc/job_perf_settings.h"

#include "rc/dry_run_cancel_token.h"
#include "rc/connection_info.h"
#include "rc/rc_client_context.h"
#include "rc/core_command_result.h"
#include "rc/custom_flags_check.h"
#include "base/dprint.h"
#include "base/json_read.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_config_values.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace API {
QStringList _coreCommandGlobalFlags();
// Shared by sync, move, bisync and copy; copyPreview true selects the copy rules, which override
// the options' own dryRun, isBisync and isMove.
QStringList _transferCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                                 const SyncCommandOptions& options, bool copyPreview);
QStringList _dedupeCommandArgs(const QString& path, const QString& configPath);
// One streamed core/command run; "" on every failure.
QCoro::Task<QString> _sendCoreCommand(QString operation, QString failedWhat, QString kind, QString command,
                                      QStringList args, QPointer<QObject> context,
                                      std::shared_ptr<DryRunCancelToken> cancelToken, bool streaming,
                                      bool mayShowStuckWindow);
} // namespace API

// Without a handler there are no daemon words, so the builders add nothing for them.
decltype(API::CoreCommandHooks::daemonGlobalFlagWords) API::CoreCommandHooks::daemonGlobalFlagWords {
    "API::CoreCommandHooks::daemonGlobalFlagWords", [] { return QStringList(); }
};
// The default answers a stop action that does nothing, not an empty function, and never calls
// abandon.
decltype(API::CoreCommandHooks::startStuckForkWatch) API::CoreCommandHooks::startStuckForkWatch {
    "API::CoreCommandHooks::startStuckForkWatch",
    [](QPointer<QObject>, std::function<void()>, bool) { return std::function<void()>([] {}); }
};

namespace {

// Takes the name without its dashes; n is rclone's short form of --dry-run.
bool isDryRunFlag(const QString& name)
{
    return name == QStringLiteral("dry-run") || name == QStringLiteral("n");
}

// In a dry run, words that would switch the dry run off ("--dry-run=false",
// "-n=0", ...) are dropped: a preview must never change anything.
QStringList withoutDryRunSwitchOff(const QStringList& words)
{
    QStringList out;
    for (const QString& word : words) {
        // Cuts the name out of either dash form: "--dry-run=false" gives "dry-run", "-n=0" gives
        // "n". A word without a leading dash gives an empty name, which matches nothing, so plain
        // values pass through.
        const QString name = word.startsWith(QStringLiteral("--")) ? word.mid(2).section(QLatin1Char('='), 0, 0)
            : word.startsWith(QLatin1Char('-'))                     ? word.mid(1).section(QLatin1Char('='), 0, 0)
                                                                    : QString();
        // Only the "=" form carries a value that can switch the dry run off; a bare "--dry-run" or
        // "-n" switches it on and stays.
        if (isDryRunFlag(name) && word.contains(QLatin1Char('='))) {
            const std::optional<bool> value
                = parseRcloneBool(FlagValue::parse(word.section(QLatin1Char('='), 1)));
            // Compares an optional with true, so a value that does not parse as a boolean is
            // dropped just like an explicit false. Only a clear true keeps the word.
            if (value != true) {
                appLogWarning(QStringLiteral("argument ") + word
                              + QStringLiteral(" was left out of the dry run: a dry run cannot be switched off"));
                continue;
            }
        }
        out.append(word);
    }
    return out;
}

// The global flags without the filter flags (and their value words).
QStringList withoutFilterFlags(const QStringList& words)
{
    QStringList out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (word.startsWith(QStringLiteral("--")) && CustomFlagsCheckHooks::isBatchFilterFlag(word)) {
            const QString name = word.mid(2);
            // A filter flag without "=" has its value in the next word, which has to go too: left
            // behind, it would be read as one more positional argument. The two named flags are
            // booleans and take no value word, and a next word starting with "-" is taken for
            // another flag. For a value-taking filter flag, "--flag", "x", "--checkers=4" leaves
            // only "--checkers=4".
            if (!word.contains(QLatin1Char('=')) && name != QStringLiteral("delete-excluded")
                && name != QStringLiteral("ignore-case") && i + 1 < words.size()
                && !words.at(i + 1).startsWith(QLatin1Char('-')))
                ++i;
            continue;
        }
        out.append(word);
    }
    return out;
}

void appendNumber(QStringList& args, const char* prefix, const std::optional<int>& value)
{
    // An unset option adds no word, so a global flag or rclone's own default stays in force. The
    // prefix has to bring its dashes and "=".
    if (value)
        args.append(QLatin1String(prefix) + QString::number(*value));
}

// JSON log records at the level, and the daemon's rclone.conf when known.
QStringList jsonLogWords(const QString& level, const QString& configPath)
{
    QStringList words { QStringLiteral("--use-json-log=true"), QStringLiteral("--log-level=") + level };
    // The command is a process of its own and does not share the daemon's loaded configuration.
    // Without this word it looks for rclone.conf by rclone's own rules.
    if (!configPath.isEmpty())
        words.append(QStringLiteral("--config=") + configPath);
    return words;
}

Json coreCommandBody(const QString& command, const QStringList& args)
{
    Json body = Json::object();
    body["command"] = command.toStdString();
    Json argList = Json::array();
    for (const QString& word : args)
        argList.push_back(word.toStdString());
    // Set even when there are no words, so "arg" is an array in every request.
    body["arg"] = argList;
    // Not run as a background job: the reply to this same request carries the output, which is why
    // the callers read the response body and not a job id.
    body["_async"] = false;
    // Asks for the raw output as the body in place of a JSON answer. It is the same for every run;
    // the streaming argument of _sendCoreCommand changes only the time limits.
    body["returnType"] = "STREAM";
    return body;
}

QString depthWord(const QString& maxDepth)
{
    bool ok = false;
    // A number is rewritten in plain form, so " 3 " becomes "--max-depth=3". Other text is passed
    // on unchanged, leaving rclone to judge it.
    const qint64 value = maxDepth.trimmed().toLongLong(&ok);
    return QStringLiteral("--max-depth=") + (ok ? QString::number(value) : maxDepth);
}

} // namespace

std::chrono::milliseconds API::coreCommandTimeout(bool streaming)
{
    return streaming ? timeLimits.coreCommandStream : timeLimits.coreCommand;
}

// Matches the exact name or the name followed by "=", so a longer flag such as --disable-http2
// does not count as --disable.
bool API::hasDisableFlag(const QStringList& words)
{
    for (const QString& word : words)
        if (word == QStringLiteral("--disable") || word.startsWith(QStringLiteral("--disable=")))
            return true;
    return false;
}

QStringList API::_coreCommandGlobalFlags()
{
    const ConnectionPtr selected = RcClientContext::selectedConnection();
    // The words belong to the embedded daemon's start. For any other connection, or with none
    // selected, they say nothing about the daemon that will run the command, so none are added.
    if (!selected || !selected->isInternal)
        return {};
    return coreCommandGlobalFlagArgs(CoreCommandHooks::daemonGlobalFlagWords());
}

// Turns each value of each custom flag into one "--name=value" word, so a flag with three values
// can give three words. Values the job itself would not send or act on are left out with a
// warning, which keeps a preview in line with the run. With preview false, the two preview-only
// checks are skipped.
QStringList API::customFlagCommandArgs(const std::optional<CustomFlagMap>& flags, bool preview)
{
    QStringList words;
    if (!flags || flags->isEmpty())
        return words;
    const auto catalogue = selectedOptionCatalogue();
    for (const CustomFlag& flag : *flags) {
        if (preview && !jobRunAppliesFlag(flag.name, catalogue.get())) {
            appLogWarning(QStringLiteral("custom flag --") + flag.name
                          + QStringLiteral(" was left out of the preview: the run sends it but rclone does not act on "
                                           "it per call, so the preview would not match the run"));
            continue;
        }
        for (const FlagValue& value : flag.values) {
            // A preview stays a preview whatever the custom flags say.
            if (preview && isDryRunFlag(flag.name) && parseRcloneBool(value) != true) {
                appLogWarning(QStringLiteral("custom flag --") + flag.name + QLatin1Char('=') + value.toText()
                              + QStringLiteral(" was left out of the preview: a dry run cannot be switched off"));
                continue;
            }
            // A trial run: the single value is put into a throwaway config object by the same
            // conversion that handles custom flags for a config. The object is never sent; only
            // whether the value was accepted counts. Using a fresh object for each value keeps one
            // bad value from hiding or spoiling another.
            Json scratch = Json::object();
            CustomFlagMap single;
            single.add(flag.name, value);
            const auto keyFor = [&catalogue](const QString& name) {
                return rcloneConfigKeyForFlag(name, catalogue.get());
            };
            const auto typeFor = [&catalogue](const QString& name) {
                return rcloneOptionTypeForFlag(catalogue.get(), name);
            };
            const QList<RcloneConfigValueIssue> issues = addCustomFlagsToConfig(scratch, single, keyFor, typeFor);
            // An empty object means that the conversion took nothing over, which is treated like a
            // reported issue.
            if (!issues.isEmpty() || scratch.empty()) {
                appLogWarning(QStringLiteral("custom flag --") + flag.name + QLatin1Char('=') + value.toText()
                              + QStringLiteral(" was left out of the command: its value does not fit rclone's ")
                              + rcloneConfigKeyForFlag(flag.name, catalogue.get())
                              + QStringLiteral(", so the run leaves it out too"));
                continue;
            }
            if (dropUnsendableWorkerCounts(scratch, QStringLiteral("core/command")))
                continue;
            // Booleans need the "=" form for false, because rclone does not read a separate word
            // as a boolean's value: true gives "--name", false gives "--name=false".
            if (value.isBoolean())
                words.append(QStringLiteral("--") + flag.name + (value.toBool() ? QString() : QStringLiteral("=false")));
            else
                words.append(QStringLiteral("--") + flag.name + QLatin1Char('=') + value.toText());
        }
    }
    return words;
}

QStringList API::_transferCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                                      const SyncCommandOptions& options, bool copyPreview)
{
    // The copy preview is always a dry run and has none of the sync family's
    // resync, force, empty-folder removal and DirMove steps; with a file list
    // alone it leaves out every filter word.
    const bool dryRun = copyPreview || options.dryRun;
    // Bisync goes before move. With both options set, the move-only words below are held back by
    // their !bisync tests, matching the command that runSyncJobWithCoreCommand picks.
    const bool bisync = !copyPreview && options.isBisync;
    const bool move = !copyPreview && options.isMove;
    const bool fileListOnly = copyPreview && options.filesFromRawOnly;

    // May answer replaced locations and an adjusted set of custom flags. From here on, local.flags
    // stands in for options.extraConfig, so use that one for the words.
    const LocalBackendRequestFlags local
        = _localBackendFlags(QStringLiteral("core/command"), srcFs, dstFs, std::nullopt, options.extraConfig);
    // Source and destination fall back separately: one may be replaced while the other keeps the
    // caller's text.
    const QString src = local.requestFs && local.requestFs->srcFs ? *local.requestFs->srcFs : srcFs;
    const QString dst = local.requestFs && local.requestFs->dstFs ? *local.requestFs->dstFs : dstFs;
    QStringList args { src, dst };
    // Order matters from here on: when a single-value flag is repeated, rclone keeps the last one.
    // Global flags therefore come first, the job's own options next, then custom flags, then the
    // extra arguments. A global --transfers=8 followed by the job's --transfers=4 runs with 4.
    args += fileListOnly ? withoutFilterFlags(_coreCommandGlobalFlags()) : _coreCommandGlobalFlags();
    appendNumber(args, "--transfers=", sendableWorkerCount(options.transfers));
    appendNumber(args, "--multi-thread-streams=", options.multiThreadStreams);
    appendNumber(args, "--checkers=", sendableWorkerCount(options.checkers));
    appendNumber(args, "--retries=", options.retries);
    // NOTICE is the level at which rclone reports what a dry run skipped; a stricter level would
    // leave the preview without its entries.
    args += jsonLogWords(QStringLiteral("NOTICE"), options.configPath);
    if (dryRun)
        args.append(QStringLiteral("--dry-run"));
    if (bisync && options.withResync)
        args.append(QStringLiteral("--resync"));
    if (options.checkSum)
        args.append(QStringLiteral("--checksum"));
    if (bisync && options.forceSync)
        args.append(QStringLiteral("--force"));
    if (options.isCreateEmptySrcDirs)
        args.append(QStringLiteral("--create-empty-src-dirs"));
    if (move && !bisync && options.isDeleteEmptySrcDirs)
        args.append(QStringLiteral("--delete-empty-src-dirs"));
    if (options.maxAge && !fileListOnly)
        args.append(QStringLiteral("--max-age=") + *options.maxAge);
    if (options.maxDepth)
        args.append(depthWord(*options.maxDepth));
    // The option holds a bare number of mebibytes, so "100" becomes "--max-size=100M". Without the
    // suffix rclone would read the number as KiB.
    if (options.maxSize && !fileListOnly)
        args.append(QStringLiteral("--max-size=") + *options.maxSize + QLatin1Char('M'));
    if (!fileListOnly)
        for (const QString& rule : options.excludeRule)
            args.append(QStringLiteral("--exclude=") + rule);
    args += customFlagCommandArgs(local.flags, dryRun);
    // Free-form words come last and so override the words before them; in a dry run they are
    // filtered first, or "--dry-run=false" here would undo the --dry-run added above. A real run
    // takes them unchanged.
    args += dryRun ? withoutDryRunSwitchOff(options.extraArgs) : options.extraArgs;
    // With DirMove a backend can move a whole folder in one step, and a dry run then reports only
    // that step and not the files. The test has to follow every step that adds words: rclone keeps
    // only the last --disable, so adding one would throw away a list given in the global, custom
    // or extra flags.
    if (dryRun && move && !bisync && !hasDisableFlag(args))
        args.append(QStringLiteral("--disable=DirMove"));
    // Works on the finished list, so it has to stay last to see every filter word. The test uses
    // the caller's locations, not the replaced ones.
    if (!bisync && !fileListOnly && dropboxDotFileExclusionApplies(srcFs, dstFs, context))
        args = excludeDotFilesInArgs(args);
    return args;
}

// Keeps the caller's dryRun, so these words can belong to a real run as well as a preview.
QStringList API::_syncCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                                  const SyncCommandOptions& options)
{
    return _transferCommandArgs(srcFs, dstFs, context, options, false);
}

// Always gives preview words: options.dryRun set to false has no effect here.
QStringList API::_copyCommandArgs(const QString& srcFs, const QString& dstFs, QPointer<QObject> context,
                                  const SyncCommandOptions& options)
{
    return _transferCommandArgs(srcFs, dstFs, context, options, true);
}

QStringList API::_deleteCommandArgs(const QString& fs, const QString& command, const QString& configPath,
                                    const QStringList& extraArgs, const std::optional<CustomFlagMap>& flags, bool rmdirs)
{
    QStringList args { fs };
    args += _coreCommandGlobalFlags();
    args += jsonLogWords(QStringLiteral("NOTICE"), configPath);
    // Unconditional, so the words built here are for a preview only.
    args.append(QStringLiteral("--dry-run"));
    // --rmdirs is a flag of rclone's delete command; another command, such as purge, would refuse
    // it as unknown.
    if (rmdirs && command == QStringLiteral("delete"))
        args.append(QStringLiteral("--rmdirs"));
    args += customFlagCommandArgs(flags, true);
    args += withoutDryRunSwitchOff(extraArgs);
    return args;
}

QStringList API::_dedupeCommandArgs(const QString& path, const QString& configPath)
{
    QStringList args { path };
    args += _coreCommandGlobalFlags();
    // This is a real run without --dry-run. The mode has to be named because rclone's dedupe asks
    // interactively by default, and nobody can answer it here.
    args.append(QStringLiteral("--dedupe-mode=rename"));
    args += jsonLogWords(QStringLiteral("DEBUG"), configPath);
    return args;
}

// Posts the words, waits for the whole output and returns it as text. Cancelling gives "" without
// a log entry, while a transport error or a bad status gives "" and is logged. A command that
// prints nothing also gives "", so callers cannot tell these cases apart from the result alone.
QCoro::Task<QString> API::_sendCoreCommand(QString operation, QString failedWhat, QString kind, QString command,
                                           QStringList args, QPointer<QObject> context,
                                           std::shared_ptr<DryRunCancelToken> cancelToken, bool streaming,
                                           bool mayShowStuckWindow)
{
    const Json body = coreCommandBody(command, args);

    // The watch abandons the run through a cancellation of its own when the
    // caller gave none.
    std::shared_ptr<RcCancellation> cancellation
        = cancelToken ? cancelToken->cancellation() : std::make_shared<RcCancellation>();
    // Lives in this coroutine and is captured by reference, so abandon must not be called after
    // the coroutine has ended. That is why stopWatch() runs directly after the request, ahead of
    // every co_return.
    bool abandoned = false;
    std::function<void()> abandon = [cancellation, &abandoned] {
        abandoned = true;
        cancellation->cancel();
    };
    const std::function<void()> stopWatch
        = CoreCommandHooks::startStuckForkWatch(context, abandon, mayShowStuckWindow);

    RcRequestOptions options;
    options.limit = streaming ? RcTimeLimit::coreCommandStream : RcTimeLimit::coreCommand;
    // Streamed output also gets a limit on silence between pieces. Other runs leave idleLimit at
    // the request's default.
    if (streaming)
        options.idleLimit = coreCommandTimeout(true);
    options.cancellation = cancellation;
    const RcReply response = co_await call(QStringLiteral("core/command"), body, options);
    // A hook handler may answer an empty function, and calling that would throw.
    if (stopWatch)
        stopWatch();

    if (response.transportFailed()) {
        // Tested before any logging, because a cancelled request also comes back as a transport
        // failure and the user's own stop should not be recorded as an error.
        if (abandoned || response.cancelled || cancellation->isCancelled())
            co_return QString();
        // A timeout with a status code means that the daemon had begun its answer and the body
        // then went quiet, so the log says that in place of the general error text.
        const QString error = response.timedOut && response.statusCode != 0
            ? QStringLiteral("core/command sent nothing")
            : response.errorText;
        logOperationError(operation, error);
        APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::exception, error, true);
        co_return QString();
    }
    if (!response.isOk()) {
        logError(failedWhat + QString::number(response.statusCode));
        APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed,
                        QStringLiteral("Status Code: ") + QString::number(response.statusCode), true);
        co_return QString();
    }
    // The cancellation may arrive just as the reply completes. Its output is then dropped, so a
    // cancelled run never returns a result.
    if (cancellation->isCancelled())
        co_return QString();
    // Success here means that the request was answered. A streamed command that fails can still
    // come with a good status, and its error is then found in the returned text.
    APICallLogWriter::add(context, QStringLiteral("INFO"), kind, OperationStatus::success, QString());
    co_return QString::fromUtf8(response.body);
}

QCoro::Task<std::optional<QString>> API::remoteOutsideCommandReach(QStringList locations)
{
    for (const QString& location : locations) {
        // Empty and local paths name no remote, and skipping local ones first keeps a drive
        // letter's colon from being read as the end of a remote name.
        if (location.isEmpty() || _isLocalPath(location))
            continue;
        // The search starts at index 1 to step over the leading colon of an on-the-fly remote. In
        // ":memory:dir" it finds index 7, so the type is "memory" and the name ":memory:"; in
        // "box:dir" it finds 3, and the name is "box".
        const qsizetype colon = location.indexOf(QLatin1Char(':'), 1);
        if (colon < 0)
            continue;
        // Stays empty when the daemon does not answer config/get or gives no type. The location
        // then counts as reachable, and the command itself has to report any trouble.
        QString type;
        QString name;
        if (location.startsWith(QLatin1Char(':'))) {
            // An on-the-fly remote names its backend itself (":memory:", ":memory,opt=x:").
            type = location.mid(1, colon - 1).section(QLatin1Char(','), 0, 0);
            name = location.left(colon + 1);
        } else {
            // config/get expects the name without its colon; the colon is put back afterwards for
            // the message.
            name = location.left(colon);
            Json body = Json::object();
            body["name"] = name.toStdString();
            QCoro::Task<RcReply> getting = call(QStringLiteral("config/get"), body);
            const RcReply response = co_await std::move(getting);
            if (response.isOk() && response.isObject())
                type = jsonread::lenient::text(response.answer, "type").value_or(QString());
            name += QLatin1Char(':');
        }
        // Ends at the first match, so one message names one remote even when both locations are
        // memory remotes.
        if (type == QLatin1String("memory"))
            co_return textsOf().memoryRemoteOutsideCommandReach(name);
    }
    co_return std::nullopt;
}

namespace {

// Says why a run cannot be made through core/command, as a failed call does.
QCoro::Task<bool> refusedOutsideCommandReach(QString operation, QString kind, QStringList locations,
                                             QPointer<QObject> context)
{
    QCoro::Task<std::optional<QString>> reaching = API::remoteOutsideCommandReach(std::move(locations));
    const std::optional<QString> reason = co_await std::move(reaching);
    // False means that the run may go ahead. True means that it was refused and the reason is
    // already logged, so the caller only has to return its empty result.
    if (!reason)
        co_return false;
    API::logOperationError(operation, *reason);
    APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed, *reason, true);
    co_return true;
}

} // namespace

QCoro::Task<QString> API::runSyncJobWithCoreCommand(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                                    QPointer<QObject> context, SyncCommandOptions options)
{
    const QStringList locations { srcFs, dstFs };
    QCoro::Task<bool> refusing = refusedOutsideCommandReach(QStringLiteral("runSyncJobWithCoreCommand"),
                                                            jobGroupTypeLabel(jobGroupType), locations, context);
    // Asked before any words are built: a memory remote would look empty to the new process, and a
    // sync from an empty source would delete the files at the destination.
    if (co_await std::move(refusing))
        co_return QString();
    // The same precedence as in _transferCommandArgs: bisync wins over move, and sync is what
    // remains.
    const QString command = options.isBisync ? QStringLiteral("bisync")
        : options.isMove                     ? QStringLiteral("move")
                                             : QStringLiteral("sync");
    const QStringList args = _syncCommandArgs(srcFs, dstFs, context, options);
    // dryRun is passed twice: as streaming, which selects the streamed time limits, and as leave
    // to show the stuck-process window. A real run gets neither.
    co_return co_await _sendCoreCommand(QStringLiteral("runSyncJobWithCoreCommand"),
                                        QStringLiteral("Failed to dry run. Status Code: "),
                                        jobGroupTypeLabel(jobGroupType), command, args, context, options.cancelToken,
                                        options.dryRun, options.dryRun);
}

QCoro::Task<QString> API::runCopyJobWithCoreCommand(QString srcFs, QString dstFs, QPointer<QObject> context,
                                                    SyncCommandOptions options)
{
    const QStringList locations { srcFs, dstFs };
    QCoro::Task<bool> refusing
        = refusedOutsideCommandReach(QStringLiteral("runCopyJobWithCoreCommand"), QStringLiteral("Copy"), locations, context);
    if (co_await std::move(refusing))
        co_return QString();
    const QStringList args = _copyCommandArgs(srcFs, dstFs, context, options);
    // Streaming and the window are fixed to true because the copy words always describe a preview.
    co_return co_await _sendCoreCommand(QStringLiteral("runCopyJobWithCoreCommand"),
                                        QStringLiteral("Failed to dry run. Status Code: "), QStringLiteral("Copy"),
                                        QStringLiteral("copy"), args, context, options.cancelToken, true, true);
}

QCoro::Task<QString> API::runDeleteJobWithCoreCommand(QString fs, QString command, QPointer<QObject> context,
                                                      std::shared_ptr<DryRunCancelToken> cancelToken,
                                                      QString configPath, QStringList extraArgs,
                                                      std::optional<CustomFlagMap> flags, bool rmdirs)
{
    const QStringList args = _deleteCommandArgs(fs, command, configPath, extraArgs, flags, rmdirs);
    // A caller without a token still gets one, so the request's cancellation comes from a token in
    // both cases.
    if (!cancelToken)
        cancelToken = std::make_shared<DryRunCancelToken>();
    co_return co_await _sendCoreCommand(QStringLiteral("runDeleteJobWithCoreCommand"),
                                        QStringLiteral("Failed to dry run delete. Status Code: "),
                                        QStringLiteral("delete"), command, args, context, cancelToken, true, true);
}

QCoro::Task<std::optional<QString>> API::dedupeWithCoreCommand(QString path)
{
    QString configPath;
    try {
        // Looking up the path may throw. The text of the error becomes the result, and no dedupe
        // is started without knowing which rclone.conf to use.
        configPath = co_await coreCommandConfigPath();
    } catch (const std::exception& unknown) {
        co_return QString::fromUtf8(unknown.what());
    }
    const Json body = coreCommandBody(QStringLiteral("dedupe"), _dedupeCommandArgs(path, configPath));
    RcRequestOptions options;
    options.limit = RcTimeLimit::coreCommand;
    options.idleLimit = std::chrono::milliseconds(0); // the body may take as long as the dedupe runs
    const RcReply response = co_await call(QStringLiteral("core/command"), body, options);
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("dedupeWithCoreCommand"), response.errorText);
        co_return QString(response.errorText);
    }
    if (!response.isOk()) {
        const QString code = QString::number(response.statusCode);
        logError(QStringLiteral("Failed to dedupe. Status Code: ") + code);
        co_return QStringLiteral("Status Code: ") + code;
    }
    // A good status does not prove that the dedupe worked, so the verdict is read from the
    // command's output; none from this check is the function's own success answer.
    const std::optional<QString> failure = coreCommandFailure(QString::fromUtf8(response.body));
    if (failure)
        logError(QStringLiteral("dedupeWithCoreCommand - Failed: ") + *failure);
    co_return failure;
}

QStringList API::_checkCommandArgs(const QString& srcFs, const QString& dstFs, bool oneWay, bool download,
                                   const std::optional<CustomFlagMap>& extraConfig, const std::optional<Json>& filter,
                                   const QString& configPath)
{
    QStringList args { srcFs, dstFs };
    args += _coreCommandGlobalFlags();
    args += jsonLogWords(QStringLiteral("NOTICE"), configPath);
    // The per-file report on standard output: "=" same, "*" differ, "+" only
    // in the source, "-" only in the destination, "!" unreadable.
    args << QStringLiteral("--combined") << QStringLiteral("-");
    if (oneWay)
        args.append(QStringLiteral("--one-way"));
    if (download)
        args.append(QStringLiteral("--download"));
    args += batchStepFilterArgs(filter);
    // Preview is false because a check changes nothing: dry-run flags need no guarding, and flags
    // are not left out for having no effect per call.
    args += customFlagCommandArgs(extraConfig, false);
    return args;
}

QCoro::Task<QString> API::runCheckWithCoreCommand(QString srcFs, QString dstFs, bool oneWay, bool download,
                                                  std::optional<CustomFlagMap> extraConfig, std::optional<Json> filter,
                                                  std::shared_ptr<DryRunCancelToken> cancelToken)
{
    // The same filter operations/check would get.
    Json checkFilter = filter && filter->is_object() ? *filter : Json::object();
    // The global exclude rules are merged only when the preparation step asks for it, and this has
    // to happen before the filter is turned into words below.
    if (_prepareExcludeRules(checkFilter))
        co_await _mergeGlobalExcludeRules(&checkFilter);
    const QString configPath = co_await coreCommandConfigPath();
    const QStringList args = _checkCommandArgs(srcFs, dstFs, oneWay, download, extraConfig, checkFilter, configPath);
    if (!cancelToken)
        cancelToken = std::make_shared<DryRunCancelToken>();
    // Runs without a context for the log and the watch, and never shows the stuck-process window.
    // The streamed limits apply, since comparing large folders can take long.
    co_return co_await _sendCoreCommand(QStringLiteral("runCheckWithCoreCommand"),
                                        QStringLiteral("Failed to check. Status Code: "), QStringLiteral("check"),
                                        QStringLiteral("check"), args, nullptr, cancelToken, true, false);
}

} // namespace cirrodesk
