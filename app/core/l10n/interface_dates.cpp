#include "l10n/interface_dates.h"

#include "l10n/app_localizations.h"

#include <QDateTime>

namespace cirrodesk {

QLocale interfaceLocale(const AppLocalizations& texts)
{
    return QLocale(texts.localeTag());
}

QString interfaceDateText(const QDate& day, const AppLocalizations& texts)
{
    if (!day.isValid())
        return QString();
    const QLocale locale = interfaceLocale(texts);
    // The short form of most languages cuts the year to two digits.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return locale.toString(day, format);
}

QString interfaceTimeText(const QTime& time, const AppLocalizations& texts)
{
    if (!time.isValid())
        return QString();
    const QLocale locale = interfaceLocale(texts);
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Qt writes the day period "B" of some languages (Traditional Chinese:
    // "Bh:mm") as a letter: their AM and PM texts stand in for it.
    if (format.contains(u'B') && !format.contains(u'\''))
        format.replace(u'B', QLatin1String("AP"));
    return locale.toString(time, format);
}

QString interfaceDateTimeText(const QDateTime& time, const AppLocalizations& texts)
{
    if (!time.isValid())
        return QString();
    const QDateTime local = time.toLocalTime();
    return interfaceDateText(local.date(), texts) + u' ' + interfaceTimeText(local.time(), texts);
}

} // namespace cirrodesk
