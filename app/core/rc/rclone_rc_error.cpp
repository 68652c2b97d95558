/*
 * Chooses the error text for a remote-control reply from its status code and JSON body.
 */
#include "rc/rclone_rc_error.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

std::optional<QString> rcloneRcError(int statusCode, const QByteArray& body, const QString& fallback)
{
    if (statusCode == 200)
        return std::nullopt;
    // The final false turns parse exceptions off; a body that is not JSON then fails is_object()
    // and leads to the fallback.
    const auto json = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_object()) {
        const auto it = json.find("error");
        if (it != json.end() && it->is_string()) {
            const QString text = QString::fromStdString(it->get<std::string>());
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    return fallback;
}

} // namespace cirrodesk
