/*
 * Builds the body of a refresh request, turns a decoded answer into one line of error text or
 * none, and counts the VFS names that belong to an fs string. The functions do no I/O; beyond two
 * compiled patterns they share no state. Error text passes through the line-break cleaner, so an
 * answer of several lines still reads as one.
 */
#include "rc/vfs_rc.h"
#include "base/text.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

const QRegularExpression& _instanceSuffix()
{
    static const QRegularExpression pattern(QStringLiteral("^\\[\\d+\\]$"));
    return pattern;
}

QString unexpected(const QByteArray& body)
{
    return QStringLiteral("unexpected vfs/refresh answer: ") + _oneLine(QString::fromUtf8(body));
}

} // namespace

nlohmann::ordered_json vfsRefreshRequestBody(const QString& fs)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = fs.toStdString();
    body["recursive"] = "true";
    return body;
}

std::optional<QString> vfsRefreshResultError(const nlohmann::ordered_json& decoded, const QByteArray& body)
{
    if (!decoded.is_object())
        return unexpected(body);
    const auto result = decoded.find("result");
    // An empty result object counts as unexpected too: with no entry to report "OK", nothing
    // proves that a refresh ran.
    if (result == decoded.end() || !result->is_object() || result->empty())
        return unexpected(body);
    QStringList errors;
    for (auto it = result->begin(); it != result->end(); ++it) {
        const QString value = jsonText(*it);
        if (value == QLatin1String("OK"))
            continue;
        const QString key = QString::fromStdString(it.key());
        errors.append(key.isEmpty() ? _oneLine(value) : key + QStringLiteral(": ") + _oneLine(value));
    }
    if (errors.isEmpty())
        return std::nullopt;
    return errors.join(QStringLiteral("; "));
}

int activeVfsCount(const QStringList& vfses, const QString& fs)
{
    int count = 0;
    for (const QString& name : vfses) {
        // With fs "a:", the names "a:" and "a:[1]" count, while "a:dir" and "a:[x]" do not, since
        // the whole remainder must be a bracketed number.
        if (name == fs || (name.startsWith(fs) && _instanceSuffix().match(name.mid(fs.size())).hasMatch()))
            ++count;
    }
    return count;
}

QString _oneLine(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    QString out = text;
    out.replace(breaks, QStringLiteral(" "));
    return out.trimmed();
}

} // namespace cirrodesk
