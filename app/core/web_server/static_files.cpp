/*
 * Serves the front end's files from one root folder. serveStaticFile answers directly when there
 * is no root and otherwise hands the work to a pool thread, since resolving links and reading the
 * file can block. There resolveStaticFile checks the segments, then the joined path, then the path
 * with its links resolved, and only then reads the file or falls back to index.html.
 */
#include "web_server/static_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace cirrodesk {

namespace {

bool insideFolder(const QString& canonicalRoot, const QString& canonicalPath)
{
    // The added slash keeps siblings out: with the root /srv/web, /srv/web/a.js passes and
    // /srv/web2/a.js does not.
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + u'/');
}

// The canonical form of path, or of its deepest existing ancestor when the
// path itself does not exist (so that a link out of the root is seen even
// when the file behind it is missing).
QString canonicalOrAncestor(const QString& path)
{
    QString current = path;
    while (!current.isEmpty()) {
        // canonicalFilePath is empty for a path that does not exist, so the loop climbs: for
        // /srv/web/a/b.js with only /srv/web present it tries b.js, then a, and answers /srv/web.
        const QString canonical = QFileInfo(current).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
        const QString parent = QFileInfo(current).path();
        // The parent of "/" is "/" again, so without this stop the loop would never end.
        if (parent == current)
            break;
        current = parent;
    }
    return {};
}

WebAnswer fileAnswer(const QString& path, const QByteArray& contentType, bool cacheable)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return WebAnswer::text(404, QStringLiteral("File not found"));
    WebAnswer answer;
    answer.status = 200;
    answer.body = file.readAll();
    answer.setHeader(QByteArrayLiteral("Content-Type"), contentType);
    if (cacheable)
        answer.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("public, max-age=86400"));
    return answer;
}

WebAnswer resolveStaticFile(const QString& root, const QStringList& segments)
{
    const WebAnswer denied = WebAnswer::text(403, QStringLiteral("Access denied"));
    // The segments arrive decoded, so a "%2F" sent inside one is a real slash by now and would add
    // a folder level in the join below.
    for (const QString& segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..") || segment.contains(u'/') || segment.contains(u'\\')
            || segment.contains(QChar(u'\0')))
            return denied;
    }
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return WebAnswer::text(404, QStringLiteral("File not found"));
    const QString name = segments.isEmpty() ? QStringLiteral("index.html") : segments.join(u'/');
    const QString requested = QDir::cleanPath(canonicalRoot + u'/' + name);
    if (!insideFolder(canonicalRoot, requested))
        return denied;
    // Links are resolved before the check: a link that leads out is refused
    // whether or not its target exists.
    const QString resolved = canonicalOrAncestor(requested);
    if (resolved.isEmpty() || !insideFolder(canonicalRoot, resolved))
        return denied;
    // Both tests are needed. For a missing app.js/x the resolved path is the existing ancestor
    // app.js, a file that would be served under the wrong name without the first test. An existing
    // folder fails the second one and gets the index. The type follows the requested name, not the
    // link's target, and HTML goes out without the cache header.
    if (QFileInfo(requested).exists() && QFileInfo(resolved).isFile())
        return fileAnswer(resolved, staticContentType(name), !name.endsWith(QLatin1String(".html")));
    const QString index = canonicalRoot + QStringLiteral("/index.html");
    // The index may itself be a link, so it passes the same inside-the-root check; one that leads
    // out ends in 404.
    const QString indexResolved = QFileInfo(index).canonicalFilePath();
    if (!indexResolved.isEmpty() && insideFolder(canonicalRoot, indexResolved) && QFileInfo(indexResolved).isFile())
        return fileAnswer(indexResolved, QByteArrayLiteral("text/html; charset=utf-8"), false);
    return WebAnswer::text(404, QStringLiteral("File not found"));
}

} // namespace

QByteArray staticContentType(const QString& name)
{
    static const QList<QPair<QString, QByteArray>> types {
        { QStringLiteral(".html"), QByteArrayLiteral("text/html; charset=utf-8") },
        { QStringLiteral(".js"), QByteArrayLiteral("application/javascript") },
        { QStringLiteral(".css"), QByteArrayLiteral("text/css") },
        { QStringLiteral(".json"), QByteArrayLiteral("application/json") },
        { QStringLiteral(".png"), QByteArrayLiteral("image/png") },
        { QStringLiteral(".jpg"), QByteArrayLiteral("image/jpeg") },
        { QStringLiteral(".jpeg"), QByteArrayLiteral("image/jpeg") },
        { QStringLiteral(".svg"), QByteArrayLiteral("image/svg+xml") },
        { QStringLiteral(".ico"), QByteArrayLiteral("image/x-icon") },
        { QStringLiteral(".woff"), QByteArrayLiteral("font/woff") },
        { QStringLiteral(".woff2"), QByteArrayLiteral("font/woff2") },
        { QStringLiteral(".ttf"), QByteArrayLiteral("font/ttf") },
        { QStringLiteral(".wasm"), QByteArrayLiteral("application/wasm") },
    };
    // The order of the list does not matter, as "a.woff2" does not end with ".woff". A name like
    // "APP.JS" matches nothing and gets the general binary type.
    for (const auto& [ending, type] : types) {
        if (name.endsWith(ending, Qt::CaseSensitive))
            return type;
    }
    return QByteArrayLiteral("application/octet-stream");
}

QCoro::Task<WebAnswer> serveStaticFile(std::optional<QString> root, QStringList searched, QStringList segments)
{
    if (!root) {
        QString text = QStringLiteral("Web frontend not configured.");
        if (!searched.isEmpty()) {
            QStringList lines;
            for (const QString& folder : searched)
                lines.append(QStringLiteral("  - ") + folder);
            text += QStringLiteral("\nSearched paths:\n") + lines.join(u'\n');
        }
        co_return WebAnswer::text(404, text);
    }
    const QString folder = *root;
    // The lambda holds its own copies, so the worker does not depend on this coroutine's
    // variables.
    QFuture<WebAnswer> work = QtConcurrent::run([folder, segments] { return resolveStaticFile(folder, segments); });
    co_return co_await work;
}

} // namespace cirrodesk
