/*
 * Builds the panel for an empty photo folder once, by state, and then keeps it current through a
 * single method, refresh(). The constructor lays out a centred column, lets one build method fill
 * it, connects the change signals and refreshes. Signals and show events lead back to refresh(),
 * which reads its counts either from the folder loads or from the library's sync state and swaps
 * button and progress. A click goes through onAction(), which starts a detached task; its progress
 * comes back by the same signals, not through a return value. The loads and the listing are held
 * as guarded pointers, so either may disappear first.
 */
#include "ui/explorer/photo_folder_states.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_library.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/transient_notice.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <climits>

namespace cirrodesk {

namespace {

// The text is fixed to plain because a QLabel guesses the format by default, and a folder name
// that looks like markup would then be rendered instead of shown. Without a style the label keeps
// the font it inherits.
QLabel* photoStateLabel(const QString& text, QWidget* parent, std::optional<TextStyle> style = std::nullopt)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    if (style)
        label->setFont(AppTheme::current().font(*style));
    return label;
}

QLabel* photoStateIcon(AppIcon icon, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    setAppIconPixmap(label, icon, AppTheme::current().color(ColorRole::onSurfaceVariant), 48);
    return label;
}

// A failed re-sync says so over the listing; the listing may be gone.
QCoro::Task<void> resyncFromPhotoState(QPointer<PhotoFolderLoads> loads, QPointer<QWidget> listing)
{
    // Both pointers are tested again after the wait, since the tab can close while the sync runs.
    // A false result with the loads gone stays silent.
    const bool synced = co_await PhotoFolderLoads::resyncLibrary(loads);
    if (!synced && listing && loads)
        showTransientNotice(listing.data(), textsOf(listing.data()).iCloudPhotosServiceUnavailable(), 5000);
}

} // namespace

// Any total below 1 counts as unknown, including the -1 that refresh() uses when there are no
// loads. So 120 of 0 gives "120 ..." and 120 of 500 gives "120 / 500".
QString PhotoFolderStatePanel::progressTextOf(qint64 fetched, qint64 total)
{
    if (total < 1)
        return QString::number(fetched) + QStringLiteral(" ...");
    return QString::number(fetched) + QStringLiteral(" / ") + QString::number(total);
}

// Neither loads nor listing is owned here, and both may be null. The layout must be on the column
// before a build method runs, since those cast column->layout() to QVBoxLayout, and the build must
// precede refresh(), which uses the widgets it creates.
PhotoFolderStatePanel::PhotoFolderStatePanel(PhotoFolderState state, const QString& folderPath,
                                             PhotoFolderLoads* loads, QWidget* listing, QWidget* parent)
    : QWidget(parent)
    , _state(state)
    , _folderPath(folderPath)
    , _loads(loads)
    , _listing(listing)
{
    // Centred; the column takes the width there is up to its maximum, so
    // that its wrapped texts get the height they need.
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* column = new QWidget(this);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(10);
    switch (_state.kind) {
    case PhotoFolderStateKind::sharedLibrary:
        setObjectName(QStringLiteral("photoSharedLibraryState"));
        column->setMaximumWidth(360);
        buildSharedLibrary(column);
        break;
    case PhotoFolderStateKind::lazySmartFolder:
        setObjectName(QStringLiteral("photoSmartFolderState"));
        buildSmartFolder(column);
        break;
    case PhotoFolderStateKind::emptyLibrary:
    case PhotoFolderStateKind::none:
        setObjectName(QStringLiteral("photoEmptyLibraryState"));
        column->setMaximumWidth(420);
        buildEmptyLibrary(column);
        break;
    }
    // Stretch 10 against 1 on either side offers the column about ten twelfths of the row. In a
    // row of 1200 pixels that is about 1000, so a maximum of 360 takes effect and the side
    // stretches share the remainder, which keeps the column centred.
    row->addWidget(column, 10);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    if (_loads)
        connect(_loads, &PhotoFolderLoads::changed, this, &PhotoFolderStatePanel::refresh);
    // The empty library's progress is that of the library-wide sync, which is published apart from
    // the folder loads and so needs its own connection.
    if (_state.kind == PhotoFolderStateKind::emptyLibrary)
        connect(&ICloudLibrary::instance().icloudSyncStateProvider, &ObservableNotifier::changed, this,
                &PhotoFolderStatePanel::refresh);
    refresh();
}

