/*
 * Decides whether and how a file can be previewed and where its local copy lives, from the item
 * and its remote record; only the check before opening a file looks at the disk. The kind comes
 * from the MIME type first and the name second, the fetch plan from the kind, the size and the
 * remote. Download paths are derived from the root and the item, so an unchanged item leads to the
 * same path without any stored mapping.
 */
#include "previews/preview_util.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace cirrodesk {

namespace {

QString previewExtensionOf(const QString& name)
{
    // Only the last suffix counts: a.tar.GZ gives "gz". A name without a dot gives an empty
    // string, which neither set contains.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

const QSet<QString>& previewImageExtensions()
{
    static const QSet<QString> set { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp"),
                                     QStringLiteral("ico"), QStringLiteral("tif"), QStringLiteral("tiff") };
    return set;
}

const QSet<QString>& previewVideoExtensions()
{
    static const QSet<QString> set { QStringLiteral("mp4"),  QStringLiteral("m4v"), QStringLiteral("mov"),
                                     QStringLiteral("mkv"),  QStringLiteral("webm"), QStringLiteral("avi"),
                                     QStringLiteral("wmv"),  QStringLiteral("flv"), QStringLiteral("mpg"),
                                     QStringLiteral("mpeg"), QStringLiteral("3gp"), QStringLiteral("ts"),
                                     QStringLiteral("m2ts"), QStringLiteral("mts"), QStringLiteral("ogv") };
    return set;
}

} // namespace

PreviewKind previewKindForName(const QString& name)
{
    const QString extension = previewExtensionOf(name);
    if (extension == QStringLiteral("pdf"))
        return PreviewKind::pdf;
    if (previewImageExtensions().contains(extension))
        return PreviewKind::image;
    if (previewVideoExtensions().contains(extension))
        return PreviewKind::video;
    return PreviewKind::none;
}

PreviewKind previewKindFor(const FileItem& item)
{
    if (item.isDir)
        return PreviewKind::none;
    // A MIME type that is none of these three falls through to the name, so
    // application/octet-stream with clip.mp4 is still a video.
    const QString mime = item.mimeType.toLower();
    if (mime == QStringLiteral("application/pdf"))
        return PreviewKind::pdf;
    if (mime.startsWith(QStringLiteral("image/")))
        return PreviewKind::image;
    if (mime.startsWith(QStringLiteral("video/")))
        return PreviewKind::video;
    return previewKindForName(item.name);
}

std::optional<QString> aliasLocalBase(const std::optional<RemoteItem>& remote)
{
    if (!remote || remote->remoteType != QStringLiteral("alias"))
        return std::nullopt;
    const std::optional<QString> target = remote->getTextOption(QStringLiteral("remote"));
    if (!target || target->isEmpty())
        return std::nullopt;
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    // A target such as other:dir names another remote and has no local path; absolute forms such
    // as /data or C:\data pass.
    if (!target->startsWith(QLatin1Char('/')) && !drive.match(*target).hasMatch())
        return std::nullopt;
    QString base = *target;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return base;
}

bool isLocalPreviewItem(const FileItem& item, const std::optional<RemoteItem>& remote)
{
    return item.remote == QStringLiteral("/") || aliasLocalBase(remote).has_value();
}

QString localSourcePath(const FileItem& item, const std::optional<RemoteItem>& remote)
{
    const std::optional<QString> base = aliasLocalBase(remote);
    // Without an alias base the remote is the local root: "/" and home/a.png join to /home/a.png.
    if (!base)
        return item.remote + item.path;
    QString path = item.path;
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // One slash joins the parts: /data or /data/ with /a.png both give /data/a.png.
    return base->endsWith(QLatin1Char('/')) ? *base + path : *base + QLatin1Char('/') + path;
}

bool isPhotoLibraryPreviewItem(const std::optional<RemoteItem>& remote)
{
    return remote && remote->remoteType == QStringLiteral("skyalbum");
}

PreviewFetchAction planPreviewFetch(const FileItem& item, const std::optional<RemoteItem>& remote)
{
    // Tested before the size, so photo library pictures are exempt from the limit; local files are
    // not, as their test comes after it.
    if (isPhotoLibraryPreviewItem(remote) && previewKindFor(item) == PreviewKind::image)
        return PreviewFetchAction::download;
    if (item.size > kPreviewMaxBytes)
        return PreviewFetchAction::tooLarge;
    if (isLocalPreviewItem(item, remote))
        return PreviewFetchAction::useLocalDirectly;
    return PreviewFetchAction::download;
}

QString previewCacheKey(const FileItem& item)
{
    // 64-bit FNV-1a over the UTF-8 text: stable across runs and builds.
    const QByteArray text = (item.remote + u'|' + item.path + u'|' + item.modTime).toUtf8();
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : text) {
        hash ^= quint8(byte);
        hash *= 1099511628211ULL;
    }
    return QString::number(hash, 16);
}

QString previewSafeFileName(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name)
        safe.append(c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(u'_') : c);
    // These names would make the path point at a folder instead of a file in it.
    if (safe.isEmpty() || safe == QStringLiteral(".") || safe == QStringLiteral(".."))
        return QStringLiteral("file");
    return safe;
}

QString previewDestPath(const QString& root, const FileItem& item)
{
    // The key's folder keeps equally named files apart while the copy retains its name and
    // extension.
    return root + u'/' + previewCacheKey(item) + u'/' + previewSafeFileName(item.name);
}

bool previewMayOpenWithDefaultApp(const QString& localPath)
{
    const QFileInfo info(localPath);
    // A file with the executable permission is refused even when its name is that of a picture.
    if (!info.isFile() || info.isExecutable())
        return false;
    // By its name, not by the MIME type the remote claimed: what the desktop
    // opens it with follows the name.
    return previewKindForName(info.fileName()) != PreviewKind::none;
}

} // namespace cirrodesk
