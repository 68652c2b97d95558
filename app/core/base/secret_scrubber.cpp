#include "base/secret_scrubber.h"

#include <QRegularExpression>

namespace cirrodesk {

QString scrubSecrets(const QString& text)
{
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://)[^/\\s@]+@"));
    static const QRegularExpression parameter(
        QStringLiteral("(\\b[A-Za-z0-9_\\-]*(?:pass|password|token|key))=(\\{[^}]*\\}|\"[^\"]*\"|'[^']*'|[^,:\\s&\"'}]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(userInfo, QStringLiteral("\\1***@"));
    out.replace(parameter, QStringLiteral("\\1=***"));
    return out;
}

} // namespace cirrodesk
