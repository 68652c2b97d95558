// The embedded web server as the web benchmarks start it: on a free loopback
// port, user "admin" with the password "bench" (a quick hash), and no front
// end (an empty folder under root).
#pragma once

#include "lifecycle/app_lock_password.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "web_server/web_server.h"

#include <cstdio>

namespace cirrodesk::bench {

// Installs server as the process's server and starts it; the port it
// listens on, 0 when it did not start.
inline int startBenchWebServer(WebServer& server, const QString& root)
{
    WebServer::setInstance(&server);
    WebServer::frontEndCandidates = [root] { return QStringList { root + QStringLiteral("/none") }; };
    WebServerConfig config;
    config.enabled = true;
    config.port = test::pickFreeLoopbackPort();
    config.username = QStringLiteral("admin");
    config.password = AppLockPassword::hash(QStringLiteral("bench"), 1000);
    server.setConfig(config);
    if (!test::awaitTask(server.start())) {
        std::fprintf(stderr, "the web server did not start\n");
        return 0;
    }
    return config.port;
}

} // namespace cirrodesk::bench
