#pragma once

// One compare dialog's comparison: its two sides, the run that lists and
// pairs them batch by batch (filtered by the saved exclude rules), the rows
// with their counts and per-folder changes, which rows the display toggles
// show, the selection and the rankings of the changed-folder finder.
//
// Everything that names a row (the selection, its anchor, the per-folder
// counts, the rankings) holds the row's identity, never a position, so
// toggling, deleting or a later batch never makes it name another row.
// Rows are appended a batch at a time; which rows are shown is recomputed
// in full only when a toggle changes.

#include "compare/compare_folder_finder.h"
#include "compare/compare_item.h"
#include "compare/compare_selection.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace cirrodesk {

class FolderComparator;

// The six display flags, stored under their own names in the preferences.
struct CompareDisplayToggles {
    bool isShowCopyToRight = false;
    bool isShowDelete = false;
    bool isShowCopyToLeft = false;
    bool isShowEqual = false;
    bool isShowNotEqual = false;
    bool isShowError = false;

    bool anyFilterOn() const { return isShowCopyToRight || isShowCopyToLeft || isShowEqual || isShowNotEqual || isShowError; }
    bool operator==(const CompareDisplayToggles&) const = default;

    static CompareDisplayToggles load();
    void save() const;
};

struct CompareCounts {
    int leftFolderCount = 0;
    int leftFileCount = 0;
    qint64 leftTotalSize = 0;
    int rightFolderCount = 0;
    int rightFileCount = 0;
    qint64 rightTotalSize = 0;
    int leftChangedCount = 0;
    int rightChangedCount = 0;
    int excludedCount = 0;
};

struct CompareSummary {
    int leftOnly = 0;
    int rightOnly = 0;
    int different = 0;
    int identical = 0;
};

// How a run ended before it listed anything.
enum class CompareRefusal {
    sameFolder,     // both sides name the same folder
    nestedFolders,  // one side lies inside the other
    invalidRule,    // a saved exclude rule is no valid pattern or cannot be read
    remoteNotFound, // hashes are on and a side's remote is not in the list
};

class CompareSession : public QObject {
    Q_OBJECT
public:
    // A remote name may end in one ":"; an empty right remote takes the left.
    CompareSession(const QString& leftRemoteName, const QString& leftPath, const QString& rightRemoteName,
                   const QString& rightPath, QObject* parent = nullptr);
    ~CompareSession() override;

    // --- sides -----------------------------------------------------------------
    const QString& leftRemote() const { return _leftRemote; }
    const QString& rightRemote() const { return _rightRemote; }
    const QString& leftPath() const { return _leftPath; }
    const QString& rightPath() const { return _rightPath; }
    // A new folder for one side: a running comparison stops and every row,
    // count, ranking and the selection are emptied, so that nothing made for
    // the old folder can be applied to the new one.
    void setSide(bool left, const QString& remoteName, const QString& path);

    // --- options ---------------------------------------------------------------
    bool useHashes() const { return _useHashes; }
    void setUseHashes(bool on) { _useHashes = on; }
    const CompareDisplayToggles& toggles() const { return _toggles; }
    // Sets the toggles without recomputing (loading them).
    void setToggles(const CompareDisplayToggles& toggles) { _toggles = toggles; }
    // Sets the toggles, recomputes which rows are shown and saves them.
    void changeToggles(const CompareDisplayToggles& toggles);

    // --- the run ---------------------------------------------------------------
    // Runs one comparison; a new one replaces a running one. Nothing needs
    // to await it.
    QCoro::Task<void> startComparison();
    void stopComparison();
    bool isComparing() const { return _isComparing; }
    bool isComparisonStopped() const { return _isComparisonStopped; }

    // --- results ---------------------------------------------------------------
    const QList<CompareItem>& compareItems() const { return _items; }
    // The identities of the shown rows, in list order.
    const CompareSelection::ShownRows& shownIds() const { return _shownIds; }
    int shownCount() const { return int(_shownIds.size()); }
    // The row at a shown position; null outside.
    const CompareItem* shownItem(int position) const;
    const CompareItem* itemById(quint64 id) const;
    std::optional<int> shownPositionOf(quint64 id) const;
    bool isShown(quint64 id) const { return _shownPosition.contains(id); }

    const CompareCounts& counts() const { return _counts; }
    const QHash<quint64, int>& folderChangedCounts() const { return _folderChangedCounts; }
    const QHash<quint64, qint64>& folderChangedSizes() const { return _folderChangedSizes; }
    const QList<CompareFolderRank>& foldersByChangedCount() const { return _foldersByChangedCount; }
    const QList<CompareFolderRank>& foldersByChangedSize() const { return _foldersByChangedSize; }
    const QMap<QString, int>& leftExtensionStats() const { return _leftExtensionStats; }
    const QMap<QString, int>& rightExtensionStats() const { return _rightExtensionStats; }
    CompareSummary summary() const;

