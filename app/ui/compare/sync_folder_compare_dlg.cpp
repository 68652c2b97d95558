/*
 * Builds the compare dialog's window and takes a comparison from the first showing to its result.
 * The session holds the rows, counts and both sides; its signals lead to refresh() and
 * refreshPaths(), which read it anew and rewrite the texts, and to the message dialogs at the end
 * of a run. The first showEvent() schedules a comparison and reload() starts further ones. The
 * constructor makes the widgets before it connects signals or refreshes, because the refreshing
 * methods use them unchecked. The transfer state, set by the copy actions, decides whether closing
 * asks first and whether a reload is accepted.
 */
#include "ui/compare/sync_folder_compare_dlg.h"

#include "base/detached_task.h"
#include "base/filesize_formatter.h"
#include "compare/transfer_items_notifier.h"
#include "compare/compare_retrieving_notifier.h"
#include "compare/compare_session.h"
#include "compare/folder_comparator.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"
#include "settings/settings_controller.h"
#include "ui/compare/compare_result_view.h"
#include "ui/compare/compare_run_dialogs.h"
#include "ui/compare/compare_transfer_view.h"
#include "ui/compare/sync_folder_compare_parts.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/folders/browse_remote_folder_dialog.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"
#include "usage/usage_data_collector.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QScreen>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

QString compareSideText(const QString& remote, const QString& path)
{
    // makeFsString() returns a pair, of which only the first part is shown.
    return makeFsString(remote, path).first;
}

QPixmap compareRemoteIcon(const QString& remote, const QColor& colour)
{
    // Tries three sources in turn: the remote's own icon, the picture for local storage if the
    // remote counts as local, and last a painted symbol.
    const FetchRemoteList& remotes = FetchRemoteList::instance();
    const std::optional<RemoteItem> item = remotes.getRemoteItem(remote);
    // An alias counts as what it points to.
    const std::optional<RemoteItem> target = remotes.resolveRemoteItem(remote);
    // A name without a remote item counts as local too. For an alias, the item itself need not be
    // local; the resolved target then decides.
    const bool local = !item || item->isLocal || (target && (target->isLocal || target->remoteType == QStringLiteral("local")));
    QImage image = item ? item->getIconImage(20) : QImage();
    if (image.isNull() && local)
        image = RemoteItem::getLocalIconImage(20);
    if (!image.isNull())
        return QPixmap::fromImage(image);
    // No icon file for the backend: the painted symbol of a disk or a cloud.
    return appIcon(local ? AppIcon::folder : AppIcon::cloud, colour, 20).pixmap(20, 20);
}

} // namespace

void SyncFolderCompareDlg::show(QWidget* context, const QString& leftRemoteName, const QString& leftPath,
                                const QString& rightRemoteName, const QString& rightPath)
{
    // Without a context the main page becomes the parent, so the dialog still has a window to lie
    // over.
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new SyncFolderCompareDlg(leftRemoteName, leftPath, rightRemoteName, rightPath, parent);
    // The dialog deletes itself when it is closed. No pointer is handed out, so code that keeps
    // one needs a guarded pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
}

