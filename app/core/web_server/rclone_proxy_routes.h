#pragma once

#include "web_server/web_exchange.h"

#include <QString>
#include <QStringList>

namespace cirrodesk {

class WebRouter;

// POST /api/rclone/<command>: passes a remote-control command to the daemon
// of the selected connection (its credential and certificate setting) and
// its answer back, within 60 s. Only reading and job commands pass, named
// exactly; every other command, a "_config" member and a file system that
// builds a backend on the fly (":backend:" or "remote,option=...:"), whose
// options can run programs, get 403 {"error": "Command not allowed"}.
class RcloneProxyRoutes {
public:
    static const QStringList& allowedCommands();
    static void addRoutes(WebRouter& router);

    // The answer to one proxied request (the path below /api/rclone/ as sent).
    static QCoro::Task<WebAnswer> proxyToRclone(QString encodedCommand, QByteArray body);
};

} // namespace cirrodesk
