#pragma once

// How the cells of the Transferring tab's table are drawn and what a click
// on them does: the expand control, the two-line job cell, the status pill
// with its retry link or the retry-wait countdown, the progress bar with its
// size and file lines, and the cancel control.

#include "transfers/transfer_job.h"
#include "transfers/transfer_retry.h"

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

namespace cirrodesk {

struct AppColors;
class JobTransferNotifier;

// The progress bar's colour of a status.
QColor transferBarColor(TransferJobStatus status, const AppColors& colors);

// The height of one line of the interface language's text in the font, the
// fallback family its glyphs may come from included.
int transferLineHeight(const QFont& font);

// The column widths of the table, the two time columns fitted to their
// header text: its width in the bold header font plus 32, at least 100.
int transferColumnWidth(int column, const QFontMetrics& headerMetrics, const QString& header);

class TransfersTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const TransferJob&)> toggleExpand;
        std::function<void(const TransferJob&)> cancel;
        std::function<void(const TransferJob&)> retry;
        std::function<void(const TransferJob&)> showError;
    };

    TransfersTableDelegate(JobTransferNotifier* model, Actions actions, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The parts of a status cell, for painting and for clicks.
    struct StatusLayout {
        QRect pill;
        QRect statusArea; // opens the error details
        QRect retry;      // empty without a retry control
        QRect explain;
    };
    static StatusLayout statusLayout(const QRect& cell, const QFont& font, bool withRetry);
    // The status pill's height and a row's height in the table's font: room
    // for each cell's lines in the interface language.
    static int pillHeight(const QFont& font);
    static int rowHeight(const QFont& font);
    // The rectangle of the icon button centred in a cell.
    static QRect iconButtonRect(const QRect& cell);
    // Whether a row shows its cancel control.
    static bool showsCancel(const TransferJob& row);

private:
    void paintStatus(QPainter* painter, const QStyleOptionViewItem& option, const TransferJob& row) const;
    void paintProgress(QPainter* painter, const QStyleOptionViewItem& option, const TransferJob& row) const;

    JobTransferNotifier* _model;
    Actions _actions;
};

} // namespace cirrodesk
