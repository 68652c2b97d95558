/*
 * Carries out what the compare dialog does to the selected rows: copying them to the other side,
 * deleting them on one side, and asking before running copies are cancelled. copySelected() fills
 * the shared transfer queue; changes of that queue, and a timer while copies are being prepared,
 * lead back to checkTransfer(), which updates the rows, moves the transfer state from start over
 * transferring to finish and redraws the status line. Deletions go one after another through a
 * second notifier, whose changes arrive in checkDeletions(). buildActionBar() has to run before
 * the rest, as it makes the buttons and these connections.
 */
#include "ui/compare/sync_folder_compare_dlg.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/filesize_formatter.h"
#include "compare/transfer_items_notifier.h"
#include "compare/compare_delete_item_notifier.h"
#include "compare/compare_session.h"
#include "compare/compare_transfer_texts.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "ui/compare/compare_result_view.h"
#include "ui/compare/compare_run_dialogs.h"
#include "ui/compare/compare_transfer_view.h"
#include "ui/compare/filter_settings_dialog.h"
#include "ui/compare/sync_folder_compare_parts.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_buttons.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

// The compare dialog's acting side: the action bar, the copies with their
// progress, the deletions with their progress dialog, and the confirmations.
// Every outcome is applied to the row it was made from, by its identity.

