#pragma once

// The body of the mains of the test binaries that run on a QApplication on
// the offscreen platform, so that widget tests and CTest's test discovery run
// without a display. Included by those mains only (the shared fixtures are
// built without widgets).

#include "support/child_process.h"
#include "support/hook_restore.h"
#include "support/temp_environment.h"

#include "daemon/rc_client_wiring.h"

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace cirrodesk::test {

// Whether the main installs the remote-control client's context (the
// selected connection and the embedded daemon's settings) before the tests,
// as the application's wiring does.
enum class RcClientContextSetup { preinstalled, leftToTheTests };

inline int runWidgetTestMain(int argc, char** argv, RcClientContextSetup rcClientContext)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests run as parallel processes: each gets a HOME, XDG folders and a
    // temporary folder of its own, so that no two share a preference file and
    // none touches the user's. A child a test starts keeps its parent's.
    std::optional<TempEnvironment> environment;
    if (qEnvironmentVariableIsEmpty(kChildMainVariable))
        environment.emplace();
    ::testing::InitGoogleMock(&argc, argv);
    if (environment)
        markProcessesWithTheirTest();
    restoreHookReplacementsAfterEachTest();
    // What the remote-control client reads of the connection controller and
    // the embedded daemon, as the application installs it.
    if (rcClientContext == RcClientContextSetup::preinstalled)
        installRcClientContext();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CirrodeskTests"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (const std::optional<int> code = runChildMainIfRequested())
        return *code;
    return RUN_ALL_TESTS();
}

} // namespace cirrodesk::test
