/*
 * Converts between a Windows mount point and its drive, parent and folder name, proposes free
 * folder names and drive letters, and tests whether a mount folder is empty. Composing and
 * splitting both cut their text with pathPieces, so either kind of slash and repeated slashes give
 * the same result. Drive items are compared through one normalised key. The parts that wait for
 * rclone or the file system are coroutines, and the local emptiness check turns probe errors and
 * time-outs into a result with checkFailed set.
 */
#include "mounts/mount_targets.h"

#include "base/dprint.h"
#include "mounts/mount_probe.h"
#include "rc/api_info.h"
#include "rc/api_listings.h"
#include "rc/disk_usage.h"
#include "rc/file_item.h"
#include "rc/listing_status.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

namespace cirrodesk::mount_targets {

namespace {

bool mountTargetIsSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// "X:" at the start of the text (letter and colon).
bool mountTargetStartsWithDrive(const QString& text)
{
    // isLetter accepts letters of every script, so the test against 128 narrows it to A-Z and a-z.
    // The size is tested first because at(1) needs a second character.
    return text.size() >= 2 && text.at(0).isLetter() && text.at(0).unicode() < 128 && text.at(1) == u':';
}

QString mountTargetWithoutTrailingSeparators(QString text)
{
    while (!text.isEmpty() && mountTargetIsSeparator(text.back()))
        text.chop(1);
    return text;
}

// A drive item in its compared form: trimmed, no trailing separators, upper case.
QString mountTargetDriveKey(const QString& item) { return mountTargetWithoutTrailingSeparators(item.trimmed()).toUpper(); }

} // namespace

QStringList pathPieces(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral(R"([/\\]+)"));
    // Dropping empty parts also drops the leading slash: "/Users//ann/" and "Users/ann" both give
    // "Users" and "ann". Callers that need a rooted path put the slash back themselves.
    return text.split(separators, Qt::SkipEmptyParts);
}

QString folderNameSafe(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
        // Control characters are replaced here, before the trimming below, so a tab at the end of
        // a name becomes "_" and stays.
        out.append(forbidden.contains(c) || c.unicode() < 32 ? QChar(u'_') : c);
    }
    // Dots and spaces are removed in any mix, so "Docs. ." becomes "Docs". A name made only of
    // them ends up empty, which suggestMountFolderName treats as no usable name.
    while (!out.isEmpty() && (out.back() == u'.' || out.back() == u' '))
        out.chop(1);
    return out.trimmed();
}

std::optional<QString> suggestMountFolderName(const QString& remoteName, const std::function<bool(const QString&)>& taken,
                                              const QString& remotePath)
{
    const QString name = folderNameSafe(remoteName);
    if (name.isEmpty())
        return std::nullopt;
    if (!taken(name))
        return name;
    // Only the last piece is added: remote "gdrive" with path "Work/Docs" tries "gdrive-Docs". An
    // empty path, or a last piece with nothing usable in it, goes straight to the numbers.
    const QStringList pieces = pathPieces(remotePath);
    if (!pieces.isEmpty()) {
        const QString last = folderNameSafe(pieces.last());
        if (!last.isEmpty()) {
            const QString withPath = name + QLatin1Char('-') + last;
            if (!taken(withPath))
                return withPath;
        }
    }
    // The number goes on the plain name, not on the one with the path piece: when "gdrive" and
    // "gdrive-Docs" are taken, "gdrive (2)" is next. The upper bound ends the search even if taken
    // always answers true.
    for (int i = 2; i <= 99; ++i) {
        const QString numbered = name + QStringLiteral(" (") + QString::number(i) + QLatin1Char(')');
        if (!taken(numbered))
            return numbered;
    }
    return std::nullopt;
}

std::optional<QString> driveInParent(const QString& parent)
{
    const QStringList pieces = pathPieces(parent);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString& first = pieces.first();
    // The piece must be the drive and nothing more: "d:/Media" gives "D:", but "d:Media" is a
    // single piece of seven characters and gives none.
    if (first.size() == 2 && mountTargetStartsWithDrive(first))
        return first.toUpper();
    return std::nullopt;
}

QString composeWindowsLocalMountPoint(const QString& drive, const QString& folderName, const QString& parent)
{
    const QString trimmed = drive.trimmed();
    // A real drive is cut to its letter and colon, so "C:/" becomes "C:". Other text, such as the
    // item "Auto:", keeps everything but its trailing separators.
    QString drivePart = mountTargetStartsWithDrive(trimmed) ? trimmed.left(2) : mountTargetWithoutTrailingSeparators(trimmed);
    QStringList parentPieces = pathPieces(parent);
    // The parent's drive piece is removed once it has replaced the given drive, otherwise it would
    // appear twice. Drive "C:", parent "d:/Media" and folder "Docs" give "D:\Media\Docs".
    if (const std::optional<QString> inParent = driveInParent(parent)) {
        drivePart = *inParent;
        parentPieces.removeFirst();
    }
    QStringList all { drivePart };
    all += parentPieces;
    // The folder name is split as well, so "a/b" adds two levels. With neither parent nor folder
    // the result is the bare drive, without a backslash.
    all += pathPieces(folderName);
    return all.join(QLatin1Char('\\'));
}

