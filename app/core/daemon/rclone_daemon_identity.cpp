#include "daemon/rclone_daemon_identity.h"

#include "rc/api.h"
#include "base/global.h"
#include "base/dprint.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>

#include <cmath>

namespace cirrodesk {

namespace {
struct Remembered {
    std::optional<QString> address;
    std::optional<qint64> pid;
    std::optional<double> elapsed;
};

Remembered& remembered()
{
    static Remembered value;
    return value;
}

QString wholeSeconds(double seconds)
{
    return QString::number(seconds, 'f', 0);
}

QString decodeBody(const QByteArray& body, const QString& contentType)
{
    const qsizetype at = contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        QString name = contentType.mid(at + 8).section(u';', 0, 0).trimmed();
        name.remove(u'"');
        QStringDecoder decoder(name.toUtf8().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}
} // namespace

void RcloneDaemonIdentity::resetForTests()
{
    remembered() = Remembered {};
}

QCoro::Task<std::optional<nlohmann::ordered_json>> RcloneDaemonIdentity::_call(QString address, QString command)
{
    try {
        QString base = address;
        while (base.endsWith(u'/'))
            base.chop(1);
        QNetworkRequest request(QUrl(base + u'/' + command));
        for (const auto& [name, value] : API::httpHeader())
            request.setRawHeader(name, value);
        request.setTransferTimeout(static_cast<int>(timeout.count()));
        QNetworkAccessManager* client = API::getHttpClient();
        QNetworkReply* reply = client->post(request, QByteArrayLiteral("{}"));
        co_await reply;
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0)
            co_return std::nullopt;
        if (status != 200)
            co_return nlohmann::ordered_json::object();
        const QString text = decodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString());
        nlohmann::ordered_json body = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        if (!body.is_object())
            co_return nlohmann::ordered_json::object();
        co_return body;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<RcloneDaemonIdentity::Identity>> RcloneDaemonIdentity::_identify(QString address)
{
    const std::optional<nlohmann::ordered_json> answer = co_await _call(address, QStringLiteral("core/pid"));
    if (!answer)
        co_return std::nullopt;
    if (answer->contains("pid") && (*answer)["pid"].is_number_integer())
        co_return Identity { std::nullopt, (*answer)["pid"].get<qint64>() };
    const std::optional<nlohmann::ordered_json> stats = co_await _call(address, QStringLiteral("core/stats"));
    if (stats && stats->contains("elapsedTime") && (*stats)["elapsedTime"].is_number())
        co_return Identity { (*stats)["elapsedTime"].get<double>(), std::nullopt };
    co_return std::nullopt;
}

QCoro::Task<bool> RcloneDaemonIdentity::check()
{
    const QString address = API::serverURL();
    if (address.isEmpty())
        co_return false;
    const std::optional<Identity> identity = co_await _identify(address);
    if (!identity)
        co_return false;

    Remembered& last = remembered();
    bool restarted = false;
    QString description;
    if (last.address && *last.address == address) {
        if (identity->pid && last.pid) {
            restarted = *identity->pid != *last.pid;
            description = QStringLiteral("pid ") + QString::number(*last.pid) + QStringLiteral(" -> ")
                + QString::number(*identity->pid);
        } else if (identity->pid) {
            restarted = false;
        } else if (identity->elapsed && last.elapsed) {
            // A time that is not a number is never smaller.
            restarted = !std::isnan(*identity->elapsed) && *identity->elapsed < *last.elapsed;
            description = QStringLiteral("uptime ") + wholeSeconds(*last.elapsed) + QStringLiteral("s -> ")
                + wholeSeconds(*identity->elapsed) + u's';
        }
    }
    last.address = address;
    last.pid = identity->pid;
    last.elapsed = identity->elapsed;
    if (restarted) {
        Global::newRcloneRunId();
        appLogInfo(QStringLiteral("rclone at ") + address + QStringLiteral(" was restarted (") + description
                   + QStringLiteral("); new run ") + Global::rcloneRunId());
    }
    co_return restarted;
}

} // namespace cirrodesk
