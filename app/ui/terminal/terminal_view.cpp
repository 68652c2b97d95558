/*
 * Shows a terminal screen in a widget and turns keys, pastes, wheel turns and drags into input for
 * it or into view state. Program text enters through writeOutput, waits in _pendingOutput and
 * reaches the screen in flushOutput, which current() calls before handing the screen out. What the
 * screen produces for the program leaves through emitOutput. Repaints go through the single-shot
 * _repaint timer when output arrives and directly through update() on user actions. Lines are
 * numbered through the scroll-back and on into the live rows, and firstShownLine translates
 * between these numbers and the rows on view.
 */
#include "ui/terminal/terminal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <vterm_keycodes.h>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

QFont terminalViewFont()
{
    QFont font(QStringLiteral("monospace"));
    // Qt takes the first family it finds and looks in the later ones for missing glyphs, so the
    // symbol fonts stand last.
    font.setFamilies({ QStringLiteral("monospace"), QStringLiteral("Menlo"), QStringLiteral("Monaco"),
                       QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"),
                       QStringLiteral("Noto Sans Mono"), QStringLiteral("Noto Sans Symbols"),
                       QStringLiteral("Noto Sans Symbols 2") });
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(13);
    return font;
}

// Translucent, because paintEvent lays it over text already drawn, for the selection as well as
// for the cursor.
const QColor& terminalViewCursorColour()
{
    static const QColor colour(0xAE, 0xAF, 0xAD, 0xAA);
    return colour;
}

int terminalViewModifiers(Qt::KeyboardModifiers modifiers)
{
    int out = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier)
        out |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        out |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        out |= VTERM_MOD_CTRL;
    return out;
}

// The libvterm key for a key that is sent as a key and not as text; nullopt leaves the key to the
// character paths of keyPressEvent.
std::optional<int> terminalViewSpecialKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
        return VTERM_KEY_ENTER;
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        break;
    }
    // Relies on Qt numbering F1 to F12 in sequence: F5 is 4 past F1 and gives VTERM_KEY_FUNCTION_0
    // + 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VTERM_KEY_FUNCTION_0 + 1 + (key - Qt::Key_F1);
    return std::nullopt;
}

} // namespace

