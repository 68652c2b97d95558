#include "nas/network_utils.h"

#include "base/dprint.h"
#include "platform/platform.h"

#include <QFile>
#include <QRegularExpression>

namespace cirrodesk {

namespace {

const QRegularExpression& networkUtilsMacPattern()
{
    static const QRegularExpression pattern(QStringLiteral("([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})"));
    return pattern;
}

// Flag of a complete entry in the kernel's table (ATF_COM).
constexpr int kNetworkUtilsArpComplete = 0x2;

} // namespace

std::optional<QString> NetworkUtils::macFromArpTable(const QString& tableText, const QString& ipAddress)
{
    const QStringList lines = tableText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList columns = lines.at(i).simplified().split(QLatin1Char(' '));
        if (columns.size() < 4 || columns.at(0) != ipAddress)
            continue;
        bool flagsRead = false;
        const int flags = columns.at(2).toInt(&flagsRead, 16);
        if (!flagsRead || !(flags & kNetworkUtilsArpComplete))
            continue;
        const QRegularExpressionMatch match = networkUtilsMacPattern().match(columns.at(3));
        if (match.hasMatch() && match.capturedLength() == columns.at(3).size())
            return columns.at(3);
    }
    return std::nullopt;
}

std::optional<QString> NetworkUtils::macFromArpOutput(const QString& output)
{
    const QRegularExpressionMatch match = networkUtilsMacPattern().match(output);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QCoro::Task<std::optional<QString>> NetworkUtils::getMacFromArp(QString ipAddress)
{
    Platform& platform = Platform::instance();
    if (platform.osName() == QLatin1String("linux")) {
        QFile table(arpTablePath);
        if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
            co_return std::nullopt;
        co_return macFromArpTable(QString::fromLatin1(table.readAll()), ipAddress);
    }
    QStringList arguments;
    arguments << QStringLiteral("-n") << ipAddress;
    try {
        const ProcessResult result = co_await platform.runTool(QStringLiteral("arp"), arguments, arpToolTimeout);
        if (result.exitCode != 0)
            co_return std::nullopt;
        co_return macFromArpOutput(result.stdoutText);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("arp lookup failed: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

} // namespace cirrodesk
