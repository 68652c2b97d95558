#pragma once

#include <QMainWindow>

#include <memory>

namespace cirrodesk {

class ChannelMessenger;
class MethodChannel;
class Platform;

// The executable's main window: titled "Cirrodesk", created hidden (the
// application shows it when it is ready), and the host of the
// "launch_at_startup" channel.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(ChannelMessenger& messenger, Platform& platform, QString executablePath,
               QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    void handleLaunchAtStartup(const QString& method, const QVariant& arguments,
                               const std::function<void(const struct MethodResponse&)>& reply);

    std::unique_ptr<MethodChannel> _launchAtStartupChannel;
    Platform& _platform;
    QString _executablePath;
};

} // namespace cirrodesk
