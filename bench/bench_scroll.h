// A table's vertical scroll bar dragged by its handle with the mouse, as a
// user drags it: pressed on the handle, moved, released. Each move lands the
// bar where the pointer is, so a figure times what the view does for that
// gesture (the rows it asks for, the pages it reads, the paint).
#pragma once

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace cirrodesk::bench {

// Runs the event loop until `condition` holds, waking for each event as it
// comes (a test wait would sleep between looks and count its own naps).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // wakes the loop should nothing else come
    tick.start(20);
    QEventLoop loop;
    while (!condition()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Sees the paints of a widget: `paintedRead` once a paint starts while
// `ready` holds.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<bool()> ready)
        : _widget(widget)
        , _ready(std::move(ready))
    {
        widget->installEventFilter(this);
    }
    ~PaintWatch() override { _widget->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _widget && event->type() == QEvent::Paint && !paintedRead)
            paintedRead = _ready();
        return false;
    }

    bool paintedRead = false;

private:
    QWidget* _widget;
    std::function<bool()> _ready;
};

class ScrollBarDrag {
public:
    explicit ScrollBarDrag(QTableView* table)
        : _table(table)
        , _bar(table->verticalScrollBar())
    {
    }

    // Presses the handle where it stands.
    void press()
    {
        _at = handleCenter();
        QTest::mousePress(_bar, Qt::LeftButton, {}, _at);
    }

    // Moves the pressed pointer so the handle stands at `fraction` of the
    // way (0 the top, 1 the end).
    void moveTo(double fraction)
    {
        const QRect groove = rect(QStyle::SC_ScrollBarGroove);
        const QRect handle = rect(QStyle::SC_ScrollBarSlider);
        const int span = groove.height() - handle.height();
        // The handle's centre moves as the pointer does.
        const int y = groove.top() + handle.height() / 2 + int(std::lround(std::clamp(fraction, 0.0, 1.0) * span));
        const QPoint target(_at.x(), y);
        QTest::mouseMove(_bar, target);
        _at = target;
    }

    void release() { QTest::mouseRelease(_bar, Qt::LeftButton, {}, _at); }

    QScrollBar* bar() const { return _bar; }

    // Moves the handle (moveTo) and waits until the viewport has painted
    // every row it then shows read (`isRead`), as the view paints them
    // itself: in the paint the move asks for, or in the one a page that comes
    // in later asks for. A paint counts when the bar stands at its new place
    // and the rows it is about to show are read.
    bool moveAndPaint(double fraction, const std::function<bool(int row)>& isRead, int timeoutMs = 10000)
    {
        const int before = _bar->value();
        PaintWatch watch(_table->viewport(), [&] { return _bar->value() != before && shownRowsRead(isRead); });
        moveTo(fraction);
        // A move of less than a row's worth of the groove leaves the bar,
        // and the rows painted at the last step, where they were.
        if (_bar->value() == before)
            return shownRowsRead(isRead);
        return waitUntil([&watch] { return watch.paintedRead; }, timeoutMs);
    }

    // Releases the handle and waits, as moveAndPaint does, for the rows
    // shown where it was released.
    bool releaseAndPaint(const std::function<bool(int row)>& isRead, int timeoutMs = 10000)
    {
        PaintWatch watch(_table->viewport(), [&] { return shownRowsRead(isRead); });
        release();
        return waitUntil([&watch] { return watch.paintedRead; }, timeoutMs);
    }

    bool shownRowsRead(const std::function<bool(int row)>& isRead) const
    {
        const int first = _table->rowAt(0);
        int last = _table->rowAt(_table->viewport()->height() - 1);
        if (last < 0)
            last = _table->model()->rowCount() - 1;
        if (first < 0)
            return false;
        for (int row = first; row <= last; ++row)
            if (!isRead(row))
                return false;
        return true;
    }

private:
    QRect rect(QStyle::SubControl control) const
    {
        QStyleOptionSlider option;
        option.initFrom(_bar);
        option.subControls = QStyle::SC_None;
        option.activeSubControls = QStyle::SC_None;
        option.orientation = _bar->orientation();
        option.minimum = _bar->minimum();
        option.maximum = _bar->maximum();
        option.sliderPosition = _bar->sliderPosition();
        option.sliderValue = _bar->value();
        option.singleStep = _bar->singleStep();
        option.pageStep = _bar->pageStep();
        option.upsideDown = _bar->invertedAppearance();
        if (_bar->orientation() == Qt::Horizontal)
            option.state |= QStyle::State_Horizontal;
        return _bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, _bar);
    }

    QPoint handleCenter() const { return rect(QStyle::SC_ScrollBarSlider).center(); }

    QTableView* _table;
    QScrollBar* _bar;
    QPoint _at;
};

// The times of the history tables' gestures, in milliseconds.
inline double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The handle dragged from the top to the end `pages` steps, each position's
// rows painted once they are read; the time of the whole drag. Fails unless
// the drag ends on the last row.
inline double dragThroughPagesMs(QTableView* table, int pages, const std::function<bool(int row)>& isRead)
{
    ScrollBarDrag drag(table);
    QElapsedTimer clock;
    clock.start();
    drag.press();
    for (int page = 1; page <= pages; ++page) {
        if (!drag.moveAndPaint(double(page) / pages, isRead))
            qFatal("a page of rows was never painted read");
    }
    drag.release();
    const double ms = elapsedMs(clock);
    if (drag.bar()->value() != drag.bar()->maximum() || !isRead(table->model()->rowCount() - 1))
        qFatal("the drag did not reach the last row");
    return ms;
}

// Dragged end to end and back `passes` times, `pages` steps each way.
inline void dragEndToEnd(QTableView* table, int pages, int passes, const std::function<bool(int row)>& isRead)
{
    ScrollBarDrag drag(table);
    drag.press();
    for (int pass = 0; pass < passes; ++pass) {
        for (int page = 1; page <= 2 * pages; ++page) {
            if (!drag.moveAndPaint(double(page <= pages ? page : 2 * pages - page) / pages, isRead))
                qFatal("a page of rows was never painted read");
        }
    }
    drag.release();
}

// The handle dragged to the end in one move: the time from its release to
// the last rows painted.
inline double releaseAtEndMs(QTableView* table, const std::function<bool(int row)>& isRead)
{
    ScrollBarDrag drag(table);
    drag.press();
    drag.moveTo(1);
    QElapsedTimer clock;
    clock.start();
    if (!drag.releaseAndPaint(isRead))
        qFatal("the last rows were never painted read");
    const double ms = elapsedMs(clock);
    if (!isRead(table->model()->rowCount() - 1))
        qFatal("the drag did not reach the last row");
    return ms;
}

} // namespace cirrodesk::bench
