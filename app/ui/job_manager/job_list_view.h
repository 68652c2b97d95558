#pragma once

// The job manager's list: a table of 70-pixel rows in eight fixed columns
// over a JobListModel, drawn by its own delegate. It tells the window what
// the user clicked; the window acts.

#include <QStyledItemDelegate>
#include <QTableView>

#include <QHash>
#include <QImage>

namespace cirrodesk {

class JobListModel;

class JobListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the repeating-event symbol of a name cell lies.
    static QRect scheduleIconRect(const QRect& cell);

private:
    void paintName(QPainter* painter, const QRect& cell, const QModelIndex& index) const;
    void paintDetails(QPainter* painter, const QRect& cell, const QModelIndex& index) const;
    QImage remoteIcon(const QVariant& remoteName, bool fallBackToLocal, bool* known) const;

    mutable QHash<QString, QImage> _icons;
};

class JobListView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 70;
    static constexpr int kHeaderHeight = 40;
    static constexpr int kListWidth = 1090;
    static int columnWidth(int column);

    explicit JobListView(JobListModel* model, QWidget* parent = nullptr);

signals:
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    void expandClicked(qint64 jobId);
    void scheduleClicked(int row);
    void historyClicked(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void handleClick(const QModelIndex& index, const QPoint& position);

    QPoint _pressPosition;
};

} // namespace cirrodesk
