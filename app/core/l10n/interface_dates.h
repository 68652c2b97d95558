#pragma once

// Dates and times as the interface language writes them: a numeric date with
// the whole year and the time of day in hours and minutes, in the order, with
// the separators and on the clock (12 or 24 hours) of that language. Screens
// whose format is fixed (file lists, logs, stored texts) do not use these.

#include <QLocale>
#include <QString>

class QDate;
class QDateTime;
class QTime;

namespace cirrodesk {

class AppLocalizations;

// The locale of the catalogue's language: "es" is Spanish as written in Spain,
// "zh_TW" Traditional Chinese as written in Taiwan.
QLocale interfaceLocale(const AppLocalizations& texts);

// 19/12/2026 in Spanish, 19.12.2026 in German, 12/19/2026 in English; empty
// for an invalid date.
QString interfaceDateText(const QDate& day, const AppLocalizations& texts);
// 14:20 in German, 2:20 PM in English; empty for an invalid time.
QString interfaceTimeText(const QTime& time, const AppLocalizations& texts);
// The date and the time of day of a local time, in that order, blank between;
// empty for an invalid time.
QString interfaceDateTimeText(const QDateTime& time, const AppLocalizations& texts);

} // namespace cirrodesk
