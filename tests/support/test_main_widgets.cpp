// The main of every test binary: a QApplication on the offscreen platform, so
// that widget tests and CTest's test discovery run without a display.
#include "support/child_process.h"
#include "support/hook_restore.h"
#include "support/temp_environment.h"

#include "daemon/rc_client_wiring.h"

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests run as parallel processes: each gets a HOME, XDG folders and a
    // temporary folder of its own, so that no two share a preference file and
    // none touches the user's. A child a test starts keeps its parent's.
    std::optional<cirrodesk::test::TempEnvironment> environment;
    if (qEnvironmentVariableIsEmpty(cirrodesk::test::kChildMainVariable))
        environment.emplace();
    ::testing::InitGoogleMock(&argc, argv);
    cirrodesk::test::restoreHookReplacementsAfterEachTest();
    // What the remote-control client reads of the connection controller and
    // the embedded daemon, as the application installs it.
    cirrodesk::installRcClientContext();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CirrodeskTests"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (const std::optional<int> code = cirrodesk::test::runChildMainIfRequested())
        return *code;
    return RUN_ALL_TESTS();
}
