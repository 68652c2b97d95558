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

#include <algorithm>
#include <cmath>
#include <functional>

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

    // Every row the viewport shows now is read (`isRead`) and painted once
    // more; waits for the rows while the pages come in.
    bool paintWhenShown(const std::function<bool(int row)>& isRead, int timeoutMs = 10000) const
    {
        const bool read = waitUntil([&] { return shownRowsRead(isRead); }, timeoutMs);
        _table->viewport()->repaint();
        return read;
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

} // namespace cirrodesk::bench