SyncFolderCompareDlg::SyncFolderCompareDlg(const QString& leftRemoteName, const QString& leftPath,
                                           const QString& rightRemoteName, const QString& rightPath, QWidget* parent)
    : QDialog(parent)
    , _session(new CompareSession(leftRemoteName, leftPath, rightRemoteName, rightPath, this))
    , _fileOperationType(FileOperationType::none)
{
    // The texts are looked up through the parent if there is one, else through the dialog. The
    // cast gives both branches of the condition the same type.
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setObjectName(QStringLiteral("syncFolderCompareDialog"));
    setWindowTitle(l.compare());
    setModal(true);
    // The top bar, the status line and every label in them inherit these.
    setThemePalette(this, { { QPalette::Window, ColorRole::surface }, { QPalette::WindowText, ColorRole::onSurface },
                            { QPalette::Text, ColorRole::onSurface } });
    setAutoFillBackground(true);

    // The saved toggles go into the session before the toolbar and the list are built on it, so
    // both start out with them.
    _session->setToggles(CompareDisplayToggles::load());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(buildTitle());
    auto* content = new QWidget(this);
    content->setMinimumSize(900, 500);
    content->resize(1280, 720);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    body->addWidget(buildTopBar());
    body->addWidget(buildPathBar());
    body->addWidget(buildToolbar());
    _view = new CompareResultView(_session, content);
    _view->setAccessibleName(textsOf(_view).listComparedFiles());
    body->addWidget(_view, 1);
    body->addWidget(buildStatusLine());
    layout->addWidget(content, 1);
    // Comes after the list and the status line, because the connections made in it lead to
    // checkTransfer(), which uses both.
    buildActionBar();
    connect(_view, &CompareResultView::selectionEdited, this, [this] {
        // The first click after finished copies puts the status line back.
        if (_transferState != TransferState::finish)
            return;
        TransferItemsNotifier::instance().clearTransferItems();
        resetTransferringData();
    });
    // Its full size where the screen has room, never more than the screen.
    const QSize wanted(1280 + 32, 720 + 70);
    // The parent's screen counts, since the dialog opens over it. Width and height are limited
    // separately: where 1280 by 680 is available, the wanted 1312 by 790 becomes 1280 by 680, and
    // on a screen with 1920 by 1040 it stays as it is.
    const QScreen* shown = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    resize(shown != nullptr ? wanted.boundedTo(shown->availableGeometry().size()) : wanted);

    // Rows and selection share one refresh, as the centre text and the buttons depend on both.
    connect(_session, &CompareSession::changed, this, &SyncFolderCompareDlg::refresh);
    connect(_session, &CompareSession::selectionChanged, this, &SyncFolderCompareDlg::refresh);
    connect(_session, &CompareSession::sidesChanged, this, &SyncFolderCompareDlg::refreshPaths);
    connect(_session, &CompareSession::refused, this, &SyncFolderCompareDlg::showRefusal);
    // _listedThrough tells retrievalText() whether the counts are final. It falls when the rows
    // are cleared and is set again only by a completed run, so a stopped or failed run keeps
    // showing the estimate.
    connect(_session, &CompareSession::rowsCleared, this, [this] { _listedThrough = false; });
    connect(_session, &CompareSession::completed, this, [this] {
        _listedThrough = true;
        refresh();
    });
    // Connected after the lambda above, and Qt calls slots in the order of connection. The
    // retrieval text is therefore final before the summary opens.
    connect(_session, &CompareSession::completed, this, &SyncFolderCompareDlg::showCompleted);
    connect(_session, &CompareSession::listingFailed, this, &SyncFolderCompareDlg::showListingFailed);
    connect(_session, &CompareSession::failed, this, &SyncFolderCompareDlg::showFailure);
    connect(_session, &CompareSession::finished, this, [this] {
        UsageDataCollector::logFileExtensionStats(QStringLiteral("compare_left_ext_stat"), _session->leftExtensionStats());
        UsageDataCollector::logFileExtensionStats(QStringLiteral("compare_right_ext_stat"), _session->rightExtensionStats());
        refreshFinder();
        emit comparisonFinished();
    });
    // The notifier holds the estimated total that retrievalText() shows, so the text has to follow
    // its changes as well as the session's.
    connect(&CompareRetrievingNotifier::instance().state(), &ObservableNotifier::changed, this,
            &SyncFolderCompareDlg::refresh);
    // The side icons are pixmaps painted in a theme colour and do not change by themselves.
    // Buttons set up with followTheme() need no help here.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        refreshPaths();
        refreshToggles();
        update();
    });
    // No signal has come yet at this point, so the first texts, icons and button states are set by
    // hand.
    refreshPaths();
    refreshToggles();
    refreshFinder();
    refresh();
}

// Toggle changes are saved as they are made.
SyncFolderCompareDlg::~SyncFolderCompareDlg() = default;

// ---- frame -------------------------------------------------------------------------------

QWidget* SyncFolderCompareDlg::buildTitle()
{
    const AppLocalizations& l = textsOf(this);
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CustomDialog::titleLabel(l.compare(), row), 1);
    auto* close = new QToolButton(row);
    close->setObjectName(QStringLiteral("compareClose"));
    followTheme(close, [close] { close->setIcon(appIcon(AppIcon::close, AppTheme::current().color(ColorRole::onSurface), 18)); });
    close->setToolTip(textsOf(close).close());
    close->setAutoRaise(true);
    close->setToolTip(l.close());
    close->setAccessibleName(l.close());
    // Goes through reject() and not straight to closing, so that running copies are asked about
    // first.
    connect(close, &QToolButton::clicked, this, &SyncFolderCompareDlg::reject);
    layout->addWidget(close);
    return row;
}

