/*
 * Carries named calls between two sides of one process and brings the answers back. A channel end
 * registers its handler under its own side and sends to the opposite one, so two ends with the
 * same name and different sides reach each other. The messenger posts a zero-delay timer for the
 * call and another for the answer. The awaitable form wraps the callback form by turning the reply
 * into a signal.
 */
#include "platform/method_channel.h"

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <memory>

namespace cirrodesk {

QString MethodResponse::describe() const
{
    switch (kind) {
    case Kind::Success:
        return QStringLiteral("success(%1)").arg(value.toString());
    case Kind::Error:
        return QStringLiteral("error(%1: %2)").arg(errorCode, errorMessage);
    case Kind::NotImplemented:
        return QStringLiteral("not implemented");
    }
    return {};
}

ChannelMessenger::ChannelMessenger(QObject* parent)
    : QObject(parent)
{
}

void ChannelMessenger::setHandler(Side receiver, const QString& channel, MethodHandler handler)
{
    // The side's enum value is the index into the array: 0 for Host, 1 for App.
    auto& handlers = _handlers[int(receiver)];
    if (handler)
        handlers.insert(channel, std::move(handler));
    else
        handlers.remove(channel);
}

bool ChannelMessenger::hasHandler(Side receiver, const QString& channel) const
{
    return _handlers[int(receiver)].contains(channel);
}

void ChannelMessenger::invoke(Side receiver, const QString& channel, const QString& method,
                              const QVariant& arguments, MethodReply onReply)
{
    QPointer<ChannelMessenger> self(this);
    // The messenger is the timer's context object, so a call still pending when it is destroyed is
    // dropped. The handler is looked up when the timer fires, so one installed after invoke but
    // before that still receives the call.
    QTimer::singleShot(0, this, [self, receiver, channel, method, arguments, onReply = std::move(onReply)]() {
        if (!self)
            return;
        // The answer, too, comes back through the event loop, and only once.
        auto answered = std::make_shared<bool>(false);
        // Copies of this callback share the answered flag through the pointer, so a second answer
        // is ignored whichever copy a handler uses. The flag is set even when nobody waits for the
        // answer.
        MethodReply reply = [self, onReply, answered](const MethodResponse& response) {
            if (*answered)
                return;
            *answered = true;
            if (!onReply || !self)
                return;
            QTimer::singleShot(0, self.data(), [onReply, response]() { onReply(response); });
        };
        const auto it = self->_handlers[int(receiver)].constFind(channel);
        if (it == self->_handlers[int(receiver)].constEnd()) {
            reply(MethodResponse::notImplemented());
            return;
        }
        // A copy, because the handler may replace or remove itself through setHandler while it
        // runs, which would invalidate the iterator and the stored function.
        const MethodHandler handler = it.value();
        handler(method, arguments, reply);
    });
}

namespace {
// Turns a reply callback into a signal that a coroutine can await.
class ReplyWaiter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void replied(const cirrodesk::MethodResponse& response);
};
} // namespace

QCoro::Task<MethodResponse> ChannelMessenger::call(Side receiver, QString channel, QString method, QVariant arguments)
{
    auto waiter = std::make_unique<ReplyWaiter>();
    // The waiter lives in the coroutine's frame; if that frame is destroyed before the answer
    // arrives, this pointer turns null and the late reply does nothing.
    QPointer<ReplyWaiter> target(waiter.get());
    // Sending before the wait begins loses no reply: the answer needs the event loop, which gets
    // control only once the coroutine has suspended on the signal below.
    invoke(receiver, channel, method, arguments, [target](const MethodResponse& response) {
        if (target)
            Q_EMIT target->replied(response);
    });
    co_return co_await qCoro(waiter.get(), &ReplyWaiter::replied);
}

MethodChannel::MethodChannel(ChannelMessenger& messenger, QString name, ChannelMessenger::Side side)
    : _messenger(&messenger)
    , _name(std::move(name))
    , _side(side)
{
}

ChannelMessenger::Side MethodChannel::otherSide() const
{
    return _side == ChannelMessenger::Side::Host ? ChannelMessenger::Side::App : ChannelMessenger::Side::Host;
}

void MethodChannel::setMethodCallHandler(MethodHandler handler)
{
    // Registered under this end's own side, since the opposite end addresses its calls there.
    if (_messenger)
        _messenger->setHandler(_side, _name, std::move(handler));
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments, MethodReply onReply)
{
    if (_messenger)
        _messenger->invoke(otherSide(), _name, method, arguments, std::move(onReply));
    else if (onReply)
        onReply(MethodResponse::error(QStringLiteral("channel-gone")));
}

QCoro::Task<MethodResponse> MethodChannel::call(const QString& method, const QVariant& arguments)
{
    if (!_messenger)
        co_return MethodResponse::error(QStringLiteral("channel-gone"));
    co_return co_await _messenger->call(otherSide(), _name, method, arguments);
}

} // namespace cirrodesk

#include "method_channel.moc"
