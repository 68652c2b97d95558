/*
 * Decodes a reply body, blanks secret values in the tree, dumps it again and sends the text
 * through scrubSecrets. The tree walk judges values by their key, while the closing text pass also
 * covers bodies that did not decode to an object.
 */
#include "rc/rc_body_scrubber.h"

#include "base/secret_scrubber.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

using json = nlohmann::ordered_json;

void redactAll(json& value)
{
    // The names stay readable but each entry goes whole: {"a":{"b":1}} becomes {"a":"***"}. A
    // value that is itself null stays null.
    if (value.is_object()) {
        for (auto& [key, entry] : value.items())
            entry = "***";
    } else if (!value.is_null()) {
        value = "***";
    }
}

void redactSecrets(json& value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "_config" || (isSecretName(QString::fromStdString(it.key())) && !it.value().is_null()))
                redactAll(it.value());
            else
                redactSecrets(it.value());
        }
    } else if (value.is_array()) {
        for (auto& entry : value)
            redactSecrets(entry);
    }
}

} // namespace

QString scrubRcErrorBody(const QString& body)
{
    const std::string text = body.toStdString();
    json decoded = json::parse(text, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object())
        return scrubSecrets(body);
    redactSecrets(decoded);
    // Keep the reply's own layout: indented when it came indented.
    const bool indented = body.contains(QLatin1Char('\n'));
    return scrubSecrets(QString::fromStdString(decoded.dump(indented ? 1 : -1, '\t')));
}

} // namespace cirrodesk