    // --- selection -------------------------------------------------------------
    CompareSelection& selection() { return _selection; }
    const CompareSelection& selection() const { return _selection; }
    // Selects the row alone as the anchor (finder and navigation jumps).
    void selectOne(quint64 id);
    // The first folder row after the anchor (the first folder row of the
    // list without a selection or anchor); none when there is none.
    std::optional<quint64> lowerFolder() const;
    // The last folder row before the anchor (the last one without).
    std::optional<quint64> upperFolder() const;

    // --- outcomes of copies and deletions ------------------------------------------
    // A copy to the other side succeeded: that side gets the entry (the
    // source's name, size and time at destinationPath) and a file row becomes
    // equal. False when the row is gone.
    bool applyCopied(quint64 rowId, bool toRight, const CompactFileItem& source, const QString& destinationPath);
    // The row's copy or deletion failed: it carries the error sign.
    bool markRowError(quint64 rowId);
    // The entry of one side was deleted: a one-sided row loses it (and is
    // removed when nothing is left), a two-sided row becomes one-sided.
    bool applyDeleted(quint64 rowId, bool leftSide);

    // --- finder ----------------------------------------------------------------
    const QList<CompareFolderRank>& ranking(CompareFinderMode mode) const
    {
        return mode == CompareFinderMode::size ? _foldersByChangedSize : _foldersByChangedCount;
    }

    // The visibility a row takes from the toggles by its kind (folder rows
    // without an error keep theirs).
    static bool visibleByKind(const CompareItem& row, const CompareDisplayToggles& toggles);
    // Extension of a file name for the statistics ("(no ext)" when none).
    static QString extensionOf(const QString& name);

signals:
    // The rows were emptied (a run starts, a side changed).
    void rowsCleared();
    // Shown rows were appended at these positions.
    void rowsAppended(int firstPosition, int count);
    // The shown rows were recomputed (a toggle).
    void shownRowsReset();
    // Rows changed in place (signs, entries); the shown rows are the same.
    void rowsUpdated();
    // Counts, flags or the selection changed.
    void changed();
    void selectionChanged();
    void sidesChanged();
    // The run ended before listing; detail is the rule's error or the remote.
    void refused(CompareRefusal refusal, const QString& detail);
    // The run went through every folder without failure and without a stop.
    void completed(const CompareSummary& summary);
    // Folders could not be listed: stopped when the top folder failed.
    void listingFailed(const QList<FolderListingException>& failures, bool stopped);
    // The run broke off for another reason; its rows are emptied.
    void failed(const QString& reason);
    // The run is over, however it ended.
    void finished();

private:
    // run, and a fault it does not handle itself still ends the run, with
    // its reason.
    static QCoro::Task<void> runToEnd(QPointer<CompareSession> self, quint64 runId);
    static QCoro::Task<void> run(QPointer<CompareSession> self, quint64 runId);
    // Ends the current run as failed: its rows are emptied, the reason told.
    void endWithFailure(const QString& reason);
    void resetResults();
    void appendBatch(QList<CompareItem> batch);
    void countRow(const CompareItem& row);
    void checkChangeFilesInFolder(qint64 size);
    void recomputeShown();
    void sortFolderList();
    // Counts the extensions of the row's files into the run's tallies.
    void countExtensions(const CompareItem& row);
    // The run's tallies become the published extension statistics.
    void publishExtensionStats();
    bool excludes(const CompareItem& row) const;

    QString _leftRemote;
    QString _rightRemote;
    QString _leftPath;
    QString _rightPath;
    bool _useHashes = false;
    CompareDisplayToggles _toggles;

    bool _isComparing = false;
    bool _isComparisonStopped = false;
    quint64 _runId = 0;
    std::unique_ptr<FolderComparator> _comparator;
    // The expected-count answers of the current run carry it; a new run
    // drops it, so that late answers of an earlier run count for nothing.
    QPointer<QObject> _countToken;

    // The run's filter (set while a run is under way).
    struct RunFilter;
    std::unique_ptr<RunFilter> _filter;

    QList<CompareItem> _items;
    QHash<quint64, int> _itemIndex;
    CompareSelection::ShownRows _shownIds;
    QHash<quint64, int> _shownPosition;
    CompareCounts _counts;
    QHash<quint64, int> _folderChangedCounts;
    QHash<quint64, qint64> _folderChangedSizes;
    std::optional<quint64> _lastFolderRowId;
    // The folder rows in list order: the rankings are made from them alone.
    QList<quint64> _folderRowIds;
    QList<CompareFolderRank> _foldersByChangedCount;
    QList<CompareFolderRank> _foldersByChangedSize;
    QMap<QString, int> _leftExtensionStats;
    QMap<QString, int> _rightExtensionStats;
    // Counted as the rows arrive, so that the end of a run has no pass over
    // every row to make; published when the run ends.
    QHash<QString, int> _runLeftExtensions;
    QHash<QString, int> _runRightExtensions;
    CompareSelection _selection;
};

} // namespace cirrodesk
