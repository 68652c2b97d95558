#include "terminal/terminal_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>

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

// Plain lines a write must hold before the screen takes the short way past
// the ones that scroll out of sight within the same write.
constexpr qsizetype kTerminalSkipMinimumLines = 64;

// One plain line from start to the line feed at newline: printable ASCII
// only, ended by a carriage return and the line feed (as the terminal's line
// discipline turns a program's line ends).
bool terminalPlainLine(const char* bytes, qsizetype start, qsizetype newline)
{
    if (newline == start || bytes[newline - 1] != '\r')
        return false;
    for (qsizetype i = start; i < newline - 1; ++i) {
        const auto u = static_cast<unsigned char>(bytes[i]);
        if (u < 0x20 || u > 0x7E)
            return false;
    }
    return true;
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
        else if (prop == VTERM_PROP_ALTSCREEN)
            self->_altScreen = value->boolean;
        return 1;
    }
    static int pushLine(int cols, const VTermScreenCell* cells, void* user)
    {
        auto* self = static_cast<TerminalScreen*>(user);
        if (self->_dropPushes > 0) {
            --self->_dropPushes;
            return 1;
        }
        std::vector<TerminalCell> line;
        line.reserve(size_t(cols));
        for (int i = 0; i < cols; ++i)
            line.push_back(terminalCellOf(self->_screen, self->_palette, cells[i]));
        self->pushScrollback(std::move(line));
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
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    // Runs of plain lines long enough to scroll the screen several times
    // over go their own way; everything else goes to libvterm as it came.
    // A run at the start of a write that carries on from the plain lines the
    // last write ended with needs no screenful through libvterm first.
    const qsizetype minimum = 2 * qsizetype(_rows) + kTerminalSkipMinimumLines;
    const qsizetype carryingMinimum = qsizetype(_rows) + kTerminalSkipMinimumLines;
    qsizetype fed = 0;
    qsizetype at = 0;
    std::vector<qsizetype> run; // where each line of the run starts
    const auto endRun = [&](qsizetype end) {
        const bool carrying = _plainTailGlyph != 0 && !run.empty() && run.front() == 0;
        if (qsizetype(run.size()) >= (carrying ? carryingMinimum : minimum)) {
            feed(data + fed, run.front() - fed);
            writePlainLines(data, run, end);
            fed = end;
        }
        run.clear();
    };
    while (at < size) {
        const void* found = std::memchr(data + at, '\n', size_t(size - at));
        if (!found)
            break;
        const qsizetype newline = static_cast<const char*>(found) - data;
        if (terminalPlainLine(data, at, newline))
            run.push_back(at);
        else
            endRun(at);
        at = newline + 1;
    }
    endRun(at);
    feed(data + fed, size - fed);
    vterm_screen_flush_damage(_screen);
    // Answers the program asked for (cursor position, device attributes).
    flushOutput();
}

void TerminalScreen::feed(const char* bytes, qsizetype size)
{
    if (size <= 0)
        return;
    _plainTailGlyph = 0;
    _modes.feed(bytes, size);
    // What libvterm reads when it is not the input as it came: up to
    // keptUpTo the input with the bytes followByte() changes.
    QByteArray kept;
    qsizetype keptUpTo = 0;
    bool changed = false;
    for (qsizetype i = 0; i < size; ++i) {
        const StreamByte action = followByte(static_cast<unsigned char>(bytes[i]));
        if (action == StreamByte::keep)
            continue;
        // (A character's first bytes may have gone with an earlier write.)
        const qsizetype dropFrom
            = action == StreamByte::dropCharacter ? std::max(keptUpTo, i + 1 - _utf8.size()) : i;
        kept.append(bytes + keptUpTo, dropFrom - keptUpTo);
        keptUpTo = i + 1;
        changed = true;
        if (action == StreamByte::repeat) {
            // The control is cancelled in libvterm's parser, which is then
            // between sequences, and the repeats are written after it.
            kept.append('\x18');
            vterm_input_write(_vt, kept.constData(), size_t(kept.size()));
            kept.clear();
            writeRepeats(std::max(_csiFirstArgument, 1));
        }
    }
    if (!changed) {
        vterm_input_write(_vt, bytes, size_t(size));
        return;
    }
    kept.append(bytes + keptUpTo, size - keptUpTo);
    if (!kept.isEmpty())
        vterm_input_write(_vt, kept.constData(), size_t(kept.size()));
}

