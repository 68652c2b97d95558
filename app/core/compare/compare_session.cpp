/*
 * Runs one comparison of two folders and keeps its rows, tallies, visibility and selection in
 * step. startComparison empties the old results and hands over to runToEnd, which guards run; run
 * checks the sides, builds the filter, then takes batches from the comparator and passes them
 * through excludes to appendBatch. Rankings and extension statistics are made from the running
 * tallies once the stream ends. _runId ties a suspended run to the session: a run whose number is
 * no longer the current one must leave the session alone. _itemIndex and _shownPosition mirror
 * _items and _shownIds, so they have to be rebuilt whenever rows move.
 */
#include "compare/compare_session.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "compare/compare_location.h"
#include "compare/compare_retrieving_notifier.h"
#include "compare/filter_settings_notifier.h"
#include "compare/folder_comparator.h"
#include "compare/rclone_filter.h"
#include "rc/api_info.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"

#include <QSet>

#include <algorithm>

namespace cirrodesk {

namespace {

const QString kCompareNoExtension = QStringLiteral("(no ext)");

} // namespace

// ---- display toggles -------------------------------------------------------------

CompareDisplayToggles CompareDisplayToggles::load()
{
    const Preferences& prefs = Preferences::instance();
    const auto read = [&prefs](const char* key) {
        try {
            // A flag that was never stored reads as off.
            return prefs.getBool(QString::fromLatin1(key)).value_or(false);
        } catch (const PreferenceTypeError& error) {
            // A value of another type reads as off; the next press replaces it.
            appLogWarning(QStringLiteral("compare: ") + QString::fromUtf8(error.what()));
            return false;
        }
    };
    CompareDisplayToggles toggles;
    toggles.isShowCopyToRight = read("isShowCopyToRight");
    toggles.isShowDelete = read("isShowDelete");
    toggles.isShowCopyToLeft = read("isShowCopyToLeft");
    toggles.isShowEqual = read("isShowEqual");
    toggles.isShowNotEqual = read("isShowNotEqual");
    toggles.isShowError = read("isShowError");
    return toggles;
}

void CompareDisplayToggles::save() const
{
    // Every write goes to disk at once: only a flag whose stored value
    // differs is written (a press changes one).
    Preferences& prefs = Preferences::instance();
    const auto write = [&prefs](const char* name, bool value) {
        const QString key = QString::fromLatin1(name);
        bool stored = false;
        try {
            // Compared as optionals, so a missing value differs from a stored false: a flag that
            // is off but was never stored is still written once.
            stored = prefs.getBool(key) == std::optional<bool>(value);
        } catch (const std::exception&) {
            // A value of another type is replaced.
        }
        if (!stored)
            prefs.setBool(key, value);
    };
    write("isShowCopyToRight", isShowCopyToRight);
    write("isShowDelete", isShowDelete);
    write("isShowCopyToLeft", isShowCopyToLeft);
    write("isShowEqual", isShowEqual);
    write("isShowNotEqual", isShowNotEqual);
    write("isShowError", isShowError);
}

// ---- the run's filter ---------------------------------------------------------------

struct CompareSession::RunFilter {
    RcloneFilter filter;
    // In bytes; 0 means no size limit.
    qint64 maxBytes = 0;
    // False when there is neither a rule nor a limit, which lets run pass batches on without
    // looking at their rows.
    bool active = false;
};

// ---- session ------------------------------------------------------------------------

CompareSession::CompareSession(const QString& leftRemoteName, const QString& leftPath, const QString& rightRemoteName,
                               const QString& rightPath, QObject* parent)
    : QObject(parent)
    , _leftRemote(deleteColonInString(leftRemoteName))
    , _rightRemote(rightRemoteName.isEmpty() ? deleteColonInString(leftRemoteName) : deleteColonInString(rightRemoteName))
    , _leftPath(leftPath)
    , _rightPath(rightPath)
{
}

CompareSession::~CompareSession()
{
    // There is no comparator until the first run has started. A run still suspended holds only a
    // QPointer to the session, so it finds that null when it resumes and returns.
    if (_comparator)
        _comparator->stop();
}

void CompareSession::setSide(bool left, const QString& remoteName, const QString& path)
{
    (left ? _leftRemote : _rightRemote) = deleteColonInString(remoteName);
    (left ? _leftPath : _rightPath) = path;
    // The old folder's run and rows end here.
    ++_runId;
    // The run number has already moved on, so the old run, when it resumes, returns without adding
    // rows or sending signals. The comparator is only stopped here, not destroyed; the next
    // startComparison replaces it.
    if (_comparator)
        _comparator->stop();
    delete _countToken.data();
    _isComparing = false;
    _isComparisonStopped = false;
    resetResults();
    CompareRetrievingNotifier::instance().clearValue();
    emit rowsCleared();
    emit sidesChanged();
    emit selectionChanged();
    emit changed();
}

void CompareSession::changeToggles(const CompareDisplayToggles& toggles)
{
    _toggles = toggles;
    // The list is brought up to date before the flags are written to disk. Rows that become hidden
    // stay selected, since the selection is not touched here.
    recomputeShown();
    _toggles.save();
}

QCoro::Task<void> CompareSession::startComparison()
{
    // Taken before anything else, so that an earlier run still waiting in a co_await no longer
    // counts as current by the time the results are emptied.
    const quint64 runId = ++_runId;
    if (_comparator)
        _comparator->stop();
    // A new comparator for each run: the old one has been told to stop, and run later reads
    // isStopped to decide whether the comparison was complete.
    _comparator = std::make_unique<FolderComparator>(_leftRemote, _leftPath, _rightRemote, _rightPath);
    _isComparing = true;
    _isComparisonStopped = false;
    resetResults();
    CompareRetrievingNotifier::instance().clearValue();
    delete _countToken.data();
    emit rowsCleared();
    emit selectionChanged();
    emit changed();
    // The listeners have been told of the empty list by now, which matters because a QCoro task
    // starts running at once, up to its first real suspension, and may already refuse or append
    // rows.
    return runToEnd(QPointer<CompareSession>(this), runId);
}

void CompareSession::stopComparison()
{
    if (_comparator)
        _comparator->stop();
    // The run number is left alone, so the run is still current: it leaves its loop at the next
    // batch, keeps the rows listed so far, ranks the folders and emits finished. Raising _runId
    // here would make it return silently instead.
    _isComparisonStopped = true;
    _isComparing = false;
    emit changed();
}

void CompareSession::resetResults()
{
    // These containers refer to one another by row identity, so they are emptied together. No
    // signal is sent from here; the callers emit rowsCleared once their own state is set.
    _selection.clear();
    _items.clear();
    _itemIndex.clear();
    _shownIds.clear();
    _shownPosition.clear();
    _counts = {};
    _folderChangedCounts.clear();
    _folderChangedSizes.clear();
    // Left set, it would charge the first files of the next run to a folder of the previous one.
    _lastFolderRowId.reset();
    _folderRowIds.clear();
    _foldersByChangedCount.clear();
    _foldersByChangedSize.clear();
    _leftExtensionStats.clear();
    _rightExtensionStats.clear();
    _runLeftExtensions.clear();
    _runRightExtensions.clear();
}

QCoro::Task<void> CompareSession::runToEnd(QPointer<CompareSession> self, quint64 runId)
{
    // Static, with the session held by QPointer, because the session can be destroyed while the
    // run is suspended. The text of the fault is kept so that it can be handled after the catch
    // block.
    std::optional<QString> fault;
    try {
        co_await run(self, runId);
    } catch (const std::exception& error) {
        fault = QString::fromUtf8(error.what());
    }
    // A run that has reported its own end has already cleared _isComparing, and so has
    // stopComparison; testing the flag keeps such a run from ending a second time as a failure.
    if (fault && self && self->_runId == runId && self->_isComparing)
        self->endWithFailure(*fault);
}

void CompareSession::endWithFailure(const QString& reason)
{
    // Whatever was listed before the fault is no comparison result.
    appLogWarning(QStringLiteral("compare: failed -- ") + reason);
    _isComparing = false;
    resetResults();
    _filter.reset();
    emit rowsCleared();
    emit changed();
    emit failed(reason);
    emit finished();
}

QCoro::Task<void> CompareSession::run(QPointer<CompareSession> self, quint64 runId)
{
    // Has to be asked after each co_await before self is used again: in the meantime the session
    // may have been destroyed, given another folder or started on a newer run.
    const auto current = [&self, runId] { return self && self->_runId == runId; };
    // Uses self without a check, so it may be called only while the run is known to be current.
    // The rows need no clearing, as startComparison emptied them and none has been appended yet.
    const auto refuse = [&self](CompareRefusal refusal, const QString& detail) {
        self->_isComparing = false;
        emit self->changed();
        emit self->refused(refusal, detail);
        emit self->finished();
    };

    // The same folder on both sides, or one inside the other, is refused
    // before anything is asked of the daemon.
    const CompareOverlap overlap
        = compareSidesOverlap(self->_leftRemote, self->_leftPath, self->_rightRemote, self->_rightPath);
    if (overlap != CompareOverlap::none) {
        refuse(overlap == CompareOverlap::same ? CompareRefusal::sameFolder : CompareRefusal::nestedFolders, QString());
        co_return;
    }

    // The exclude rules: every always-on rule and every checked pattern of
    // the user, once each, and the first checked size limit.
    auto filter = std::make_unique<RunFilter>();
    {
        // The filter is built in a local object and handed to the session only after the last wait
        // before listing, so a run that has been replaced cannot overwrite the filter of the newer
        // one.
        FilterSettingsNotifier& notifier = FilterSettingsNotifier::instance();
        const QList<ExcludeRule> rules = notifier.loadFilters();
        // A saved rule that cannot be read would silently compare more than
        // the user asked for.
        if (!notifier.unreadableFilters().isEmpty()) {
            refuse(CompareRefusal::invalidRule, notifier.unreadableFilters().join(QLatin1Char('\n')));
            co_return;
        }
        QStringList texts;
        QSet<QString> seen;
        for (const ExcludeRule& rule : rules) {
            // Rules of the always-on type are taken whatever their check mark says; size limits
            // are left to the loop below.
            if (rule.type == ExcludeRuleType::existRule
                || (rule.type == ExcludeRuleType::customRule && rule.isChecked)) {
                // The leading minus marks the pattern as an exclusion: *.tmp becomes -*.tmp.
                // Duplicates are looked for in this finished text, and the first occurrence keeps
                // its place.
                QString text = QStringLiteral("-") + rule.rule;
                if (!seen.contains(text)) {
                    seen.insert(text);
                    texts.append(std::move(text));
                }
            }
        }
        for (const ExcludeRule& rule : rules) {
            if (rule.type == ExcludeRuleType::maxSize && rule.isChecked) {
                // The limit is stored in megabytes of 1024 * 1024 bytes, so 5 becomes 5242880. A
                // size that is zero, negative or above kCompareMaxSizeMbLimit gives 0, no limit;
                // the search still ends at this rule, so a later checked limit is not tried in its
                // place.
                filter->maxBytes = rule.size > 0 && rule.size <= kCompareMaxSizeMbLimit ? rule.size * 1024 * 1024 : 0;
                break;
            }
        }
        try {
            if (!texts.isEmpty())
                filter->filter.addRules(texts);
        } catch (const FilterFormatError& error) {
            refuse(CompareRefusal::invalidRule, QString::fromUtf8(error.what()));
            co_return;
        }
        filter->active = !texts.isEmpty() || filter->maxBytes > 0;
    }

    // Stays empty when hashes are off, and goes to the comparator in that state.
    std::optional<QString> hashType;
    if (self->_useHashes) {
        const FetchRemoteList& remotes = FetchRemoteList::instance();
        const std::optional<RemoteItem> left = remotes.resolveRemoteItem(self->_leftRemote);
        const std::optional<RemoteItem> right = remotes.resolveRemoteItem(self->_rightRemote);
        if (!left || !right) {
            // One remote is named per refusal: the left one when both are missing.
            refuse(CompareRefusal::remoteNotFound, !left ? self->_leftRemote : self->_rightRemote);
            co_return;
        }
        hashType = co_await hashTypeForCompare(*left, *right);
        // First check after a wait: everything up to the hash lookup ran without suspending.
        if (!current())
            co_return;
    }

    // The expected number of files, asked beside the comparison.
    self->_countToken = new QObject(self);
    // The token is a child of the session, so it goes away with it at the latest. Both requests
    // carry it, and as they are detached a slow answer does not hold up the listing.
    const QPointer<QObject> token = self->_countToken;
    runDetached(API::getTotalSize(makeFsString(self->_leftRemote, self->_leftPath).first, token),
                QStringLiteral("compare expected count"));
    runDetached(API::getTotalSize(makeFsString(self->_rightRemote, self->_rightPath).first, token),
                QStringLiteral("compare expected count"));

    self->_filter = std::move(filter);
    // Still the comparator made for this run, as startComparison replaces it only after raising
    // _runId. The plain pointer may therefore be used again after the loop, but only once
    // current() has held.
    FolderComparator* comparator = self->_comparator.get();
    QCoro::AsyncGenerator<QList<CompareItem>> stream
        = comparator->compareFolders(self->_leftPath, self->_rightPath, hashType);
    try {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (!current())
                co_return;
            // A stop discards the batch that has just arrived; the batches appended before it
            // remain.
            if (self->_isComparisonStopped)
                break;
            QList<CompareItem> batch = std::move(*it);
            if (self->_filter && self->_filter->active) {
                QList<CompareItem> kept;
                kept.reserve(batch.size());
                for (CompareItem& row : batch) {
                    // The count is in entries, not rows: a pair with the same name on both sides
                    // adds 2, a one-sided row or a pair whose names differ adds 1.
                    if (self->excludes(row))
                        self->_counts.excludedCount += row.left && row.right && row.left->Name == row.right->Name ? 2 : 1;
                    else
                        kept.append(std::move(row));
                }
                batch = std::move(kept);
            }
            // A batch goes in whole or not at all: one row that keepCompareBatch accepts brings
            // the others with it. A batch that the filter has emptied has no such row and is
            // skipped.
            if (std::any_of(batch.cbegin(), batch.cend(), [](const CompareItem& row) { return keepCompareBatch(row); }))
                self->appendBatch(std::move(batch));
            co_await ++it;
        }
    } catch (const FolderListingException& error) {
        if (!current())
            co_return;
        appLogWarning(QStringLiteral("compare: stopped -- listing ") + error.location() + QStringLiteral(" failed: ")
                      + error.reason.value_or(QStringLiteral("no reason")));
        // A listing error thrown out of the stream means there is no usable comparison, so the
        // rows go. Errors that the comparator only collected are read after the loop and leave the
        // rows in place.
        self->_isComparing = false;
        self->resetResults();
        self->_filter.reset();
        emit self->rowsCleared();
        emit self->changed();
        emit self->listingFailed({ error }, true);
        emit self->finished();
        co_return;
    } catch (const std::exception& error) {
        if (!current())
            co_return;
        self->endWithFailure(QString::fromUtf8(error.what()));
        co_return;
    }
    if (!current())
        co_return;