WindowsMountPointParts splitWindowsLocalMountPoint(const QString& mountPoint)
{
    const QString trimmed = mountPoint.trimmed();
    WindowsMountPointParts parts;
    QString rest = trimmed;
    if (mountTargetStartsWithDrive(trimmed)) {
        parts.drive = trimmed.left(2);
        rest = trimmed.mid(2);
    }
    QStringList pieces = pathPieces(rest);
    if (pieces.isEmpty())
        return parts;
    // The last piece is the folder and the rest becomes the parent, rewritten with forward
    // slashes: "D:\Media\Cloud\GDrive" gives "D:", "GDrive" and "/Media/Cloud". For "D:\GDrive"
    // the parent stays empty rather than "/".
    parts.folderName = pieces.takeLast();
    parts.parent = pieces.isEmpty() ? QString() : QLatin1Char('/') + pieces.join(QLatin1Char('/'));
    return parts;
}

MountTargetInside mountTargetInsideExisting(const QString& folderName, const QString& parent, const QString& remoteName)
{
    // The existing folder becomes the parent of the new one: parent "/Media", folder "Cloud" and
    // remote "gdrive" give folder "gdrive" in "/Media/Cloud".
    const QStringList pieces = pathPieces(parent) + pathPieces(folderName);
    return { remoteName, pieces.isEmpty() ? QString() : QLatin1Char('/') + pieces.join(QLatin1Char('/')) };
}

QCoro::Task<std::optional<MountPointProblemRecord>> inspectWindowsMountTarget(QString mountPoint, bool hostIsLocal)
{
    if (!hostIsLocal)
        co_return mount_points::checkWindowsMountPointSyntax(mountPoint);
    mount_points::InspectOptions options;
    options.isWindows = true;
    options.probeTimeout = mount_points::kProbeLimit;
    co_return co_await mount_points::inspectMountPoint(mountPoint, options);
}

bool sameDriveItem(const QString& a, const QString& b) { return mountTargetDriveKey(a) == mountTargetDriveKey(b); }

std::optional<QString> pickDriveItem(const QStringList& items, const std::optional<QString>& wanted)
{
    if (!wanted)
        return std::nullopt;
    for (const QString& item : items) {
        if (sameDriveItem(item, *wanted))
            return item;
    }
    return std::nullopt;
}

QString realignDriveSelection(const QStringList& items, const QString& current)
{
    if (const std::optional<QString> match = pickDriveItem(items, current))
        return *match;
    return items.isEmpty() ? current : items.first();
}

namespace {

// Whether rclone reports a disk usage for the letter within the limit.
QCoro::Task<void> mountTargetProbeLetter(QString letter, std::shared_ptr<QList<bool>> found, int index)
{
    // An exception counts as a missing drive, so one failing letter does not break off the loop in
    // localDriveLetters that awaits the others. Each probe writes only its own slot, so the order
    // in which they finish does not matter.
    try {
        const std::optional<DiskUsage> usage
            = co_await mount_probe::within(API::getDiskUsage(letter), driveProbeLimit, QStringLiteral("core/du ") + letter);
        (*found)[index] = usage.has_value();
    } catch (const std::exception&) {
        (*found)[index] = false;
    }
}

} // namespace

QCoro::Task<QStringList> localDriveLetters(bool isInternal)
{
    if (isInternal)
        co_return QStringList();
    // Every probe holds a share of this list, so the slots exist for as long as a probe may still
    // write to them.
    auto found = std::make_shared<QList<bool>>(26, false);
    std::vector<QCoro::Task<void>> probes;
    probes.reserve(26);
    // A QCoro task starts running when it is created, so this loop sends all requests and the next
    // one only collects them. Awaiting each probe here instead could add up to 26 times
    // driveProbeLimit.
    for (int i = 0; i < 26; ++i)
        probes.push_back(mountTargetProbeLetter(QString(QChar(u'A' + i)) + QLatin1Char(':'), found, i));
    for (QCoro::Task<void>& probe : probes)
        co_await std::move(probe);
    QStringList letters;
    for (int i = 0; i < 26; ++i) {
        if ((*found)[i])
            letters.append(QString(QChar(u'A' + i)) + QLatin1Char(':'));
    }
    co_return letters;
}

QCoro::Task<QMap<QString, WindowsDriveInfo>> windowsDriveInfos() { co_return QMap<QString, WindowsDriveInfo>(); }

