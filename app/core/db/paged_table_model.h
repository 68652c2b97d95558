#pragma once

// A table over a long, ordered list of stored rows that holds only a window
// of it: the row count comes from one count through the index, so the
// scroll bar spans every row from the start; a row the view asks for is
// read with its page (by the key of a neighbour, or from the nearer end);
// while the view moves, the pages after the one it shows are read ahead;
// at most kKeptPages pages stay in memory, the least recently shown go.

#include "base/detached_task.h"
#include "db/paged_query.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace cirrodesk {

// What the table keeps of its window apart from the rows themselves: the
// count, the keys of the pages read, and which pages the view has shown and
// asked for (paged_table_model.cpp).
class PagedTableModelBase : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static constexpr int kPageRows = 2000;
    static constexpr int kKeptPages = 8;

    // Every row of the order is counted (rowCount spans them all).
    bool isCounted() const { return _counted; }
    // Answers once the rows of the load under way are counted (or a later
    // load took over).
    QCoro::Task<void> untilCounted();

    bool isEmpty() const { return _total == 0; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : _total; }

signals:
    // A page arrived, or reading it failed.
    void pageLoaded();
    // The rows span the whole order.
    void countKnown();

protected:
    static constexpr int kWantedPages = 4;
    // Reads handed to the database at once: the next one is queued there
    // while the last one's rows travel back, so a drag never waits for the
    // database to be handed its next page.
    static constexpr int kReadsInFlight = 2;
    static constexpr int kPagesReadAhead = 2;

    // Forgets all but the rows: the count, the keys and the view's pages.
    void clearWindow();
    void touch(int page) const;
    // How to find a page: right after the page before it or right before
    // the one after it when their keys are known, by its own first key when
    // it was read before, past the page before it when that one is still
    // being read, else counted from the nearer end.
    PageRequest requestFor(int page) const;
    bool isBeingRead(int page) const;
    // The page to read next: the last one the view asked for, else the
    // next of the pages ahead of the view that is neither in nor being read;
    // -1 when there is none. `isIn` says whether a page is in memory.
    int nextPageToRead(const std::function<bool(int page)>& isIn);
    void readEnded(int generation, int page);
    int pageCount() const;
    int rowsOfPage(int page) const;

    int _generation = 0;
    int _total = 0;
    bool _counted = true;
    // The first and last key of every page read, kept when the page goes.
    QHash<int, std::pair<PageKey, PageKey>> _keys;
    mutable QList<int> _recent; // least recently shown first
    mutable QList<int> _wanted; // most recently asked for last
    mutable QSet<int> _missed; // asked for before they were read
    mutable bool _pumpQueued = false;
    mutable int _viewPage = 0; // the page of the row the view asked for last
    mutable int _direction = 1; // the way the view last moved: 1 down, -1 up
    // The pages being read, with the load they belong to: a read of an
    // earlier load still holds the database until it ends.
    QList<std::pair<int, int>> _reading;
};

template <class Row>
class PagedTableModel : public PagedTableModelBase {
public:
    // Reads one page; withCount also counts the rows of the whole order.
    using Reader = std::function<QCoro::Task<PagedAnswer<Row>>(PageRequest request, bool withCount)>;
    using KeyOf = std::function<PageKey(const Row&)>;

    explicit PagedTableModel(KeyOf keyOf, QObject* parent = nullptr)
        : PagedTableModelBase(parent)
        , _keyOf(std::move(keyOf))
    {
    }

    // Reads the first page and answers once it is in; the rows shown stay
    // until then, so a reload does not flash an empty table. A full first
    // page is followed by a count of every row through the index, after
    // which the rows span the whole order (countKnown). A load started
    // later wins over this one.
    QCoro::Task<void> load(Reader reader)
    {
        const int generation = ++_generation;
        const QPointer<PagedTableModel> self(this);
        PagedAnswer<Row> answer;
        try {
            const PageRequest first { PageRequest::From::start, {}, 0, kPageRows };
            QCoro::Task<PagedAnswer<Row>> reading = reader(first, false);
            answer = co_await std::move(reading);
        } catch (...) {
            if (self && self->_generation == generation) {
                emit self->pageLoaded();
                emit self->countKnown();
            }
            throw;
        }
        if (!self || self->_generation != generation)
            co_return;
        const bool full = answer.rows.size() >= kPageRows;
        self->beginResetModel();
        self->clear();
        self->_reader = std::move(reader);
        self->_total = int(answer.rows.size());
        self->_counted = !full;
        self->storePage(0, std::move(answer.rows));
        self->endResetModel();
        emit self->pageLoaded();
        if (full)
            runDetached(count(self, generation), QStringLiteral("Counting stored runs"));
        else
            emit self->countKnown();
    }

    // Fixed rows, nothing to read.
    void setRows(QList<Row> rows)
    {
        ++_generation;
        beginResetModel();
        clear();
        _total = int(rows.size());
        for (int page = 0; qint64(page) * kPageRows < rows.size(); ++page)
            _pages.insert(page, rows.mid(qsizetype(page) * kPageRows, kPageRows));
        endResetModel();
    }

