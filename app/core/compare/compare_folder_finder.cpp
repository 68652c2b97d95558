/*
 * Steps through a ranking of rows while skipping those the caller's predicate says are not shown.
 * The functions keep no state: a caller turns its current row into a position with positionOf()
 * and passes that to next(), previous() or sliderFor(). The ranking must already be in ascending
 * order, because sliderLabels() takes its ends as smallest and largest.
 */
#include "compare/compare_folder_finder.h"

#include <cmath>

namespace cirrodesk {

std::optional<quint64> CompareFolderFinder::first(const QList<CompareFolderRank>& ranking, const IsShown& shown)
{
    for (const CompareFolderRank& rank : ranking) {
        if (shown(rank.rowId))
            return rank.rowId;
    }
    return std::nullopt;
}

std::optional<quint64> CompareFolderFinder::last(const QList<CompareFolderRank>& ranking, const IsShown& shown)
{
    for (auto it = ranking.crbegin(); it != ranking.crend(); ++it) {
        if (shown(it->rowId))
            return it->rowId;
    }
    return std::nullopt;
}

std::optional<quint64> CompareFolderFinder::next(const QList<CompareFolderRank>& ranking, int p, const IsShown& shown)
{
    // Position -1 starts at the first entry, and lower values are raised to the same start; p = 2
    // begins looking at 3.
    for (int i = std::max(0, p + 1); i < ranking.size(); ++i) {
        if (shown(ranking[i].rowId))
            return ranking[i].rowId;
    }
    return std::nullopt;
}

std::optional<quint64> CompareFolderFinder::previous(const QList<CompareFolderRank>& ranking, int p,
                                                     const IsShown& shown)
{
    // A position past the end is cut to the size, so the search begins at the last entry; p = 0
    // finds nothing.
    for (int i = std::min(int(ranking.size()), p) - 1; i >= 0; --i) {
        if (shown(ranking[i].rowId))
            return ranking[i].rowId;
    }
    return std::nullopt;
}

std::optional<int> CompareFolderFinder::positionOf(const QList<CompareFolderRank>& ranking, quint64 rowId)
{
    for (int i = 0; i < ranking.size(); ++i) {
        if (ranking[i].rowId == rowId)
            return i;
    }
    return std::nullopt;
}

std::optional<quint64> CompareFolderFinder::atSlider(const QList<CompareFolderRank>& ranking, double value,
                                                     const IsShown& shown)
{
    // The shown rows are gathered first because the slider's spacing depends on how many there
    // are.
    QList<quint64> visible;
    for (const CompareFolderRank& rank : ranking) {
        if (shown(rank.rowId))
            visible.append(rank.rowId);
    }
    if (visible.size() < 2)
        return std::nullopt;
    const double clamped = std::clamp(value, 0.0, 1.0);
    // With 5 shown rows, 0.6 gives 0.6 * 4 = 2.4, rounded to index 2, the third row.
    const int k = int(std::lround(clamped * double(visible.size() - 1)));
    return visible[std::clamp(k, 0, int(visible.size()) - 1)];
}

std::pair<QString, QString> CompareFolderFinder::sliderLabels(const QList<CompareFolderRank>& ranking)
{
    const QString zero = QStringLiteral("0%");
    if (ranking.isEmpty())
        return { zero, zero };
    const qint64 largest = ranking.last().value;
    // Values 5 and 200 give 2.5, rounded to "3%". A largest value below 1 yields 0 and avoids
    // dividing by zero.
    const qint64 percent = largest < 1 ? 0 : qint64(std::llround(double(ranking.first().value) / double(largest) * 100.0));
    return { QString::number(percent) + QLatin1Char('%'), QStringLiteral("100%") };
}

std::optional<double> CompareFolderFinder::sliderFor(const QList<CompareFolderRank>& ranking, int p)
{
    // A single entry would make the divisor below zero. With 5 entries, p = 1 gives 0.25.
    if (ranking.size() < 2)
        return std::nullopt;
    return std::clamp(double(p) / double(ranking.size() - 1), 0.0, 1.0);
}

} // namespace cirrodesk
