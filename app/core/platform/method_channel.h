#pragma once

#include <QObject>
#include <QHash>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>

namespace cirrodesk {

// The answer to a call on a native channel.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::Success;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodResponse success(const QVariant& value = {}) { return { Kind::Success, value, {}, {} }; }
    static MethodResponse error(const QString& code, const QString& message = {})
    {
        return { Kind::Error, {}, code, message };
    }
    static MethodResponse notImplemented() { return { Kind::NotImplemented, {}, {}, {} }; }
    bool isSuccess() const { return kind == Kind::Success; }
    QString describe() const;
};

using MethodReply = std::function<void(const MethodResponse&)>;
// A handler answers every call exactly once through reply (now or later).
using MethodHandler = std::function<void(const QString& method, const QVariant& arguments, MethodReply reply)>;

// The in-process link between the executable (host) and the application
// library: named channels, each with a handler on either side. Calls and their
// answers are delivered through the event loop, never inside the caller's frame.
class ChannelMessenger : public QObject {
    Q_OBJECT
public:
    enum class Side { Host, App };

    explicit ChannelMessenger(QObject* parent = nullptr);

    // Installs (or with an empty handler removes) the handler for calls that
    // arrive at `receiver` on `channel`.
    void setHandler(Side receiver, const QString& channel, MethodHandler handler);
    bool hasHandler(Side receiver, const QString& channel) const;

    // Sends a call to `receiver`. A channel without a handler there answers
    // not-implemented. onReply may be empty when the answer is not awaited.
    void invoke(Side receiver, const QString& channel, const QString& method,
                const QVariant& arguments = {}, MethodReply onReply = {});
    QCoro::Task<MethodResponse> call(Side receiver, QString channel, QString method, QVariant arguments = {});

private:
    QHash<QString, MethodHandler> _handlers[2];
};

// One end of a named channel: calls go to the other side, handled calls arrive here.
class MethodChannel {
public:
    MethodChannel(ChannelMessenger& messenger, QString name, ChannelMessenger::Side side);

    const QString& name() const { return _name; }
    void setMethodCallHandler(MethodHandler handler);
    void invokeMethod(const QString& method, const QVariant& arguments = {}, MethodReply onReply = {});
    QCoro::Task<MethodResponse> call(const QString& method, const QVariant& arguments = {});

private:
    ChannelMessenger::Side otherSide() const;

    QPointer<ChannelMessenger> _messenger;
    QString _name;
    ChannelMessenger::Side _side;
};

// Channel and method names shared by the host and the application.
namespace channels {
inline const QString appQuit = QStringLiteral("app_quit_channel");
inline const QString dockIcon = QStringLiteral("dock_icon_channel");
inline const QString launchAtStartup = QStringLiteral("launch_at_startup");
} // namespace channels

} // namespace cirrodesk
