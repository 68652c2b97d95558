#include "app_delegate.h"
#include "startup/app_main.h"
#include "main_window.h"
#include "open_file_limit.h"
#include "signal_bridge.h"
#include "single_instance.h"

#include "base/console_line.h"
#include "platform/method_channel.h"
#include "platform/platform.h"

#include <QApplication>

using namespace cirrodesk;

int main(int argc, char* argv[])
{
    SignalBridge::installHandlers();
    const OpenFileLimitOutcome limit = raiseOpenFileLimit(Platform::instance());
    if (!limit.logLine.isEmpty())
        writeConsoleLine(limit.logLine);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cirrodesk"));
    QApplication::setApplicationVersion(QStringLiteral(CIRRODESK_VERSION));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("cirrodesk"));
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments().mid(1);
    const bool secondaryWindow = arguments.contains(QStringLiteral("--client-window-standalone"));

    SingleInstance instance;
    if (!secondaryWindow) {
        if (!instance.claim()) {
            // Another process holds this session, perhaps still starting or
            // busy: it is asked to show itself, and this start never becomes
            // a second copy.
            if (instance.activateRunningInstance()) {
                writeConsoleLine(QStringLiteral("Cirrodesk: already running; asked it to show its windows"));
                return 0;
            }
            writeConsoleLine(QStringLiteral("Cirrodesk: already running but not answering; not starting a second copy"));
            return 1;
        }
        if (!instance.listen())
            writeConsoleLine(QStringLiteral("Cirrodesk: could not listen for later starts"));
    }

    ChannelMessenger messenger;
    AppDelegate delegate(&messenger);
    MainWindow mainWindow(messenger, Platform::instance(), QApplication::applicationFilePath());
    delegate.applicationDidFinishLaunching();
    delegate.installQuitEventFilter(&application);

    // Termination, interrupt and hang-up signals go through the quit handshake
    // as a quit that nobody at the screen answers: the quit sequence runs at
    // once, without its question, and stops the daemon as set.
    SignalBridge signalBridge;
    QObject::connect(&signalBridge, &SignalBridge::quitRequested, &delegate,
                     [&delegate]() { delegate.requestQuit(AppDelegate::QuitReason::Signal); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate]() { delegate.requestQuit(AppDelegate::QuitReason::SessionEnd); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     &AppDelegate::applicationShouldHandleReopen);

    appMain(AppHost { arguments, &messenger, &mainWindow });
    return QApplication::exec();
}
