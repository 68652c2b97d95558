// The main of the core test binary: a QCoreApplication, as core never needs a
// display or widgets.
#include "support/child_process.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("CirrodeskTests"));
    if (const std::optional<int> code = cirrodesk::test::runChildMainIfRequested())
        return *code;
    return RUN_ALL_TESTS();
}
