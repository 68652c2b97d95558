// The main of every test binary: a QApplication on the offscreen platform, so
// that widget tests and CTest's test discovery run without a display.
#include "support/child_process.h"

#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CirrodeskTests"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (const std::optional<int> code = cirrodesk::test::runChildMainIfRequested())
        return *code;
    return RUN_ALL_TESTS();
}