// libvterm keeps 16 arguments of a control sequence and writes past its
// argument array when a sequence brings more: the separators (and leader or
// intermediate bytes) beyond what it holds are dropped, so such a sequence
// acts on its first arguments, as xterm's does.
//
// libvterm takes a C1 control that comes as UTF-8 text (U+0080 to U+009F)
// for a character one column wide to the left: the cursor moves off the
// screen to column -1. Such a character is dropped; it has no glyph.
//
// libvterm's repeat control (REP, "CSI n b") never ends when the character
// it repeats took no columns (nothing printed yet, a zero-width character).
// It never reaches libvterm: the character printed last is written again
// instead, as many times as the control asks but no further than the end of
// the cursor's row, as libvterm would.
TerminalScreen::StreamByte TerminalScreen::followByte(unsigned char u)
{
    constexpr int kMaxSeparators = 15;
    constexpr int kMaxOtherBytes = 8;
    if (u == 0x7F) // ignored by libvterm wherever it comes
        return StreamByte::keep;
    if (u == 0x18 || u == 0x1A) {
        _streamPhase = StreamPhase::ground;
        _utf8Left = 0;
        return StreamByte::keep;
    }
    if (u == 0x1B) {
        _streamPhase = _streamPhase == StreamPhase::string ? StreamPhase::stringEscape : StreamPhase::escape;
        _utf8Left = 0;
        return StreamByte::keep;
    }
    switch (_streamPhase) {
    case StreamPhase::ground:
        if (u >= 0x20)
            return textByte(u);
        break;
    case StreamPhase::escape:
        escapeByte(u);
        break;
    case StreamPhase::csi:
        if (u < 0x20)
            break; // a control inside the sequence is carried out; it goes on
        if (u >= 0x80) { // ends the sequence, and is read as text
            _streamPhase = StreamPhase::ground;
            return textByte(u);
        }
        if (u == ';' || u == ':')
            return ++_csiSeparators > kMaxSeparators ? StreamByte::drop : StreamByte::keep;
        if (u >= 0x40 && u <= 0x7E) {
            _streamPhase = StreamPhase::ground;
            return u == 'b' && _csiOtherBytes == 0 ? StreamByte::repeat : StreamByte::keep;
        }
        if (u < 0x30 || u > 0x39)
            return ++_csiOtherBytes > kMaxOtherBytes ? StreamByte::drop : StreamByte::keep;
        if (_csiSeparators > kMaxSeparators)
            return StreamByte::drop;
        if (_csiSeparators == 0)
            _csiFirstArgument = std::min(std::max(_csiFirstArgument, 0) * 10 + (u - '0'), 100000);
        break;
    case StreamPhase::string:
        if (u == 0x07)
            _streamPhase = StreamPhase::ground;
        break;
    case StreamPhase::stringEscape:
        if (u == '\\')
            _streamPhase = StreamPhase::ground;
        else
            escapeByte(u);
        break;
    }
    return StreamByte::keep;
}

// After an escape, libvterm carries out a control, skips intermediate bytes
// and bytes past ASCII, and starts a control sequence or a string on its
// introducer even after intermediates.
void TerminalScreen::escapeByte(unsigned char u)
{
    _streamPhase = StreamPhase::escape;
    if (u < 0x30 || u >= 0x80)
        return;
    switch (u) {
    case '[':
        _streamPhase = StreamPhase::csi;
        _csiSeparators = 0;
        _csiOtherBytes = 0;
        _csiFirstArgument = -1;
        return;
    case ']': // operating system command and device control strings:
    case 'P': // (libvterm prints what follows the other string introducers)
        _streamPhase = StreamPhase::string;
        return;
    default:
        _streamPhase = StreamPhase::ground;
        return;
    }
}

TerminalScreen::StreamByte TerminalScreen::textByte(unsigned char u)
{
    if (u >= 0x80 && u < 0xC0) {
        if (_utf8Left == 0)
            return StreamByte::keep;
        _utf8.append(char(u));
        _utf8Code = (_utf8Code << 6) | (u & 0x3Fu);
        if (--_utf8Left > 0)
            return StreamByte::keep;
    } else if (u >= 0xC2 && u <= 0xF4) {
        _utf8 = QByteArray(1, char(u));
        _utf8Left = u < 0xE0 ? 1 : (u < 0xF0 ? 2 : 3);
        _utf8Code = u & (u < 0xE0 ? 0x1Fu : (u < 0xF0 ? 0x0Fu : 0x07u));
        return StreamByte::keep;
    } else if (u < 0x80) {
        _utf8 = QByteArray(1, char(u));
        _utf8Code = u;
        _utf8Left = 0;
    } else {
        _utf8Left = 0;
        return StreamByte::keep;
    }
    // A whole character: a C1 control goes, a combining mark joins the
    // character before it.
    if (_utf8Code >= 0x80 && _utf8Code <= 0x9F)
        return StreamByte::dropCharacter;
    const QChar::Category category = QChar::category(_utf8Code);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing) {
        if (!_lastGlyph.isEmpty() && _lastGlyph.size() < 32)
            _lastGlyph += _utf8;
    } else {
        _lastGlyph = _utf8;
    }
    return StreamByte::keep;
}

