#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QSortFilterProxyModel;
class QStackedLayout;
class QTableView;

namespace cirrodesk {

class APICallLogModel;
class APICallLogNotifier;

// The level badge of the Event Type column.
class APICallLogBadgeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The Log tab: the API call log as a table, newest first, or "No logs".
class InfoViewLogTab : public QWidget {
    Q_OBJECT
public:
    explicit InfoViewLogTab(APICallLogNotifier* log = nullptr, QWidget* parent = nullptr);

    static QString label() { return QStringLiteral("Log"); }

    QTableView* table() const { return _table; }
    bool showsNoLogs() const;

private:
    void rebuild();

    APICallLogModel* _model = nullptr;
    QSortFilterProxyModel* _sorted = nullptr;
    QTableView* _table = nullptr;
    QLabel* _noLogs = nullptr;
    QStackedLayout* _stack = nullptr;
};

} // namespace cirrodesk
