#include "ui/explorer/listing_table_view.h"

#include "base/detached_task.h"
#include "explorer/folder_list_model.h"
#include "explorer/folder_listing.h"

#include <QApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace cirrodesk {

ListingTableView::ListingTableView(QWidget* parent)
    : QTableView(parent)
{
}

void ListingTableView::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, &QAbstractItemModel::modelReset, this, nullptr);
    QTableView::setModel(model);
    // A search started on the rows before is no answer for the new ones.
    if (model)
        connect(model, &QAbstractItemModel::modelReset, this, [this] { ++_searchGeneration; });
}

void ListingTableView::keyboardSearch(const QString& search)
{
    auto* listing = qobject_cast<FolderListModel*>(model());
    if (!listing) {
        QTableView::keyboardSearch(search);
        return;
    }
    // Keys typed within the input interval add to the search; a pause
    // starts a new one from the row after the current one.
    const bool fresh = search.isEmpty() || !_typedAt.isValid()
        || _typedAt.elapsed() >= QApplication::keyboardInputInterval();
    _typedAt.start();
    bool nextRow = false;
    if (fresh) {
        _typed = search;
        nextRow = currentIndex().isValid();
    } else {
        _typed += search;
    }
    ++_searchGeneration;
    if (_typed.isEmpty())
        return;
    // The same key again ("aaa") walks the rows that start with it.
    const bool sameKey = _typed.size() > 1 && _typed.count(_typed.back()) == _typed.size();
    if (sameKey)
        nextRow = true;
    const ListingRows& rows = listing->rows();
    if (rows.isEmpty())
        return;
    qsizetype from = currentIndex().isValid() ? currentIndex().row() : 0;
    if (nextRow)
        from = from + 1 < rows.size() ? from + 1 : 0;
    runDetached(moveToMatch(QPointer<ListingTableView>(this), _searchGeneration, rows,
                            sameKey ? QString(_typed.back()) : _typed, from),
                QStringLiteral("Finding a typed name"));
}

QCoro::Task<void> ListingTableView::moveToMatch(QPointer<ListingTableView> self, int generation, ListingRows rows,
                                                QString prefix, qsizetype from)
{
    const qsizetype found = co_await QtConcurrent::run(
        [](const ListingRows& held, const QString& text, qsizetype start) {
            return findListingRowByPrefix(held, text, start);
        },
        std::move(rows), std::move(prefix), from);
    if (!self || self->_searchGeneration != generation || found < 0)
        co_return;
    self->setCurrentIndex(self->model()->index(int(found), 0));
}

} // namespace cirrodesk