namespace cirrodesk {

namespace {

// Calls back when the pointer enters or leaves the watched widget.
class CompareHoverWatcher : public QObject {
public:
    CompareHoverWatcher(QWidget* watched, std::function<void(bool)> onHover)
        : QObject(watched)
        , _onHover(std::move(onHover))
    {
        // The watcher is a child of the widget it watches, so nobody has to keep or delete it; it
        // goes together with the button.
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Enter)
            _onHover(true);
        else if (event->type() == QEvent::Leave)
            _onHover(false);
        // The event is passed on, not swallowed, so the button still gets its own hover look.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> _onHover;
};

QIcon compareActionArrowIcon(bool right, const QColor& colour)
{
    // The shaft runs from x 3 to x 15 at half height, 9, and the head reaches 5 up and 5 down from
    // there. The left arrow is the mirror image, with x replaced by 18 - x: the head that starts
    // at 10 on the right arrow starts at 8 on the left one.
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal mid = 9;
    QPainterPath path;
    if (right) {
        path.moveTo(3, mid);
        path.lineTo(15, mid);
        path.moveTo(10, mid - 5);
        path.lineTo(15, mid);
        path.lineTo(10, mid + 5);
    } else {
        path.moveTo(15, mid);
        path.lineTo(3, mid);
        path.moveTo(8, mid - 5);
        path.lineTo(3, mid);
        path.lineTo(8, mid + 5);
    }
    painter.drawPath(path);
    return QIcon(pixmap);
}

// A funnel, the filter button's face.
QIcon compareFilterIcon(const QColor& colour)
{
    // The points stay within 25 by 25, the icon size that buildActionBar() sets on the filter
    // button. The spout ends on a slant, at 19 on the left and 21 on the right.
    return compareFilledIcon(25, colour, [](QPainter& painter) {
        QPainterPath path;
        path.moveTo(3, 4);
        path.lineTo(22, 4);
        path.lineTo(14.5, 13);
        path.lineTo(14.5, 21);
        path.lineTo(10.5, 19);
        path.lineTo(10.5, 13);
        path.closeSubpath();
        painter.drawPath(path);
    });
}

// A FileItem of a compared entry on the named remote; its parent is the
// folder that was listed to find it.
FileItem compareFileItemOf(const CompactFileItem& entry, const QString& remote)
{
    FileItem item;
    item.id = entry.ID;
    item.isDir = entry.IsDir;
    item.modTime = entry.ModTime;
    // Name can hold a path; only the part after the last slash is kept. "sub/a.txt" becomes
    // "a.txt", and a name without a slash stays whole.
    item.name = entry.Name.section(QLatin1Char('/'), -1);
    item.path = entry.Path;
    item.size = entry.Size;
    item.remote = remote;
    // The parent is made from the entry alone: folder flag, path, remote and a size of -1 are set,
    // while its name and id stay empty. Code that reads the parent must not count on those two.
    auto parent = std::make_shared<FileItem>();
    parent->isDir = true;
    parent->path = entry.ParentPath;
    parent->size = -1;
    parent->remote = remote;
    item.parent = std::move(parent);
    return item;
}

} // namespace

// ---- the action bar --------------------------------------------------------------------------

void SyncFolderCompareDlg::buildActionBar()
{
    const AppLocalizations& l = textsOf(this);
    // The cast is unchecked: the bar must already exist and carry a QHBoxLayout when this method
    // runs.
    auto* layout = static_cast<QHBoxLayout*>(_actionBar->layout());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addStretch();
    // Makes the hover callback for one operation. The type is captured by value because the
    // callbacks live on in the buttons after this method has returned.
    const auto hover = [this](FileOperationType type) { return [this, type](bool entered) { hoverAction(type, entered); }; };
    _deleteLeft = new CustomIconButton(
        AppIcon::trash, [this] { runDetached(deleteSelected(true), QStringLiteral("compare delete")); },
        hover(FileOperationType::deleteLeftSide), false, _actionBar);
    _deleteLeft->setObjectName(QStringLiteral("compareDeleteLeft"));
    // Only the first line of the text serves as tooltip and accessible name; deleteSelectedFor()
    // shows the whole text as its question.
    _deleteLeft->setToolTip(l.deleteTheFilesOnLeftSide().section(QLatin1Char('\n'), 0, 0));
    _deleteLeft->setAccessibleName(l.deleteTheFilesOnLeftSide().section(QLatin1Char('\n'), 0, 0));
    layout->addWidget(_deleteLeft);
    // Captures by reference, which holds because it is called only within this method. The lambdas
    // it hands to the button capture the pointer and the direction by value.
    const auto copyButton = [&](bool toRight) {
        auto* button = new QToolButton(_actionBar);
        button->setObjectName(toRight ? QStringLiteral("compareCopyToRight") : QStringLiteral("compareCopyToLeft"));
        button->setText(noMnemonic(l.copy()));
        followTheme(button, [button, toRight] {
            button->setIcon(compareActionArrowIcon(toRight, AppTheme::current().textColor(ColorRole::primary)));
        });
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // Copy to right reads "Copy →", copy to left "← Copy".
        if (toRight)
            button->setLayoutDirection(Qt::RightToLeft);
        button->setMinimumHeight(28);
        connect(button, &QToolButton::clicked, this, [this, toRight] { copySelected(toRight); });
        new CompareHoverWatcher(button, hover(toRight ? FileOperationType::copyToRight : FileOperationType::copyToLeft));
        layout->addWidget(button);
        return button;
    };
    _copyRight = copyButton(true);
    _filterButton = new QToolButton(_actionBar);
    _filterButton->setObjectName(QStringLiteral("compareFilter"));
    followTheme(_filterButton, [button = _filterButton] {
        button->setIcon(compareFilterIcon(AppTheme::current().textColor(ColorRole::primary)));
    });
    _filterButton->setIconSize(QSize(25, 25));
    _filterButton->setAutoRaise(true);
    _filterButton->setToolTip(l.filter());
    _filterButton->setAccessibleName(l.filter());
    connect(_filterButton, &QToolButton::clicked, this, [this] {
        if (copiesRunning())
            return;
        runDetached(FilterSettingsDialog::show(QPointer<QWidget>(this)), QStringLiteral("compare filter settings"));
    });
    layout->addWidget(_filterButton);
    _copyLeft = copyButton(false);
    _deleteRight = new CustomIconButton(
        AppIcon::trash, [this] { runDetached(deleteSelected(false), QStringLiteral("compare delete")); },
        hover(FileOperationType::deleteRightSide), false, _actionBar);
    _deleteRight->setObjectName(QStringLiteral("compareDeleteRight"));
    _deleteRight->setToolTip(l.deleteTheFilesOnRightSide().section(QLatin1Char('\n'), 0, 0));
    _deleteRight->setAccessibleName(l.deleteTheFilesOnRightSide().section(QLatin1Char('\n'), 0, 0));
    layout->addWidget(_deleteRight);
    layout->addStretch();

    _preparingCopyTimer = new QTimer(this);
    _preparingCopyTimer->setInterval(1000);
    connect(_preparingCopyTimer, &QTimer::timeout, this, [this] {
        if (_transferState != TransferState::start)
            return;
        // Runs 0, 1, 2, 3 and back to 0, so the text "Preparing copy" gains up to three dots and
        // then loses them. The timer ticks all the time but acts only in the start state.
        _preparingDots = (_preparingDots + 1) % 4;
        checkTransfer();
    });
    _preparingCopyTimer->start();

    // Both notifiers are shared instances that can outlive the dialog. Naming this as the context
    // ends the connections when the dialog is destroyed.
    connect(&TransferItemsNotifier::instance().state(), &ObservableNotifier::changed, this, [this] { checkTransfer(); });
    connect(&CompareDeleteItemNotifier::instance().state(), &ObservableNotifier::changed, this,
            [this] { checkDeletions(); });
}

bool SyncFolderCompareDlg::copiesRunning() const
{
    // The start state counts as running, so the dialog is locked from the moment copies are
    // queued, before the first byte has arrived. The finish state does not count, although the
    // transfer view is still shown then.
    return _transferState == TransferState::start || _transferState == TransferState::transferring;
}

void SyncFolderCompareDlg::refreshActionBar()
{
    // Until buildActionBar() has made the buttons there is nothing to update, and the pointers
    // below must not be used.
    if (!_deleteLeft)
        return;
    const bool comparing = _session->isComparing();
    const bool running = copiesRunning();
    // This sets the look; deleteSelectedFor() tests the same conditions again when a deletion is
    // asked for.
    _deleteLeft->setDisabledLook(comparing || running);
    _deleteRight->setDisabledLook(comparing || running);
    // The copy buttons stay enabled while copies run; copySelected() turns such a click away
    // itself.
    _copyRight->setEnabled(!comparing);
    _copyLeft->setEnabled(!comparing);
    _filterButton->setEnabled(!running);
    _view->setInteractive(!running);
    _reload->setHighlighted(_needsReload);
    _reload->setDisabledLook(running);
}

void SyncFolderCompareDlg::hoverAction(FileOperationType type, bool entered)
{
    // While copies run, leaving a button is ignored as well as entering it. That is why
    // copySelected() sets the type back to none on its own.
    if (_session->selection().isEmpty() || copiesRunning())
        return;
    _fileOperationType = entered ? type : FileOperationType::none;
    refresh();
}

// ---- copies ------------------------------------------------------------------------------------

void SyncFolderCompareDlg::copySelected(bool toRight)
{
    // Queues one copy for each selected row that has something to bring over. For a copy to the
    // right these are rows of type copyToRight or notEqual that have a left entry; equal rows and
    // rows of the opposite type are passed over.
    if (_session->selection().isEmpty() || copiesRunning() || _session->isComparing())
        return;
    MainPageHooks::logUsageEvent(toRight ? QStringLiteral("click_copy_to_right") : QStringLiteral("click_copy_to_left"),
                                 {});
    TransferItemsNotifier& queue = TransferItemsNotifier::instance();
    // The queue is shared and may still hold the copies of the last run. Without clearing it
    // first, the totals and the count tested after the loop would include them.
    queue.clearTransferItems();
    const QString sourceRemote = toRight ? _session->leftRemote() : _session->rightRemote();
    const QString destinationRemote = toRight ? _session->rightRemote() : _session->leftRemote();
    const QString sourceBase = toRight ? _session->leftPath() : _session->rightPath();
    const QString destinationBase = toRight ? _session->rightPath() : _session->leftPath();
    const FileComparisonType oneSided = toRight ? FileComparisonType::copyToRight : FileComparisonType::copyToLeft;
    const QPointer<QObject> context(this);
    // The selection in list order: the copies follow the rows as shown.
    for (const int position : _session->selection().shownPositions(_session->shownIds())) {
        const CompareItem* row = _session->shownItem(position);
        if (!row || (row->type != oneSided && row->type != FileComparisonType::notEqual))
            continue;
        const std::optional<CompactFileItem>& entry = toRight ? row->left : row->right;
        if (!entry)
            continue;
        const std::optional<QString> folder = compareCopyDestinationFolder(entry->Path, sourceBase, destinationBase);
        // Without a destination folder there is no place on the other side that matches the entry.
        // It is logged and left out, and the remaining rows go on.
        if (!folder) {
            appLogWarning(QStringLiteral("Compare copy: ") + entry->Path
                          + QStringLiteral(" does not lie below the compared folder - not copied"));
            continue;
        }
        const FileItem source = compareFileItemOf(*entry, sourceRemote);
        FileItem destination;
        destination.isDir = source.isDir;
        destination.mimeType = source.mimeType;
        destination.modTime = source.modTime;
        destination.name = source.name;
        destination.size = source.size;
        destination.path = *folder;
        destination.remote = destinationRemote;
        auto item = std::make_shared<CompareTransferItem>();
        // A notEqual row gets the one-sided type here too, so the item tells the direction of the
        // copy and not how the row compared.
        item->comparisonType = oneSided;
        (toRight ? item->leftItem : item->rightItem) = source;
        (toRight ? item->rightItem : item->leftItem) = destination;
        TransferItem copy;
        copy.item = std::move(item);
        // The id leads the outcome back to its row in applyCopyOutcomes(); a position in the list
        // could mean another row by then.
        copy.rowId = row->id;
        copy.size = entry->Size;
        copy.operationType = toRight ? FileOperationType::copyToRight : FileOperationType::copyToLeft;
        // Started without waiting for its end, so the loop goes on to the next row. A QCoro task
        // runs at once up to its first suspension, so the queue can already count the item when
        // the loop is done.
        runDetached(queue.addTransferItem(context, std::move(copy)), QStringLiteral("compare copy"));
    }
    // Only a queue with items enters the start state. If each selected row was passed over, the
    // dialog must not be locked for copies that will not come.
    if (queue.info().totalCount > 0) {
        _isTransferCancelled = false;
        _transferState = TransferState::start;
        _preparingDots = 0;
    }
    _fileOperationType = FileOperationType::none;
    checkTransfer();
}

void SyncFolderCompareDlg::checkTransfer()
{
    // Turns the queue's figures into the transfer state and the status line. It is called by the
    // queue's changes, the timer and the actions, so it must stand being run again with nothing
    // new. Page 0 of the stack is the plain status line, page 1 the transfer view.
    if (_transferState == TransferState::none) {
        _statusStack->setCurrentIndex(0);
        refreshActionBar();
        return;
    }
    const AppLocalizations& l = textsOf(this);
    const TransferItemsInfo& info = TransferItemsNotifier::instance().info();
    CompareTransferView::Figures figures;
    if (copiesRunning()) {
        applyCopyOutcomes(info);
        // An empty queue counts as decided. Otherwise a queue emptied during the copies could
        // leave the dialog locked in the start or transferring state.
        const bool decided = info.allDecided() || info.totalCount == 0;
        if (decided)
            _session->selection().clear();
        // With nothing received and copies still open the state is kept, so "Preparing copy"
        // stays. The first bytes lead to transferring. Two empty files receive 0 bytes in all and
        // go straight from start to finish once both are decided.
        if (info.totalReceivedSize > 0 || decided)
            _transferState = decided ? TransferState::finish : TransferState::transferring;
        // Sent only after the state has changed: the connected refresh() asks copiesRunning() and
        // would otherwise still see running copies.
        if (decided)
            emit _session->selectionChanged();
    }
    figures.speed = info.totalSpeed;
    figures.total = info.totalSize;
    figures.received = info.totalReceivedSize;
    figures.statusText = compareCopyStatusText(info, _isTransferCancelled, l);
    if (_transferState == TransferState::start)
        figures.progressText = QStringLiteral("Preparing copy") + QString(_preparingDots, QLatin1Char('.'));
    else
        figures.progressText = compareCopyProgressText(info.totalReceivedSize, info.totalSize, l);
    figures.showCancel = copiesRunning();
    figures.cancelDisabled = _session->isComparing();
    _transferView->show(figures);
    _statusStack->setCurrentIndex(1);
    refreshActionBar();
}

void SyncFolderCompareDlg::applyCopyOutcomes(const TransferItemsInfo& info)
{
    for (const TransferItem& copy : info.transferItems) {
        if (!copy.isCompleted || !copy.item)
            continue;
        // The row may be gone from the session by now; its outcome is then dropped.
        const CompareItem* row = _session->itemById(copy.rowId);
        if (!row)
            continue;
        if (!copy.isSuccess) {
            // The queue reports the same failed copy on later changes too, so a row that already
            // has its error is left alone. After a cancellation, failures are expected and are not
            // marked.
            if (!_isTransferCancelled && !row->hasError) {
                _session->markRowError(copy.rowId);
                _needsReload = true;
            }
            continue;
        }
        const bool toRight = copy.operationType == FileOperationType::copyToRight;
        const std::optional<CompactFileItem>& source = toRight ? row->left : row->right;
        const std::optional<CompactFileItem>& target = toRight ? row->right : row->left;
        if (!source)
            continue;
        const FileItem& destination = copy.item->destination();
        // The destination's path is only the folder, so the name is added here. "docs" and "a.txt"
        // give "docs/a.txt"; an empty folder gives "a.txt" without a leading slash.
        const QString path = destination.path.isEmpty() ? destination.name
                                                        : destination.path + QLatin1Char('/') + destination.name;
        // Applying the same copy again leaves the row as it is.
        if (row->type == FileComparisonType::equal && target && target->Path == path)
            continue;
        // Taken by value, since source refers into the very row that applyCopied() is given to
        // change.
        const CompactFileItem copied = *source;
        _session->applyCopied(copy.rowId, toRight, copied, path);
        _needsReload = true;
    }
}

void SyncFolderCompareDlg::resetTransferringData()
{
    // Leaves the shared queue as it is; a caller that wants the old copies gone has to clear it as
    // well.
    _isTransferCancelled = false;
    _fileOperationType = FileOperationType::none;
    _preparingDots = 0;
    _transferState = TransferState::none;
    _statusStack->setCurrentIndex(0);
    refresh();
}

QDialog* SyncFolderCompareDlg::showCancellationDialog()
{
    const AppLocalizations& l = textsOf(this);
    QPointer<SyncFolderCompareDlg> self(this);
    return showCompareConfirmDialog(this, l.warning(), l.compareTransferCancel(), [self] {
        if (!self)
            return;
        // Set before the cancellation starts, because the queue may report changes at once and
        // applyCopyOutcomes() must by then know that failures are no errors of the rows.
        self->_isTransferCancelled = true;
        runDetached(TransferItemsNotifier::instance().cancelTransferring(), QStringLiteral("compare copy cancel"));
        self->checkTransfer();
    });
}

QDialog* SyncFolderCompareDlg::showCloseDialog()
{
    const AppLocalizations& l = textsOf(this);
    QPointer<SyncFolderCompareDlg> self(this);
    // A fixed English text by design, like "Preparing copy".
    return showCompareConfirmDialog(
        this, l.warning(),
        QStringLiteral("You will lose the information in the current window, and the Job will be stopped. Do you "
                       "want to continue?"),
        [self] {
            if (!self)
                return;
            self->_isTransferCancelled = true;
            runDetached(TransferItemsNotifier::instance().cancelTransferring(), QStringLiteral("compare copy cancel"));
            // With the state at finish, copiesRunning() is false, and the base class is called
            // directly. Both keep the close question from being asked again. The cancellation runs
            // detached, so closing does not wait for it.
            self->_transferState = TransferState::finish;
            self->QDialog::reject();
        });
}

// ---- deletions ---------------------------------------------------------------------------------

QCoro::Task<void> SyncFolderCompareDlg::deleteSelected(bool leftSide)
{
    // The coroutine gets a guarded pointer in place of this, because the dialog can be destroyed
    // while the coroutine is suspended.
    return deleteSelectedFor(QPointer<SyncFolderCompareDlg>(this), leftSide);
}

QCoro::Task<void> SyncFolderCompareDlg::deleteSelectedFor(QPointer<SyncFolderCompareDlg> self, bool leftSide)
{
    if (!self || self->_session->selection().isEmpty() || self->copiesRunning() || self->_session->isComparing()
        || self->_deleting)
        co_return;
    MainPageHooks::logUsageEvent(leftSide ? QStringLiteral("click_delete_left_side")
                                          : QStringLiteral("click_delete_right_side"),
                                 {});
    // The row types are named after the copy they call for: a row of type copyToRight has its
    // entry on the left. Deleting on the left therefore takes copyToRight, notEqual and equal
    // rows, and deleting on the right takes copyToLeft with the same two.
    const FileComparisonType oneSided = leftSide ? FileComparisonType::copyToRight : FileComparisonType::copyToLeft;
    const auto deletable = [oneSided](const CompareItem& row) {
        return row.type == oneSided || row.type == FileComparisonType::notEqual || row.type == FileComparisonType::equal;
    };
    // The rows are taken now, by identity: what the list shows may change
    // while the question is open or deletions run.
    QList<quint64> rows;
    for (const int position : self->_session->selection().shownPositions(self->_session->shownIds())) {
        const CompareItem* row = self->_session->shownItem(position);
        if (row && deletable(*row) && (leftSide ? row->left : row->right))
            rows.append(row->id);
    }
    if (rows.isEmpty())
        co_return;
    const AppLocalizations& l = textsOf(self.data());
    const QString remote = leftSide ? self->_session->leftRemote() : self->_session->rightRemote();
    // Blocks a second deletion while the question is open or this one runs. It is set before the
    // first co_await, and each later exit with a living dialog has to clear it.
    self->_deleting = true;
    const QString question = leftSide ? l.deleteTheFilesOnLeftSide() : l.deleteTheFilesOnRightSide();
    const bool go = co_await askCompareDeleteWarning(self.data(), l.warning(), question);
    if (!self)
        co_return;
    if (!go) {
        self->_deleting = false;
        co_return;
    }
    CompareDeleteItemNotifier& runner = CompareDeleteItemNotifier::instance();
    for (const quint64 id : std::as_const(rows)) {
        // Looked up afresh for each id: a pointer taken before the last co_await could be stale,
        // and the row or its entry may be gone.
        const CompareItem* row = self->_session->itemById(id);
        if (!row)
            continue;
        const std::optional<CompactFileItem>& entry = leftSide ? row->left : row->right;
        if (!entry)
            continue;
        QList<FileItem> items;
        items.append(compareFileItemOf(*entry, remote));
        // Awaited one after another. The id and the side travel along, so that checkDeletions()
        // can apply the outcome to the right half of the right row.
        co_await runner.addTransferItem(QPointer<QObject>(self.data()), std::move(items), id, leftSide);
        // The dialog may have been destroyed during the wait, so self is tested before it is used
        // again.
        if (!self)
            co_return;
    }
    self->_deleting = false;
    self->_session->selection().clear();
    emit self->_session->selectionChanged();
}

void SyncFolderCompareDlg::checkDeletions()
{
    CompareDeleteItemNotifier& runner = CompareDeleteItemNotifier::instance();
    // Taking the outcomes is itself a change: the nested call finds none.
    for (const CompareDeleteOutcome& outcome : runner.takeCompleted()) {
        if (outcome.success)
            _session->applyDeleted(outcome.rowId, outcome.isLeftSide);
        else
            _session->markRowError(outcome.rowId);
    }
    // The nested call may already have opened or closed the progress dialog. Both branches test
    // _deleteDialog, so the outer call does not do it twice.
    const bool loading = runner.value().isLoading;
    if (loading && !_deleteDialog) {
        _deleteDialog = showCompareDeletingDialog(this, [] { CompareDeleteItemNotifier::instance().stopPolling(); });
    } else if (!loading && _deleteDialog) {
        _deleteDialog->close();
        _deleteDialog = nullptr;
    }
}

} // namespace cirrodesk
