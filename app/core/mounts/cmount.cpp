/*
 * Mounts a remote by running rclone as a command with --daemon, rather than by a remote-control
 * call. cliMount rejects unusable input first, then awaits the daemon's configuration, builds the
 * argument list from the mount and VFS option JSON, and runs the process under a time limit. The
 * small readers turn loosely typed JSON into optionals; an absent or unreadable value adds no
 * flag, so rclone's own default applies. Failures that cliMount handles come back as text in the
 * result.
 */
#include "mounts/cmount.h"

#include "base/dprint.h"
#include "base/process_util.h"
#include "base/secret_scrubber.h"
#include "base/text.h"
#include "daemon/embedded_rclone_manager.h"
#include "platform/platform.h"
#include "rc/drive_upload_limit.h"
#include "base/duration_text.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>

namespace cirrodesk {

using json = nlohmann::ordered_json;

Hook<QCoro::Task<CliMountConfig>()> CMount::daemonConfig {
    "CMount::daemonConfig", realDefault, []() -> QCoro::Task<CliMountConfig> {
        CliMountConfig config;
        // A command-line mount is the embedded daemon's (never another
        // daemon's): its rclone reads the embedded daemon's file, whichever
        // connection is selected meanwhile.
        config.path = co_await embeddedDaemonConfigPath();
        // Password and DNS mode are read after the await resumes, so they reflect that moment and
        // not the start of the call.
        config.password = EmbeddedRcloneManager::configPassword();
        config.compatDns = EmbeddedRcloneManager::compatDnsMode();
        co_return config;
    }
};

namespace {

// The value under key, none when missing or null.
json cmountValue(const json& map, const char* key)
{
    // Options that are not an object, such as null, read as having no keys, so callers need no
    // check of their own.
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? json(nullptr) : *it;
}

// vfsOpt's value, else mountOpt's when vfsOpt has none (an unreadable value
// in vfsOpt still wins).
template <class Reader>
auto cmountEither(const json& vfsOpt, const json& mountOpt, const char* key, Reader read)
{
    // An explicit null counts as missing and falls through to mountOpt, while false or 0 in vfsOpt
    // counts as a value and hides mountOpt's.
    const json value = cmountValue(vfsOpt, key);
    return read(value.is_null() ? cmountValue(mountOpt, key) : value);
}

} // namespace

// Integers pass unchanged, and finite fractions are cut toward zero: 1.9 gives 1 and -1.9 gives
// -1. Other kinds go through their text, which must parse as a whole base-10 number, so "10s"
// gives nothing.
std::optional<qint64> CMount::_asInt(const json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    bool ok = false;
    const qint64 parsed = jsonText(value).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<QString> CMount::_asString(const json& value)
{
    if (value.is_null())
        return std::nullopt;
    return jsonText(value);
}

// A number is true unless it is zero. Text is compared without case or outer spaces, so " TRUE "
// is true, but "yes" gives nothing instead of false.
std::optional<bool> CMount::_asBool(const json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    const QString text = jsonText(value).trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// Writes the flag only for a true value. False and unreadable values both add nothing, so this
// cannot switch off something that rclone has on by default.
void CMount::_addBoolFlag(const json& map, const char* key, const QString& flag, QStringList& words)
{
    if (_asBool(cmountValue(map, key)).value_or(false))
        words.append(QStringLiteral("--") + flag);
}

// Picks the largest binary unit that divides the value exactly, so nothing is rounded: 1610612736
// gives "1536Mi", not "1.5Gi", and 1500 gives "1500B". Zero divides by every unit and gives "0Gi".
// A negative size is rclone's way of saying no limit, hence "off".
QString CMount::_formatSizeSuffix(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("off");
    if (bytes % (qint64(1) << 30) == 0)
        return QString::number(bytes >> 30) + QStringLiteral("Gi");
    if (bytes % (qint64(1) << 20) == 0)
        return QString::number(bytes >> 20) + QStringLiteral("Mi");
    if (bytes % 1024 == 0)
        return QString::number(bytes / 1024) + QStringLiteral("Ki");
    return QString::number(bytes) + u'B';
}

// The option JSON carries durations as Go does, as a count of nanoseconds: 300000000000 is five
// minutes.
QString CMount::_formatGoDurationFromNs(qint64 ns)
{
    // A negative value (rclone's "off" for some options) is written as none.
    return formatDuration(std::chrono::nanoseconds(std::max<qint64>(ns, 0)), DurationStyle::compoundUnits);
}

// rclone reads permission flags as octal, while JSON holds a plain number: 420 becomes "644".
QString CMount::_fileModeToOctal(qint64 mode)
{
    return QString::number(mode, 8);
}

// Turns custom flags into one word per value, so a flag with several values is repeated and one
// with an empty value list adds nothing. Names may be stored with or without the leading "--";
// blank names are skipped.
QStringList CMount::extraConfigArgs(const std::optional<CustomFlagMap>& config)
{
    QStringList words;
    if (!config)
        return words;
    for (const CustomFlag& flag : *config) {
        QString name = flag.name.trimmed();
        if (name.startsWith(QLatin1String("--")))
            name = name.mid(2);
        if (name.isEmpty())
            continue;
        for (const FlagValue& value : flag.values) {
            // The "=" form keeps name and value in one word. rclone's boolean flags need it, since
            // a separate "false" would be taken as a positional argument.
            if (value.isBoolean())
                words.append(QStringLiteral("--") + name + (value.toBool() ? QString() : QStringLiteral("=false")));
            else
                words.append(QStringLiteral("--") + name + u'=' + value.toText());
        }
    }
    return words;
}

// Returns the first custom flag that concerns remote control, without its dashes, or nothing. It
// matches "rc" itself and names starting with "rc-", such as "rc-addr". The flag's value is not
// looked at, so "rc" set to false is reported too.
std::optional<QString> CMount::remoteControlFlag(const std::optional<CustomFlagMap>& config)
{
    if (!config)
        return std::nullopt;
    for (const CustomFlag& flag : *config) {
        QString name = flag.name.trimmed();
        while (name.startsWith(u'-'))
            name = name.mid(1);
        if (name == QLatin1String("rc") || name.startsWith(QLatin1String("rc-")))
            return name;
    }
    return std::nullopt;
}

QStringList CMount::cliMountArguments(const QString& fs, const QString& mountPoint, const QString& mountType,
                                      const json& mountOpt, const json& vfsOpt, const std::optional<CustomFlagMap>& config)
{
    // The positional words come first: the subcommand, the remote and the mount point. cliMount
    // checks them before calling this.
    QStringList words { mountType, fs, mountPoint };
    // An empty optional adds no word. The converters below pass an empty optional through, so a
    // missing option stays missing up to this point.
    const auto valued = [&words](const QString& flag, const std::optional<QString>& value) {
        if (value)
            words.append(QStringLiteral("--") + flag + u'=' + *value);
    };
    const auto size = [](const std::optional<qint64>& n) {
        return n ? std::optional<QString>(_formatSizeSuffix(*n)) : std::nullopt;
    };
    const auto duration = [](const std::optional<qint64>& n) {
        return n ? std::optional<QString>(_formatGoDurationFromNs(*n)) : std::nullopt;
    };
    const auto octal = [](const std::optional<qint64>& n) {
        return n ? std::optional<QString>(_fileModeToOctal(*n)) : std::nullopt;
    };
    const auto decimal = [](const std::optional<qint64>& n) {
        return n ? std::optional<QString>(QString::number(*n)) : std::nullopt;
    };
    // Empty text is treated as unset, so no flag with an empty value such as "--volname=" is
    // written.
    const auto nonEmpty = [](const std::optional<QString>& text) {
        return text && !text->isEmpty() ? text : std::nullopt;
    };

    _addBoolFlag(mountOpt, "AllowOther", QStringLiteral("allow-other"), words);
    _addBoolFlag(mountOpt, "AllowNonEmpty", QStringLiteral("allow-non-empty"), words);
    // Because vfsOpt comes first, ReadOnly false there keeps the flag out even when mountOpt says
    // true.
    if (cmountEither(vfsOpt, mountOpt, "ReadOnly", &CMount::_asBool).value_or(false))
        words.append(QStringLiteral("--read-only"));
    valued(QStringLiteral("volname"), nonEmpty(_asString(cmountValue(mountOpt, "VolumeName"))));
    valued(QStringLiteral("file-perms"), octal(cmountEither(vfsOpt, mountOpt, "FilePerms", &CMount::_asInt)));
    valued(QStringLiteral("dir-perms"), octal(cmountEither(vfsOpt, mountOpt, "DirPerms", &CMount::_asInt)));
    valued(QStringLiteral("dir-cache-time"), duration(cmountEither(vfsOpt, mountOpt, "DirCacheTime", &CMount::_asInt)));
    valued(QStringLiteral("vfs-cache-mode"), nonEmpty(_asString(cmountValue(vfsOpt, "CacheMode"))));
    valued(QStringLiteral("vfs-cache-max-size"), size(_asInt(cmountValue(vfsOpt, "CacheMaxSize"))));
    valued(QStringLiteral("vfs-cache-max-age"), duration(_asInt(cmountValue(vfsOpt, "CacheMaxAge"))));
    valued(QStringLiteral("vfs-cache-min-free-space"), size(_asInt(cmountValue(vfsOpt, "CacheMinFreeSpace"))));
    valued(QStringLiteral("vfs-cache-poll-interval"), duration(_asInt(cmountValue(vfsOpt, "CachePollInterval"))));
    valued(QStringLiteral("vfs-read-ahead"), size(_asInt(cmountValue(vfsOpt, "ReadAhead"))));
    valued(QStringLiteral("vfs-read-wait"), duration(_asInt(cmountValue(vfsOpt, "ReadWait"))));
    valued(QStringLiteral("vfs-write-back"), duration(_asInt(cmountValue(vfsOpt, "WriteBack"))));
    valued(QStringLiteral("vfs-write-wait"), duration(_asInt(cmountValue(vfsOpt, "WriteWait"))));
    valued(QStringLiteral("vfs-read-chunk-size"), size(_asInt(cmountValue(vfsOpt, "ChunkSize"))));
    // A limit of -1 is written as "--vfs-read-chunk-size-limit=off".
    valued(QStringLiteral("vfs-read-chunk-size-limit"), size(_asInt(cmountValue(vfsOpt, "ChunkSizeLimit"))));
    valued(QStringLiteral("vfs-read-chunk-streams"), decimal(_asInt(cmountValue(vfsOpt, "ChunkStreams"))));
    valued(QStringLiteral("uid"), decimal(_asInt(cmountValue(vfsOpt, "UID"))));
    valued(QStringLiteral("gid"), decimal(_asInt(cmountValue(vfsOpt, "GID"))));
    valued(QStringLiteral("umask"), octal(_asInt(cmountValue(vfsOpt, "Umask"))));
    valued(QStringLiteral("poll-interval"), duration(_asInt(cmountValue(vfsOpt, "PollInterval"))));
    _addBoolFlag(vfsOpt, "NoModTime", QStringLiteral("no-modtime"), words);
    _addBoolFlag(vfsOpt, "NoChecksum", QStringLiteral("no-checksum"), words);
    _addBoolFlag(vfsOpt, "NoSeek", QStringLiteral("no-seek"), words);
    _addBoolFlag(vfsOpt, "Links", QStringLiteral("links"), words);
    _addBoolFlag(vfsOpt, "CaseInsensitive", QStringLiteral("vfs-case-insensitive"), words);
    _addBoolFlag(vfsOpt, "BlockNormDupes", QStringLiteral("vfs-block-norm-dupes"), words);
    _addBoolFlag(vfsOpt, "FastFingerprint", QStringLiteral("vfs-fast-fingerprint"), words);
    _addBoolFlag(vfsOpt, "UsedIsSize", QStringLiteral("vfs-used-is-size"), words);
    // Custom flags follow the generated ones. For a single-valued flag given twice rclone keeps
    // the last, so the custom value wins.
    words += extraConfigArgs(config);
    return words;
}

// Builds a short message from rclone's output. Standard output is used only when standard error is
// blank, and the exit code only when no text is left.
QString CMount::rcloneFailureText(const QString& stderrText, const QString& stdoutText, int exitCode)
{
    const QString output = stderrText.trimmed().isEmpty() ? stdoutText : stderrText;
    QStringList lines;
    for (const QString& line : output.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    QStringList reasons;
    for (const QString& line : lines) {
        // Keeps the lines that look like errors and drops progress or notice lines around them. If
        // none match, the last non-blank line stands in as the reason.
        if (line.contains(QLatin1String("Error"), Qt::CaseInsensitive) || line.contains(QLatin1String("CRITICAL"))
            || line.contains(QLatin1String("Fatal"), Qt::CaseInsensitive))
            reasons.append(line);
    }
    if (reasons.isEmpty() && !lines.isEmpty())
        reasons.append(lines.last());
    // Scrubbing must come before the cut to 500 characters: a secret split by the cut might no
    // longer be recognised.
    QString text = scrubSecrets(reasons.join(u' '));
    if (text.size() > 500)
        text = text.left(500) + QStringLiteral("...");
    if (text.isEmpty())
        text = QStringLiteral("rclone exited with code ") + QString::number(exitCode);
    return text;
}

// The parameters are taken by value because the coroutine suspends: references to a caller's
// temporaries could dangle after the first co_await.
QCoro::Task<CliMountResult> CMount::cliMount(QString fs, QString mountPoint, QString mountType, json mountOpt,
                                             json vfsOpt, QString rclonePath, std::optional<CustomFlagMap> config)
{
    CliMountResult result;
    if (const std::optional<QString> flag = remoteControlFlag(config)) {
        result.error = QStringLiteral("The custom flag --") + *flag
                       + QStringLiteral(" cannot be used for a command-line mount: it would open a second "
                                        "remote control of rclone. Remove it from the mount's custom flags.");
        appLogError(QStringLiteral("mount: command-line mount refused for ") + mountPoint + QStringLiteral(": ")
                    + *result.error);
        co_return result;
    }
    // A type or remote starting with "-" would be parsed by rclone as a flag. The mount point
    // needs no such test, since an absolute path cannot start with a dash.
    if (mountType.isEmpty() || mountType.startsWith(u'-') || fs.startsWith(u'-')
        || !QDir::isAbsolutePath(mountPoint)) {
        result.error = QStringLiteral("Incomplete or invalid command-line mount (type ") + mountType
                       + QStringLiteral(", mount point ") + mountPoint + u')';
        co_return result;
    }
    // An existing directory is used as it is; otherwise it is created with its missing parents
    // before rclone starts.
    if (!QFileInfo(mountPoint).isDir() && !QDir().mkpath(mountPoint)) {
        result.error = QStringLiteral("Cannot create ") + mountPoint;
        co_return result;
    }

    const CliMountConfig rcloneConfig = co_await daemonConfig();
    QStringList arguments = cliMountArguments(fs, mountPoint, mountType, mountOpt, vfsOpt, config);
    // Added after the custom flags, so a custom "config" flag does not replace the daemon's file.
    // With an empty path the option is left out and rclone looks for its file itself.
    if (!rcloneConfig.path.isEmpty())
        arguments << QStringLiteral("--config") << rcloneConfig.path;
    arguments << QStringLiteral("--daemon");

    ProcessRunOptions options;
    options.stdoutEncoding = ProcessOutputEncoding::lenientUtf8;
    options.stderrEncoding = ProcessOutputEncoding::lenientUtf8;
    // The password goes to the environment builder and not into the arguments, which other
    // processes could list. GODEBUG is passed as an optional to keep an unset variable apart from
    // an empty one.
    options.environment = embeddedRcloneEnvironment(
        rcloneConfig.compatDns, rcloneConfig.password,
        qEnvironmentVariableIsSet("GODEBUG") ? std::optional<QString>(qEnvironmentVariable("GODEBUG")) : std::nullopt);
    try {
        const ProcessResult run = co_await runProcessWithTimeout(rclonePath, arguments, processLimit, options);
        // With --daemon the started process exits once the mount is up and leaves a background
        // rclone serving it, so exit code 0 is taken as mounted.
        if (run.exitCode == 0) {
            result.mounted = true;
            co_return result;
        }
        result.error = rcloneFailureText(run.stderrText, run.stdoutText, run.exitCode);
    } catch (const ProcessStartException& error) {
        result.error = QStringLiteral("Cannot start rclone: ") + QString::fromUtf8(error.what());
    } catch (const ProcessTimeoutException& error) {
        result.error = QStringLiteral("rclone did not report the mount ready within ")
                       + QString::number(std::chrono::duration_cast<std::chrono::seconds>(error.timeout()).count())
                       + QStringLiteral("s; it was stopped");
    }
    // Reached after a non-zero exit, a failed start and a timeout, each of which has set the error
    // text. Other exceptions pass on to the awaiting caller.
    appLogError(QStringLiteral("mount: command-line mount of ") + mountPoint + QStringLiteral(" failed: ")
                + result.error.value_or(QString()));
    co_return result;
}

// The background rclone is not tracked here, so unmounting needs only the path and is left to the
// platform layer.
QCoro::Task<bool> CMount::unmountLocalDir(QString mountPoint)
{
    co_return co_await Platform::instance().unmountLocalDir(mountPoint);
}

} // namespace cirrodesk
