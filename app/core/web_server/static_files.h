#pragma once

#include "web_server/web_exchange.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// The browser front end's files. root is the front-end folder (none: the
// server runs API-only, and the 404 names the folders in searched, or only
// says so when searched is empty). segments are
// the request's decoded path segments. The file read and every path check
// run on a worker.
//
// A path stays inside the root: its segments hold no "." or ".." and no
// separator, and the file, with every symbolic link resolved, lies inside
// the root with its links resolved; otherwise 403 "Access denied". A name
// that is no file gets the root's index.html (the front end's own routes),
// else 404 "File not found".
QCoro::Task<WebAnswer> serveStaticFile(std::optional<QString> root, QStringList searched, QStringList segments);

// The Content-Type of a requested name, by its ending (case counts).
QByteArray staticContentType(const QString& name);

} // namespace cirrodesk