    // The filter is needed only while batches arrive; rows changed later by copies or deletions do
    // not pass through it.
    self->_filter.reset();
    self->sortFolderList();
    self->_isComparing = false;
    emit self->changed();
    const QList<FolderListingException> failures = comparator->listingFailures();
    // Either flag is enough: the session may have been stopped from outside, or the comparator may
    // have stopped by itself. A stopped run reports neither completed nor listingFailed, only
    // finished.
    const bool stopped = self->_isComparisonStopped || comparator->isStopped();
    if (!stopped && failures.isEmpty())
        emit self->completed(self->summary());
    if (!stopped && !failures.isEmpty())
        emit self->listingFailed(failures, false);
    self->publishExtensionStats();
    emit self->finished();
}

bool CompareSession::excludes(const CompareItem& row) const
{
    // At least one side must be present, or the right one is read while empty. A row with both
    // sides is judged by its left entry alone.
    const CompactFileItem& entry = row.left ? *row.left : *row.right;
    // The entry's own side gives the folder its path is read against.
    const bool leftSide = row.left.has_value();
    const QString& base = leftSide ? _leftPath : _rightPath;
    const QString& remote = leftSide ? _leftRemote : _rightRemote;
    if (_filter->filter.rules().size() > 0 && _filter->filter.shouldExclude(entry.Path, base, entry.IsDir, remote))
        return true;
    // Folders have no size limit, and a file of exactly the limit is kept: with 5242880 only
    // 5242881 bytes and more are excluded.
    return _filter->maxBytes > 0 && !entry.IsDir && entry.Size > _filter->maxBytes;
}

