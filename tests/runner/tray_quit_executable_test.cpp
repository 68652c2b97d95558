// The real executable on a virtual display with a system tray host: with its
// tray icon shown, an ordinary quit (a signal, the tray menu's Exit, closing
// the window with "quit on close" set) ends the process normally, with
// status 0 and no crash on the way out.
#include "test_paths.h"

#include "base/preferences.h"
#include "lifecycle/window_visibility.h"
#include "mobile/mobile_launch_state.h"
#include "support/temp_environment.h"
#include "support/text.h"
#include "support/window_process_scan.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <memory>
#include <optional>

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
// a tray host on it and, when asked, a window manager (closing a window from
// its title bar is the window manager's message to the program).
class TrayDesktop {
public:
    bool start(bool withWindowManager = false)
    {
        const QString xvfb = QStandardPaths::findExecutable(s("Xvfb"));
        const QString trayer = QStandardPaths::findExecutable(s("trayer"));
        if (xvfb.isEmpty() || trayer.isEmpty()) {
            ADD_FAILURE() << "Xvfb and trayer are needed (scripts/install-deps test)";
            return false;
        }
        // Larger than the main window's first size: with no window manager
        // the window would otherwise cover the panel in the top right corner.
        // No reset when the last client leaves: the server would drop every
        // connection still being set up, so a tray host or window manager
        // starting while one of the X tools below ends would find no display.
        _server.start(xvfb, { s("-displayfd"), s("1"), s("-noreset"), s("-screen"), s("0"), s("1600x1200x24"), s("-nolisten"),
                              s("tcp") });
        if (!_server.waitForStarted(10000) || !QTest::qWaitFor([this] { return _server.canReadLine(); }, 20000)) {
            ADD_FAILURE() << "Xvfb did not start: " << _server.readAllStandardError().toStdString();
            return false;
        }
        display = s(":") + QString::fromLatin1(_server.readLine().trimmed());
        if (withWindowManager) {
            const QString openbox = QStandardPaths::findExecutable(s("openbox"));
            if (openbox.isEmpty()) {
                ADD_FAILURE() << "openbox is needed (scripts/install-deps test)";
                return false;
            }
            _windowManager.setProcessEnvironment(environment());
            _windowManager.start(openbox, { s("--sm-disable") });
            // openbox marks the root window once it manages the screen.
            if (!_windowManager.waitForStarted(10000)
                || !QTest::qWaitFor([this] { return run(s("xprop"), { s("-root"), s("_NET_SUPPORTING_WM_CHECK") }).contains("window id"); },
                                    20000)) {
                ADD_FAILURE() << "openbox did not take the screen: " << _windowManager.readAllStandardError().toStdString();
                return false;
            }
        }
        _tray.setProcessEnvironment(environment());
        _tray.start(trayer, { s("--edge"), s("top"), s("--align"), s("right"), s("--widthtype"), s("pixel"),
                              s("--width"), s("100"), s("--height"), s("24") });
        if (!_tray.waitForStarted(10000)) {
            ADD_FAILURE() << "trayer did not start";
            return false;
        }
        // The host owns the tray selection once its panel window is up.
        if (!QTest::qWaitFor([this] { return windowTree().contains("\"panel\""); }, 20000)) {
            ADD_FAILURE() << "trayer's panel did not come: " << _tray.readAllStandardError().toStdString()
                          << windowTree().toStdString();
            return false;
        }
        return true;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(s("DISPLAY"), display);
        return variables;
    }

