// The main of the core test binary: a QCoreApplication, as core never needs a
// display or widgets.
#include "support/child_process.h"
#include "support/hook_restore.h"
#include "support/temp_environment.h"

#include "daemon/rc_client_wiring.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

int main(int argc, char** argv)
{
    // Tests run as parallel processes: each gets a HOME, XDG folders and a
    // temporary folder of its own, so that no two share a preference file and
    // none touches the user's. A child a test starts keeps its parent's.
    std::optional<cirrodesk::test::TempEnvironment> environment;
    if (qEnvironmentVariableIsEmpty(cirrodesk::test::kChildMainVariable))
        environment.emplace();
    ::testing::InitGoogleMock(&argc, argv);
    if (environment)
        cirrodesk::test::markProcessesWithTheirTest();
    cirrodesk::test::restoreHookReplacementsAfterEachTest();
    // What the remote-control client reads of the connection controller and
    // the embedded daemon, as the application installs it.
    cirrodesk::installRcClientContext();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("CirrodeskTests"));
    if (const std::optional<int> code = cirrodesk::test::runChildMainIfRequested())
        return *code;
    return RUN_ALL_TESTS();
}