QWidget* SyncFolderCompareDlg::buildTopBar()
{
    const AppLocalizations& l = textsOf(this);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(kCompareBarHeight);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(8);
    _useHashes = new QCheckBox(noMnemonic(l.useHashesForComparison()), bar);
    _useHashes->setObjectName(QStringLiteral("compareUseHashes"));
    // The session keeps the choice; the dialog has no copy of it.
    connect(_useHashes, &QCheckBox::toggled, this, [this](bool on) { _session->setUseHashes(on); });
    layout->addWidget(_useHashes);
    layout->addStretch();
    _retrieval = compareTextLabel(QString(), bar, true);
    _retrieval->setObjectName(QStringLiteral("compareRetrievalText"));
    layout->addWidget(_retrieval);
    _spinner = new BusyIndicator(18, bar);
    layout->addWidget(_spinner);
    _stop = new CustomContainerIconButton(
        AppIcon::cancelCircle, l.stop(), true,
        [this] {
            MainPageHooks::logUsageEvent(QStringLiteral("on_stop_comparison"), {});
            _session->stopComparison();
        },
        {}, false, bar);
    _stop->setObjectName(QStringLiteral("compareStop"));
    layout->addWidget(_stop);
    _reload = new CustomContainerIconButton(AppIcon::restart, l.reload(), true, [this] { reload(); }, {}, false, bar);
    _reload->setObjectName(QStringLiteral("compareReload"));
    layout->addWidget(_reload);
    return bar;
}

QWidget* SyncFolderCompareDlg::buildPathBar()
{
    auto* bar = new QWidget(this);
    bar->setFixedHeight(kCompareBarHeight);
    // A plain child widget does not paint its palette's window colour unless this is set; without
    // it the bar would lose its background and the onPrimary text its contrast.
    bar->setAutoFillBackground(true);
    setThemePalette(bar, { { QPalette::Window, ColorRole::primary }, { QPalette::WindowText, ColorRole::onPrimary } });
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    layout->addWidget(buildPathView(true), 1);
    layout->addWidget(compareVerticalDivider(bar));
    layout->addWidget(buildPathView(false), 1);
    return bar;
}

QWidget* SyncFolderCompareDlg::buildPathView(bool left)
{
    // Builds one half of the path bar, and at the end stores the widgets in the members of that
    // side. It has to run for both sides before refreshPaths(), which uses the labels and icons of
    // both.
    auto* view = new QWidget(this);
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(view);
    icon->setFixedSize(20, 20);
    layout->addWidget(icon);
    auto* text = compareTextLabel(QString(), view);
    text->setObjectName(left ? QStringLiteral("compareLeftPath") : QStringLiteral("compareRightPath"));
    // The label's own text width is ignored, so a long path cannot widen the dialog. The label
    // takes the room that is left, and refreshPaths() shortens the text to fit.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(text, 1);
    auto* folder = new QToolButton(view);
    folder->setObjectName(left ? QStringLiteral("compareLeftFolder") : QStringLiteral("compareRightFolder"));
    followTheme(folder, [folder] { folder->setIcon(appIcon(AppIcon::folder, AppTheme::current().color(ColorRole::onPrimary), 20)); });
    folder->setAutoRaise(true);
    folder->setToolTip(textsOf(this).selectFolder());
    folder->setAccessibleName(textsOf(this).selectFolder());
    connect(folder, &QToolButton::clicked, this, [this, left] { runDetached(chooseFolder(left), QStringLiteral("compare folder choice")); });
    layout->addWidget(folder);
    (left ? _leftIcon : _rightIcon) = icon;
    (left ? _leftPathLabel : _rightPathLabel) = text;
    (left ? _leftFolder : _rightFolder) = folder;
    return view;
}