    // What an X tool prints on this display; none when it fails.
    std::optional<QByteArray> tryRun(const QString& tool, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(tool, arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }
    QByteArray run(const QString& tool, const QStringList& arguments) const { return tryRun(tool, arguments).value_or(QByteArray()); }

    // The display's window tree as xwininfo prints it.
    QByteArray windowTree() const { return run(s("xwininfo"), { s("-root"), s("-tree") }); }

    // Whether the pointer is at the point now.
    bool pointerAt(const QPoint& point) const
    {
        const QByteArray shell = run(s("xdotool"), { s("getmouselocation"), s("--shell") });
        return shell.contains("X=" + QByteArray::number(point.x()) + '\n')
            && shell.contains("Y=" + QByteArray::number(point.y()) + '\n');
    }

    ~TrayDesktop()
    {
        endTrayTestProcess(_tray);
        endTrayTestProcess(_windowManager);
        endTrayTestProcess(_server);
    }

    QString display;

private:
    QProcess _server;
    QProcess _windowManager;
    QProcess _tray;
};

// The application's tray icon: a window of the application's class inside
// the host's panel (the panel embeds it).
struct TrayIconWindow {
    QString id;
    QPoint centre;
};

std::optional<TrayIconWindow> trayIconWindow(const TrayDesktop& desktop)
{
    static const QRegularExpression geometry(s(R"(^\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    const auto indent = [](const QByteArray& line) {
        qsizetype spaces = 0;
        while (spaces < line.size() && line.at(spaces) == ' ')
            ++spaces;
        return spaces;
    };
    qsizetype panelIndent = -1;
    for (const QByteArray& line : desktop.windowTree().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (panelIndent < 0) {
            if (line.contains("(\"panel\" \"trayer\")"))
                panelIndent = indent(line);
            continue;
        }
        if (indent(line) <= panelIndent)
            break;
        if (!line.contains("(\"cirrodesk\" \"Cirrodesk\")"))
            continue;
        const QRegularExpressionMatch match = geometry.match(QString::fromUtf8(line));
        if (match.hasMatch())
            return TrayIconWindow { match.captured(1),
                                    QPoint(match.captured(4).toInt() + match.captured(2).toInt() / 2,
                                           match.captured(5).toInt() + match.captured(3).toInt() / 2) };
    }
    return std::nullopt;
}

// The shown windows of the application's class (the ids as xdotool prints
// them, in decimal).
QList<qulonglong> shownApplicationWindows(const TrayDesktop& desktop)
{
    QList<qulonglong> ids;
    const QByteArray found = desktop.run(s("xdotool"), { s("search"), s("--onlyvisible"), s("--classname"), s("^cirrodesk$") });
    for (const QByteArray& id : found.split('\n')) {
        bool ok = false;
        const qulonglong value = id.trimmed().toULongLong(&ok);
        if (ok)
            ids.append(value);
    }
    return ids;
}

QString hexId(qulonglong id) { return s("0x") + QString::number(id, 16); }

// The application's main window: of the normal type, placed by the window
// manager (the tray icon is not), and no dialog of another window.
QStringList shownMainWindows(const TrayDesktop& desktop)
{
    QStringList windows;
    for (const qulonglong id : shownApplicationWindows(desktop)) {
        const QByteArray properties
            = desktop.run(s("xprop"), { s("-id"), hexId(id), s("_NET_WM_WINDOW_TYPE"), s("WM_TRANSIENT_FOR") });
        if (properties.split('\n').value(0).contains("_NET_WM_WINDOW_TYPE_NORMAL") && !properties.contains("window id #")
            && desktop.run(s("xwininfo"), { s("-id"), hexId(id) }).contains("Override Redirect State: no"))
            windows.append(hexId(id));
    }
    return windows;
}

// A menu of the application is open: a shown window of its own that the
// window manager does not place, and not the tray icon.
bool popupShown(const TrayDesktop& desktop, const QString& iconId)
{
    for (const qulonglong id : shownApplicationWindows(desktop)) {
        if (hexId(id) != iconId && desktop.run(s("xwininfo"), { s("-id"), hexId(id) }).contains("Override Redirect State: yes"))
            return true;
    }
    return false;
}

// The executable on the tray desktop, in this test's profile, with no core
// file of a crash left behind.
class TrayApp {
public:
    explicit TrayApp(const TempEnvironment& environment)
        : _home(environment.home())
    {
    }

    bool start(const TrayDesktop& desktop)
    {
        QProcessEnvironment variables = desktop.environment();
        variables.insert(s("QT_QPA_PLATFORM"), s("xcb"));
        variables.remove(s("CIRRODESK_IPC_KEY"));
        process.setProcessEnvironment(variables);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setChildProcessModifier([] {
            struct rlimit none { 0, 0 };
            ::setrlimit(RLIMIT_CORE, &none);
        });
        process.start(s(CIRRODESK_EXECUTABLE), QStringList());
        return process.waitForStarted(10000);
    }

    ~TrayApp()
    {
        endTrayTestProcess(process);
        for (const qint64 pid : rcloneDaemonsOfHome(_home.toUtf8()))
            ::kill(pid_t(pid), SIGKILL);
    }

    QProcess process;

private:
    QString _home;
};

// The process ended by itself, normally and with status 0.
void expectCleanExit(QProcess& app)
{
    ASSERT_TRUE(app.waitForFinished(30000)) << "the process did not quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "the process crashed on its way out";
    EXPECT_EQ(app.exitCode(), 0);
}

TEST(TrayQuitExecutable, WithTheTrayIconShownASignalQuitEndsWithStatusZero)
{
    TempEnvironment environment;
    TrayDesktop desktop;
    ASSERT_TRUE(desktop.start());
    TrayApp app(environment);
    ASSERT_TRUE(app.start(desktop));
    ASSERT_TRUE(QTest::qWaitFor([&desktop] { return trayIconWindow(desktop).has_value(); }, 90000))
        << desktop.windowTree().constData();

    ASSERT_EQ(app.process.state(), QProcess::Running);
    app.process.terminate();
    expectCleanExit(app.process);
}

// On a first start, with its welcome dialogs open, as a user finds it: the
// right button on the icon opens the tray menu, its last entry is Exit.
TEST(TrayQuitExecutable, TheTrayMenusExitEndsWithStatusZero)
{
    TempEnvironment environment;
    TrayDesktop desktop;
    ASSERT_TRUE(desktop.start());
    TrayApp app(environment);
    ASSERT_TRUE(app.start(desktop));
    std::optional<TrayIconWindow> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconWindow(desktop)).has_value(); }, 90000))
        << desktop.windowTree().constData();

    ASSERT_EQ(app.process.state(), QProcess::Running);
    // The menu comes once the icon has its menu; an early click may find none.
    // The host may still move the icon inside its panel after embedding it:
    // each try clicks where the icon is now.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (const std::optional<TrayIconWindow> now = trayIconWindow(desktop))
                icon = now;
            // Without --sync: xdotool's wait for the pointer to move never
            // ends when the pointer is already there, as on a retry.
            desktop.run(s("xdotool"),
                        { s("mousemove"), QString::number(icon->centre.x()), QString::number(icon->centre.y()) });
            (void)QTest::qWaitFor([&] { return desktop.pointerAt(icon->centre); }, 3000);
            desktop.run(s("xdotool"), { s("click"), s("3") });
            return QTest::qWaitFor([&] { return popupShown(desktop, icon->id); }, 3000);
        },
        60000))
        << "the tray menu did not open; the icon at " << icon->centre.x() << "," << icon->centre.y() << ", the pointer at "
        << desktop.run(s("xdotool"), { s("getmouselocation") }).toStdString() << desktop.windowTree().toStdString();
    // Up from no entry picks the last one.
    desktop.run(s("xdotool"), { s("key"), s("--delay"), s("200"), s("Up"), s("Return") });
    expectCleanExit(app.process);
}