// The refresh in the constructor runs before the panel is visible, so a smart folder starts no
// load there. Qt already reports the widget as visible during this event, which lets refresh()
// start it now.
void PhotoFolderStatePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void PhotoFolderStatePanel::buildSharedLibrary(QWidget* column)
{
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    layout->addWidget(photoStateIcon(AppIcon::people, column), 0, Qt::AlignHCenter);
    // The library's own folder name, the same in every language.
    QLabel* title = photoStateLabel(QStringLiteral("Shared Library"), column, TextStyle::titleMedium);
    title->setObjectName(QStringLiteral("photoSharedLibraryTitle"));
    layout->addWidget(title);
    layout->addWidget(photoStateLabel(textsOf(this).iCloudPhotosLoadFolder(), column));
    layout->addWidget(buildProgress(column), 0, Qt::AlignHCenter);
    auto* button = new CustomContainerIconButton(AppIcon::cloudDownload, textsOf(this).iCloudPhotosLoadNow(), true,
                                                 [this] { onAction(); }, {}, false, column);
    button->setObjectName(QStringLiteral("photoLoadNow"));
    _action = button;
    layout->addWidget(button, 0, Qt::AlignHCenter);
}

void PhotoFolderStatePanel::buildSmartFolder(QWidget* column)
{
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    auto* spinner = new BusyIndicator(20, column);
    spinner->setObjectName(QStringLiteral("photoSmartFolderSpinner"));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    // Empty parts are skipped so that a trailing slash does no harm: "a/b/" still gives "b". A
    // path without segments gives an empty name, as constLast() must not be called on an empty
    // list.
    const QStringList segments = _folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QLabel* name = photoStateLabel(segments.isEmpty() ? QString() : segments.constLast(), column);
    name->setObjectName(QStringLiteral("photoSmartFolderName"));
    setThemePalette(name, { { QPalette::WindowText, ColorRole::onSurfaceVariant } });
    layout->addWidget(name);
}

void PhotoFolderStatePanel::buildEmptyLibrary(QWidget* column)
{
    const AppLocalizations& texts = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    layout->addWidget(photoStateIcon(AppIcon::photoLibrary, column), 0, Qt::AlignHCenter);
    QLabel* title = photoStateLabel(texts.iCloudPhotosNoPhotos(), column, TextStyle::titleMedium);
    title->setObjectName(QStringLiteral("photoNoPhotosTitle"));
    layout->addWidget(title);
    layout->addWidget(photoStateLabel(texts.iCloudPhotosNoPhotosDesc(), column));

    // What must be set on the Apple ID before the library can be read.
    auto* box = new QFrame(column);
    box->setObjectName(QStringLiteral("photoPrerequisites"));
    QColor tint = theme.color(ColorRole::primary);
    tint.setAlpha(24);
    // The selector names the box because QLabel is itself a QFrame: a plain QFrame rule would give
    // every label inside its own tinted background. HexArgb keeps the alpha of 24 (hex 18) in the
    // colour's name, which the default format would drop.
    box->setStyleSheet(QStringLiteral("QFrame#photoPrerequisites { background: %1; border-radius: 8px; }")
                           .arg(tint.name(QColor::HexArgb)));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    boxLayout->setSpacing(6);
    QLabel* heading = photoStateLabel(texts.iCloudPhotosPrereqTitle(), box, TextStyle::titleSmall);
    // Replaces the centring that photoStateLabel() sets, so that the heading and the wrapped lines
    // below it share a left edge.
    heading->setAlignment(Qt::AlignLeft);
    boxLayout->addWidget(heading);
    for (const QString& line : { texts.iCloudPhotosPrereqADP(), texts.iCloudPhotosPrereqWeb() }) {
        QLabel* item = photoStateLabel(QStringLiteral("• ") + line, box, TextStyle::bodySmall);
        item->setAlignment(Qt::AlignLeft);
        boxLayout->addWidget(item);
    }
    layout->addWidget(box);

    layout->addWidget(buildProgress(column), 0, Qt::AlignHCenter);
    auto* button = new CustomContainerIconButton(AppIcon::sync, texts.iCloudPhotosResync(), true,
                                                 [this] { onAction(); }, {}, false, column);
    button->setObjectName(QStringLiteral("photoSyncAgain"));
    _action = button;
    layout->addWidget(button, 0, Qt::AlignHCenter);
}

