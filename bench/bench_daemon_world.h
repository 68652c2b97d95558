// A private environment for a benchmark, with a real rclone daemon whose
// connection is selected as the application selects it.
#pragma once

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "connections/connection_controller.h"
#include "daemon/rc_client_wiring.h"
#include "support/api_test_fixture.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <cstdio>
#include <memory>

namespace cirrodesk::bench {

struct DaemonWorld {
    test::TempEnvironment environment;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<SecureSharedPreferences> secure;
    std::unique_ptr<ConnectionController> controller;
    test::RcloneDaemonFixture daemon;

    // Starts the daemon and selects its connection; says why not on the
    // error output.
    bool start()
    {
        preferences = std::make_unique<Preferences>(environment.root() + QStringLiteral("/preferences.ini"));
        secure = std::make_unique<SecureSharedPreferences>(*preferences);
        controller = std::make_unique<ConnectionController>(preferences.get(), secure.get());
        ConnectionController::setInstance(controller.get());
        // The remote-control client reads the selection as the application wires it.
        installRcClientContext();
        QString error;
        if (!daemon.start(&error)) {
            std::fprintf(stderr, "the daemon did not start: %s\n", qPrintable(error));
            return false;
        }
        controller->setSelectedConnection(
            test::ApiTest::connectionRecord(daemon.address().chopped(1), daemon.user(), daemon.password()));
        return true;
    }
    ~DaemonWorld()
    {
        ConnectionController::setInstance(nullptr);
        daemon.stop();
    }
};

} // namespace cirrodesk::bench