void TerminalScreen::writeRepeats(int count)
{
    if (_lastGlyph.isEmpty())
        return;
    VTermPos before;
    vterm_state_get_cursorpos(_state, &before);
    // The first copy shows how many columns the character takes; one that
    // took none, or went on to the next row, is not written again.
    vterm_input_write(_vt, _lastGlyph.constData(), size_t(_lastGlyph.size()));
    VTermPos after;
    vterm_state_get_cursorpos(_state, &after);
    const int width = after.row == before.row ? after.col - before.col : 0;
    if (width <= 0)
        return;
    const int times = std::min(count - 1, (_columns - after.col) / width);
    if (times <= 0)
        return;
    const QByteArray repeats = _lastGlyph.repeated(times);
    vterm_input_write(_vt, repeats.constData(), size_t(repeats.size()));
}

// A flood of plain lines scrolls the whole screen once per line, and libvterm
// moves every cell of the screen for each. The first screenful goes through
// libvterm, which leaves the cursor at the start of a fresh bottom row; the
// lines after it, but for the last screenful, only pass through the screen:
// the rows they would push into the scroll-back are made here. The last
// screenful goes through libvterm again, and the screen's own rows it pushes
// first (in the scroll-back by then) are dropped.
void TerminalScreen::writePlainLines(const char* bytes, const std::vector<qsizetype>& lineStarts, qsizetype end)
{
    const qsizetype count = qsizetype(lineStarts.size());
    const auto startOf = [&lineStarts, count, end](qsizetype i) { return i < count ? lineStarts[size_t(i)] : end; };
    const qsizetype rows = _rows;
    // The character at the start of the last row a plain line fills (none
    // for an empty line).
    const auto lastRowGlyph = [&](qsizetype i) -> char32_t {
        const qsizetype length = startOf(i + 1) - lineStarts[size_t(i)] - 2;
        if (length < 1)
            return 0;
        return char32_t(static_cast<unsigned char>(bytes[lineStarts[size_t(i)] + (length - 1) / _columns * _columns]));
    };
    qsizetype next = rows;
    // Straight on from the plain lines the last write ended with: the screen
    // stands as the first screenful through libvterm would leave it.
    const char32_t carried = lineStarts.front() == 0 ? _plainTailGlyph : 0;
    if (carried != 0 && skipPlainLines(bytes, lineStarts, 0, count - rows, carried)) {
        next = count - rows;
    } else {
        feed(bytes + startOf(0), startOf(rows) - startOf(0));
        if (skipPlainLines(bytes, lineStarts, rows, count - rows, lastRowGlyph(rows - 1)))
            next = count - rows;
    }
    feed(bytes + startOf(next), end - startOf(next));
    _dropPushes = 0;
    _plainTailGlyph = lastRowGlyph(count - 1);
}

