#include "rc/rclone_options_info.h"

#include "base/dprint.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

QString stringField(const nlohmann::ordered_json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

QString flagNameOf(const QString& optionName)
{
    QString flag = optionName;
    return flag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

} // namespace

RcloneOptionsInfo RcloneOptionsInfo::fromJson(const nlohmann::ordered_json& answer)
{
    RcloneOptionsInfo info;
    if (!answer.is_object())
        return info;
    if (const auto main = answer.find("main"); main != answer.end() && main->is_array()) {
        for (const auto& option : *main) {
            const QString name = stringField(option, "Name");
            if (name.isEmpty())
                continue;
            const QString flag = flagNameOf(name);
            const QString field = stringField(option, "FieldName");
            if (!field.isEmpty())
                info.fieldNames.insert(flag, field);
            const QString type = stringField(option, "Type");
            if (!type.isEmpty())
                info.typeNames.insert(flag, type);
        }
    }
    if (const auto filter = answer.find("filter"); filter != answer.end() && filter->is_array()) {
        for (const auto& option : *filter) {
            const QString name = stringField(option, "Name");
            if (!name.isEmpty())
                info.filterFlags.insert(flagNameOf(name));
        }
    }
    return info;
}

QList<RcloneBackendOptions> RcloneBackendOptions::listFromProvidersJson(const nlohmann::ordered_json& answer)
{
    QList<RcloneBackendOptions> backends;
    if (!answer.is_object())
        return backends;
    const auto providers = answer.find("providers");
    if (providers == answer.end() || !providers->is_array())
        return backends;
    for (const auto& provider : *providers) {
        if (!provider.is_object())
            continue;
        RcloneBackendOptions backend { stringField(provider, "Name"), stringField(provider, "Prefix"), {} };
        if (const auto options = provider.find("Options"); options != provider.end() && options->is_array()) {
            for (const auto& option : *options) {
                const QString name = stringField(option, "Name");
                if (!name.isEmpty())
                    backend.optionNames.append(name);
            }
        }
        backends.append(backend);
    }
    return backends;
}

QCoro::Task<std::optional<RcloneOptionsInfo>> fetchRcloneOptionsInfo(QString address, QString user, QString password,
                                                                     QNetworkAccessManager* manager)
{
    std::unique_ptr<QNetworkAccessManager> ownManager;
    if (manager == nullptr) {
        ownManager = std::make_unique<QNetworkAccessManager>();
        manager = ownManager.get();
    }
    QString base = address;
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    QNetworkRequest request(QUrl(base + QStringLiteral("options/info")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
    request.setTransferTimeout(30000);

    std::unique_ptr<QNetworkReply> reply(manager->post(request, QByteArrayLiteral("{}")));
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        appLogWarning(QStringLiteral("options/info - Error: ") + reply->errorString());
        co_return std::nullopt;
    }
    if (status != 200) {
        appLogWarning(QStringLiteral("Failed to load rclone's option catalogue. Status Code: ") + QString::number(status));
        co_return std::nullopt;
    }
    const auto answer = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        appLogWarning(QStringLiteral("options/info - Error: the answer is not a JSON object"));
        co_return std::nullopt;
    }
    co_return RcloneOptionsInfo::fromJson(answer);
}

} // namespace cirrodesk
