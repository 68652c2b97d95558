/*
 * Splits, joins and compares rclone location strings by looking only at their characters; no path
 * is checked on disk. Most helpers reduce separators to "/" and then decide between three forms: a
 * Windows drive or network path, a POSIX path, or a remote name followed by ":". The comparison
 * functions first bring both sides to one normal form and then test for equality or a common
 * ending. Overloads without a host argument take the host system from the selected connection.
 */
#include "rc/rclone_path.h"

#include "rc/rc_client_context.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace cirrodesk {

namespace {

const QChar kSlash = QLatin1Char('/');
const QChar kBackslash = QLatin1Char('\\');
const QChar kColon = QLatin1Char(':');

// Only "/" is collapsed, so callers convert backslashes first when those count as separators.
// "a//b///c" becomes "a/b/c", and a leading "//" also shrinks to "/".
QString collapseSlashes(QString s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c == kSlash && out.endsWith(kSlash))
            continue;
        out.append(c);
    }
    return out;
}

QString stripLeadingSlashes(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == kSlash)
        ++i;
    return s.mid(i);
}

QString stripTrailingSlashes(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == kSlash)
        --n;
    return s.left(n);
}

// Drops trailing "/" characters when at least minimum characters are there.
QString dropTrailingSlashesIfLonger(const QString& s, qsizetype minimum)
{
    if (s.size() < minimum)
        return s;
    return stripTrailingSlashes(s);
}

bool isBareDrive(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z]:$"));
    return re.match(s).hasMatch();
}

// Matches a drive behind a remote name, such as "nas:C:", with nothing after it.
bool isNamedBareDrive(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[^:/\\\\]+:[A-Za-z]:$"));
    return re.match(s).hasMatch();
}

} // namespace

QString toString(MountRootStyle style)
{
    return style == MountRootStyle::rootOnly ? QStringLiteral("MountRootStyle.rootOnly")
                                             : QStringLiteral("MountRootStyle.canonical");
}

std::pair<QString, QString> getFsAndPath(const QString& full)
{
    QString fs;
    QString path;
    // The marker ":/:" separates an fs that ends in ":/" from its path: "sftp:/:dir/a" gives
    // "sftp:/" and "dir/a". It has to be tested before the plain colon case, which would split at
    // the last colon and lose that distinction.
    if (full.contains(QStringLiteral(":/:"))) {
        const qsizetype i = full.indexOf(kColon);
        fs = full.left(i + 2);
        path = full.mid(i + 3);
    } else if (hasWindowsDrivePrefix(full)) {
        // The separator after the drive is normalised too, so "C:\dir\a" gives "C:/" and "dir/a".
        fs = full.left(2) + kSlash;
        path = full.mid(3);
        path.replace(kBackslash, kSlash);
    } else if (full.contains(kColon)) {
        // The last colon splits here, and the fs comes back without it: "gdrive:a/b" gives
        // "gdrive" and "a/b". getFsPath adds the colon again, and makeFsString expects an fs in
        // this form.
        const qsizetype i = full.lastIndexOf(kColon);
        fs = full.left(i);
        path = full.mid(i + 1);
    } else {
        fs = full;
        path = full;
    }
    return { fs, removeLeadingSlash(path) };
}

// Trailing and doubled slashes do not count as levels: "a//b/" is trimmed to "a//b", cut at its
// last slash and stripped again to "a". A top-level "/a" has the parent "", not "/".
QString getParentPath(const QString& path)
{
    const QString trimmed = stripTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(kSlash);
    if (slash < 0)
        return QString(); // "." or empty
    QString parent = stripTrailingSlashes(trimmed.left(slash));
    if (parent.isEmpty())
        return QString(); // "/"
    parent = collapseSlashes(parent);
    if (parent == QStringLiteral("/") || parent == QStringLiteral("."))
        return QString();
    return parent;
}

bool isLocalFs(const std::optional<QString>& fs)
{
    if (!fs)
        return false;
    return *fs == QStringLiteral("/") || (fs->size() == 3 && fs->mid(1, 2) == QStringLiteral(":/"));
}

bool hasWindowsDrivePrefix(const QString& s)
{
    if (s.size() < 3)
        return false;
    // Setting bit 0x20 folds ASCII capitals to lower case. The full 16-bit value is compared, so
    // letters outside ASCII stay out of the range.
    const char16_t lower = s.at(0).unicode() | 0x20;
    if (lower < u'a' || lower > u'z')
        return false;
    return s.at(1) == kColon && (s.at(2) == kSlash || s.at(2) == kBackslash);
}

