// The real executable on a virtual display with a system tray host: with its
// tray icon shown, an ordinary quit ends the process normally, with status 0
// and no crash on the way out.
#include "test_paths.h"

#include "support/temp_environment.h"
#include "support/text.h"
#include "support/window_process_scan.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <memory>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

void endTrayTestProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

// A virtual display of its own (Xvfb picks a free number and says it) with
// a tray host on it.
class TrayDesktop {
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(s("Xvfb"));
        const QString trayer = QStandardPaths::findExecutable(s("trayer"));
        if (xvfb.isEmpty() || trayer.isEmpty()) {
            ADD_FAILURE() << "Xvfb and trayer are needed (scripts/install-deps test)";
            return false;
        }
        _server.start(xvfb, { s("-displayfd"), s("1"), s("-screen"), s("0"), s("1024x768x24"), s("-nolisten"), s("tcp") });
        if (!_server.waitForStarted(10000) || !QTest::qWaitFor([this] { return _server.canReadLine(); }, 20000))
            return false;
        display = s(":") + QString::fromLatin1(_server.readLine().trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("DISPLAY"), display);
        _tray.setProcessEnvironment(environment);
        _tray.start(trayer, { s("--edge"), s("top"), s("--align"), s("right"), s("--widthtype"), s("pixel"),
                              s("--width"), s("100"), s("--height"), s("24") });
        if (!_tray.waitForStarted(10000))
            return false;
        // The host owns the tray selection once its panel window is up.
        return QTest::qWaitFor([this] { return windowTree().contains("\"panel\""); }, 20000);
    }

    // The display's window tree as xwininfo prints it.
    QByteArray windowTree() const
    {
        QProcess info;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("DISPLAY"), display);
        info.setProcessEnvironment(environment);
        info.start(s("xwininfo"), { s("-root"), s("-tree") });
        if (!info.waitForFinished(10000))
            return {};
        return info.readAllStandardOutput();
    }

    ~TrayDesktop()
    {
        endTrayTestProcess(_tray);
        endTrayTestProcess(_server);
    }

    QString display;

private:
    QProcess _server;
    QProcess _tray;
};

TEST(TrayQuitExecutable, WithTheTrayIconShownASignalQuitEndsWithStatusZero)
{
    TempEnvironment environment;
    TrayDesktop desktop;
    ASSERT_TRUE(desktop.start());

    QProcess app;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(s("QT_QPA_PLATFORM"), s("xcb"));
    variables.insert(s("DISPLAY"), desktop.display);
    variables.remove(s("CIRRODESK_IPC_KEY"));
    app.setProcessEnvironment(variables);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No core file of a crash left in the test's folders.
    app.setChildProcessModifier([] {
        struct rlimit none { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &none);
    });
    app.start(s(CIRRODESK_EXECUTABLE), QStringList());
    ASSERT_TRUE(app.waitForStarted(10000));
    const QString home = environment.home();
    const auto cleanUp = qScopeGuard([&app, &home] {
        endTrayTestProcess(app);
        for (const qint64 pid : rcloneDaemonsOfHome(home.toUtf8()))
            ::kill(pid_t(pid), SIGKILL);
    });
    // The icon sits in the host's panel: a window of the application's class
    // below a top-level window (the panel embeds it).
    ASSERT_TRUE(QTest::qWaitFor(
        [&desktop] {
            for (const QByteArray& line : desktop.windowTree().split('\n')) {
                if (line.startsWith("        ") && line.contains("(\"cirrodesk\" \"Cirrodesk\")"))
                    return true;
            }
            return false;
        },
        90000))
        << desktop.windowTree().constData();

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "the process crashed on its way out";
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
