#include "base/secret_scrubber.h"

#include "base/json_parse.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

const QSet<QString>& fixedSecretOptionNames()
{
    static const QSet<QString> names {
        QStringLiteral("token"),         QStringLiteral("pass"),
        QStringLiteral("password"),      QStringLiteral("password2"),
        QStringLiteral("client_secret"), QStringLiteral("secret_access_key"),
        QStringLiteral("session_token"), QStringLiteral("key"),
        QStringLiteral("account_key"),   QStringLiteral("sas_url"),
        QStringLiteral("service_account_credentials"),
        QStringLiteral("app_secret"),    QStringLiteral("api_key"),
        QStringLiteral("bearer_token"),
    };
    return names;
}

// Replaces, in every match of the pattern whose name group is a secret name,
// the value group by the given text.
QString replaceSecretValues(const QString& text, const QRegularExpression& pattern, int nameGroup, int valueGroup,
                            const QString& replacement)
{
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!isSecretName(match.captured(nameGroup)))
            continue;
        out += QStringView(text).mid(copied, match.capturedStart(valueGroup) - copied);
        out += replacement;
        copied = match.capturedEnd(valueGroup);
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The end of the JSON value that starts at from: a string with its escapes, an
// object or array with what it nests, or a bare value up to the next , } or ].
qsizetype jsonValueEnd(const QString& text, qsizetype from)
{
    const qsizetype size = text.size();
    if (from >= size)
        return size;
    const QChar first = text.at(from);
    if (first == u'"') {
        for (qsizetype i = from + 1; i < size; ++i) {
            if (text.at(i) == u'\\')
                ++i;
            else if (text.at(i) == u'"')
                return i + 1;
        }
        return size;
    }
    if (first == u'{' || first == u'[') {
        int depth = 0;
        for (qsizetype i = from; i < size; ++i) {
            const QChar c = text.at(i);
            if (c == u'"') {
                i = jsonValueEnd(text, i) - 1;
            } else if (c == u'{' || c == u'[') {
                ++depth;
            } else if ((c == u'}' || c == u']') && --depth == 0) {
                return i + 1;
            }
        }
        return size;
    }
    qsizetype i = from;
    while (i < size && text.at(i) != u',' && text.at(i) != u'}' && text.at(i) != u']' && !text.at(i).isSpace())
        ++i;
    return i;
}

// "name": value pairs of JSON (whole or cut short) whose name is a secret
// name get "***" as their value; the fields nested in other values are looked
// at too.
QString scrubJsonFields(const QString& text)
{
    static const QRegularExpression field(QStringLiteral("\"([A-Za-z0-9_\\-]+)\"\\s*:\\s*"));
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = field.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < copied || !isSecretName(match.captured(1)))
            continue;
        const qsizetype valueStart = match.capturedEnd();
        const qsizetype valueEnd = jsonValueEnd(text, valueStart);
        if (valueEnd == valueStart)
            continue;
        out += QStringView(text).mid(copied, valueStart - copied);
        out += QStringLiteral("\"***\"");
        copied = valueEnd;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The user-info of every URL, masked or removed; the last "@" of the
// authority ends it, so a password holding "@" goes with it.
QString scrubUrlUserInfo(const QString& text, UrlUserInfo mode)
{
    static const QRegularExpression url(QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://)([^/\\s\"'?#]*)"));
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = url.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString authority = match.captured(2);
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at < 0)
            continue;
        out += QStringView(text).mid(copied, match.capturedStart(2) - copied);
        if (mode == UrlUserInfo::masked)
            out += QStringLiteral("***@");
        out += QStringView(authority).mid(at + 1);
        copied = match.capturedEnd(2);
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

using ScrubJson = nlohmann::ordered_json;

void redactEveryValue(ScrubJson& value)
{
    if (value.is_object()) {
        for (auto& [key, entry] : value.items())
            entry = "***";
    } else if (!value.is_null()) {
        value = "***";
    }
}

void redactSecretValues(ScrubJson& value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "_config" || (isSecretName(QString::fromStdString(it.key())) && !it.value().is_null()))
                redactEveryValue(it.value());
            else
                redactSecretValues(it.value());
        }
    } else if (value.is_array()) {
        for (auto& entry : value)
            redactSecretValues(entry);
    }
}

} // namespace

bool isSecretOptionName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("token|secret|passphrase|credentials|password|_pass$|^pass_|private_key|sas_url"));
    return fixedSecretOptionNames().contains(name) || pattern.match(name).hasMatch();
}

bool isSecretName(const QString& name)
{
    // The photo library sign-in adds its session values (scnt, session id,
    // cookies) and its password proofs (M1, M2).
    static const QRegularExpression shownPattern(QStringLiteral(
        "(pass|password|token|key|secret)$|_key_|pem|^(scnt|session_?id|x_apple_id_session_id|cookies?|set_cookie|m1|m2)$"));
    const QString normal = name.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    return isSecretOptionName(normal) || shownPattern.match(normal).hasMatch();
}

QString scrubSecrets(const QString& text, UrlUserInfo userInfo)
{
    static const QRegularExpression parameter(
        QStringLiteral("\\b([A-Za-z0-9_\\-]+)=(\\{[^}]*\\}|\"[^\"]*\"|'[^']*'|[^,:\\s&\"'}]*)"));
    // Every log record passes here: a text none of the three patterns can
    // match (they need "@", "=" or a quote) goes back as it is.
    if (!text.contains(QLatin1Char('@')) && !text.contains(QLatin1Char('=')) && !text.contains(QLatin1Char('"')))
        return text;
    QString out = scrubUrlUserInfo(text, userInfo);
    out = replaceSecretValues(out, parameter, 1, 2, QStringLiteral("***"));
    return scrubJsonFields(out);
}

QString scrubDaemonAnswer(const QString& answer)
{
    // The answer's size was bounded where it was read; its depth is bounded here.
    const QByteArray utf8 = answer.toUtf8();
    ScrubJson decoded = readOutsideJsonOrDiscarded(utf8, JsonLimits { std::size_t(utf8.size()) });
    if (!decoded.is_object())
        return scrubSecrets(answer);
    redactSecretValues(decoded);
    const bool indented = answer.contains(QLatin1Char('\n'));
    return scrubSecrets(QString::fromStdString(decoded.dump(indented ? 1 : -1, '\t')));
}

} // namespace cirrodesk