std::pair<QString, QString> getFsPath(const QString& fs, const QString& path, bool windowsHost)
{
    QString outFs = fs;
    QString outPath = path;
    // On a Windows host the drive may still sit in the path. The pair "/" and "C:/dir/a" becomes
    // "C:/" and "dir/a", so that the fs names the drive itself.
    if (isLocalFs(fs) && windowsHost && path.size() >= 3 && path.at(1) == kColon && path.at(2) == kSlash) {
        outFs = path.left(3);
        outPath = path.mid(3);
    }
    // "name:/" is already an fs: the root of the remote's absolute paths.
    if (!isLocalFs(outFs) && !outFs.endsWith(kColon) && !outFs.endsWith(QStringLiteral(":/")))
        outFs.append(kColon);
    return { outFs, removeLeadingSlash(outPath) };
}

std::pair<QString, bool> makeFsString(const QString& fs, const QString& path, bool windowsHost)
{
    if (!isLocalFs(fs))
        return { fs + kColon + path, false };
    if (fs == QStringLiteral("/"))
        return { addLeadingSlash(path), true };
    // The drive's own slash is cut off before one is added, so "C:/" joined with either "dir" or
    // "/dir" gives "C:/dir".
    if (windowsHost)
        return { fs.left(2) + addLeadingSlash(path), true };
    return { fs + path, true };
}

std::pair<QString, QString> getFsPath(const QString& fs, const QString& path)
{
    return getFsPath(fs, path, selectedDaemonIsWindows());
}

std::pair<QString, bool> makeFsString(const QString& fs, const QString& path)
{
    return makeFsString(fs, path, selectedDaemonIsWindows());
}

// Counts how deep the joined location lies below its root. For "r:a" with "b/../.." the depth runs
// 1, 2, 1, 0 and the answer is true. Backslashes count as separators for every kind of fs, which
// makes "a\.." a root as well.
bool namesFsRoot(const QString& fs, const QString& path)
{
    // The part of the fs string below its root: after a drive root, after the
    // first ":" of a remote, or the whole of a bare local path.
    QString inside;
    if (isLocalFs(fs))
        inside = QString();
    else if (hasWindowsDrivePrefix(fs))
        inside = fs.mid(3);
    else if (const qsizetype colon = fs.indexOf(kColon, fs.startsWith(kColon) ? 1 : 0); colon >= 0)
        inside = fs.mid(colon + 1); // ":backend:path" names its backend between the first two
    else if (fs.startsWith(kColon))
        inside = QString();
    else
        inside = fs;
    QString joined = inside + kSlash + path;
    joined.replace(kBackslash, kSlash);
    int depth = 0;
    for (const QString& piece : joined.split(kSlash, Qt::SkipEmptyParts)) {
        if (piece == QStringLiteral("."))
            continue;
        if (piece == QStringLiteral("..")) {
            // Climbing above the root settles the answer at once, even if later components go down
            // again: "../a" counts as the root.
            if (--depth < 0)
                return true;
            continue;
        }
        ++depth;
    }
    return depth <= 0;
}

QString addLeadingSlash(const QString& path)
{
    return path.startsWith(kSlash) ? path : kSlash + path;
}

// Removes one slash only, so "//a" becomes "/a".
QString removeLeadingSlash(const QString& path)
{
    return path.startsWith(kSlash) ? path.mid(1) : path;
}

// For the folder "r:a/b" the path "a/b/c" becomes "c" and "a/b" itself becomes empty. A path
// outside the folder is returned unchanged, so the result alone does not show whether the prefix
// matched.
QString removePrefix(const QString& folderFs, const QString& path)
{
    const qsizetype colon = folderFs.indexOf(kColon);
    const QString folder = stripTrailingSlashes(colon >= 0 ? folderFs.mid(colon + 1) : folderFs);
    if (folder.isEmpty())
        return removeLeadingSlash(path);
    if (path == folder)
        return QString();
    // The added slash keeps the match on whole components: the folder "a" must not match the path
    // "ab/c".
    if (path.startsWith(folder + kSlash))
        return path.mid(folder.size() + 1);
    return path;
}

QString deleteColonInString(const QString& name)
{
    return name.endsWith(kColon) ? name.left(name.size() - 1) : name;
}