void CompareSession::appendBatch(QList<CompareItem> batch)
{
    const int firstShown = int(_shownIds.size());
    // No reserve here: an exact reserve per batch would copy every row of
    // the earlier batches again each time.
    for (CompareItem& row : batch) {
        // Decided by the row's own kind, as the files of a folder may still be on their way when
        // its row arrives. Folder rows are matched against their shown files only in
        // recomputeShown.
        row.isVisible = visibleByKind(row, _toggles);
        const int index = int(_items.size());
        _itemIndex.insert(row.id, index);
        _items.append(std::move(row));
        // This reference holds only until the next append, which may move the rows. The original
        // row has been moved from, so the counting must read the stored one.
        const CompareItem& stored = _items.last();
        countRow(stored);
        countExtensions(stored);
        if (stored.isVisible) {
            _shownPosition.insert(stored.id, int(_shownIds.size()));
            _shownIds.append(stored.id);
        }
    }
    // With 200 rows shown before and 30 of 50 new ones visible, listeners get rowsAppended(200,
    // 30). When none is visible only changed is sent, for the counts.
    const int added = int(_shownIds.size()) - firstShown;
    if (added > 0)
        emit rowsAppended(firstShown, added);
    emit changed();
}

void CompareSession::countRow(const CompareItem& row)
{
    // Makes this folder the one that following changed files are charged to. It starts at zero so
    // that each folder has an entry, even one without changes.
    const auto startFolder = [this](quint64 id) {
        _folderChangedCounts.insert(id, 0);
        _folderChangedSizes.insert(id, 0);
        _lastFolderRowId = id;
        _folderRowIds.append(id);
    };
    // Depends on the order of the rows: a folder's row has to come before its files, and those
    // files before the next folder row. One-sided files count as changed; pairs do so only when
    // they are notEqual.
    if (row.left && !row.right) {
        if (row.left->IsDir) {
            ++_counts.leftFolderCount;
            startFolder(row.id);
        } else {
            ++_counts.leftFileCount;
            _counts.leftTotalSize += row.left->Size;
            ++_counts.leftChangedCount;
            checkChangeFilesInFolder(row.left->Size);
        }
    } else if (row.right && !row.left) {
        if (row.right->IsDir) {
            ++_counts.rightFolderCount;
            startFolder(row.id);
        } else {
            ++_counts.rightFileCount;
            _counts.rightTotalSize += row.right->Size;
            ++_counts.rightChangedCount;
            checkChangeFilesInFolder(row.right->Size);
        }
    } else if (row.left && row.right) {
        if (row.left->IsDir && row.right->IsDir) {
            ++_counts.leftFolderCount;
            ++_counts.rightFolderCount;
            startFolder(row.id);
        } else {
            ++_counts.leftFileCount;
            ++_counts.rightFileCount;
            _counts.leftTotalSize += row.left->Size;
            _counts.rightTotalSize += row.right->Size;
            if (row.type == FileComparisonType::notEqual) {
                // A differing pair adds one change to the folder, with the size of its left file.
                // A 10-byte left and a 30-byte right file add 1 and 10, while the totals of the
                // two sides take 10 and 30.
                checkChangeFilesInFolder(row.left->Size);
                ++_counts.leftChangedCount;
                ++_counts.rightChangedCount;
            }
        }
    }
}

