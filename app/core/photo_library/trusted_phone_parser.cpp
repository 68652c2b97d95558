/*
 * Gets the trusted phone numbers out of a page in three steps: cut out the JSON text, parse it
 * under kPhotoAnswerJsonLimits, and look for the number list under two paths. An unexpected shape
 * on the way gives an empty list, and a malformed entry is skipped without losing the others.
 */
#include "photo_library/trusted_phone_parser.h"

#include "photo_library/cloudkit_client.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

using PhoneJson = nlohmann::ordered_json;

// Both words are looked for in the opening tag alone, lowercased, so the order and quoting of its
// attributes do not matter. The first tag with both wins.
QString phoneBootArgsJson(const QString& page)
{
    static const QRegularExpression open(QStringLiteral("<script\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression close(QStringLiteral("</script\\s*>"), QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = open.globalMatch(page);
    while (it.hasNext()) {
        const QRegularExpressionMatch tag = it.next();
        const QString lower = tag.captured().toLower();
        if (!lower.contains(QLatin1String("application/json")) || !lower.contains(QLatin1String("boot_args")))
            continue;
        // Without a closing tag the length is -1, which makes mid() take the rest of the page.
        const QRegularExpressionMatch end = close.match(page, tag.capturedEnd());
        return page.mid(tag.capturedEnd(), end.hasMatch() ? end.capturedStart() - tag.capturedEnd() : -1);
    }
    return page;
}

// Returns a pointer into root, which must outlive it. The node found may have any type, even null,
// so callers check it themselves.
const PhoneJson* phoneObjectPath(const PhoneJson& root, std::initializer_list<const char*> path)
{
    const PhoneJson* node = &root;
    for (const char* key : path) {
        if (!node->is_object())
            return nullptr;
        const auto it = node->find(key);
        if (it == node->end())
            return nullptr;
        node = &*it;
    }
    return node;
}

} // namespace

QList<TrustedPhoneNumber> parseTrustedPhoneNumbers(const QString& page)
{
    const PhoneJson root = readOutsideJsonOrDiscarded(phoneBootArgsJson(page), kPhotoAnswerJsonLimits);
    if (root.is_discarded() || !root.is_object())
        return {};
    const PhoneJson* list =
        phoneObjectPath(root, {"direct", "twoSV", "phoneNumberVerification", "trustedPhoneNumbers"});
    // An empty list also leads to the second path, not just a missing one.
    if (!list || !list->is_array() || list->empty()) {
        list = phoneObjectPath(root, {"direct", "twoSV", "bridgeInitiateData", "phoneNumberVerification",
                                      "trustedPhoneNumbers"});
        if (!list || !list->is_array())
            return {};
    }
    QList<TrustedPhoneNumber> numbers;
    for (const PhoneJson& entry : *list) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("id");
        const auto number = entry.find("obfuscatedNumber");
        if (id == entry.end() || !id->is_number_integer() || number == entry.end() || !number->is_string())
            continue;
        QString text = QString::fromStdString(number->get<std::string>());
        // U+2022 is the bullet: "•••12" becomes "***12".
        text.replace(QChar(0x2022), QLatin1Char('*'));
        numbers.append({id->get<qint64>(), text});
    }
    return numbers;
}

} // namespace cirrodesk