// "db:docs" becomes "db:/docs". A string that already has the slash is left alone, so applying
// this twice changes nothing more. Without a name before the colon, the input is returned as it
// is.
QString applyDropboxBusinessRoot(const QString& fs, bool isBusiness)
{
    if (!isBusiness)
        return fs;
    const qsizetype colon = fs.indexOf(kColon);
    if (colon < 1)
        return fs;
    if (fs.mid(colon + 1).startsWith(kSlash))
        return fs;
    QString out = fs;
    out.insert(colon + 1, kSlash);
    return out;
}

MountRootStyle mountRootStyleFor(const QString& backendType)
{
    const QString type = backendType.toLower();
    return (type == QStringLiteral("sftp") || type == QStringLiteral("ftp")) ? MountRootStyle::rootOnly
                                                                              : MountRootStyle::canonical;
}

// The slash after the colon is written only for the root itself: with rootOnly, "/" gives
// "name:/", while "/a/" gives "name:a" and an empty folder gives "name:" in either style.
QString makeMountFsString(const QString& name, const QString& folder, MountRootStyle style)
{
    const QString rest = stripTrailingSlashes(stripLeadingSlashes(folder));
    if (folder.startsWith(kSlash) && style == MountRootStyle::rootOnly && rest.isEmpty())
        return name + QStringLiteral(":/");
    return name + kColon + rest;
}

// Each round replaces the current remote by its target and puts the remaining folder behind it. If
// "work" points at "drive:team", the folder "docs" gives "drive:team/docs"; the next round looks
// up "drive", and if that is no alias the remembered string is the answer. A target that is a
// plain local or drive path ends the walk directly.
std::optional<QString> aliasMountFs(const QString& name, const QString& folder, const AliasResolver& resolve,
                                    bool windowsHost)
{
    QString rest = stripTrailingSlashes(stripLeadingSlashes(folder));
    QString current = name;
    std::optional<QString> remembered;
    int hops = 0;
    // At most four aliases are followed, so aliases that point at each other cannot loop forever.
    // At the limit the last string built is returned.
    while (hops < 4 && !current.isEmpty()) {
        const std::optional<QString> target = resolve ? resolve(current) : std::nullopt;
        if (!target || target->isEmpty())
            break;
        ++hops;
        QString candidate;
        // A bare drive needs a slash to mean its root, so "C:" with "docs" becomes "C:/docs", and
        // with an empty folder "C:/". The named form "nas:C:" gets its slash only when a folder
        // follows.
        if (windowsHost && (isBareDrive(*target) || (!rest.isEmpty() && isNamedBareDrive(*target)))) {
            candidate = *target + kSlash + rest;
        } else if (!rest.isEmpty()) {
            if (target->endsWith(kColon)) {
                candidate = *target + rest;
            } else {
                qsizetype n = target->size();
                // Trailing separators go first so that exactly one joins the parts. The target "/"
                // shrinks to nothing here and still gives "/docs".
                while (n > 0 && (target->at(n - 1) == kSlash || target->at(n - 1) == kBackslash))
                    --n;
                candidate = target->left(n) + kSlash + rest;
            }
        } else {
            candidate = *target;
        }
        const qsizetype colon = candidate.indexOf(kColon);
        // A drive letter also has a colon after its first character, so it must be ruled out
        // before the text ahead of the colon is taken as the next remote name.
        if (colon >= 1 && !hasWindowsDrivePrefix(candidate)) {
            current = candidate.left(colon);
            rest = candidate.mid(colon + 1);
            remembered = candidate;
            continue;
        }
        return candidate;
    }
    return remembered;
}

