// The web server's request handling without a connection: the request (first line "METHOD target", header
// lines, an empty line, the body; as the HTTP server would hand it over)
// through the server's own stages and routes, its path as the static files
// resolve it, and its body as the job routes read it.
#include "fuzz_support.h"

#include "db/job.h"
#include "web_server/db_routes.h"
#include "web_server/static_files.h"
#include "web_server/web_exchange.h"
#include "web_server/web_server.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>

using namespace cirrodesk;

namespace {

// A front-end folder with one page, beside a file that must never be served.
struct StaticRoot {
    QTemporaryDir folder;
    QString root;
    StaticRoot()
    {
        QDir(folder.path()).mkpath(QStringLiteral("front/assets"));
        root = folder.filePath(QStringLiteral("front"));
        writeFile(root + QStringLiteral("/index.html"), "<html>index</html>");
        writeFile(root + QStringLiteral("/assets/app.js"), "console.log(1)");
        writeFile(folder.filePath(QStringLiteral("secret.txt")), "SECRET-OUTSIDE-ROOT");
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
};

WebRequest requestOf(const QByteArray& input)
{
    const qsizetype headEnd = input.indexOf("\n\n");
    const QByteArray head = headEnd < 0 ? input : input.left(headEnd);
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray first = lines.value(0);
    const qsizetype space = first.indexOf(' ');
    const QByteArray method = (space < 0 ? first : first.left(space)).toUpper();
    // The target as text first: a target the client sent unencoded still names its path.
    const QByteArray target
        = QUrl(QString::fromUtf8(space < 0 ? QByteArray("/") : first.mid(space + 1))).toEncoded();
    return fuzz::webRequestOf(method, target, lines.mid(1), headEnd < 0 ? QByteArray() : input.mid(headEnd + 2));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static StaticRoot* staticRoot = new StaticRoot();
    static WebServer* server = fuzz::unstartedWebServer();
    static WebHandler* pipeline = new WebHandler(server->buildPipeline());
    const QByteArray input = fuzz::inputBytes(data, size);

    const WebRequest request = requestOf(input);
    (void)QCoro::waitFor((*pipeline)(request));

    const QStringList segments = request.segments();
    const WebAnswer file = QCoro::waitFor(serveStaticFile(staticRoot->root, {}, segments));
    if (file.body.contains("SECRET-OUTSIDE-ROOT"))
        std::abort();

    try {
        (void)DbRoutes::jobFromBody(DbRoutes::bodyObject(request.body));
    } catch (const WebRequestRefused&) {
    }
    return 0;
}
