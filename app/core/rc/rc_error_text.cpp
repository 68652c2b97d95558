#include "rc/rc_error_text.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

std::optional<QString> rcErrorDetail(const QString& body)
{
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("(empty body)"))
        || trimmed.startsWith(QStringLiteral("(body unreadable")))
        return std::nullopt;
    const QByteArray utf8 = trimmed.toUtf8();
    const auto json = nlohmann::ordered_json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (json.is_object()) {
        const auto it = json.find("error");
        if (it != json.end() && it->is_string()) {
            const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return trimmed;
}

QString listingErrorText(const QString& errorText)
{
    static const QRegularExpression leadingException(QStringLiteral("^[A-Za-z]*Exception:\\s*"));
    QString text = errorText;
    text.remove(leadingException);
    return text.trimmed();
}

} // namespace cirrodesk