namespace rclone_path_detail {

// Expects backslashes to be converted already. The result is none for anything that is not a
// Windows form; otherwise "//?/C:/Dir/" becomes "c:/dir" and "//?/UNC/srv/Share" becomes
// "/srv/share".
std::optional<QString> comparableWindowsPath(const QString& s)
{
    if (!s.startsWith(QStringLiteral("//")) && !hasWindowsDrivePrefix(s))
        return std::nullopt;
    QString out = s;
    // The UNC prefix must be tested first, since it also starts with the shorter "//?/".
    if (out.startsWith(QStringLiteral("//?/UNC/")))
        out = QStringLiteral("//") + out.mid(8);
    else if (out.startsWith(QStringLiteral("//?/")))
        out = out.mid(4);
    out = dropTrailingSlashesIfLonger(collapseSlashes(out), 2);
    return out.toLower();
}

QString comparableMountFs(const QString& input)
{
    QString s = input;
    s.replace(kBackslash, kSlash);
    if (const auto windows = comparableWindowsPath(s))
        return *windows;
    // The search starts at the second character, so a leading colon alone does not make the string
    // a remote.
    if (s.indexOf(kColon, 1) < 0)
        return dropTrailingSlashesIfLonger(collapseSlashes(s), 2);
    const qsizetype colon = s.indexOf(kColon);
    const QString name = s.left(colon);
    const QString rest = s.mid(colon + 1);
    QString form;
    // The part after the remote name may itself be a Windows path, with or without extra leading
    // slashes: "r:C:/Dir" and "r:/C:/Dir" both become "r:c:/dir". Otherwise outer slashes are
    // dropped, so "r:/a/" equals "r:a". The remote name keeps its case.
    if (const auto windows = comparableWindowsPath(rest))
        form = *windows;
    else if (const auto stripped = comparableWindowsPath(stripLeadingSlashes(rest)))
        form = *stripped;
    else
        form = stripTrailingSlashes(stripLeadingSlashes(collapseSlashes(rest)));
    return name + kColon + form;
}

std::optional<QString> absoluteLocalPath(const QString& input)
{
    QString s = input;
    s.replace(kBackslash, kSlash);
    if (const auto windows = comparableWindowsPath(s))
        return windows;
    if (!s.startsWith(kSlash))
        return std::nullopt;
    return dropTrailingSlashesIfLonger(collapseSlashes(s), 2);
}

} // namespace rclone_path_detail

bool sameMountFs(const QString& a, const QString& b)
{
    return rclone_path_detail::comparableMountFs(a) == rclone_path_detail::comparableMountFs(b);
}

// A listed fs is matched in two ways: a full folder path must be the same location, while a
// relative folder need only be the end of the listed path. For the remote "disk" and the folder
// "docs", "disk:/home/u/docs" matches.
bool localMountFsMatches(const std::optional<QString>& remoteName, const QString& folderIn, const QString& listedFs)
{
    using namespace rclone_path_detail;
    QString rest = listedFs;
    if (remoteName && *remoteName != QStringLiteral("local")) {
        const QString prefix = *remoteName + kColon;
        if (!rest.startsWith(prefix))
            return false;
        rest = rest.mid(prefix.size());
    }
    const std::optional<QString> absolute = absoluteLocalPath(rest);
    if (!absolute)
        return false;

    QString folder = folderIn;
    folder.replace(kBackslash, kSlash);
    if (hasWindowsDrivePrefix(folder) || folder.startsWith(kSlash))
        return sameMountFs(folder, rest);

    static const QRegularExpression driveLetter(QStringLiteral("^[A-Za-z]:"));
    // "C:docs" has a drive but no separator after it. The drive is checked against the start of
    // the absolute path, which is lower case for Windows forms, and the rest is then compared as a
    // relative folder.
    if (driveLetter.match(folder).hasMatch()) {
        if (!absolute->startsWith(folder.left(2).toLower()))
            return false;
        folder = folder.mid(2);
    }
    folder = stripTrailingSlashes(collapseSlashes(folder));
    // With no folder left, every absolute path matches, limited to the drive if one was given.
    if (folder.isEmpty())
        return true;
    QString restSlashes = rest;
    restSlashes.replace(kBackslash, kSlash);
    const bool windowsForm = comparableWindowsPath(restSlashes).has_value();
    // Windows forms of absolute are already lower case, so the folder must be lowered to match
    // them. The slash in front keeps "docs" from matching "/home/mydocs".
    return absolute->endsWith(kSlash + (windowsForm ? folder.toLower() : folder));
}

QString appLogFolderFor(const QString& configured, const QString& fallback, const QString& defaultFolder)
{
    const QString trimmed = configured.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    // Both sides are made absolute and cleaned before comparison, so a trailing slash or a ".."
    // does not hide that the default folder was configured.
    const auto normalised = [](const QString& p) { return QDir::cleanPath(QFileInfo(p).absoluteFilePath()); };
    if (normalised(trimmed) == normalised(defaultFolder.trimmed()))
        return fallback;
    return configured;
}

QString getDefaultLogFolderPath()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    return home + QStringLiteral("/Documents");
}

} // namespace cirrodesk
