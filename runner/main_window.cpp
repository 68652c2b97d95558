/*
 * Answers launch-at-startup calls that arrive over the messenger by passing them to the platform
 * object. The constructor opens the host side of the channel and routes its calls to one handler,
 * which replies once on each path: with the state, an empty success or not-implemented.
 */
#include "main_window.h"

#include "platform/method_channel.h"
#include "platform/platform.h"

namespace cirrodesk {

MainWindow::MainWindow(ChannelMessenger& messenger, Platform& platform, QString executablePath, QWidget* parent)
    : QMainWindow(parent)
    , _platform(platform)
    , _executablePath(std::move(executablePath))
{
    setWindowTitle(QStringLiteral("Cirrodesk"));
    _launchAtStartupChannel = std::make_unique<MethodChannel>(messenger, channels::launchAtStartup,
                                                              ChannelMessenger::Side::Host);
    _launchAtStartupChannel->setMethodCallHandler(
        [this](const QString& method, const QVariant& arguments, MethodReply reply) {
            handleLaunchAtStartup(method, arguments, reply);
        });
}

MainWindow::~MainWindow()
{
    // The handler captured this, so it is taken off before the members it uses are destroyed.
    _launchAtStartupChannel->setMethodCallHandler({});
}

void MainWindow::handleLaunchAtStartup(const QString& method, const QVariant& arguments,
                                       const std::function<void(const MethodResponse&)>& reply)
{
    if (method == u"launchAtStartupIsEnabled") {
        reply(MethodResponse::success(_platform.launchAtLoginIsEnabled()));
        return;
    }
    if (method == u"launchAtStartupSetEnabled") {
        const QVariantMap map = arguments.toMap();
        // A missing key gives an invalid QVariant, whose type is not Bool, so nothing is set; the
        // string "true" is skipped too, as nothing is converted.
        const QVariant value = map.value(QStringLiteral("setEnabledValue"));
        // Errors of the system are dropped: the application asks for the state.
        if (value.typeId() == QMetaType::Bool)
            _platform.setLaunchAtLoginEnabled(value.toBool(), _executablePath);
        reply(MethodResponse::success());
        return;
    }
    reply(MethodResponse::notImplemented());
}

} // namespace cirrodesk