void CompareSession::checkChangeFilesInFolder(qint64 size)
{
    // Files above the first folder row belong to no folder.
    if (!_lastFolderRowId)
        return;
    _folderChangedCounts[*_lastFolderRowId] += 1;
    _folderChangedSizes[*_lastFolderRowId] += size;
}

bool CompareSession::visibleByKind(const CompareItem& row, const CompareDisplayToggles& toggles)
{
    // With no filter on, every kind is shown. isShowDelete plays no part in this test.
    if (!toggles.anyFilterOn())
        return true;
    switch (row.type) {
    case FileComparisonType::copyToRight:
        return toggles.isShowCopyToRight;
    case FileComparisonType::copyToLeft:
        return toggles.isShowCopyToLeft;
    case FileComparisonType::equal:
        return toggles.isShowEqual;
    case FileComparisonType::notEqual:
        return toggles.isShowNotEqual;
    case FileComparisonType::none:
        // The error flag is looked at only for rows of kind none; a file row with an error still
        // follows the toggle of its own kind. Without an error the row keeps the visibility it
        // had.
        return row.hasError ? toggles.isShowError : row.isVisible;
    }
    return row.isVisible;
}

void CompareSession::recomputeShown()
{
    // The kinds first, then the folders by the files shown directly in them.
    QSet<QString> parents;
    // The rows of one folder come together: a path in the same folder as
    // the one before it (the same text before its last "/", and no "/" at
    // its end) has the same parent, already taken.
    QStringView lastFolderPart;
    bool haveLast = false;
    for (CompareItem& row : _items) {
        row.isVisible = visibleByKind(row, _toggles);
        if (row.type != FileComparisonType::none && row.isVisible) {
            // The row's own string: the view kept for the next row looks into it.
            static const QString noPath;
            const QString& path = row.left ? row.left->Path : row.right ? row.right->Path : noPath;
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            const bool plain = slash >= 0 && slash < path.size() - 1;
            const QStringView folderPart = plain ? QStringView(path).left(slash) : QStringView();
            // For example, docs/b.txt straight after docs/a.txt has the folder part docs again, so
            // the parent lookup and the insert are saved. The view stays valid because this loop
            // neither adds nor removes rows.
            if (plain && haveLast && folderPart == lastFolderPart)
                continue;
            parents.insert(getParentPath(path));
            haveLast = plain;
            lastFolderPart = folderPart;
        }
    }
    // Needs the complete set of parents, since a folder row stands before its files; hence a
    // second pass. Either side's path is enough to show the folder. Rows with an error keep what
    // the error toggle gave them.
    for (CompareItem& row : _items) {
        if (row.type != FileComparisonType::none || row.hasError)
            continue;
        const QString left = row.left ? row.left->Path : QString();
        const QString right = row.right ? row.right->Path : QString();
        row.isVisible = parents.contains(left) || parents.contains(right);
    }
    // Built from the start, because one row shown or hidden shifts the positions of those after
    // it.
    _shownIds.clear();
    _shownPosition.clear();
    _shownPosition.reserve(_items.size());
    for (const CompareItem& row : std::as_const(_items)) {
        if (row.isVisible) {
            _shownPosition.insert(row.id, int(_shownIds.size()));
            _shownIds.append(row.id);
        }
    }
    emit shownRowsReset();
    emit changed();
}

