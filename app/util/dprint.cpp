#include "util/dprint.h"

#include <QDebug>

#include <stdexcept>

namespace cirrodesk {

// Provisional: records go to Qt's message handler until the application logger
// (in-memory history and log file) is in place.
void appLog(const QString& level, const QString& message)
{
    static const QStringList levels { QStringLiteral("debug"), QStringLiteral("error"), QStringLiteral("warning"),
                                      QStringLiteral("info"), QStringLiteral("verbose"), QStringLiteral("critical") };
    if (!levels.contains(level))
        throw std::invalid_argument(("Invalid log level: " + level).toStdString());
    qDebug().noquote() << QStringLiteral("[%1] %2").arg(level, message);
}

void appLogError(const QString& message) { appLog(QStringLiteral("error"), message); }
void appLogWarning(const QString& message) { appLog(QStringLiteral("warning"), message); }
void appLogInfo(const QString& message) { appLog(QStringLiteral("info"), message); }

} // namespace cirrodesk