QString windowsDriveDisplayName(const WindowsDriveInfo& info, const QString& localDiskText, const QString& networkText,
                                const QString& opticalText, const QString& removableText)
{
    // Both the share name and the remote path are needed for this form, for example "docs
    // (\\nas\docs) (N:)". A network drive lacking either is named by its label, or else by
    // networkText.
    if (info.kind == WindowsDriveKind::network && info.remotePath && info.shareName)
        return *info.shareName + QStringLiteral(" (") + *info.remotePath + QStringLiteral(") (") + info.letter + QLatin1Char(')');
    QString text = info.volumeLabel ? info.volumeLabel->trimmed() : QString();
    // A label of nothing but spaces counts as missing, so the text for the drive's kind stands in
    // for it.
    if (text.isEmpty()) {
        switch (info.kind) {
        case WindowsDriveKind::removable: text = removableText; break;
        case WindowsDriveKind::optical: text = opticalText; break;
        case WindowsDriveKind::network: text = networkText; break;
        case WindowsDriveKind::local: text = localDiskText; break;
        }
    }
    return text + QStringLiteral(" (") + info.letter + QLatin1Char(')');
}

std::optional<QString> pickAutoDriveLetter(const QStringList& drivesInUse, const QStringList& savedMountPoints)
{
    QSet<QString> inUse;
    for (const QString& text : drivesInUse + savedMountPoints) {
        const QString key = mountTargetDriveKey(text);
        // Only entries that are a bare drive block a letter: "d:\" becomes "D:" and counts, while
        // a folder such as "D:\Media" or the item "Auto:" is passed over.
        if (key.size() == 2 && mountTargetStartsWithDrive(key))
            inUse.insert(key);
    }
    for (char16_t c = u'Z'; c >= u'A'; --c) {
        const QString letter = QString(QChar(c)) + QLatin1Char(':');
        if (!inUse.contains(letter))
            return letter;
    }
    return std::nullopt;
}

namespace {

QCoro::Task<MountFolderEmptiness> mountTargetLocalEmptiness(QString path)
{
    // The hook is called once, so both probes below come from the same set.
    const MountPointProbes probes = emptinessProbes();
    try {
        const PathEntityType type
            = co_await mount_probe::withinIfMayHang(probes.typeOf(path), probes.mayHang, path, emptinessLimit,
                                            QStringLiteral("The folder ") + path);
        if (type == PathEntityType::notFound)
            co_return MountFolderEmptiness { true, false, QString(), false };
        // Something other than a folder is a completed check with the answer "not empty", not a
        // failed one.
        if (type != PathEntityType::directory)
            co_return MountFolderEmptiness { false, false, QString(), true };
        const bool empty
            = co_await mount_probe::withinIfMayHang(probes.isEmptyDir(path), probes.mayHang, path, emptinessLimit,
                                            QStringLiteral("The folder ") + path);
        co_return MountFolderEmptiness { empty, false, QString(), true };
    } catch (const MountProbeTimeout& error) {
        // A failed check reports isEmpty as false and exists as true, so a caller that looks only
        // at isEmpty does not take an unchecked folder for an empty one.
        co_return MountFolderEmptiness { false, true, QString::fromUtf8(error.what()), true };
    } catch (const MountProbeError& error) {
        co_return MountFolderEmptiness { false, true, QString::fromUtf8(error.what()), true };
    }
}

} // namespace

QCoro::Task<MountFolderEmptiness> mountFolderEmptiness(QString path, bool isInternal)
{
    if (isInternal)
        co_return co_await mountTargetLocalEmptiness(path);
    auto folder = std::make_shared<FileItem>();
    folder->remote = QStringLiteral("/");
    folder->path = path;
    folder->isDir = true;
    ListingOptions options;
    options.status = std::make_shared<ListingStatus>();
    const QList<FileItem> entries = co_await API::fetchChildFileItems(folder, false, options);
    // The status must be read before the entries, because an empty list can also come from a
    // listing that failed. A missing folder is tested first, so it reads as empty and not existing
    // rather than as a failed check.
    if (options.status->notFound)
        co_return MountFolderEmptiness { true, false, QString(), false };
    if (options.status->failed)
        co_return MountFolderEmptiness { false, true, options.status->errorText.value_or(QString()), true };
    co_return MountFolderEmptiness { entries.isEmpty(), false, QString(), true };
}

QString currentUsernameFromEnvironment()
{
    for (const char* name : { "LOGNAME", "USER", "LNAME", "USERNAME" }) {
        const QString value = qEnvironmentVariable(name);
        // A variable that is set but empty is passed over like one that is unset.
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("Unknown");
}

QString defaultUnixTargetFolder(bool macosHost, bool hostIsLocal, const QString& localHome, const QString& userName,
                                const std::optional<QString>& hostHomeFromPaths)
{
    // The macOS rule comes first, so localHome is not used there even when rclone runs on this
    // machine.
    if (macosHost)
        return QStringLiteral("/Users/") + userName;
    if (hostIsLocal)
        return localHome;
    return hostHomeFromPaths.value_or(QString());
}

} // namespace cirrodesk::mount_targets
