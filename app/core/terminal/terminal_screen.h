#pragma once

#include "terminal/terminal_mode_watch.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRgb>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;
typedef struct VTermState VTermState;

namespace cirrodesk {

// One character cell as the view draws it.
struct TerminalCell {
    char32_t ch = U' ';   // 0: the right half of a wide character
    QRgb foreground = 0;
    QRgb background = 0;
    bool bold = false;
    bool underline = false;
    bool italic = false;
    quint8 width = 1;
    bool operator==(const TerminalCell&) const = default;
};

// A position in the buffer: line 0 is the oldest line of the scroll-back,
// line scrollbackLines() is the first row of the screen.
struct TerminalPosition {
    int line = 0;
    int column = 0;
    auto operator<=>(const TerminalPosition&) const = default;
};

// The colours of the terminal: the sixteen ANSI colours, then the default
// foreground and background.
struct TerminalPalette {
    std::vector<QRgb> ansi;
    QRgb foreground = 0;
    QRgb background = 0;
    static TerminalPalette standard();
};

// The terminal's screen and scroll-back, fed with the program's output and
// turning keys and pastes into the bytes the program reads. The escape
// sequences are interpreted by libvterm.
class TerminalScreen {
public:
    static constexpr int kScrollbackLimit = 10000;

    TerminalScreen(int columns, int rows, TerminalPalette palette = TerminalPalette::standard());
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void write(const QString& text);
    void writeBytes(const QByteArray& bytes);
    void resize(int columns, int rows);

    int columns() const { return _columns; }
    int rows() const { return _rows; }
    int scrollbackLines() const { return int(_scrollback.size()); }
    int totalLines() const { return scrollbackLines() + _rows; }
    // The cursor on the screen (row 0 is the first screen row).
    QPoint cursor() const { return _cursor; }
    bool cursorVisible() const { return _cursorVisible; }
    const TerminalPalette& palette() const { return _palette; }

    // The cells of one line of the buffer (see TerminalPosition).
    std::vector<TerminalCell> line(int index) const;
    // The text between two positions (end excluded), lines joined by line
    // feeds, blanks at line ends dropped.
    QString text(TerminalPosition from, TerminalPosition to) const;
    QString allText() const;
    // The text of one screen row (blanks at its end dropped).
    QString rowText(int row) const;

    // Input from the user: what the program reads goes to the output
    // function, one call per key or paste.
    using Output = std::function<void(const QByteArray&)>;
    void setOutput(Output output) { _output = std::move(output); }
    void sendCharacter(char32_t ch, int modifiers);
    void sendKey(int vtermKey, int modifiers);
    // Framed as a bracketed paste when the program asked for that.
    void paste(const QString& text);

private:
    friend struct TerminalScreenCallbacks;
    void flushOutput();
    void feed(const char* bytes, qsizetype size);
    void writePlainLines(const char* bytes, const std::vector<qsizetype>& lineStarts, qsizetype end);
    bool skipPlainLines(const char* bytes, const std::vector<qsizetype>& lineStarts, qsizetype first, qsizetype last,
                        char32_t previousGlyph);
    TerminalCell penCell(char32_t ch) const;
    void pushScrollback(std::vector<TerminalCell> line);

    VTerm* _vt = nullptr;
    VTermScreen* _screen = nullptr;
    VTermState* _state = nullptr;
    int _columns;
    int _rows;
    QPoint _cursor;
    bool _cursorVisible = true;
    TerminalPalette _palette;
    std::deque<std::vector<TerminalCell>> _scrollback;
    std::vector<TerminalCell> _spareLine; // the last line dropped from the scroll-back
    Output _output;
    QByteArray _pendingOutput;
    TerminalModeWatch _modes;
    // Where the stream stands for what feed() changes before libvterm reads
    // it: the arguments of a control sequence, and the repeat control.
    enum class StreamPhase : quint8 { ground, escape, csi, string, stringEscape };
    // One byte of the stream: whether it goes to libvterm as it is, is
    // dropped, ends a character that is dropped whole, or ends a repeat
    // control (see feed).
    enum class StreamByte : quint8 { keep, drop, dropCharacter, repeat };
    StreamByte followByte(unsigned char u);
    void escapeByte(unsigned char u);
    StreamByte textByte(unsigned char u);
    void writeRepeats(int count);
    StreamPhase _streamPhase = StreamPhase::ground;
    int _csiSeparators = 0;
    int _csiOtherBytes = 0;
    int _csiFirstArgument = -1; // -1: none
    // The last character printed, with the combining marks after it, as
    // UTF-8; and the character arriving, with the bytes it still needs.
    QByteArray _lastGlyph;
    QByteArray _utf8;
    char32_t _utf8Code = 0;
    int _utf8Left = 0;
    bool _altScreen = false;
    int _dropPushes = 0; // lines the screen pushes that are in the scroll-back already
    // When nothing reached libvterm since a run of plain lines: the character
    // at the start of the last row the run's last line filled (0 otherwise).
    char32_t _plainTailGlyph = 0;
};

} // namespace cirrodesk
