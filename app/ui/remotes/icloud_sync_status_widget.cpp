/*
 * Shows the state of the photo sync as a spinner and one line of text. State changes redraw at
 * once from the library's current value, while progress changes first start an asynchronous count
 * of the cached photos and redraw when it ends. Each count carries a number from _reads, and
 * _applied remembers the newest one shown, so overlapping reads can't turn the count back.
 */
#include "ui/remotes/icloud_sync_status_widget.h"

#include "base/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_sync_state.h"
#include "ui/components/busy_indicator.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace cirrodesk {

ICloudSyncStatusWidget::ICloudSyncStatusWidget(int fontSize, QWidget* parent)
    : QWidget(parent)
    , _spinner(new BusyIndicator(20, this))
    , _text(new QLabel(this))
{
    setObjectName(QStringLiteral("icloudSyncStatus"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(_spinner, 0, Qt::AlignCenter);
    _text->setObjectName(QStringLiteral("icloudSyncStatusText"));
    _text->setTextFormat(Qt::PlainText);
    _text->setAlignment(Qt::AlignCenter);
    _text->setFont(AppTheme::current().font(fontSize));
    column->addWidget(_text, 0, Qt::AlignCenter);

    ICloudLibrary& library = ICloudLibrary::instance();
    connect(&library.icloudSyncStateProvider, &ObservableNotifier::changed, this, &ICloudSyncStatusWidget::redraw);
    connect(&library.icloudSyncProgressNotifier, &ObservableNotifier::changed, this, [this] {
        runDetached(loadCount(QPointer<ICloudSyncStatusWidget>(this), ++_reads), QStringLiteral("Counting the cached photos"));
    });
    // Shows the known state right away; the first count follows when its read is done.
    redraw();
    runDetached(loadCount(QPointer<ICloudSyncStatusWidget>(this), ++_reads), QStringLiteral("Counting the cached photos"));
}

bool ICloudSyncStatusWidget::spinnerShown() const
{
    // isHidden() reports what setVisible() asked for, even while the parent isn't on screen, where
    // isVisible() would be false.
    return !_spinner->isHidden();
}

QString ICloudSyncStatusWidget::statusText(const ICloudSyncState& state, std::optional<qint64> count,
                                           const AppLocalizations& l)
{
    if (state.isSyncing) {
        QString progress = QString::number(state.fetched);
        // A total below 1 counts as unknown and leaves the number fetched alone, as "120" instead
        // of "120 / 500".
        if (state.total >= 1)
            progress += QStringLiteral(" / ") + QString::number(state.total);
        return l.iCloudPhotosSyncing() + QLatin1Char(' ') + progress;
    }
    if (count && *count >= 1)
        return QString::number(*count) + QStringLiteral(" photos");
    // Reached with no count read yet and with a count of 0 alike.
    return l.notMeasured();
}

QCoro::Task<void> ICloudSyncStatusWidget::loadCount(QPointer<ICloudSyncStatusWidget> self, int generation)
{
    qint64 count = 0;
    try {
        count = co_await ICloudLibrary::instance().icloudCacheProvider().getSyncedCount();
    } catch (const std::exception&) {
        // A failing read leaves the line as it was.
        co_return;
    }
    // Reads overlap while pages arrive; an older read that ends after a
    // newer one never puts back its older count.
    if (!self || generation < self->_applied)
        co_return;
    // If read 4 ends before read 3, _applied is 4 and read 3 is dropped. The pointer is tested
    // first because the widget may be gone after the wait.
    self->_applied = generation;
    self->_count = count;
    self->redraw();
}

void ICloudSyncStatusWidget::redraw()
{
    const ICloudSyncState& state = ICloudLibrary::instance().icloudSyncStateProvider.value();
    _spinner->setVisible(state.isSyncing);
    _text->setText(statusText(state, _count, textsOf(this)));
}

} // namespace cirrodesk