QWidget* SyncFolderCompareDlg::buildStatusLine()
{
    _statusStack = new QStackedWidget(this);
    _statusStack->setFixedHeight(30);
    auto* line = new QWidget(_statusStack);
    line->setFixedHeight(28);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(4, 0, 4, 0);
    _statusLeft = compareTextLabel(QString(), line);
    _statusLeft->setObjectName(QStringLiteral("compareStatusLeft"));
    _statusCentre = compareTextLabel(QString(), line, true);
    _statusCentre->setObjectName(QStringLiteral("compareStatusCentre"));
    _statusCentre->setAlignment(Qt::AlignCenter);
    _statusRight = compareTextLabel(QString(), line);
    _statusRight->setObjectName(QStringLiteral("compareStatusRight"));
    _statusRight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The three texts get equal shares of the width, which keeps the middle one in the centre
    // whatever the lengths of the other two.
    layout->addWidget(_statusLeft, 1);
    layout->addWidget(_statusCentre, 1);
    layout->addWidget(_statusRight, 1);
    // The order of adding fixes the page numbers: this line is page 0 and the transfer view page
    // 1. The copy actions and reload() switch by these numbers.
    _statusStack->addWidget(line);
    _transferView = new CompareTransferView(
        [this] {
            // Tested at the click, because the copies may have ended since the button was last
            // drawn, and there would be nothing left to cancel.
            if (copiesRunning() && !_session->isComparing())
                showCancellationDialog();
        },
        _statusStack);
    _statusStack->addWidget(_transferView);
    return _statusStack;
}

// ---- texts -------------------------------------------------------------------------------

QString SyncFolderCompareDlg::retrievalText() const
{
    const AppLocalizations& l = textsOf(this);
    const CompareCounts& counts = _session->counts();
    // The cast of the first term makes the whole sum 64-bit. With 40 files left, 38 right and 2
    // excluded, 80 are compared. An estimate of 100 shows "80 / 100" during the run; an estimate
    // of 60 is raised to 80, so the total does not fall below what was compared. After a completed
    // run the total is 80 whatever the estimate says.
    const qint64 compared = qint64(counts.leftFileCount) + counts.rightFileCount + counts.excludedCount;
    // rclone's count is only an estimate while listing; a run that went
    // through every folder compared all there is.
    const qint64 total = _listedThrough ? compared : std::max(CompareRetrievingNotifier::instance().value(), compared);
    if (_session->isComparing())
        return l.retrievingData() + QStringLiteral("... (") + QString::number(compared) + QStringLiteral(" / ")
            + QString::number(total) + QLatin1Char(')');
    // Reached when the run has ended short of the estimate, for example after a stop. If both
    // numbers agree, the text speaks of all data and names the excluded files only if there are
    // any.
    if (compared != total)
        return l.dataRetrieved(compared, total);
    if (counts.excludedCount < 1)
        return l.allDataRetrieved(compared, total);
    return l.allDataRetrieved(compared, total) + QStringLiteral(", ") + QString::number(counts.excludedCount)
        + QLatin1Char(' ') + l.filteredOut();
}

QString SyncFolderCompareDlg::statusText() const
{
    const AppLocalizations& l = textsOf(this);
    const QList<int> positions = _session->selection().shownPositions(_session->shownIds());
    // With no action under the pointer the text just counts the selection, and an empty selection
    // gives an empty text.
    if (_fileOperationType == FileOperationType::none)
        return positions.isEmpty() ? QString() : l.itemsSelected(int(positions.size()));
    // What the action under the pointer would do to the selection.
    const bool leftEntries
        = _fileOperationType == FileOperationType::copyToRight || _fileOperationType == FileOperationType::deleteLeftSide;
    // Say the selection holds a copyToRight row of 10 bytes, an equal row of 5 and a notEqual row
    // of 30, all sizes taken on the left. Copying to the right then announces 2 items and 40
    // bytes, deleting on the left 3 items and 45 bytes.
    int count = 0;
    qint64 bytes = 0;
    for (const int position : positions) {
        const CompareItem* row = _session->shownItem(position);
        if (!row)
            continue;
        // A notEqual row has something to do for each of the four actions, so the switch only adds
        // the types special to one action.
        bool counted = row->type == FileComparisonType::notEqual;
        // The cases follow the row types that copySelected() and deleteSelectedFor() accept.
        // Change them together, or the text promises a different number than the action handles.
        switch (_fileOperationType) {
        case FileOperationType::copyToRight:
            counted = counted || row->type == FileComparisonType::copyToRight;
            break;
        case FileOperationType::copyToLeft:
            counted = counted || row->type == FileComparisonType::copyToLeft;
            break;
        case FileOperationType::deleteLeftSide:
            counted = counted || row->type == FileComparisonType::copyToRight || row->type == FileComparisonType::equal;
            break;
        case FileOperationType::deleteRightSide:
            counted = counted || row->type == FileComparisonType::copyToLeft || row->type == FileComparisonType::equal;
            break;
        // Has already returned above; the case only completes the switch.
        case FileOperationType::none:
            break;
        }
        if (!counted)
            continue;
        ++count;
        const std::optional<CompactFileItem>& entry = leftEntries ? row->left : row->right;
        // A row without an entry on the side in question is still counted but adds no bytes.
        bytes += entry ? entry->Size : 0;
    }
    const QString size = QStringLiteral(" (") + FileSizeFormatter::readableFileSize(double(bytes)) + QLatin1Char(')');
    switch (_fileOperationType) {
    case FileOperationType::copyToRight:
        return l.copyItemsRight(count) + size;
    case FileOperationType::copyToLeft:
        return l.copyItemsLeft(count) + size;
    // Both deletions share one text, since the button under the pointer already tells the side.
    default:
        return l.deleteItems(count) + size;
    }
}

