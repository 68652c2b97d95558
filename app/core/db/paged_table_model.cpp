#include "db/paged_table_model.h"

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace cirrodesk {

QCoro::Task<void> PagedTableModelBase::untilCounted()
{
    const QPointer<PagedTableModelBase> self(this);
    const int generation = _generation;
    while (self && self->_generation == generation && !self->_counted)
        co_await qCoro(self.data(), &PagedTableModelBase::countKnown);
}

void PagedTableModelBase::clearWindow()
{
    _keys.clear();
    _recent.clear();
    _wanted.clear();
    _missed.clear();
    _viewPage = 0;
    _direction = 1;
    _total = 0;
    _counted = true;
}

void PagedTableModelBase::touch(int page) const
{
    if (!_recent.isEmpty() && _recent.last() == page)
        return;
    _recent.removeAll(page);
    _recent.append(page);
}

PageRequest PagedTableModelBase::requestFor(int page) const
{
    const qint64 first = qint64(page) * kPageRows;
    const int rows = rowsOfPage(page);
    if (const auto before = _keys.constFind(page - 1); before != _keys.cend())
        return { PageRequest::From::afterKey, before->second, 0, rows };
    if (const auto own = _keys.constFind(page); own != _keys.cend())
        return { PageRequest::From::atKey, own->first, 0, rows };
    if (const auto after = _keys.constFind(page + 1); after != _keys.cend())
        return { PageRequest::From::beforeKey, after->first, 0, rows };
    const qint64 fromEnd = _total - (first + rows);
    if (first <= fromEnd)
        return { PageRequest::From::start, {}, first, rows };
    return { PageRequest::From::end, {}, fromEnd, rows };
}

int PagedTableModelBase::pageCount() const
{
    return (_total + kPageRows - 1) / kPageRows;
}

int PagedTableModelBase::rowsOfPage(int page) const
{
    return int(std::min<qint64>(kPageRows, _total - qint64(page) * kPageRows));
}

} // namespace cirrodesk
