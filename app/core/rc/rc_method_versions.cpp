/*
 * Keeps a small table from method to release and builds the user's text from it, beside a test
 * that recognises rclone's reply about an unknown method. Method names are compared exactly, case
 * included.
 */
#include "rc/rc_method_versions.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QRegularExpression>

namespace cirrodesk {

namespace {

struct RcMethodSince {
    const char* method;
    const char* version;
};

// From rclone's release notes.
constexpr RcMethodSince kRcMethodsSince[] = {
    { "core/du", "1.64.0" },
    { "operations/check", "1.65.0" },
    { "config/paths", "1.66.0" },
    { "options/info", "1.68.0" },
};

} // namespace

std::optional<QString> rcMethodSinceVersion(const QString& method)
{
    for (const RcMethodSince& entry : kRcMethodsSince) {
        if (method == QLatin1String(entry.method))
            return QString::fromLatin1(entry.version);
    }
    return std::nullopt;
}

bool rcMethodMissing(const QString& errorText, const QString& method)
{
    // The quotes are optional, but the whole trimmed text must fit, so a longer message that
    // merely contains the phrase does not count.
    static const QRegularExpression pattern(QStringLiteral("^couldn't find method \"?([^\"]+)\"?$"));
    const QRegularExpressionMatch match = pattern.match(errorText.trimmed());
    return match.hasMatch() && match.captured(1) == method;
}

QString rcMethodMissingText(const QString& method)
{
    // A method outside the table reads with "?" as its version.
    const QString version = rcMethodSinceVersion(method).value_or(QStringLiteral("?"));
    return textsOf().rcloneMethodNeedsVersion(method, version);
}

} // namespace cirrodesk
