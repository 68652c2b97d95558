/*
 * Decides whether two remote:path texts name the same folder or nested ones. compareSidesOverlap()
 * gathers the host facts and the remote lookup, resolveCompareLocation() reduces each side to a
 * root plus segments, and compareOverlap() compares the results. Both sides must be resolved with
 * the same lookup, host flag and canonical function, otherwise equal folders could end up in
 * different forms.
 */
#include "compare/compare_location.h"

#include "connections/connection_controller.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"

#include <QDir>
#include <QFileInfo>

namespace cirrodesk {

namespace {

// Bounds the alias walk, so aliases that point at each other still end it.
constexpr int kCompareAliasDepth = 8;

// "C:", "C:/x" and "C:\x" are drives; "c:docs" is not, because a separator must follow the colon,
// and it is read as a remote named c.
bool compareLocationIsDrive(const QString& text)
{
    return text.size() >= 2 && text[0].isLetter() && text[0].unicode() < 128 && text[1] == QLatin1Char(':')
        && (text.size() == 2 || text[2] == QLatin1Char('/') || text[2] == QLatin1Char('\\'));
}

// Splits a full rclone location text into (fs, path) for the check: an
// absolute local path, a drive path, or "name:path".
std::pair<QString, QString> compareLocationSplit(const QString& text)
{
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')))
        return { QStringLiteral("/"), text };
    // Tested before the general colon search, which would otherwise take "C:/data" for a remote
    // named C. Here it becomes "C:/" and "/data".
    if (compareLocationIsDrive(text))
        return { text.left(2).toUpper() + QLatin1Char('/'), text.mid(2) };
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        return { text.left(colon), text.mid(colon + 1) };
    // A relative local path: rclone reads it from its working folder.
    return { QStringLiteral("/"), text };
}

} // namespace

QString CompareLocation::toString() const
{
    return fs + segments.join(QLatin1Char('/'));
}

QStringList compareLocationSegments(const QString& path, bool windowsHost)
{
    QString text = path;
    if (windowsHost)
        text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList segments;
    for (const QString& part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QStringLiteral("."))
            continue;
        // "a/../../b" gives just "b": climbing with nothing left to remove is ignored.
        if (part == QStringLiteral("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(part);
    }
    return segments;
}

CompareLocation resolveCompareLocation(const QString& remote, const QString& path, const CompareRemoteLookup& lookup,
                                       bool windowsHost,
                                       const std::function<std::optional<QString>(const QString&)>& canonical)
{
    QString fs = deleteColonInString(remote);
    // The path is normalised before any alias target goes in front of it, so its ".." parts cannot
    // climb out of the alias's folder.
    QStringList segments = compareLocationSegments(path, windowsHost);
    for (int depth = 0; depth < kCompareAliasDepth; ++depth) {
        if (fs.isEmpty() || fs == QStringLiteral("/") || compareLocationIsDrive(fs))
            break;
        // An absent lookup or an unknown name ends the walk with the name as it stands.
        const std::optional<CompareRemoteFacts> facts = lookup ? lookup(fs) : std::nullopt;
        if (!facts)
            break;
        if (facts->type == QStringLiteral("local")) {
            fs = QStringLiteral("/");
            break;
        }
        if (facts->type != QStringLiteral("alias") || !facts->aliasTarget)
            break;
        const auto [targetFs, targetPath] = compareLocationSplit(facts->aliasTarget->trimmed());
        // The target's segments go in front: if pics is an alias of "gdrive:photos", "pics:2020"
        // becomes gdrive with photos, 2020. The next round then looks up gdrive, which may be an
        // alias too.
        segments = compareLocationSegments(targetPath, windowsHost) + segments;
        fs = targetFs;
    }

    CompareLocation location;
    location.segments = segments;
    if (fs.isEmpty() || fs == QStringLiteral("/")) {
        location.fs = QStringLiteral("/");
        location.local = true;
    } else if (compareLocationIsDrive(fs)) {
        location.fs = fs.left(2).toUpper() + QLatin1Char('/');
        location.local = true;
    } else {
        location.fs = fs + QLatin1Char(':');
    }
    if (location.local && canonical) {
        // Only the two drive characters are kept, because the slash is added here; "C:/" with a, b
        // gives "C:/a/b".
        const QString absolute = (location.fs == QStringLiteral("/") ? QString() : location.fs.left(2))
            + QLatin1Char('/') + segments.join(QLatin1Char('/'));
        // When no canonical form comes back, the location keeps its textual segments. Otherwise
        // the root is replaced as well, since a link may lead to another drive.
        if (const std::optional<QString> real = canonical(absolute); real && !real->isEmpty()) {
            const auto [realFs, realPath] = compareLocationSplit(*real);
            location.fs = realFs;
            location.segments = compareLocationSegments(realPath, windowsHost);
        }
    }
    return location;
}

CompareOverlap compareOverlap(const CompareLocation& a, const CompareLocation& b, bool windowsHost)
{
    // Case is ignored only for local folders on a Windows host; names on other remotes must match
    // exactly.
    const Qt::CaseSensitivity sensitivity = windowsHost && a.local ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (a.local != b.local || a.fs.compare(b.fs, sensitivity) != 0)
        return CompareOverlap::none;
    const qsizetype common = std::min(a.segments.size(), b.segments.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a.segments[i].compare(b.segments[i], sensitivity) != 0)
            return CompareOverlap::none;
    }
    // All shared leading segments agree here, so a length difference means one contains the other:
    // a and a/b are nested, and a root with no segments contains everything on its fs.
    return a.segments.size() == b.segments.size() ? CompareOverlap::same : CompareOverlap::nested;
}

CompareRemoteLookup compareRemoteListLookup()
{
    return [](const QString& name) -> std::optional<CompareRemoteFacts> {
        const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(name);
        if (!item)
            return std::nullopt;
        // The "remote" option is passed on for every backend type; resolveCompareLocation() reads
        // it only when the type is alias.
        return CompareRemoteFacts { item->remoteType, item->getTextOption(QStringLiteral("remote")) };
    };
}

CompareOverlap compareSidesOverlap(const QString& leftRemote, const QString& leftPath, const QString& rightRemote,
                                   const QString& rightPath)
{
    const ConnectionController& connections = ConnectionController::instance();
    const bool windowsHost = connections.isWindows();
    const CompareRemoteLookup lookup = compareRemoteListLookup();
    std::function<std::optional<QString>(const QString&)> canonical;
    // QFileInfo looks at this machine's disk, so canonical paths mean something only when rclone
    // runs here too.
    if (connections.isRcloneHostLocal()) {
        canonical = [](const QString& path) -> std::optional<QString> {
            // A folder that does not exist yet is judged by its nearest
            // existing parent, so a link above it is still followed.
            QString probe = path;
            QStringList rest;
            while (!probe.isEmpty()) {
                // canonicalFilePath() is empty for a path that does not exist, which sends the
                // loop one folder up.
                const QString real = QFileInfo(probe).canonicalFilePath();
                if (!real.isEmpty()) {
                    QString joined = real;
                    // The missing names were collected from the end, so they are put back in
                    // reverse. If /a/link leads to /data, a missing /a/link/new/x collects x, new
                    // and becomes /data/new/x.
                    for (auto it = rest.crbegin(); it != rest.crend(); ++it)
                        joined += QLatin1Char('/') + *it;
                    return joined;
                }
                const qsizetype slash = probe.lastIndexOf(QLatin1Char('/'));
                if (slash <= 0)
                    break;
                rest.append(probe.mid(slash + 1));
                probe = probe.left(slash);
            }
            return std::nullopt;
        };
    }
    const CompareLocation left = resolveCompareLocation(leftRemote, leftPath, lookup, windowsHost, canonical);
    const CompareLocation right = resolveCompareLocation(rightRemote, rightPath, lookup, windowsHost, canonical);
    return compareOverlap(left, right, windowsHost);
}

} // namespace cirrodesk
