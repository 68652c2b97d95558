/*
 * Replaces personal data with fixed placeholders in successive passes over one copy of the text,
 * each pass working on the result of the one before.
 */
#include "usage/privacy_scrubber.h"

#include <QRegularExpression>

namespace cirrodesk {

QString scrubPii(const QString& text, const QStringList& remoteNames, bool maskGenericPaths)
{
    static const QRegularExpression windowsPath(QStringLiteral(R"([A-Za-z]:\\[^\n]*)"));
    static const QRegularExpression networkPath(QStringLiteral(R"(\\\\[^\n]*)"));
    static const QRegularExpression homePath(QStringLiteral(R"(/(?:Users|home)/[^\n]*)"));
    static const QRegularExpression genericPath(QStringLiteral(R"(/[^/\n]+/[^\n]*)"));
    static const QRegularExpression email(QStringLiteral(R"([\w.+-]+@[\w-]+\.[\w.-]+)"));
    static const QString path = QStringLiteral("<path>");

    QString out = text;
    // Drive paths go before remote names: with a remote named "C", the reverse order would break
    // up "C:\" and hide the path from this pattern.
    out.replace(windowsPath, path);
    out.replace(networkPath, path);
    out.replace(homePath, path);
    if (maskGenericPaths)
        out.replace(genericPath, path);
    out.replace(email, QStringLiteral("<email>"));
    for (const QString& name : remoteNames) {
        // An empty name would otherwise match every colon.
        if (name.trimmed().isEmpty())
            continue;
        out.replace(name + u':', QStringLiteral("<remote>:"));
    }
    return out;
}

} // namespace cirrodesk
