#pragma once

#include "rc/mount_outcome.h"
#include "base/hook.h"
#include "rc/rclone_flags.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

// The rclone.conf a command-line mount reads and the password that opens it
// (passed in the environment only, never on the command line).
struct CliMountConfig {
    QString path; // empty: rclone's own default
    std::optional<QString> password;
    bool compatDns = false;
};

// Mounts served by an rclone process of their own, and the system's own
// unmount of a mount folder.
class CMount {
public:
    CMount() = delete;

    // Runs `rclone <type> <fs> <mountPoint> <flags> --config <file> --daemon`
    // and waits (at most processLimit) for it to exit. Mounted when it exits
    // with 0; otherwise the error is rclone's own reason, secrets scrubbed.
    // Remote-control flags (--rc...) in config are refused before anything
    // runs: the mount process would serve a second, unsupervised rc API.
    static QCoro::Task<CliMountResult> cliMount(QString fs, QString mountPoint, QString mountType,
                                                nlohmann::ordered_json mountOpt, nlohmann::ordered_json vfsOpt,
                                                QString rclonePath, std::optional<CustomFlagMap> config);

    // The words after the executable, without --config and --daemon.
    static QStringList cliMountArguments(const QString& fs, const QString& mountPoint, const QString& mountType,
                                         const nlohmann::ordered_json& mountOpt, const nlohmann::ordered_json& vfsOpt,
                                         const std::optional<CustomFlagMap>& config);
    // Flag words of the further flags: --name, --name=false or --name=value,
    // one per value of a repeated flag.
    static QStringList extraConfigArgs(const std::optional<CustomFlagMap>& config);
    // The first remote-control flag among the further flags, none when none.
    static std::optional<QString> remoteControlFlag(const std::optional<CustomFlagMap>& config);
    // rclone's own reason from its output: its error lines, else its last line.
    static QString rcloneFailureText(const QString& stderrText, const QString& stdoutText, int exitCode);

    // Bytes as rclone's size text: "off" below 0, else the largest of Gi, Mi,
    // Ki that divides it, else bytes with "B".
    static QString _formatSizeSuffix(qint64 bytes);
    // Nanoseconds as a Go duration text ("1m30s", "1s500ms", "0s").
    static QString _formatGoDurationFromNs(qint64 ns);
    static QString _fileModeToOctal(qint64 mode);
    static std::optional<qint64> _asInt(const nlohmann::ordered_json& value);
    static std::optional<QString> _asString(const nlohmann::ordered_json& value);
    static std::optional<bool> _asBool(const nlohmann::ordered_json& value);
    static void _addBoolFlag(const nlohmann::ordered_json& map, const char* key, const QString& flag, QStringList& words);

    // The daemon's rclone.conf and its password; tests give their own.
    static Hook<QCoro::Task<CliMountConfig>()> daemonConfig;
    // How long the mount process may take to report the mount ready.
    static inline std::chrono::milliseconds processLimit { std::chrono::seconds(90) };

    // The plain system unmount of mountPoint through the platform; true when
    // it succeeded. Bounded: a tool that does not end in time counts as failed.
    static QCoro::Task<bool> unmountLocalDir(QString mountPoint);
};

} // namespace cirrodesk
