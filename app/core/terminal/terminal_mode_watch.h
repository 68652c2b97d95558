#pragma once

// Follows the escape sequences a terminal is fed, only far enough to tell
// whether its parser is between sequences and whether a setting that decides
// where plain text lands may have left its default: a scroll region, origin
// or insert mode, automatic new line, autowrap turned off, another character
// set, double-width lines, a left/right margin mode or reverse screen. Any
// such sequence counts until a full reset, whatever undoes it later.

#include <QtGlobal>

namespace cirrodesk {

class TerminalModeWatch {
public:
    void feed(const char* bytes, qsizetype size);
    // Between sequences, with every such setting as a reset leaves it.
    bool plainTextIsPlain() const { return _phase == Phase::ground && !_changed; }
    // Between sequences (no escape sequence or string begun and unfinished).
    bool betweenSequences() const { return _phase == Phase::ground; }

private:
    enum class Phase : quint8 { ground, escape, escapeIntermediate, csi, string, stringEscape };
    void escapeByte(char c);
    void csiFinal(char final);

    Phase _phase = Phase::ground;
    bool _changed = false;
    char _intermediate = 0;  // the first intermediate of an escape sequence
    char _csiPrefix = 0;     // '?', '>', '<', '=' or none
    bool _csiIntermediate = false;
    bool _csiOverlong = false;
    int _csiParamCount = 0;
    int _csiParams[16] = {};
    int _csiCurrent = -1;
};

} // namespace cirrodesk