void SyncFolderCompareDlg::refresh()
{
    const AppLocalizations& l = textsOf(this);
    const bool comparing = _session->isComparing();
    _retrieval->setText(retrievalText());
    // Spinner and stop button show during a run, the reload button otherwise, so stop and reload
    // are not offered together.
    _spinner->setVisible(comparing);
    _stop->setVisible(comparing);
    _reload->setVisible(!comparing);
    const CompareCounts& counts = _session->counts();
    const auto side = [&l](int folders, int files, qint64 bytes) {
        return QString::number(folders) + QLatin1Char(' ') + l.folder() + QStringLiteral(", ") + QString::number(files)
            + QLatin1Char(' ') + l.files() + QStringLiteral(", ") + FileSizeFormatter::readableFileSize(double(bytes));
    };
    _statusLeft->setText(side(counts.leftFolderCount, counts.leftFileCount, counts.leftTotalSize));
    _statusRight->setText(side(counts.rightFolderCount, counts.rightFileCount, counts.rightTotalSize));
    _statusCentre->setText(statusText());
    // Left out while rows are still coming in; the first refresh after the run catches up.
    if (!comparing)
        refreshFinder();
    refreshActionBar();
}

void SyncFolderCompareDlg::refreshPaths()
{
    for (const bool left : { true, false }) {
        const QString& remote = left ? _session->leftRemote() : _session->rightRemote();
        const QString& path = left ? _session->leftPath() : _session->rightPath();
        QLabel* label = left ? _leftPathLabel : _rightPathLabel;
        const QString text = compareSideText(remote, path);
        label->setToolTip(text);
        // Shortened to the label's present width, but to no less than 80 pixels, because before
        // the first layout the width says little. showEvent() calls this method again when the
        // dialog appears.
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(80, label->width())));
        // The label's text may be cut off, so the whole path is kept beside it as a property.
        label->setProperty("fullText", text);
        (left ? _leftIcon : _rightIcon)
            ->setPixmap(compareRemoteIcon(remote, AppTheme::current().color(ColorRole::onPrimary)));
    }
}

// ---- actions ------------------------------------------------------------------------------

void SyncFolderCompareDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The labels may have got a new width since the constructor shortened their texts.
    refreshPaths();
    if (_started)
        return;
    // A dialog can receive several show events. The flag is set before the start is scheduled, so
    // a further event cannot schedule a second one.
    _started = true;
    // The first comparison starts once the dialog has drawn its first frame.
    QTimer::singleShot(0, this, &SyncFolderCompareDlg::startComparison);
}

void SyncFolderCompareDlg::reject()
{
    // While copies start or run, closing asks first.
    if (copiesRunning()) {
        // QDialog sends Escape and the window's own close button through reject() as well, so they
        // end up here too. Returning without the base call keeps the dialog open; the question's
        // answer closes it through QDialog::reject().
        showCloseDialog();
        return;
    }
    QDialog::reject();
}

