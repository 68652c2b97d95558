#pragma once

#include <QStringList>

class QMainWindow;

namespace cirrodesk {

class ChannelMessenger;

// What the executable hands to the application library.
struct AppHost {
    // The process's command-line arguments without the program path.
    QStringList arguments;
    // The native channels between the executable and the application.
    ChannelMessenger* messenger = nullptr;
    // The main window: created hidden; the application shows it when ready.
    QMainWindow* mainWindow = nullptr;
};

// Entry point of the application library, called once by the executable after
// the main window exists and before the event loop runs.
void appMain(const AppHost& host);

} // namespace cirrodesk
