/*
 * Shows the logger's records as a live list, and opens that list in a dialog. The model copies the
 * logger's history once, then grows through the recordAdded signal, dropping its oldest rows when
 * the limit is reached. The view listens to the model's insert signals to decide whether to keep
 * the newest row in sight. Row text and colour are worked out on each request and not stored.
 */
#include "ui/components/log_history_view.h"

#include "l10n/app_localizations.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "base/global.h"
#include "base/app_log_file.h"
#include "ui/components/dialogs.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "l10n/texts.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

namespace cirrodesk {

LogHistoryModel::LogHistoryModel(AppLogger& logger, QObject* parent)
    : QAbstractListModel(parent)
    , _logger(&logger)
    , _limit(logger.historyLimit())
{
    // Connect before reading the history, then skip what the history already
    // held: no record is lost or shown twice.
    connect(&logger, &AppLogger::recordAdded, this, &LogHistoryModel::append);
    _records = logger.history();
}

int LogHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_records.size());
}

// The CRLF pairs are replaced before the single line feeds, so each pair gives one separator:
// "a\r\nb\nc" becomes "a | b | c". In the other order a stray carriage return would stay in the
// text.
QString LogHistoryModel::recordText(const AppLogRecord& r)
{
    QString message = r.message;
    message.replace(QStringLiteral("\r\n"), QStringLiteral(" | ")).replace(QLatin1Char('\n'), QStringLiteral(" | "));
    return AppLogFile::isoLocalTime(r.time) + QStringLiteral(" [") + appLogLevelName(r.level) + QStringLiteral("] ")
        + message;
}

QVariant LogHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _records.size())
        return {};
    const AppLogRecord& r = _records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return recordText(r);
    case Qt::ForegroundRole: {
        // A colour that the logger gives for the level wins; the theme's colours are only the
        // fallback.
        if (const auto c = AppLogger::levelColour(r.level))
            return QColor(*c);
        const AppColors colours = AppColors::current();
        switch (r.level) {
        case AppLogLevel::error:
        case AppLogLevel::critical:
            return colours.danger;
        case AppLogLevel::warning:
            return colours.warning;
        case AppLogLevel::debug:
            return colours.muted;
        // An invalid value leaves the text in the view's palette colour.
        default:
            return {};
        }
    }
    default:
        return {};
    }
}

void LogHistoryModel::append(const AppLogRecord& record)
{
    // Only the newest row is compared, since a record delivered twice around construction would be
    // the last one read.
    if (!_records.isEmpty()) {
        const AppLogRecord& last = _records.constLast();
        // The history read at construction may already hold this record.
        if (last.time == record.time && last.level == record.level && last.message == record.message)
            return;
    }
    // Trims before inserting, so the row count does not pass the limit even briefly. With a limit
    // of 100 and 100 rows, drop is 1 and row 0 goes. A limit of zero or less turns trimming off.
    if (_limit > 0 && _records.size() >= _limit) {
        const int drop = int(_records.size()) - _limit + 1;
        beginRemoveRows({}, 0, drop - 1);
        _records.remove(0, drop);
        endRemoveRows();
    }
    // Taken after the trim, because removing rows shifts the index at which the new one lands.
    const int row = int(_records.size());
    beginInsertRows({}, row, row);
    _records.append(record);
    endInsertRows();
}

LogHistoryView::LogHistoryView(AppLogger& logger, QWidget* parent)
    : QWidget(parent)
    , _model(new LogHistoryModel(logger, this))
    , _list(new QListView(this))
{
    _list->setModel(_model);
    _list->setAccessibleName(textsOf(this).log());
    // The view may measure one row and reuse its size, which suits rows whose line breaks have
    // been replaced.
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _list->setFont(QFont(QStringLiteral("monospace"), 9));
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setThemePalette(_list, { { QPalette::Base, ColorRole::surfaceContainerLowest },
                             { QPalette::Text, ColorRole::onSurface } });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_list);
    // The position is tested before the insertion, while the maximum still describes the old rows.
    // The scroll itself is queued, so it runs once the new row exists.
    connect(_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        QScrollBar* bar = _list->verticalScrollBar();
        const bool atEnd = bar->value() >= bar->maximum();
        if (atEnd)
            QMetaObject::invokeMethod(_list, &QListView::scrollToBottom, Qt::QueuedConnection);
    });
    _list->scrollToBottom();
}

QDialog* openLogView(QWidget* context)
{
    QWidget* parent = context ? context : DialogPresenter::mainPage();
    const AppLocalizations& l = textsOf(parent);
    auto* view = new LogHistoryView(Global::appLogger());
    view->setMinimumSize(400, 300);
    view->resize(800, 800);
    view->setObjectName(QStringLiteral("logHistoryView"));
    auto* close = new CustomFilledButton(l.close(), {});
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.applicationLog()), view, QList<QWidget*> {close},
                                    std::nullopt, std::nullopt, parent);
    // The returned dialog deletes itself when closed, so a caller that keeps the pointer has to
    // track its lifetime, for example with a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(800 + 48, 800 + 160);
    close->setOnPressed([dialog] { dialog->accept(); });
    DialogPresenter::present(dialog);
    return dialog;
}

} // namespace cirrodesk
