/*
 * Breaks text into a limited number of lines and keeps a label's text equal to that result as its
 * width, font or style changes. elideToLines does the breaking; relayout stores the lines in
 * _shown and gives them to QLabel joined by newlines, with QLabel's own wrapping off. The size
 * hints run the same function, so the height asked for follows from the same line count.
 */
#include "ui/components/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace cirrodesk {

QStringList elideToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    const QString whole = text.simplified();
    if (whole.isEmpty() || maxLines < 1)
        return {};
    width = std::max(1, width);
    QTextLayout layout(whole, font);
    QTextOption option;
    // A single word wider than the label ("premiumize.me") breaks inside the
    // word rather than running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    // Only the first maxLines - 1 lines are taken from the layout; everything after consumed is
    // then elided as one string. With maxLines 1 the body never runs, consumed stays 0 and the
    // whole text goes to the eliding step.
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < maxLines - 1;
         line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(whole.mid(line.textStart(), line.textLength()).trimmed());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const QString rest = whole.mid(consumed).trimmed();
    if (!rest.isEmpty())
        lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
    return lines;
}

ElidedLabel::ElidedLabel(int maxLines, QWidget* parent)
    : QLabel(parent)
    , _maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored lets a layout make the label narrower than its text, which is what gives the eliding
    // something to do.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == _fullText && !_shown.isEmpty())
        return;
    _fullText = text;
    relayout();
    updateGeometry();
}

bool ElidedLabel::isElided() const
{
    // Lines break at spaces, or between the characters of a script that
    // uses none: compared without them.
    const auto bare = [](QString text) { return text.remove(QLatin1Char(' ')); };
    // "ab cd" drawn as "ab" and "cd" joins to "abcd" and matches; an ellipsis in the last line
    // makes the two differ.
    return bare(_shown.join(QString())) != bare(_fullText.simplified());
}

int ElidedLabel::textWidthFor(int width) const
{
    const QMargins margins = contentsMargins();
    // QLabel's indent is negative until it is set, and then takes nothing off the width.
    return width - margins.left() - margins.right() - 2 * margin() - (indent() > 0 ? indent() : 0);
}

int ElidedLabel::heightForWidth(int width) const
{
    const int lines = int(elideToLines(_fullText, font(), textWidthFor(width), _maxLines).size());
    const QMargins margins = contentsMargins();
    // An empty text has no lines but still keeps the height of one, so the label does not
    // collapse.
    return std::max(1, lines) * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

QSize ElidedLabel::sizeHint() const
{
    // As wide as the text on one line; the layout gives the width it has.
    const QMargins margins = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(_fullText.simplified()) + margins.left() + margins.right()
                      + 2 * margin() + 1;
    // Once the label has a width, the height is reckoned for that width and not for the one-line
    // width returned beside it.
    return { width, heightForWidth(this->width() > 0 ? this->width() : width) };
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { fontMetrics().averageCharWidth() * 4, heightForWidth(this->width() > 0 ? this->width() : 1) };
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        relayout();
}

void ElidedLabel::relayout()
{
    const QStringList shown = elideToLines(_fullText, font(), textWidthFor(width()), _maxLines);
    // Leaves early when nothing changed, so a resize that breaks the text in the same places does
    // not set the text again.
    if (shown == _shown && text() == shown.join(QLatin1Char('\n')))
        return;
    const bool linesChanged = shown.size() != _shown.size();
    _shown = shown;
    setText(_shown.join(QLatin1Char('\n')));
    setToolTip(isElided() ? _fullText : QString());
    // The height depends on the number of lines, not on their words, so the layout is asked again
    // only when that number changes.
    if (linesChanged)
        updateGeometry();
}

} // namespace cirrodesk