void CompareSession::sortFolderList()
{
    // Equal values keep the order of the rows, so the ranking is the same
    // from run to run.
    const auto ranked = [this](const auto& values) {
        QList<CompareFolderRank> list;
        for (const quint64 id : std::as_const(_folderRowIds)) {
            const auto it = values.constFind(id);
            // Folders without changes are left out. The order is ascending: values 4, 1, 0, 4 for
            // folders A, B, C, D give B, A, D.
            if (it != values.cend() && *it > 0)
                list.append({ id, qint64(*it) });
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const CompareFolderRank& a, const CompareFolderRank& b) { return a.value < b.value; });
        return list;
    };
    _foldersByChangedCount = ranked(_folderChangedCounts);
    _foldersByChangedSize = ranked(_folderChangedSizes);
}

CompareSummary CompareSession::summary() const
{
    CompareSummary summary;
    for (const CompareItem& row : _items) {
        if (row.type == FileComparisonType::notEqual)
            ++summary.different;
        else if (row.type == FileComparisonType::equal)
            ++summary.identical;
    }
    // The changed counts include the differing pairs, which are taken out again: 3 left-only and 2
    // different files give 5 - 2 = 3. This relies on the rows still having the kinds they were
    // counted with, as they do at the end of a run; copies and deletions change kinds but not
    // _counts.
    summary.leftOnly = _counts.leftChangedCount - summary.different;
    summary.rightOnly = _counts.rightChangedCount - summary.different;
    return summary;
}

