#pragma once

// The changed-folder finder's rankings and its steps. A ranking lists the
// folder rows with at least one changed file, ascending by the number or the
// bytes of their changed files, each by its row identity: a jump asks the
// result list where that row is shown now, and a row that is hidden or gone
// is passed over.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

struct CompareFolderRank {
    quint64 rowId = 0;
    qint64 value = 0;
    bool operator==(const CompareFolderRank&) const = default;
};

enum class CompareFinderMode { count, size };

class CompareFolderFinder {
public:
    // Whether the row is shown now.
    using IsShown = std::function<bool(quint64 rowId)>;

    // The first shown entry from the start / from the end; none when none.
    static std::optional<quint64> first(const QList<CompareFolderRank>& ranking, const IsShown& shown);
    static std::optional<quint64> last(const QList<CompareFolderRank>& ranking, const IsShown& shown);
    // The first shown entry after / before ranking position p.
    static std::optional<quint64> next(const QList<CompareFolderRank>& ranking, int p, const IsShown& shown);
    static std::optional<quint64> previous(const QList<CompareFolderRank>& ranking, int p, const IsShown& shown);
    // The ranking position of a row; none when the row is not ranked.
    static std::optional<int> positionOf(const QList<CompareFolderRank>& ranking, quint64 rowId);
    // The shown entry the slider points at: the shown entries spread evenly
    // over 0.0 to 1.0; none with fewer than two shown entries.
    static std::optional<quint64> atSlider(const QList<CompareFolderRank>& ranking, double value,
                                           const IsShown& shown);
    // The labels under the slider: the smallest change relative to the
    // largest, and "100%"; "0%" twice for an empty ranking.
    static std::pair<QString, QString> sliderLabels(const QList<CompareFolderRank>& ranking);
    // The slider value a step to ranking position p sets: p / (n - 1); none
    // for a ranking of fewer than two entries.
    static std::optional<double> sliderFor(const QList<CompareFolderRank>& ranking, int p);
};

} // namespace cirrodesk