// A returning user's profile (no welcome dialogs: a window behind an open
// dialog takes no close) with "quit on close" set; the window manager closes
// the main window.
TEST(TrayQuitExecutable, ClosingTheWindowWithQuitOnCloseEndsWithStatusZero)
{
    TempEnvironment environment;
    {
        Preferences preferences(Preferences::defaultFilePath());
        ASSERT_TRUE(preferences.setBool(WindowVisibility::kQuitOnCloseKey, true));
        ASSERT_TRUE(preferences.setBool(s("tovir.wizardCompleted"), true));
        ASSERT_TRUE(preferences.setBool(QString::fromLatin1(kMobileLaunchShownKey), true));
    }
    TrayDesktop desktop;
    ASSERT_TRUE(desktop.start(true));
    TrayApp app(environment);
    ASSERT_TRUE(app.start(desktop));
    ASSERT_TRUE(QTest::qWaitFor([&desktop] { return trayIconWindow(desktop).has_value(); }, 90000))
        << desktop.windowTree().constData();

    ASSERT_EQ(app.process.state(), QProcess::Running);
    QStringList windows;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (windows = shownMainWindows(desktop)).size() == 1; }, 30000))
        << windows.join(u' ').toStdString();
    ASSERT_TRUE(desktop.tryRun(s("wmctrl"), { s("-i"), s("-c"), windows.first() }));
    expectCleanExit(app.process);
}

} // namespace
