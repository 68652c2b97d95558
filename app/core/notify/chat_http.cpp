#include "notify/chat_http.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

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
    const auto dropReply = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.data(), &QNetworkReply::abort);
    deadline.start(limit);
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply) {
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

} // namespace cirrodesk
