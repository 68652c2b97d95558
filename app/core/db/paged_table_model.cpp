/*
 * Decides which page of a long table is read next and how that page is found, without touching the
 * rows themselves. The pages and the reads live in the derived template, which takes a page from
 * nextPageToRead, turns it into a request with requestFor and reports back through readEnded. The
 * generation number separates the load under way from earlier ones.
 */
#include "db/paged_table_model.h"

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace cirrodesk {

QCoro::Task<void> PagedTableModelBase::untilCounted()
{
    // The model can be destroyed while this waits, so it is tested again after each wake-up. A
    // newer load changes the generation, which ends the wait at the next countKnown.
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
    // Taking the page out first keeps it listed once, so the eviction that takes from the front
    // does not drop a page just shown.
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
    // Read ahead while its neighbour is still on its way: one page further
    // from a key already read, which the index passes over at once.
    if (const auto before = _keys.constFind(page - 2); before != _keys.cend())
        return { PageRequest::From::afterKey, before->second, rowsOfPage(page - 1), rows };
    if (const auto after = _keys.constFind(page + 2); after != _keys.cend())
        return { PageRequest::From::beforeKey, after->first, rowsOfPage(page + 1), rows };
    // With 10000 rows, page 1 has 2000 rows before it and 6000 after, so it is counted from the
    // start; page 4 has 8000 before and none after, so from the end.
    const qint64 fromEnd = _total - (first + rows);
    if (first <= fromEnd)
        return { PageRequest::From::start, {}, first, rows };
    return { PageRequest::From::end, {}, fromEnd, rows };
}

bool PagedTableModelBase::isBeingRead(int page) const
{
    return _reading.contains(std::pair<int, int>(_generation, page));
}

int PagedTableModelBase::nextPageToRead(const std::function<bool(int page)>& isIn)
{
    // Requests that were met or begun since they were queued are dropped from the newest end.
    while (!_wanted.isEmpty() && (isIn(_wanted.last()) || isBeingRead(_wanted.last())))
        _wanted.removeLast();
    if (!_wanted.isEmpty())
        return _wanted.takeLast();
    // Nothing asked for: the pages after the one shown, in the direction the
    // view last moved.
    for (int step = 1; step <= kPagesReadAhead; ++step) {
        const int ahead = _viewPage + step * _direction;
        if (ahead < 0 || ahead >= pageCount())
            return -1;
        if (!isIn(ahead) && !isBeingRead(ahead))
            return ahead;
    }
    return -1;
}

void PagedTableModelBase::readEnded(int generation, int page)
{
    _reading.removeOne(std::pair<int, int>(generation, page));
}

int PagedTableModelBase::pageCount() const
{
    // Rounds up: 4001 rows make 3 pages, the last with 1 row.
    return (_total + kPageRows - 1) / kPageRows;
}

int PagedTableModelBase::rowsOfPage(int page) const
{
    return int(std::min<qint64>(kPageRows, _total - qint64(page) * kPageRows));
}

} // namespace cirrodesk
