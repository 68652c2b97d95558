#pragma once

#include "ui/components/rich_text_alert_dialog.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace cirrodesk {

// Turns text with ANSI colour sequences (ESC "[" numbers separated by ";"
// and the final "m") into coloured spans. It knows the eight basic
// foreground and background colours, the reset and the two default-colour
// codes, in one colour table per theme brightness; every other escape
// sequence stays in the text as it is.
//
// One parser per text to show: feed it one or more texts in order (colours
// carry over from one call to the next), then read spans(). Every span has
// both colours set; the background may be transparent.
class AnsiParser {
public:
    // Codes of an extended colour (38 foreground, 48 background) are
    // followed by a selector: 5 and one palette index, or 2 and three
    // channel values. Those numbers belong to the colour and are skipped.
    static constexpr int kExtendedForeground = 38;
    static constexpr int kExtendedBackground = 48;
    // A parameter never grows past this; longer digit runs stay at it
    // (every code from 50 up has no effect anyway).
    static constexpr int kMaxParameter = 9999;

    explicit AnsiParser(bool darkTheme);

    // The default text colour of a theme: #E4E8EF when dark, black when light.
    static QColor defaultForeground(bool darkTheme);

    // Appends the spans of one text. Every call starts outside any escape
    // sequence; a sequence still open at the end is dropped.
    void parse(const QString& text);
    // Appends the text as one span, escape sequences untouched. A colour
    // becomes the current foreground and stays so for later spans.
    void addText(const QString& text, std::optional<QColor> color = std::nullopt);
    // A span of the text in the current colours.
    TextSpan createSpan(const QString& text) const;
    // Applies SGR codes in order; an empty list counts as a reset.
    void handleCodes(const QList<int>& codes);

    const QList<TextSpan>& spans() const { return _spans; }
    QColor foreground() const { return _foreground; }
    QColor background() const { return _background; }
    bool isDarkTheme() const { return _dark; }

private:
    void applyCode(int code);
    // The table's colour for a code's last digit (1 to 6), 0 and 7 aside.
    QColor tableColour(int digit) const;

    bool _dark;
    QColor _foreground;
    QColor _background;
    QList<TextSpan> _spans;
};

} // namespace cirrodesk
