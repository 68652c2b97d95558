#include "terminal/terminal_screen.h"

#include <vterm.h>

#include <algorithm>

namespace cirrodesk {

TerminalPalette TerminalPalette::standard()
{
    TerminalPalette palette;
    palette.ansi = { qRgb(0x00, 0x00, 0x00), qRgb(0xCD, 0x31, 0x31), qRgb(0x0D, 0xBC, 0x79), qRgb(0xE5, 0xE5, 0x10),
                     qRgb(0x24, 0x72, 0xC8), qRgb(0xBC, 0x3F, 0xBC), qRgb(0x11, 0xA8, 0xCD), qRgb(0xE5, 0xE5, 0xE5),
                     qRgb(0x66, 0x66, 0x66), qRgb(0xF1, 0x4C, 0x4C), qRgb(0x23, 0xD1, 0x8B), qRgb(0xF5, 0xF5, 0x43),
                     qRgb(0x3B, 0x8E, 0xEA), qRgb(0xD6, 0x70, 0xD6), qRgb(0x29, 0xB8, 0xDB), qRgb(0xFF, 0xFF, 0xFF) };
    palette.foreground = qRgb(0xCC, 0xCC, 0xCC);
    palette.background = qRgb(0x1E, 0x1E, 0x1E);
    return palette;
}

namespace {

VTermColor terminalVtermRgb(QRgb rgb)
{
    VTermColor color;
    vterm_color_rgb(&color, quint8(qRed(rgb)), quint8(qGreen(rgb)), quint8(qBlue(rgb)));
    return color;
}

TerminalCell terminalCellOf(VTermScreen* screen, const TerminalPalette& palette, const VTermScreenCell& cell)
{
    TerminalCell out;
    out.ch = cell.chars[0] == 0 ? U' ' : (cell.chars[0] == uint32_t(-1) ? 0 : char32_t(cell.chars[0]));
    out.width = quint8(std::max(1, int(cell.width)));
    out.bold = cell.attrs.bold;
    out.underline = cell.attrs.underline != 0;
    out.italic = cell.attrs.italic;
    VTermColor fg = cell.fg;
    VTermColor bg = cell.bg;
    if (VTERM_COLOR_IS_DEFAULT_FG(&fg)) {
        out.foreground = palette.foreground;
    } else {
        vterm_screen_convert_color_to_rgb(screen, &fg);
        out.foreground = qRgb(fg.rgb.red, fg.rgb.green, fg.rgb.blue);
    }
    if (VTERM_COLOR_IS_DEFAULT_BG(&bg)) {
        out.background = palette.background;
    } else {
        vterm_screen_convert_color_to_rgb(screen, &bg);
        out.background = qRgb(bg.rgb.red, bg.rgb.green, bg.rgb.blue);
    }
    if (cell.attrs.reverse)
        std::swap(out.foreground, out.background);
    return out;
}

QString terminalLineText(const std::vector<TerminalCell>& cells, int from, int to)
{
    QString text;
    for (int i = std::max(0, from); i < std::min(int(cells.size()), to); ++i)
        if (cells[size_t(i)].ch != 0)
            text.append(QString::fromUcs4(&cells[size_t(i)].ch, 1));
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace

struct TerminalScreenCallbacks {
    static int damage(VTermRect, void*) { return 1; }
    static int moveCursor(VTermPos pos, VTermPos, int visible, void* user)
    {
        auto* self = static_cast<TerminalScreen*>(user);
        self->_cursor = QPoint(pos.col, pos.row);
        Q_UNUSED(visible);
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue* value, void* user)
    {
        auto* self = static_cast<TerminalScreen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE)
            self->_cursorVisible = value->boolean;
        return 1;
    }
    static int pushLine(int cols, const VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<TerminalScreen*>(user);
        std::vector<TerminalCell> line;
        line.reserve(size_t(cols));
        for (int i = 0; i < cols; ++i)
            line.push_back(terminalCellOf(self->_screen, self->_palette, cells[i]));
        self->_scrollback.push_back(std::move(line));
        while (self->_scrollback.size() > size_t(TerminalScreen::kScrollbackLimit))
            self->_scrollback.pop_front();
        return 1;
    }
    static int popLine(int cols, VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<TerminalScreen*>(user);
        if (self->_scrollback.empty())
            return 0;
        const std::vector<TerminalCell> line = std::move(self->_scrollback.back());
        self->_scrollback.pop_back();
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell& cell = cells[i];
            cell = VTermScreenCell {};
            cell.width = 1;
            if (size_t(i) < line.size()) {
                const TerminalCell& from = line[size_t(i)];
                cell.chars[0] = from.ch == 0 ? uint32_t(-1) : uint32_t(from.ch);
                cell.width = char(from.width);
                cell.attrs.bold = from.bold;
                cell.attrs.underline = from.underline ? 1 : 0;
                cell.attrs.italic = from.italic;
                cell.fg = terminalVtermRgb(from.foreground);
                cell.bg = terminalVtermRgb(from.background);
            } else {
                cell.chars[0] = 0;
                cell.fg = terminalVtermRgb(self->_palette.foreground);
                cell.bg = terminalVtermRgb(self->_palette.background);
            }
        }
        return 1;
    }
    static void output(const char* bytes, size_t length, void* user)
    {
        auto* self = static_cast<TerminalScreen*>(user);
        self->_pendingOutput.append(bytes, qsizetype(length));
    }
};

namespace {

const VTermScreenCallbacks terminalScreenCallbacks = {
    TerminalScreenCallbacks::damage, nullptr, TerminalScreenCallbacks::moveCursor,
    TerminalScreenCallbacks::setTermProp, nullptr, nullptr, TerminalScreenCallbacks::pushLine,
    TerminalScreenCallbacks::popLine,
};

} // namespace

TerminalScreen::TerminalScreen(int columns, int rows, TerminalPalette palette)
    : _columns(std::max(1, columns))
    , _rows(std::max(1, rows))
    , _palette(std::move(palette))
{
    _vt = vterm_new(_rows, _columns);
    vterm_set_utf8(_vt, 1);
    vterm_output_set_callback(_vt, &TerminalScreenCallbacks::output, this);
    _state = vterm_obtain_state(_vt);
    _screen = vterm_obtain_screen(_vt);
    vterm_screen_set_callbacks(_screen, &terminalScreenCallbacks, this);
    vterm_screen_enable_altscreen(_screen, 1);
    const VTermColor fg = terminalVtermRgb(_palette.foreground);
    const VTermColor bg = terminalVtermRgb(_palette.background);
    vterm_state_set_default_colors(_state, &fg, &bg);
    for (int i = 0; i < int(_palette.ansi.size()) && i < 16; ++i) {
        const VTermColor color = terminalVtermRgb(_palette.ansi[size_t(i)]);
        vterm_state_set_palette_color(_state, i, &color);
    }
    vterm_screen_reset(_screen, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(_vt); }

void TerminalScreen::write(const QString& text) { writeBytes(text.toUtf8()); }

void TerminalScreen::writeBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    vterm_input_write(_vt, bytes.constData(), size_t(bytes.size()));
    vterm_screen_flush_damage(_screen);
    // Answers the program asked for (cursor position, device attributes).
    flushOutput();
}

void TerminalScreen::resize(int columns, int rows)
{
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    if (columns == _columns && rows == _rows)
        return;
    _columns = columns;
    _rows = rows;
    vterm_set_size(_vt, rows, columns);
    vterm_screen_flush_damage(_screen);
}

std::vector<TerminalCell> TerminalScreen::line(int index) const
{
    if (index < 0)
        return {};
    if (index < scrollbackLines()) {
        std::vector<TerminalCell> cells = _scrollback[size_t(index)];
        cells.resize(size_t(_columns), TerminalCell { U' ', _palette.foreground, _palette.background });
        return cells;
    }
    const int row = index - scrollbackLines();
    if (row >= _rows)
        return {};
    std::vector<TerminalCell> cells;
    cells.reserve(size_t(_columns));
    for (int col = 0; col < _columns; ++col) {
        VTermScreenCell cell;
        vterm_screen_get_cell(_screen, VTermPos { row, col }, &cell);
        cells.push_back(terminalCellOf(_screen, _palette, cell));
    }
    return cells;
}

QString TerminalScreen::text(TerminalPosition from, TerminalPosition to) const
{
    if (to < from)
        std::swap(from, to);
    QStringList lines;
    for (int index = std::max(0, from.line); index <= std::min(to.line, totalLines() - 1); ++index) {
        const int start = index == from.line ? from.column : 0;
        const int end = index == to.line ? to.column : _columns;
        lines.append(terminalLineText(line(index), start, end));
    }
    return lines.join(u'\n');
}

QString TerminalScreen::allText() const
{
    QString text = this->text({ 0, 0 }, { totalLines() - 1, _columns });
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

QString TerminalScreen::rowText(int row) const { return terminalLineText(line(scrollbackLines() + row), 0, _columns); }

void TerminalScreen::sendCharacter(char32_t ch, int modifiers)
{
    vterm_keyboard_unichar(_vt, uint32_t(ch), VTermModifier(modifiers));
    flushOutput();
}

void TerminalScreen::sendKey(int vtermKey, int modifiers)
{
    vterm_keyboard_key(_vt, VTermKey(vtermKey), VTermModifier(modifiers));
    flushOutput();
}

void TerminalScreen::paste(const QString& text)
{
    vterm_keyboard_start_paste(_vt);
    _pendingOutput.append(text.toUtf8());
    vterm_keyboard_end_paste(_vt);
    flushOutput();
}

void TerminalScreen::flushOutput()
{
    if (_pendingOutput.isEmpty())
        return;
    const QByteArray bytes = std::exchange(_pendingOutput, QByteArray());
    if (_output)
        _output(bytes);
}

} // namespace cirrodesk