// Creates the three progress members that refresh() updates and leaves placing the box to the
// caller. The bar's own text is off because the label below carries the counts, which also works
// when no total is known.
QWidget* PhotoFolderStatePanel::buildProgress(QWidget* column)
{
    _progressBox = new QWidget(column);
    auto* layout = new QVBoxLayout(_progressBox);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    _progress = new QProgressBar(_progressBox);
    _progress->setObjectName(QStringLiteral("photoFolderProgress"));
    _progress->setFixedWidth(200);
    _progress->setTextVisible(false);
    layout->addWidget(_progress);
    _progressText = photoStateLabel(QString(), _progressBox, TextStyle::bodySmall);
    _progressText->setObjectName(QStringLiteral("photoFolderProgressText"));
    layout->addWidget(_progressText);
    return _progressBox;
}

// Can run at any time after the build and only mirrors the current state, so repeated signals do
// no harm. The smart-folder case returns before the button and progress members, which stay null
// in that state.
void PhotoFolderStatePanel::refresh()
{
    switch (_state.kind) {
    case PhotoFolderStateKind::lazySmartFolder:
        // Each showing of the state with no load running starts one; a
        // listing kept hidden (the table behind the grid) loads nothing.
        if (isVisible() && _loads && !_loads->isLoading() && _state.smartFolder)
            _loads->smartFolderStateShown(*_state.smartFolder, _folderPath);
        return;
    case PhotoFolderStateKind::sharedLibrary: {
        // Once the loads are gone the state reads as idle with an unknown total, so the button
        // comes back and the progress hides.
        const bool loading = _loads && _loads->isLoading();
        const qint64 fetched = _loads ? _loads->sharedFetched() : 0;
        const qint64 total = _loads ? _loads->sharedTotal() : -1;
        _progressBox->setVisible(loading);
        _action->setVisible(!loading);
        // QProgressBar works with int, so a larger total is capped. An unknown total gives the
        // range 0 to 0, which Qt shows as a busy bar. The range is set before the value because
        // the bar ignores values outside its range.
        _progress->setRange(0, total >= 1 ? int(std::min<qint64>(total, INT_MAX)) : 0);
        if (total >= 1)
            _progress->setValue(int(std::min(fetched, total)));
        _progressText->setText(progressTextOf(fetched, total));
        return;
    }
    case PhotoFolderStateKind::emptyLibrary:
    case PhotoFolderStateKind::none: {
        const ICloudSyncState sync = ICloudLibrary::instance().icloudSyncStateProvider.value();
        // Button and progress are never shown together, so no second sync can be started from this
        // panel while one is reported as running.
        _progressBox->setVisible(sync.isSyncing);
        _action->setVisible(!sync.isSyncing);
        _progress->setRange(0, sync.total >= 1 ? int(std::min<qint64>(sync.total, INT_MAX)) : 0);
        if (sync.total >= 1)
            _progress->setValue(int(std::min(sync.fetched, sync.total)));
        _progressText->setText(progressTextOf(sync.fetched, sync.total));
        return;
    }
    }
}

// Only the shared library loads its own folder; the other state with a button syncs the whole
// library again. The tasks receive the loads and the listing but not this panel, so they do not
// depend on it staying open.
void PhotoFolderStatePanel::onAction()
{
    if (!_loads)
        return;
    if (_state.kind == PhotoFolderStateKind::sharedLibrary)
        runDetached(PhotoFolderLoads::loadSharedLibraryNow(_loads), QStringLiteral("Loading the shared library"),
                    QPointer<QObject>(_listing.data()));
    else
        runDetached(resyncFromPhotoState(_loads, _listing), QStringLiteral("Syncing the photo library again"),
                    QPointer<QObject>(_listing.data()));
}

} // namespace cirrodesk
