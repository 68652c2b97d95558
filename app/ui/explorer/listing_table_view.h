#pragma once

// The table of a folder listing. Typing a name's first letters moves to the
// next row whose shown name starts with them, as in any item view, but the
// rows are searched on a worker: a listing of a million files never holds up
// the interface while it looks.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

class ListingRows;

class ListingTableView : public QTableView {
    Q_OBJECT
public:
    explicit ListingTableView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void keyboardSearch(const QString& search) override;

private:
    static QCoro::Task<void> moveToMatch(QPointer<ListingTableView> self, int generation, ListingRows rows,
                                         QString prefix, qsizetype from);

    QString _typed;
    QElapsedTimer _typedAt;
    // A newer key or new rows make a search under way stale.
    int _searchGeneration = 0;
};

} // namespace cirrodesk
