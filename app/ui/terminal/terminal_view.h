#pragma once

#include "terminal/terminal_screen.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace cirrodesk {

// Draws a TerminalScreen and turns the user's keys, pastes and mouse
// selections into input for it: dark background, a block cursor, a 13-point
// monospace font with lines 1.2 times its size, the scroll-back under the
// mouse wheel. The screen's size in columns and rows follows the view's.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    // The screen with all output written so far.
    TerminalScreen& screen() { return current(); }
    const TerminalScreen& screen() const { return current(); }

    // Writes the program's output to the screen; the write and the repaint
    // that follows are shared by all output of one frame.
    void writeOutput(const QString& text);

    // What keys and pastes produce for the program (unset: dropped).
    std::function<void(const QString& text)> onOutput;
    // The new size in columns and rows (unset: not passed on).
    std::function<void(int columns, int rows)> onResize;
    // Offered every key press first; true consumes it.
    std::function<bool(QKeyEvent* event)> keyFilter;

    // Sends text as a paste (framed when the program asked for that).
    void paste(const QString& text);

    // The selection; a selection may exist and be collapsed (empty).
    bool hasSelection() const { return _selection.has_value(); }
    QString selectedText() const;
    void clearSelection();
    void select(TerminalPosition from, TerminalPosition to);

    // The top-left corner of the cursor's cell and the cell size, in pixels.
    QPointF cursorPixel() const;
    QSizeF cellSize() const { return { _cellWidth, _lineHeight }; }
    // Lines scrolled back from the bottom.
    int scrollOffset() const
    {
        flushOutput();
        return _scrollOffset;
    }
    // Repaints waiting for the next frame.
    bool repaintPending() const;

signals:
    void contextMenuRequested(const QPoint& globalPosition);
    void focusGained();
    void focusLost();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Output held for the frame above this many characters is written at once.
    static constexpr qsizetype kPendingOutputLimit = 64 * 1024;
    // The frame, and the least time from a frame that carried a flood (more
    // than one write's worth of output) to the next: a flood repaints fewer
    // times a second, and output after a pause still shows a frame later.
    static constexpr int kFrameMs = 16;
    static constexpr int kFloodFrameMs = 50;
    void flushOutput() const;
    TerminalScreen& current() const;
    void emitOutput(const QByteArray& bytes);
    void scheduleRepaint();
    void fitScreen();
    TerminalPosition positionAt(const QPointF& point) const;
    int firstShownLine() const;
    // Whether a run of printable ASCII in this font can be drawn as one text.
    bool asciiFitsCells(const QFont& font);

    std::unique_ptr<TerminalScreen> _screen;
    QFont _font;
    qreal _cellWidth = 8;
    qreal _lineHeight = 17;
    qreal _ascent = 12;
    // Output not yet written, and what writing it moves: a look at the
    // screen writes it first, whatever the look.
    mutable QString _pendingOutput;
    mutable int _scrollOffset = 0;
    std::optional<std::pair<TerminalPosition, TerminalPosition>> _selection;
    TerminalPosition _anchor;
    bool _selecting = false;
    bool _shownOnce = false;
    QTimer* _repaint = nullptr;
    qsizetype _frameOutput = 0; // characters that came since the last frame
    bool _floodFrame = false;   // whether the last frame carried a flood
    QElapsedTimer _lastFrame;
    std::optional<bool> _asciiFits[4]; // by bold and italic
};

} // namespace cirrodesk