bool TerminalScreen::skipPlainLines(const char* bytes, const std::vector<qsizetype>& lineStarts, qsizetype first,
                                    qsizetype last, char32_t previousGlyph)
{
    if (last <= first || previousGlyph == 0 || _rows < 2 || _columns < 2 || _altScreen || !_modes.plainTextIsPlain())
        return false;
    VTermPos cursor;
    vterm_state_get_cursorpos(_state, &cursor);
    if (cursor.row != _rows - 1 || cursor.col != 0)
        return false;
    // The bottom row is blank in the pen's colours, as the scroll of the last
    // line feed left it; the line before it shows how a character of the pen
    // looks. Anything else takes the long way.
    std::vector<std::vector<TerminalCell>> screenRows;
    screenRows.reserve(size_t(_rows));
    for (int row = 0; row < _rows; ++row)
        screenRows.push_back(line(scrollbackLines() + row));
    const std::vector<TerminalCell>& bottom = screenRows.back();
    const TerminalCell blank = bottom.front();
    if (blank.ch != U' ' || std::any_of(bottom.cbegin(), bottom.cend(), [&blank](const TerminalCell& c) { return c != blank; }))
        return false;
    // (The row above the bottom one begins the last row of the line before.)
    const TerminalCell printed = penCell(previousGlyph);
    if (screenRows[size_t(_rows - 2)].front() != printed)
        return false;

    const auto lineLength = [&lineStarts](qsizetype i) { return lineStarts[size_t(i + 1)] - lineStarts[size_t(i)] - 2; };
    // What the screen would push: its rows above the bottom one, then every
    // row the skipped lines fill; only the last kScrollbackLimit are kept.
    qsizetype produced = _rows - 1;
    for (qsizetype i = first; i < last; ++i)
        produced += std::max<qsizetype>(1, (lineLength(i) + _columns - 1) / _columns);
    const qsizetype dropped = std::max<qsizetype>(0, produced - kScrollbackLimit);
    const TerminalCell padding { U' ', _palette.foreground, _palette.background };
    if (dropped > 0)
        _scrollback.clear();
    qsizetype index = 0;
    for (int row = 0; row < _rows - 1; ++row, ++index) {
        if (index >= dropped)
            pushScrollback(std::move(screenRows[size_t(row)]));
    }
    for (qsizetype i = first; i < last; ++i) {
        const char* text = bytes + lineStarts[size_t(i)];
        const qsizetype length = lineLength(i);
        qsizetype offset = 0;
        do {
            if (index++ >= dropped) {
                const qsizetype n = std::max<qsizetype>(0, std::min<qsizetype>(_columns, length - offset));
                // The buffer of the line that left the scroll-back last is
                // taken again when it is not much larger than this one needs.
                const size_t needed = size_t(blank == padding ? n : _columns);
                std::vector<TerminalCell> cells = std::exchange(_spareLine, {});
                cells.clear();
                if (cells.capacity() > 2 * needed)
                    cells = {};
                cells.reserve(needed);
                for (qsizetype k = 0; k < n; ++k) {
                    cells.push_back(printed);
                    cells.back().ch = char32_t(static_cast<unsigned char>(text[offset + k]));
                }
                if (blank != padding)
                    cells.resize(size_t(_columns), blank);
                pushScrollback(std::move(cells));
            }
            offset += _columns;
        } while (offset < length);
    }
    _dropPushes = _rows - 1;
    return true;
}

TerminalCell TerminalScreen::penCell(char32_t ch) const
{
    VTermScreenCell cell {};
    cell.chars[0] = uint32_t(ch);
    cell.width = 1;
    VTermValue value;
    vterm_state_get_penattr(_state, VTERM_ATTR_BOLD, &value);
    cell.attrs.bold = value.boolean ? 1 : 0;
    vterm_state_get_penattr(_state, VTERM_ATTR_UNDERLINE, &value);
    cell.attrs.underline = unsigned(value.number) & 3u;
    vterm_state_get_penattr(_state, VTERM_ATTR_ITALIC, &value);
    cell.attrs.italic = value.boolean ? 1 : 0;
    vterm_state_get_penattr(_state, VTERM_ATTR_REVERSE, &value);
    cell.attrs.reverse = value.boolean ? 1 : 0;
    vterm_state_get_penattr(_state, VTERM_ATTR_FOREGROUND, &value);
    cell.fg = value.color;
    vterm_state_get_penattr(_state, VTERM_ATTR_BACKGROUND, &value);
    cell.bg = value.color;
    return terminalCellOf(_screen, _palette, cell);
}

void TerminalScreen::pushScrollback(std::vector<TerminalCell> line)
{
    // Blanks in the default colours at the end are not kept: line() puts
    // them back. Most lines are short, and the scroll-back is then a small
    // part of the screen's width times its length.
    const TerminalCell padding { U' ', _palette.foreground, _palette.background };
    size_t used = line.size();
    while (used > 0 && line[used - 1] == padding)
        --used;
    if (used < line.size()) {
        line.resize(used);
        line.shrink_to_fit();
    }
    _scrollback.push_back(std::move(line));
    while (_scrollback.size() > size_t(kScrollbackLimit)) {
        _spareLine = std::move(_scrollback.front());
        _scrollback.pop_front();
    }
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
    // libvterm keeps a program's scrolling margins across a resize, and a
    // bottom margin below the new last row makes its next scroll move memory
    // outside the screen. The margins go back to the whole screen, as xterm
    // resets them on a resize, and the cursor stays where it is. A sequence
    // the program left unfinished is cancelled first (a resize lands between
    // two reads, so this is rare), or the reset would become part of it.
    VTermPos cursor;
    vterm_state_get_cursorpos(_state, &cursor);
    QByteArray reset = _modes.betweenSequences() ? QByteArray() : QByteArray("\x18");
    reset += "\x1b[r\x1b[" + QByteArray::number(cursor.row + 1) + ';' + QByteArray::number(cursor.col + 1) + 'H';
    feed(reset.constData(), reset.size());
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