void SyncFolderCompareDlg::startComparison()
{
    const FetchRemoteList& remotes = FetchRemoteList::instance();
    // Only the types of the two remotes are recorded, not their names or paths. A remote of
    // unknown type is recorded as an empty string.
    MainPageHooks::logUsageEvent(QStringLiteral("on_start_comparison"),
                                 { { QStringLiteral("src"), remotes.getRemoteType(_session->leftRemote()).value_or(QString()) },
                                   { QStringLiteral("dst"), remotes.getRemoteType(_session->rightRemote()).value_or(QString()) } });
    // Not awaited: the results and the end of the run come back through the session's signals
    // connected in the constructor.
    runDetached(_session->startComparison(), QStringLiteral("folder comparison"));
}

void SyncFolderCompareDlg::reload()
{
    if (copiesRunning())
        return;
    MainPageHooks::logUsageEvent(QStringLiteral("click_start_comparison"), {});
    // State and page are put back before the run starts, so a refresh set off by the run no longer
    // finds the finished copies of the last one. Clearing _needsReload takes the highlight off the
    // reload button.
    _transferState = TransferState::none;
    _needsReload = false;
    _statusStack->setCurrentIndex(0);
    startComparison();
    refresh();
}

QCoro::Task<void> SyncFolderCompareDlg::chooseFolder(bool left)
{
    // Hands over a guarded pointer, as deleteSelected() does, because the dialog can go away while
    // the folder chooser is open.
    return chooseFolderFor(QPointer<SyncFolderCompareDlg>(this), left);
}

QCoro::Task<void> SyncFolderCompareDlg::chooseFolderFor(QPointer<SyncFolderCompareDlg> self, bool left)
{
    if (!self)
        co_return;
    const QString remote = left ? self->_session->leftRemote() : self->_session->rightRemote();
    const QString path = left ? self->_session->leftPath() : self->_session->rightPath();
    const std::optional<RemoteItem> item = compareBrowseRemoteItem(remote, BrowseRemoteFolderDialog::localEntries());
    // Without a remote item there is nothing to browse, and the side stays as it is.
    if (!item)
        co_return;
    BrowseRemoteFolderOptions options;
    options.remoteItem = item;
    options.initPath = removeLeadingSlash(path);
    const std::optional<BrowsedEntry> picked = co_await BrowseRemoteFolderDialog::choose(self.data(), options);
    // Covers both a dialog destroyed in the meantime and a choice that was cancelled; the side is
    // then left unchanged.
    if (!self || !picked)
        co_return;
    // The session's sidesChanged repaints the path bar.
    self->_session->setSide(left, picked->item.remote, picked->item.path);
}

// ---- end of a run --------------------------------------------------------------------------

void SyncFolderCompareDlg::showRefusal(CompareRefusal refusal, const QString& detail)
{
    const AppLocalizations& l = textsOf(this);
    // This title serves the two cases about the chosen folders. The other two replace it with the
    // error title and put detail, the rule or remote in question, into their text.
    QString title = l.compareSelectRemote();
    QString text;
    switch (refusal) {
    case CompareRefusal::sameFolder:
        text = l.compareSelectRemoteAndPath();
        break;
    case CompareRefusal::nestedFolders:
        text = l.compareNestedFolders();
        break;
    case CompareRefusal::invalidRule:
        title = l.error();
        text = l.compareInvalidFilterRule(detail);
        break;
    case CompareRefusal::remoteNotFound:
        title = l.error();
        text = l.compareRemoteNotFound(detail);
        break;
    }
    showCompareMessageDialog(this, title, text);
}

void SyncFolderCompareDlg::showCompleted(const CompareSummary& summary)
{
    // A run can end when the dialog is no longer on screen, and a summary without its dialog would
    // come from nowhere. The user's setting can turn the summary off as well.
    if (!isVisible() || !SettingsController::instance().state().showComparisonCompleted())
        return;
    showCompareSummaryDialog(this, summary);
}

void SyncFolderCompareDlg::showListingFailed(const QList<FolderListingException>& failures, bool stopped)
{
    if (!isVisible())
        return;
    // The stopped flag is handed on, so the message can tell a run that was stopped from one that
    // went on past the failed folders.
    showCompareListingFailedDialog(this, failures, stopped);
}

void SyncFolderCompareDlg::showFailure(const QString& reason)
{
    if (!isVisible())
        return;
    // The reason is shown as it came from the session, under the same kind of title as a failed
    // listing.
    showCompareMessageDialog(this, textsOf(this).compareListingFailedTitle(), reason);
}

} // namespace cirrodesk