TerminalView::TerminalView(QWidget* parent)
    : QWidget(parent)
    , _screen(std::make_unique<TerminalScreen>(80, 24))
    , _font(terminalViewFont())
{
    setObjectName(QStringLiteral("terminalView"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    const QFontMetricsF metrics(_font, this);
    // At least 1, since fitScreen and positionAt divide by the cell width.
    _cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    _lineHeight = std::ceil(QFontInfo(_font).pixelSize() * 1.2);
    // Splits the difference between line and font height evenly above and below: a 21-pixel line,
    // a font height of 19 and an ascent of 15 put the baseline at 16.
    _ascent = metrics.ascent() + (_lineHeight - metrics.height()) / 2;
    _screen->setOutput([this](const QByteArray& bytes) { emitOutput(bytes); });
    _repaint = new QTimer(this);
    _repaint->setSingleShot(true);
    _repaint->setInterval(kFrameMs);
    connect(_repaint, &QTimer::timeout, this, [this] {
        // Reads and resets the count in one step, so the next frame starts from zero. _floodFrame
        // and _lastFrame change together here; scheduleRepaint reads the clock only after a flood,
        // when it has been started.
        _floodFrame = std::exchange(_frameOutput, 0) >= kPendingOutputLimit;
        _lastFrame.start();
        // Written here and not left to paintEvent, because a hidden widget gets no paint event and
        // its output would stay pending.
        flushOutput();
        update();
    });
}

void TerminalView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard goes to the terminal when it is first shown.
    if (!_shownOnce) {
        _shownOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

TerminalView::~TerminalView() = default;

void TerminalView::writeOutput(const QString& text)
{
    // The output of one frame goes to the screen in one write, on the frame
    // or on the first look at the screen before it; a flood goes in parts.
    // The parts end at a line end where there is one, and the screen takes
    // the next part straight on from plain lines; the rest of the line waits
    // for the next part, the frame or the next look.
    _pendingOutput += text;
    // Counts text already written in parts too, so the flood test in the timer sees the whole
    // frame and not just what is still pending.
    _frameOutput += text.size();
    if (_pendingOutput.size() >= kPendingOutputLimit) {
        constexpr qsizetype kHeldLineLimit = 4096;
        const qsizetype lineEnd = _pendingOutput.lastIndexOf(u'\n');
        // With 70000 characters pending and the last line end at 69899, the 100 characters after
        // it are held back and 69900 are written. Without a line end, or with one more than 4096
        // from the end, nothing is held and the whole text is written.
        QString rest = lineEnd < 0 || _pendingOutput.size() - lineEnd > kHeldLineLimit
            ? QString()
            : _pendingOutput.mid(lineEnd + 1);
        _pendingOutput.truncate(_pendingOutput.size() - rest.size());
        flushOutput();
        // Prepended, so the held rest stays ahead of text that a callback may have added during
        // the flush.
        _pendingOutput.prepend(rest);
    }
    scheduleRepaint();
}

// Const, with mutable members behind it, so that const readers such as scrollOffset() can bring
// the screen up to date.
void TerminalView::flushOutput() const
{
    if (_pendingOutput.isEmpty())
        return;
    // The buffer is emptied before the write; a nested call during the write then finds nothing
    // and cannot write the same text twice.
    const QString text = std::exchange(_pendingOutput, QString());
    const int before = _screen->scrollbackLines();
    _screen->write(text);
    // Scrolled back: the view keeps showing the same lines.
    if (_scrollOffset > 0)
        _scrollOffset = std::min(_scrollOffset + (_screen->scrollbackLines() - before), _screen->scrollbackLines());
}

// The flush happens at the call only: output that arrives while a caller keeps the reference stays
// pending until the next look.
TerminalScreen& TerminalView::current() const
{
    flushOutput();
    return *_screen;
}

void TerminalView::paste(const QString& text)
{
    if (text.isEmpty())
        return;
    _scrollOffset = 0;
    current().paste(text);
}

void TerminalView::emitOutput(const QByteArray& bytes)
{
    // Calling an empty std::function would throw, hence the test.
    if (onOutput)
        onOutput(QString::fromUtf8(bytes));
}

QString TerminalView::selectedText() const
{
    if (!_selection)
        return QString();
    return current().text(_selection->first, _selection->second);
}

void TerminalView::clearSelection()
{
    _selection.reset();
    _selecting = false;
    update();
}

// The ends may come in either order; the smaller is stored first, which the row tests in
// paintEvent depend on.
void TerminalView::select(TerminalPosition from, TerminalPosition to)
{
    _selection = std::make_pair(std::min(from, to), std::max(from, to));
    update();
}

QPointF TerminalView::cursorPixel() const
{
    // The screen is asked before _scrollOffset is read, because the flush in current() can move
    // the offset. Scrolled back by 3, a cursor in row 5 is reported at row 8, possibly below the
    // view.
    const QPoint cursor = current().cursor();
    return { cursor.x() * _cellWidth, (cursor.y() + _scrollOffset) * _lineHeight };
}

bool TerminalView::repaintPending() const { return _repaint->isActive(); }

void TerminalView::scheduleRepaint()
{
    if (_repaint->isActive())
        return;
    // Without a flood the wait is the plain 16 ms. With a flood frame 10 ms ago it is 40 ms, and
    // with one 45 ms ago it is 16 again, since the remaining 5 are less than a frame.
    const qint64 sinceFlood = _floodFrame ? _lastFrame.elapsed() : kFloodFrameMs;
    _repaint->start(int(std::max<qint64>(kFrameMs, kFloodFrameMs - sinceFlood)));
}

// Measured once per bold and italic combination and kept, which holds as long as _font and
// _cellWidth stay as the constructor set them.
bool TerminalView::asciiFitsCells(const QFont& font)
{
    const int style = (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0);
    if (!_asciiFits[style]) {
        // Every printable ASCII character advances by exactly one cell, alone
        // and in a row with the others (no kerning, no ligatures).
        const QFontMetricsF metrics(font, this);
        QString all;
        bool fits = true;
        for (char16_t c = 0x20; c < 0x7F && fits; ++c) {
            all.append(QChar(c));
            fits = metrics.horizontalAdvance(QChar(c)) == _cellWidth;
        }
        // Compared exactly, because small differences add up: 0.05 pixels per character are 4
        // pixels after 80 columns. A font that fails is drawn cell by cell.
        _asciiFits[style] = fits && metrics.horizontalAdvance(all) == all.size() * _cellWidth;
    }
    return *_asciiFits[style];
}

int TerminalView::firstShownLine() const
{
    const int lines = current().scrollbackLines();
    return lines - _scrollOffset;
}

void TerminalView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TerminalPalette& palette = current().palette();
    painter.fillRect(rect(), QColor(palette.background));
    painter.setFont(_font);
    const int first = firstShownLine();
    // The empty pair is a mere placeholder; the range is used only after _selection has been
    // tested.
    const std::pair<TerminalPosition, TerminalPosition> selection = _selection.value_or(
        std::make_pair(TerminalPosition {}, TerminalPosition {}));
    for (int row = 0; row < current().rows(); ++row) {
        const int index = first + row;
        const std::vector<TerminalCell> cells = current().line(index);
        const qreal y = row * _lineHeight;
        // Runs of cells in one style are drawn as one text.
        int col = 0;
        while (col < int(cells.size())) {
            const TerminalCell& start = cells[size_t(col)];
            int end = col + 1;
            QString run = start.ch ? QString::fromUcs4(&start.ch, 1) : QString();
            while (end < int(cells.size())) {
                const TerminalCell& c = cells[size_t(end)];
                // A cell whose width is not 1 stands alone: it ends the run before it and takes in
                // nothing after it.
                if (c.foreground != start.foreground || c.background != start.background || c.bold != start.bold
                    || c.underline != start.underline || c.italic != start.italic || c.width != 1 || start.width != 1)
                    break;
                if (c.ch)
                    run.append(QString::fromUcs4(&c.ch, 1));
                ++end;
            }
            const QRectF box(col * _cellWidth, y, (end - col) * _cellWidth, _lineHeight);
            if (start.background != palette.background)
                painter.fillRect(box, QColor(start.background));
            if (!run.trimmed().isEmpty()) {
                QFont font = _font;
                font.setBold(start.bold);
                font.setItalic(start.italic);
                font.setUnderline(start.underline);
                painter.setFont(font);
                painter.setPen(QColor(start.foreground));
                // One drawText is far cheaper than one per cell but trusts the font's advances, so
                // it is kept for plain ASCII that fits the grid. A run containing "é" or an
                // underline takes the next branch.
                if (start.width == 1 && end - col > 1 && !start.underline && asciiFitsCells(font)
                    && std::all_of(run.cbegin(), run.cend(), [](QChar c) { return c.unicode() < 0x7F; })) {
                    // The font puts each of these characters one cell on.
                    painter.drawText(QPointF(col * _cellWidth, y + _ascent), run);
                } else if (start.width == 1 && end - col > 1) {
                    // Each character in its own cell, whatever the font's advance.
                    int k = col;
                    // Goes by code points, so a character stored as a surrogate pair still takes
                    // one cell.
                    for (const char32_t ch : run.toUcs4()) {
                        painter.drawText(QPointF(k * _cellWidth, y + _ascent), QString::fromUcs4(&ch, 1));
                        ++k;
                    }
                } else {
                    painter.drawText(QPointF(col * _cellWidth, y + _ascent), run);
                }
            }
            col = end;
        }
        if (_selection && index >= selection.first.line && index <= selection.second.line) {
            const int from = index == selection.first.line ? selection.first.column : 0;
            const int to = index == selection.second.line ? selection.second.column : current().columns();
            if (to > from)
                painter.fillRect(QRectF(from * _cellWidth, y, (to - from) * _cellWidth, _lineHeight),
                                 terminalViewCursorColour());
        }
    }
    if (current().cursorVisible()) {
        const QPoint cursor = current().cursor();
        const int row = cursor.y() + _scrollOffset;
        // Scrolling back pushes the cursor down: row 20 with an offset of 10 is row 30, outside a
        // 24-row view, and is not drawn.
        if (row >= 0 && row < current().rows()) {
            const QRectF box(cursor.x() * _cellWidth, row * _lineHeight, _cellWidth, _lineHeight);
            if (hasFocus())
                painter.fillRect(box, terminalViewCursorColour());
            else {
                painter.setPen(terminalViewCursorColour());
                // Moved in by half a pixel so the outline stays inside the cell.
                painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
            }
        }
    }
}

void TerminalView::fitScreen()
{
    // Partly visible cells do not count: 805 pixels at 8 per cell are 100 columns. The lower
    // bounds keep a tiny or collapsed view from asking for an empty screen.
    const int columns = std::max(2, int(width() / _cellWidth));
    const int rows = std::max(1, int(height() / _lineHeight));
    if (columns == current().columns() && rows == current().rows())
        return;
    current().resize(columns, rows);
    // Resizing can change the number of scroll-back lines, so the offset is limited again before
    // onResize runs.
    _scrollOffset = std::min(_scrollOffset, current().scrollbackLines());
    if (onResize)
        onResize(columns, rows);
}

void TerminalView::resizeEvent(QResizeEvent*)
{
    fitScreen();
    update();
}

// The order decides who gets a key: the filter, the view's own paste and scrolling, special keys,
// Ctrl with a letter, and last the text of the key.
void TerminalView::keyPressEvent(QKeyEvent* event)
{
    flushOutput();
    if (keyFilter && keyFilter(event))
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // The view's own paste: Ctrl+Shift+V and Shift+Insert.
    if ((ctrl && shift && event->key() == Qt::Key_V) || (shift && !ctrl && event->key() == Qt::Key_Insert)) {
        paste(QGuiApplication::clipboard()->text());
        return;
    }
    if (shift && !ctrl && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        // One line less than a page, so a line of the old page stays visible: 23 lines for 24
        // rows.
        const int step = std::max(1, current().rows() - 1);
        _scrollOffset = std::clamp(_scrollOffset + (event->key() == Qt::Key_PageUp ? step : -step), 0,
                                   current().scrollbackLines());
        update();
        return;
    }
    _scrollOffset = 0;
    const int mods = terminalViewModifiers(modifiers);
    if (const std::optional<int> special = terminalViewSpecialKey(event->key())) {
        // Qt reports Shift+Tab as a key of its own; Shift is added so that it differs from a plain
        // Tab.
        current().sendKey(*special, event->key() == Qt::Key_Backtab ? (mods | VTERM_MOD_SHIFT) : mods);
        update();
        return;
    }
    // Goes by the key and not its text, which under Ctrl is already a control character. Ctrl+C is
    // sent as 'c' with the Ctrl modifier; dropping Shift makes Ctrl+Shift+C the same.
    if (ctrl && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        current().sendCharacter(char32_t(u'a' + (event->key() - Qt::Key_A)), mods & ~VTERM_MOD_SHIFT);
        update();
        return;
    }
    const QString text = event->text();
    if (text.isEmpty())
        return;
    // The text already reflects Shift and Ctrl (Shift+A arrives as "A"), so only Alt is passed on
    // as a modifier.
    for (const char32_t ch : text.toUcs4())
        current().sendCharacter(ch, mods & ~(VTERM_MOD_SHIFT | VTERM_MOD_CTRL));
    update();
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    // A usual wheel notch of 120 gives -3 when turned away from the user, and the offset grows by
    // 3.
    const int lines = -event->angleDelta().y() / 40;
    if (lines == 0)
        return;
    // Flushed first, because the arguments of clamp are evaluated in no fixed order and the flush
    // may move _scrollOffset.
    flushOutput();
    _scrollOffset = std::clamp(_scrollOffset - lines, 0, current().scrollbackLines());
    update();
}

TerminalPosition TerminalView::positionAt(const QPointF& point) const
{
    const int row = std::clamp(int(point.y() / _lineHeight), 0, current().rows() - 1);
    // Rounds to the nearest edge between cells: with 8-pixel cells, x = 11 gives column 1 and x =
    // 13 column 2. The column count itself is allowed, as the exclusive end of a full line.
    const int column = std::clamp(int(std::lround(point.x() / _cellWidth)), 0, current().columns());
    return { firstShownLine() + row, column };
}

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    // A click alone selects nothing (and ends an earlier selection): Ctrl+C
    // right after it is still the interrupt. Dragging makes the selection.
    _anchor = positionAt(event->position());
    _selection.reset();
    _selecting = true;
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (!_selecting)
        return;
    // The range runs from where the press was to the pointer.
    const TerminalPosition at = positionAt(event->position());
    // No selection exists until the pointer reaches another position; after that, coming back to
    // the anchor leaves a collapsed one.
    if (!_selection && at == _anchor)
        return;
    _selection = std::make_pair(std::min(_anchor, at), std::max(_anchor, at));
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent*) { _selecting = false; }

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const TerminalPosition at = positionAt(event->position());
    const std::vector<TerminalCell> cells = current().line(at.line);
    const auto isWord = [&cells](int i) {
        return i >= 0 && i < int(cells.size()) && cells[size_t(i)].ch != U' ' && cells[size_t(i)].ch != 0;
    };
    // positionAt may answer one past the last cell, so the start is pulled back into the line.
    int from = std::min(at.column, int(cells.size()) - 1);
    int to = from;
    // The left search tests the cell before from, the right one the cell at to, which leaves to
    // exclusive. In "ls -la" a double click at column 4 selects 3 to 6, "-la".
    while (isWord(from - 1))
        --from;
    while (isWord(to))
        ++to;
    _selection = std::make_pair(TerminalPosition { at.line, from }, TerminalPosition { at.line, to });
    // Keeps pointer movement before the release from replacing the word with a drag range.
    _selecting = false;
    update();
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) { emit contextMenuRequested(event->globalPos()); }

void TerminalView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The cursor is filled with focus and outlined without it, so each focus change needs a
    // repaint.
    update();
    emit focusGained();
}

void TerminalView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
    emit focusLost();
}

// Tab belongs to the shell, not to focus navigation.
bool TerminalView::focusNextPrevChild(bool) { return false; }

} // namespace cirrodesk
