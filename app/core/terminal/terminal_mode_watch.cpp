#include "terminal/terminal_mode_watch.h"

#include <algorithm>

namespace cirrodesk {

namespace {

// Private modes that leave plain text where it lands by default: cursor keys,
// blinking and shown cursor, mouse reports, focus reports, the alternate
// screen (the screen tells that one itself), bracketed paste.
bool terminalWatchHarmlessPrivateMode(int mode, bool set)
{
    switch (mode) {
    case 1:
    case 12:
    case 25:
    case 47:
    case 1000:
    case 1002:
    case 1003:
    case 1004:
    case 1005:
    case 1006:
    case 1015:
    case 1034:
    case 1047:
    case 1048:
    case 1049:
    case 2004:
        return true;
    case 7: // autowrap: only turning it on is harmless
        return set;
    default:
        return false;
    }
}

} // namespace

void TerminalModeWatch::feed(const char* bytes, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        const auto u = static_cast<unsigned char>(c);
        switch (_phase) {
        case Phase::ground:
            if (u == 0x1B)
                _phase = Phase::escape;
            else if (u == 0x0E) // shift out: the G1 character set
                _changed = true;
            break;
        case Phase::escape:
            escapeByte(c);
            break;
        case Phase::escapeIntermediate:
            if (u == 0x1B) {
                _phase = Phase::escape;
            } else if (u == 0x18 || u == 0x1A) {
                _phase = Phase::ground;
            } else if (u >= 0x30 && u <= 0x7E) {
                // Character set designations other than ASCII into G0, line
                // sizes and alignment, anything else unknown.
                if (!(_intermediate == '(' && c == 'B') && _intermediate != ' ')
                    _changed = true;
                _phase = Phase::ground;
            }
            break;
        case Phase::csi:
            if (u == 0x1B) {
                _phase = Phase::escape;
            } else if (u == 0x18 || u == 0x1A) {
                _phase = Phase::ground;
            } else if (u >= '0' && u <= '9') {
                if (_csiCurrent < 0)
                    _csiCurrent = 0;
                _csiCurrent = std::min(_csiCurrent * 10 + (u - '0'), 100000);
            } else if (c == ';' || c == ':') {
                if (_csiParamCount < 16)
                    _csiParams[_csiParamCount++] = _csiCurrent;
                else
                    _csiOverlong = true;
                _csiCurrent = -1;
            } else if (u >= 0x3C && u <= 0x3F) {
                _csiPrefix = c;
            } else if (u >= 0x20 && u <= 0x2F) {
                _csiIntermediate = true;
            } else if (u >= 0x40 && u <= 0x7E) {
                if (_csiParamCount < 16)
                    _csiParams[_csiParamCount++] = _csiCurrent;
                else
                    _csiOverlong = true;
                csiFinal(c);
                _phase = Phase::ground;
            }
            break;
        case Phase::string:
            if (u == 0x07 || u == 0x18 || u == 0x1A)
                _phase = Phase::ground;
            else if (u == 0x1B)
                _phase = Phase::stringEscape;
            break;
        case Phase::stringEscape:
            if (c == '\\') {
                _phase = Phase::ground;
            } else {
                _phase = Phase::escape;
                escapeByte(c);
            }
            break;
        }
    }
}

void TerminalModeWatch::escapeByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u == 0x1B)
        return;
    if (u == 0x18 || u == 0x1A) {
        _phase = Phase::ground;
        return;
    }
    if (u < 0x20) // a control inside the sequence is carried out; it goes on
        return;
    switch (c) {
    case '[':
        _phase = Phase::csi;
        _csiPrefix = 0;
        _csiIntermediate = false;
        _csiOverlong = false;
        _csiParamCount = 0;
        _csiCurrent = -1;
        return;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
        _phase = Phase::string;
        return;
    case 'c': // full reset
        _changed = false;
        _phase = Phase::ground;
        return;
    case 'n':
    case 'o':
    case 'N':
    case 'O':
    case '~':
    case '}':
    case '|': // other character sets shifted in
        _changed = true;
        _phase = Phase::ground;
        return;
    default:
        break;
    }
    if (u >= 0x20 && u <= 0x2F) {
        _intermediate = c;
        _phase = Phase::escapeIntermediate;
        return;
    }
    _phase = Phase::ground;
}

void TerminalModeWatch::csiFinal(char final)
{
    if (final == 'r') {
        // The scroll region set to the whole screen (every argument left
        // out) is where a reset leaves it; any other region, or private modes
        // restored, counts.
        if (_csiPrefix != 0 || _csiIntermediate || _csiOverlong
            || std::any_of(_csiParams, _csiParams + _csiParamCount, [](int p) { return p > 0; }))
            _changed = true;
        return;
    }
    if (final != 'h' && final != 'l')
        return;
    // Set or reset mode: the standard modes (insert, automatic new line) all
    // count; private ones unless known to be harmless.
    if (_csiPrefix != '?' || _csiIntermediate || _csiOverlong) {
        _changed = true;
        return;
    }
    for (int i = 0; i < _csiParamCount; ++i) {
        if (!terminalWatchHarmlessPrivateMode(_csiParams[i], final == 'h')) {
            _changed = true;
            return;
        }
    }
}

} // namespace cirrodesk
