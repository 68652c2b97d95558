#include "notify/chat_http.h"
#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/network_wait.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace cirrodesk {

QCoro::Task<ChatHttpAnswer> chatHttpRequest(QByteArray method, QUrl url, ChatHttpHeaders headers, QByteArray body,
                                            std::chrono::milliseconds limit)
{
    ChatHttpAnswer answer;
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(limit.count()));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QPointer<QNetworkReply> reply;
    if (method == "GET")
        reply = network->get(request);
    else
        reply = network->sendCustomRequest(request, method, body);
    const ReplyDisposer dropReply(reply);
    if (!co_await finishReplyWithin(reply, limit)) {
        answer.failure = QStringLiteral("the request was dropped");
        co_return answer;
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    if (answer.status == 0) {
        const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        answer.failure = QStringLiteral("no answer (") + QString::fromLatin1(name ? name : "unknown error")
            + QStringLiteral(")");
    }
    co_return answer;
}

std::optional<nlohmann::ordered_json> readChatJson(const QByteArray& text, const QString& what)
{
    JsonReadFailure failure;
    std::optional<nlohmann::ordered_json> json
        = readOutsideJson(text, kChatJsonLimits, &failure);
    if (!json)
        appLogWarning(what + QStringLiteral(": skipped a message that cannot be read (")
                      + QString::fromStdString(failure.reason) + u')');
    return json;
}

void handleChatFrame(const QByteArray& text, const QString& what,
                     const std::function<void(const nlohmann::ordered_json&)>& handle)
{
    const std::optional<nlohmann::ordered_json> frame = readChatJson(text, what);
    if (!frame)
        return;
    try {
        handle(*frame);
    } catch (const std::exception& error) {
        appLogWarning(what + QStringLiteral(": skipped a message that cannot be read (") + QString::fromUtf8(error.what())
                      + u')');
    }
}

} // namespace cirrodesk
