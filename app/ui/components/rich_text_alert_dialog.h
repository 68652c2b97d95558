#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace cirrodesk {

// One run of styled text. The text is always shown as it is: never read as
// markup.
struct TextSpan {
    QString text;
    std::optional<QColor> foreground;
    std::optional<QColor> background;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const TextSpan&) const = default;
};

// At most 200 spans; a longer list keeps its first 200 and ends with a span
// "\n... (<n> more entries omitted)".
QList<TextSpan> capRichTextSpans(const QList<TextSpan>& spans);

// The "Notice" dialog with the capped spans as one scrollable text (at most
// 640 by 420). A null context falls back to the main page; without either
// nothing is shown.
void showRichTextDialog(QWidget* context, const QList<TextSpan>& spans);

} // namespace cirrodesk