    // The row when its page is in memory.
    std::optional<Row> rowAt(int row) const
    {
        const Row* found = readRow(row);
        return found ? std::optional<Row>(*found) : std::nullopt;
    }
    bool isRowRead(int row) const { return readRow(row) != nullptr; }
    int keptPageCount() const { return int(_pages.size()); }

protected:
    // The row for the view to show; when its page is not in memory, the page
    // is asked for and nullptr returned (the cells fill in when it arrives).
    const Row* rowForView(int row) const
    {
        if (row < 0 || row >= _total)
            return nullptr;
        const int page = row / kPageRows;
        const bool moved = page != _viewPage;
        if (moved) {
            _direction = page > _viewPage ? 1 : -1;
            _viewPage = page;
        }
        if (const Row* found = readRow(row)) {
            touch(page);
            // On to another page: the one after it, the way the view goes,
            // is read while this one is looked at.
            if (moved && _reader)
                queuePump();
            return found;
        }
        _missed.insert(page);
        if (_reader) {
            _wanted.removeAll(page);
            _wanted.append(page);
            // Pages the view passed on its way somewhere else are not read.
            while (_wanted.size() > kWantedPages)
                _wanted.removeFirst();
            queuePump();
        }
        return nullptr;
    }

private:
    void queuePump() const
    {
        if (_pumpQueued)
            return;
        _pumpQueued = true;
        auto* self = const_cast<PagedTableModel*>(this);
        QMetaObject::invokeMethod(self, [self] { self->pump(); }, Qt::QueuedConnection);
    }

    const Row* readRow(int row) const
    {
        if (row < 0 || row >= _total)
            return nullptr;
        const auto page = _pages.constFind(row / kPageRows);
        if (page == _pages.cend() || row % kPageRows >= page->size())
            return nullptr;
        return &page->at(row % kPageRows);
    }

    void clear()
    {
        _pages.clear();
        clearWindow();
        _reader = nullptr;
    }

    void storePage(int page, QList<Row> rows)
    {
        if (!rows.isEmpty())
            _keys.insert(page, { _keyOf(std::as_const(rows).first()), _keyOf(std::as_const(rows).last()) });
        _pages.insert(page, std::move(rows));
        touch(page);
        while (_pages.size() > kKeptPages && !_recent.isEmpty()) {
            const int oldest = _recent.takeFirst();
            _pages.remove(oldest);
        }
    }

    static QCoro::Task<void> count(QPointer<PagedTableModel> self, int generation)
    {
        const Reader reader = self->_reader;
        PagedAnswer<Row> answer;
        try {
            const PageRequest none { PageRequest::From::start, {}, 0, 0 };
            QCoro::Task<PagedAnswer<Row>> counting = reader(none, true);
            answer = co_await std::move(counting);
        } catch (...) {
            // The rows read so far stay; nothing waits for a count for good.
            if (self && self->_generation == generation) {
                self->_counted = true;
                emit self->countKnown();
            }
            throw;
        }
        if (!self || self->_generation != generation)
            co_return;
        const int total = int(std::max<qint64>(answer.total.value_or(0), self->_total));
        if (total > self->_total) {
            self->beginInsertRows({}, self->_total, total - 1);
            self->_total = total;
            self->endInsertRows();
        }
        self->_counted = true;
        emit self->countKnown();
    }

    static QCoro::Task<void> readPage(QPointer<PagedTableModel> self, int generation, int page)
    {
        const PageRequest request = self->requestFor(page);
        const Reader reader = self->_reader;
        QCoro::Task<PagedAnswer<Row>> reading = reader(request, false);
        PagedAnswer<Row> answer = co_await std::move(reading);
        if (!self || self->_generation != generation)
            co_return;
        self->acceptPage(page, std::move(answer.rows));
    }

    // Only a page a view has asked for (and shown empty), or one read
    // again, is announced: a view repaints for every change it hears of,
    // and nothing shows the other rows yet.
    void acceptPage(int page, QList<Row> rows)
    {
        const int count = int(rows.size());
        const bool shown = _missed.remove(page) || _pages.contains(page);
        storePage(page, std::move(rows));
        if (count > 0 && shown) {
            const int first = page * kPageRows;
            const int last = std::min(first + count, _total) - 1;
            if (last >= first)
                emit dataChanged(index(first, 0), index(last, columnCount() - 1));
        }
        emit pageLoaded();
    }

    void pump()
    {
        _pumpQueued = false;
        if (!_reader)
            return;
        while (_reading.size() < kReadsInFlight) {
            const int page = nextPageToRead([this](int candidate) { return _pages.contains(candidate); });
            if (page < 0)
                return;
            _reading.append({ _generation, page });
            runDetached(readAndGoOn(QPointer<PagedTableModel>(this), _generation, page),
                        QStringLiteral("Reading a page of stored runs"));
        }
    }

    static QCoro::Task<void> readAndGoOn(QPointer<PagedTableModel> self, int generation, int page)
    {
        try {
            co_await readPage(self, generation, page);
        } catch (...) {
            if (self) {
                self->readEnded(generation, page);
                emit self->pageLoaded();
            }
            throw;
        }
        if (!self)
            co_return;
        self->readEnded(generation, page);
        self->pump();
    }

    KeyOf _keyOf;
    Reader _reader;
    QHash<int, QList<Row>> _pages;
};

} // namespace cirrodesk
