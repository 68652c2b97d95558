/*
 * Turns the chosen remote, path and host into mount point texts: a folder name, suggestions,
 * examples and the folder a mount would create. These rules are plain string work that never
 * touches the disk; whether a path exists or is usable is left to the two probes at the end. The
 * folder name comes first, and an empty one is replaced by the default wherever a path is built
 * from it. The installed probes are the only state that can be swapped.
 */
#include "wizard/wizard_mount_point.h"

#include <QRegularExpression>

namespace cirrodesk {

namespace {

QString wizmpStripTrailing(QString text, bool backslashesToo)
{
    // The last character is kept, so "/" stays "/" and does not turn into an empty path.
    while (text.size() > 1
           && (text.endsWith(QLatin1Char('/')) || (backslashesToo && text.endsWith(QLatin1Char('\\')))))
        text.chop(1);
    return text;
}

// Not owned: whoever installs probes must keep them alive until they are replaced or reset with
// null.
const MountPointStepProbes* wizmpInstalled = nullptr;

} // namespace

QString mountFolderName(const QString& remote, const QString& path)
{
    if (remote.isEmpty())
        return {};
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Both separators split and empty parts are skipped, so "Photos/2024/" and "Photos\2024" both
    // end in "2024".
    const QStringList parts = path.split(separators, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return remote;
    QString last = parts.last();
    static const QRegularExpression unsafe(QStringLiteral("[:*?\"<>|]"));
    // These characters are not allowed in Windows file names. A last part "a:b?" becomes "a_b_".
    last.replace(unsafe, QStringLiteral("_"));
    last = last.trimmed();
    static const QRegularExpression dotsOnly(QStringLiteral("^\\.+$"));
    // A last part that is blank or made only of dots is no usable name: "Photos/.." on gdrive
    // gives just "gdrive".
    if (last.isEmpty() || dotsOnly.match(last).hasMatch())
        return remote;
    return remote + QLatin1Char('-') + last;
}

QString defaultedMountFolderName(const QString& name)
{
    return name.isEmpty() ? QString::fromLatin1(kWizardDefaultFolderName) : name;
}

QString expandHomePath(const QString& path, const QString& home)
{
    if (path == QLatin1String("~"))
        return home;
    if (path.startsWith(QLatin1String("~/"))) {
        QString base = home;
        // With home "/" the base becomes empty, so "~/x" gives "/x" and not "//x". Forms such as
        // "~name/x" are not expanded.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return base + QLatin1Char('/') + path.mid(2);
    }
    return path;
}

QString systemMountPointCandidate(const QString& name, const QString& home, bool isWindows)
{
    const QString folder = defaultedMountFolderName(name);
    return isWindows ? home + QLatin1Char('\\') + folder : QStringLiteral("/Volumes/") + folder;
}

QStringList mountPointSuggestions(const QString& name, const QString& home, const std::optional<QString>& hostHome,
                                  bool isLocal, const QString& os, bool isWindows,
                                  const std::optional<QSet<QString>>& usable)
{
    const QString folder = defaultedMountFolderName(name);
    QStringList out;
    if (isLocal) {
        if (isWindows)
            out.append(QStringLiteral("Auto:"));
        else
            out.append(home + QStringLiteral("/Mounts/") + folder);
        const QString candidate = systemMountPointCandidate(name, home, isWindows);
        // The lookup compares whole strings, so the set must hold exactly what
        // systemMountPointCandidate returns for the same name and home. Until the check is done
        // the candidate is simply not offered.
        if (usable && usable->contains(candidate))
            out.append(candidate);
        return out;
    }
    if (isWindows) {
        out.append(QStringLiteral("Auto:"));
        if (hostHome)
            out.append(*hostHome + QLatin1Char('\\') + folder);
        return out;
    }
    // An unknown system or an unknown home gives an empty list, as no path can be proposed with
    // confidence.
    if ((os == QLatin1String("macos") || os == QLatin1String("linux")) && hostHome)
        out.append(*hostHome + QStringLiteral("/Mounts/") + folder);
    return out;
}

QString remoteMountPointHint(const QString& name, const std::optional<QString>& hostHome, const QString& os,
                             bool isWindows)
{
    const QString folder = defaultedMountFolderName(name);
    if (isWindows)
        return hostHome.value_or(QStringLiteral("C:\\Users\\<user>")) + QLatin1Char('\\') + folder;
    if (hostHome)
        return *hostHome + QStringLiteral("/Mounts/") + folder;
    // With no known home the text holds a placeholder for the user name, so it is an example to
    // read and not a path to mount on.
    return (os == QLatin1String("macos") ? QStringLiteral("/Users/<user>/Mounts/") : QStringLiteral("/home/<user>/Mounts/"))
        + folder;
}

QString mountPointExample(const QString& name, const QString& home, const std::optional<QString>& hostHome, bool isLocal,
                          const QString& os, bool isWindows)
{
    if (!isLocal)
        return remoteMountPointHint(name, hostHome, os, isWindows);
    const QString folder = defaultedMountFolderName(name);
    return isWindows ? home + QLatin1Char('\\') + folder : home + QStringLiteral("/Mounts/") + folder;
}

QString browsedMountPoint(const QString& folder, const QString& name, bool isWindows, bool skipIfSame)
{
    const QString defaulted = defaultedMountFolderName(name);
    QString base = folder;
    // Unlike wizmpStripTrailing this may empty the text: "/" becomes "" and the separator added
    // below restores it, giving "/gdrive". In the same way "C:\" becomes "C:" and then
    // "C:\gdrive".
    while (!base.isEmpty() && (base.endsWith(QLatin1Char('/')) || (isWindows && base.endsWith(QLatin1Char('\\')))))
        base.chop(1);
    // Picking "/mnt/gdrive" for the name "gdrive" keeps that folder and does not nest a second
    // "gdrive" in it. On Windows the name is added even then.
    if (skipIfSame && !isWindows && base.section(QLatin1Char('/'), -1) == defaulted)
        return base;
    return base + (isWindows ? QStringLiteral("\\") : QStringLiteral("/")) + defaulted;
}

std::optional<std::pair<QString, QString>> newFolderCandidate(const QString& path, bool isWindows)
{
    const QString trimmed = wizmpStripTrailing(path, true);
    if (isWindows) {
        const int cut = int(std::max(trimmed.lastIndexOf(QLatin1Char('\\')), trimmed.lastIndexOf(QLatin1Char('/'))));
        const QString name = cut < 0 ? QString() : trimmed.mid(cut + 1);
        // "C:\" was stripped to "C:", which has no separator and so no name. A bare drive is
        // nothing that mounting could create.
        if (name.isEmpty() || name.endsWith(QLatin1Char(':')))
            return std::nullopt;
        return std::pair { name, mount_points::windowsParent(trimmed) };
    }
    const int cut = int(trimmed.lastIndexOf(QLatin1Char('/')));
    const QString name = cut < 0 ? trimmed : trimmed.mid(cut + 1);
    // Only the root ends up here, since "/" has nothing after its slash. A path without any slash
    // is itself the name.
    if (name.isEmpty())
        return std::nullopt;
    return std::pair { name, mount_points::posixParent(trimmed) };
}

const MountPointStepProbes& MountPointStepProbes::instance()
{
    if (wizmpInstalled)
        return *wizmpInstalled;
    // Built once, on the first call that finds nothing installed. The lambda takes its arguments
    // by value and captures nothing, so nothing it uses can go away while the coroutine is
    // suspended.
    static const MountPointStepProbes real {
        [](QString path, bool isWindows) -> QCoro::Task<std::optional<MountPointProblemRecord>> {
            mount_points::InspectOptions options;
            options.isWindows = isWindows;
            co_return co_await mount_points::inspectMountPoint(path, options);
        },
        // This machine's probe: a path that may hang is probed on the probe
        // pool, so a hung drive stops neither the interface nor the shared
        // thread pool.
        MountPointProbes::local().typeOf,
    };
    return real;
}

void MountPointStepProbes::setInstance(const MountPointStepProbes* probes)
{
    wizmpInstalled = probes;
}

} // namespace cirrodesk
