/*
 * Reduces a daemon's reply to one readable message. The raw-body and text forms lead into the
 * overload for decoded JSON, so the rules for a missing, null or blank error are kept in one
 * place.
 */
#include "rc/rc_error_text.h"
#include "base/text.h"
#include "rc/rc_reply.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

std::optional<QString> rcErrorText(const nlohmann::ordered_json& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto it = answer.find("error");
    if (it == answer.end() || it->is_null())
        return std::nullopt;
    const QString text = jsonText(*it).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> rcErrorText(const QByteArray& body)
{
    return rcErrorText(readOutsideJsonOrDiscarded(body, kDaemonAnswerJsonLimits));
}

std::optional<QString> rcErrorDetail(const QString& body)
{
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("(empty body)"))
        || trimmed.startsWith(QStringLiteral("(body unreadable")))
        return std::nullopt;
    if (std::optional<QString> text = rcErrorText(trimmed.toUtf8()))
        return text;
    return trimmed;
}

QString listingErrorText(const QString& errorText)
{
    // The word before "Exception:" may hold letters only, so "FormatException: bad" becomes "bad"
    // while "my.Exception: bad" stays whole.
    static const QRegularExpression leadingException(QStringLiteral("^[A-Za-z]*Exception:\\s*"));
    QString text = errorText;
    text.remove(leadingException);
    return text.trimmed();
}

} // namespace cirrodesk
