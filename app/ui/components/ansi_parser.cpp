/*
 * Splits text into spans of constant colour with a small state machine, keeping the current
 * foreground and background as the state that the next spans take. Plain characters gather in a
 * buffer, which becomes a span when a sequence ends or the text runs out. A sequence ending in "m"
 * passes its numbers on to be turned into colour changes, and other sequences go back into the
 * buffer as text.
 */
#include "ui/components/ansi_parser.h"

#include <algorithm>

namespace cirrodesk {

namespace {

constexpr QChar kEscape(27);

QColor transparent() { return QColor(0, 0, 0, 0); }

// A sequence moves from text to escape at the ESC, to parameters at the "[", and back to text at
// the first character that is neither a digit nor ";".
enum class ParseState { text, escape, parameters };

} // namespace

AnsiParser::AnsiParser(bool darkTheme)
    : _dark(darkTheme)
    , _foreground(defaultForeground(darkTheme))
    , _background(transparent())
{
}

QColor AnsiParser::defaultForeground(bool darkTheme)
{
    return darkTheme ? QColor(0xE4, 0xE8, 0xEF) : QColor(0x00, 0x00, 0x00);
}

TextSpan AnsiParser::createSpan(const QString& text) const
{
    TextSpan span;
    span.text = text;
    span.foreground = _foreground;
    span.background = _background;
    return span;
}

// Unlike parse, this appends a span even for an empty text.
void AnsiParser::addText(const QString& text, std::optional<QColor> color)
{
    if (color)
        _foreground = *color;
    _spans.append(createSpan(text));
}

void AnsiParser::parse(const QString& text)
{
    ParseState state = ParseState::text;
    QString pending;
    // Holds the raw characters of the sequence being read, so that one that is not a colour
    // sequence can be put back unchanged.
    QString escapeRecord;
    QList<int> parameters;
    int current = 0;

    auto flushPending = [&] {
        if (!pending.isEmpty()) {
            _spans.append(createSpan(pending));
            pending.clear();
        }
    };

    for (const QChar c : text) {
        switch (state) {
        case ParseState::text:
            if (c == kEscape) {
                escapeRecord = QString(c);
                parameters.clear();
                current = 0;
                state = ParseState::escape;
            } else {
                pending.append(c);
            }
            break;
        case ParseState::escape:
            escapeRecord.append(c);
            if (c == QLatin1Char('[')) {
                state = ParseState::parameters;
            } else {
                pending.append(escapeRecord);
                state = ParseState::text;
            }
            break;
        case ParseState::parameters:
            escapeRecord.append(c);
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                // Capping at each digit keeps the product far below the int limit: 9999 and
                // another 9 give 99999, which is cut back to 9999.
                current = std::min(current * 10 + (c.unicode() - '0'), kMaxParameter);
            } else if (c == QLatin1Char(';')) {
                parameters.append(current);
                current = 0;
            } else {
                // The text before the sequence must become a span first, or it would take the
                // colours the sequence is about to set.
                flushPending();
                if (c == QLatin1Char('m')) {
                    // The last number has no ";" after it, so it is added here. ESC "[m" thus
                    // yields the single code 0, a reset, and ESC "[;31m" yields 0 and 31.
                    parameters.append(current);
                    handleCodes(parameters);
                } else {
                    pending.append(escapeRecord);
                }
                state = ParseState::text;
            }
            break;
        }
    }
    flushPending();
}

void AnsiParser::handleCodes(const QList<int>& codes)
{
    if (codes.isEmpty()) {
        applyCode(0);
        return;
    }
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const int code = codes.at(i);
        if (code == kExtendedForeground || code == kExtendedBackground) {
            // The selector and its numbers describe the extended colour;
            // read as codes of their own they would reset or recolour.
            if (i + 1 < codes.size()) {
                // With 38;5;196;1 the index moves from 38 to 196 and the loop's own step lands on
                // 1. If the list ends early, the index passes the end and the loop stops.
                const int selector = codes.at(i + 1);
                if (selector == 5)
                    i += 2;
                else if (selector == 2)
                    i += 4;
            }
            continue;
        }
        applyCode(code);
    }
}

QColor AnsiParser::tableColour(int digit) const
{
    switch (digit) {
    case 1:
        return QColor(0xF4, 0x43, 0x36); // red
    case 2:
        return QColor(0x4C, 0xAF, 0x50); // green
    case 3:
        return _dark ? QColor(0xFF, 0xEB, 0x3B) : QColor(0xFF, 0x98, 0x00); // yellow / orange
    case 4:
        return QColor(0x21, 0x96, 0xF3); // blue
    case 5:
        return _dark ? QColor(0xFF, 0x00, 0xFF) : QColor(0x9C, 0x27, 0xB0); // magenta / purple
    case 6:
        return QColor(0x00, 0xBC, 0xD4); // cyan
    default:
        return defaultForeground(_dark);
    }
}

void AnsiParser::applyCode(int code)
{
    if (code == 0) {
        _foreground = defaultForeground(_dark);
        _background = transparent();
    } else if (code >= 30 && code <= 37) {
        // Black and white both give the theme's text colour.
        _foreground = tableColour(code - 30);
    } else if (code == 39) {
        _foreground = defaultForeground(_dark);
    } else if (code == 40 || code == 49) {
        _background = transparent();
    } else if (code >= 41 && code <= 47) {
        _background = tableColour(code - 40);
    }
    // 1 to 29, 38, 48 and 50 upwards have no effect.
}

} // namespace cirrodesk