QString CompareSession::extensionOf(const QString& name)
{
    // Only the text after the last dot counts, in lower case: archive.tar.GZ gives gz and .profile
    // gives profile. A name without a dot, or ending in one, falls under the shared label.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1)
        return kCompareNoExtension;
    return name.mid(dot + 1).toLower();
}

void CompareSession::countExtensions(const CompareItem& row)
{
    // Each side is counted by itself, so a pair of files adds one to both tallies.
    if (row.left && !row.left->IsDir)
        _runLeftExtensions[extensionOf(row.left->Name)] += 1;
    if (row.right && !row.right->IsDir)
        _runRightExtensions[extensionOf(row.right->Name)] += 1;
}

void CompareSession::publishExtensionStats()
{
    // The tallies are hashes for quick counting; copying them into a QMap puts the extensions in
    // key order. Until this has run, the published maps stay empty.
    const auto published = [](const QHash<QString, int>& counted) {
        QMap<QString, int> map;
        for (auto it = counted.cbegin(); it != counted.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    _leftExtensionStats = published(_runLeftExtensions);
    _rightExtensionStats = published(_runRightExtensions);
}

const CompareItem* CompareSession::shownItem(int position) const
{
    if (position < 0 || position >= _shownIds.size())
        return nullptr;
    return itemById(_shownIds[position]);
}

const CompareItem* CompareSession::itemById(quint64 id) const
{
    const auto it = _itemIndex.constFind(id);
    // The pointer looks into _items, so it must not be kept across an append, a removal or a
    // reset. Callers that need the row later should hold its identity.
    return it == _itemIndex.cend() ? nullptr : &_items[*it];
}

std::optional<int> CompareSession::shownPositionOf(quint64 id) const
{
    const auto it = _shownPosition.constFind(id);
    if (it == _shownPosition.cend())
        return std::nullopt;
    return *it;
}

// ---- outcomes of copies and deletions ------------------------------------------------

bool CompareSession::applyCopied(quint64 rowId, bool toRight, const CompactFileItem& source,
                                 const QString& destinationPath)
{
    // The row is looked up by identity, as the list may have been emptied or changed while the
    // copy was under way.
    const auto it = _itemIndex.constFind(rowId);
    if (it == _itemIndex.cend())
        return false;
    CompareItem& row = _items[*it];
    CompactFileItem entry;
    entry.Name = source.Name;
    entry.IsDir = source.IsDir;
    entry.Size = source.Size;
    entry.ModTime = source.ModTime;
    entry.Path = destinationPath;
    entry.ID = destinationPath;
    entry.ParentPath = getParentPath(destinationPath);
    (toRight ? row.right : row.left) = entry;
    // Folder rows keep the kind none, by which recomputeShown recognises them. A file row that
    // turns equal keeps its place for now, even if equal rows are hidden; the next toggle change
    // decides again.
    if (row.type != FileComparisonType::none)
        row.type = FileComparisonType::equal;
    row.hasError = false;
    emit rowsUpdated();
    emit changed();
    return true;
}

bool CompareSession::markRowError(quint64 rowId)
{
    const auto it = _itemIndex.constFind(rowId);
    if (it == _itemIndex.cend())
        return false;
    _items[*it].hasError = true;
    emit rowsUpdated();
    emit changed();
    return true;
}

bool CompareSession::applyDeleted(quint64 rowId, bool leftSide)
{
    const auto it = _itemIndex.constFind(rowId);
    if (it == _itemIndex.cend())
        return false;
    CompareItem& row = _items[*it];
    // The kind tells which sides are present. Naming the side that a one-sided row does not have
    // removes nothing, though the error sign is still cleared below.
    switch (row.type) {
    case FileComparisonType::copyToRight:
        if (leftSide)
            row.left.reset();
        break;
    case FileComparisonType::copyToLeft:
        if (!leftSide)
            row.right.reset();
        break;
    case FileComparisonType::equal:
    case FileComparisonType::notEqual:
        (leftSide ? row.left : row.right).reset();
        // The kind follows from the side that remains: with the left file gone only the right one
        // is there, which is a copy to the left, and the other way round.
        row.type = leftSide ? FileComparisonType::copyToLeft : FileComparisonType::copyToRight;
        break;
    case FileComparisonType::none:
        return false;
    }
    row.hasError = false;
    if (row.left || row.right) {
        emit rowsUpdated();
        emit changed();
        return true;
    }
    // Nothing is left of the row: it leaves the list and the selection.
    _items.removeAt(*it);
    // The iterator points into this index, so it may be cleared only after removeAt has read the
    // position. Rows behind the removed one move up by one: without row 2 of 5, rows 3 and 4
    // become 2 and 3, so both lookups are made anew.
    _itemIndex.clear();
    for (int i = 0; i < _items.size(); ++i)
        _itemIndex.insert(_items[i].id, i);
    _shownIds.clear();
    _shownPosition.clear();
    for (const CompareItem& kept : std::as_const(_items)) {
        if (kept.isVisible) {
            _shownPosition.insert(kept.id, int(_shownIds.size()));
            _shownIds.append(kept.id);
        }
    }
    // Asks the rebuilt index, so it must come after the loop above; the anchor is dropped too if
    // it named the removed row.
    _selection.retain([this](quint64 id) { return _itemIndex.contains(id); });
    emit shownRowsReset();
    emit selectionChanged();
    emit changed();
    return true;
}

void CompareSession::selectOne(quint64 id)
{
    _selection.selectOne(id);
    emit selectionChanged();
}

std::optional<quint64> CompareSession::lowerFolder() const
{
    // A hidden anchor counts as none, so the search then covers the whole list.
    const std::optional<int> anchor = _selection.isEmpty() ? std::nullopt : _selection.anchorPosition(_shownIds);
    // Starts just past the anchor, so an anchored folder does not find itself: with the anchor at
    // 4 the first row looked at is 5.
    for (int i = anchor ? *anchor + 1 : 0; i < _shownIds.size(); ++i) {
        if (const CompareItem* row = shownItem(i); row && row->isDir)
            return row->id;
    }
    return std::nullopt;
}

std::optional<quint64> CompareSession::upperFolder() const
{
    const std::optional<int> anchor = _selection.isEmpty() ? std::nullopt : _selection.anchorPosition(_shownIds);
    // The mirror of lowerFolder: from anchor 4 it looks at 3 first and goes up. With the anchor at
    // 0 or an empty list the index starts at -1 and nothing is found.
    for (int i = anchor ? *anchor - 1 : int(_shownIds.size()) - 1; i >= 0; --i) {
        if (const CompareItem* row = shownItem(i); row && row->isDir)
            return row->id;
    }
    return std::nullopt;
}

} // namespace cirrodesk
