/*
 * Shows the command text for the editor's steps in a collapsible, read-only box and updates it in
 * place, so that lines which did not change stay as they are. The steps are pulled through a
 * callback for each build, and the panel stores no copy of them. While collapsed nothing is built:
 * refresh returns at once, and expanding calls it again. _shown has to stay equal to the text in
 * the box, because the partial update uses it both to find the difference and to turn string
 * indexes into cursor positions.
 */
#include "ui/batch/batch_cli_panel.h"

#include "batch/batch_step_command.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTransform>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

constexpr int kCliPanelMaxTextHeight = 220;

// The code box keeps one dark look in both themes.
QColor cliPanelCodeGround()
{
    return hexColor("#1E232B");
}

QColor cliPanelCodeText()
{
    return hexColor("#E6EAF0");
}

QFont cliPanelCodeFont()
{
    QFont font(QStringLiteral("Menlo"));
    font.setFamilies({ QStringLiteral("Menlo"), QStringLiteral("JetBrains Mono"), QStringLiteral("Fira Code"),
                       QStringLiteral("Courier New"), QStringLiteral("monospace") });
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    return font;
}

QPixmap cliPanelChevron(bool expanded, const QColor& colour)
{
    // One glyph serves both states. The upward chevron turned by 180 degrees points down for
    // expanded; turned clockwise by 90 it points right for collapsed.
    const QPixmap up = appIcon(AppIcon::chevronUp, colour, 18).pixmap(18, 18);
    return up.transformed(QTransform().rotate(expanded ? 180 : 90));
}

} // namespace

BatchCliPanel::BatchCliPanel(std::function<QList<BatchEditorStep>()> steps,
                             std::function<void(const QString&)> notice, QWidget* parent)
    : QFrame(parent)
    , _steps(std::move(steps))
    , _notice(std::move(notice))
{
    const AppLocalizations& l = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    setObjectName(QStringLiteral("batchCliPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 8);
    layout->setSpacing(4);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("batchCliHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    auto* header = new QHBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto* icon = new QLabel(_header);
    icon->setPixmap(appIcon(AppIcon::terminal, theme.color(ColorRole::onSurfaceVariant), 18).pixmap(18, 18));
    header->addWidget(icon);
    auto* title = new QLabel(l.batchCliPreview(), _header);
    title->setObjectName(QStringLiteral("batchCliTitle"));
    title->setFont(theme.font(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    _copy = new QPushButton(appIcon(AppIcon::copySheets, theme.color(ColorRole::primary), 16), l.copy(), _header);
    _copy->setObjectName(QStringLiteral("batchCliCopy"));
    _copy->setFlat(true);
    _copy->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;padding:2px 8px;}")
                             .arg(colourCss(theme.textColor(ColorRole::primary))));
    connect(_copy, &QPushButton::clicked, this, &BatchCliPanel::copyCli);
    header->addWidget(_copy);
    _chevron = new QLabel(_header);
    _chevron->setObjectName(QStringLiteral("batchCliChevron"));
    _chevron->setPixmap(cliPanelChevron(false, theme.color(ColorRole::onSurfaceVariant)));
    header->addWidget(_chevron);
    layout->addWidget(_header);

    _text = new QPlainTextEdit(this);
    _text->setObjectName(QStringLiteral("batchCliText"));
    _text->setAccessibleName(l.batchCliPreview());
    _text->setReadOnly(true);
    // Read only: the edits that bring it up to date keep no undo steps.
    _text->setUndoRedoEnabled(false);
    // Set after setReadOnly, which puts its own interaction flags in place. The keyboard flag lets
    // the text be selected without a mouse.
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _text->setLineWrapMode(QPlainTextEdit::NoWrap);
    _text->setFont(cliPanelCodeFont());
    _text->setMaximumHeight(kCliPanelMaxTextHeight);
    _text->setStyleSheet(QStringLiteral("QPlainTextEdit{background:%1;color:%2;border:none;border-radius:8px;"
                                        "padding:8px 10px;selection-background-color:%3;}")
                             .arg(colourCss(cliPanelCodeGround()), colourCss(cliPanelCodeText()),
                                  colourCss(theme.color(ColorRole::primary))));
    // Hidden from the start, to agree with _expanded being false and with the collapsed chevron
    // set above.
    _text->hide();
    layout->addWidget(_text);
}

void BatchCliPanel::setExpanded(bool expanded)
{
    if (_expanded == expanded)
        return;
    // Stored before refresh runs below, which returns early while this is false.
    _expanded = expanded;
    _chevron->setPixmap(cliPanelChevron(expanded, AppTheme::current().color(ColorRole::onSurfaceVariant)));
    _text->setVisible(expanded);
    // The box and _shown are emptied together. If _shown kept its text, the next expand would find
    // the preview unchanged and leave the box empty.
    if (!expanded) {
        _text->clear();
        _shown.clear();
    }
    refresh();
}

void BatchCliPanel::refresh()
{
    if (!_expanded)
        return;
    // Counted before the comparison, so a refresh that ends up changing nothing still adds one.
    ++_builds;
    const QString& preview = _preview.text(_steps());
    if (preview == _shown)
        return;
    // Read before the text changes and put back as the last step, once the box has its new height.
    const int scroll = _text->verticalScrollBar() ? _text->verticalScrollBar()->value() : 0;
    if (_shown.isEmpty()) {
        _text->setPlainText(preview);
    } else {
        // Only the part between the lines that stay is replaced: those keep
        // their layout, and what shows of them is not drawn again (a step
        // added at the end of a long batch touches nothing on screen).
        const qsizetype shorter = std::min(_shown.size(), preview.size());
        // Length of the common start. With old text "ab\ncd" and new text "ab\nxd", head becomes 3
        // and tail 1, so position 3 to 4 is replaced by "x".
        qsizetype head = 0;
        while (head < shorter && _shown.at(head) == preview.at(head))
            ++head;
        // Length of the common end. The limit shorter - head keeps the two parts from overlapping:
        // from "aa" to "aaa", head is 2 and tail stays 0, and one "a" is inserted at the end.
        qsizetype tail = 0;
        while (tail < shorter - head && _shown.at(_shown.size() - 1 - tail) == preview.at(preview.size() - 1 - tail))
            ++tail;
        // A pair of UTF-16 halves stays whole on either side.
        if (head > 0 && _shown.at(head - 1).isHighSurrogate())
            --head;
        if (tail > 0 && _shown.at(_shown.size() - tail).isLowSurrogate())
            --tail;
        QTextCursor cursor(_text->document());
        // A line break takes one position in the document, as it does in the string, so the
        // indexes can be used directly. Moving with KeepAnchor selects the old middle part, which
        // insertText then replaces.
        cursor.setPosition(int(head));
        cursor.setPosition(int(_shown.size() - tail), QTextCursor::KeepAnchor);
        cursor.insertText(preview.mid(head, preview.size() - tail - head));
        // As a new text would: the caret and any selection back at the
        // start, the view at its left edge.
        const QTextCursor caret = _text->textCursor();
        if (caret.position() != 0 || caret.hasSelection())
            _text->setTextCursor(QTextCursor(_text->document()));
        _text->horizontalScrollBar()->setValue(0);
    }
    _shown = preview;
    // Height of the text, at most the panel's limit.
    const int lines = int(preview.count(QLatin1Char('\n'))) + 1;
    // The last line has no line break after it, hence the count plus one. With a line spacing of
    // 15, three lines give 45 + 24 = 69, while fourteen would give 234 and are held at 220, where
    // the box scrolls.
    _text->setFixedHeight(std::min(kCliPanelMaxTextHeight, lines * _text->fontMetrics().lineSpacing() + 24));
    _text->verticalScrollBar()->setValue(scroll);
}

// Builds the text anew from the current steps instead of taking _shown, which is empty while the
// panel is collapsed. Copying therefore works in both states.
void BatchCliPanel::copyCli()
{
    QGuiApplication::clipboard()->setText(buildBatchCliPreview(_steps()));
    _notice(QStringLiteral("CLI copied."));
}

// Clicks on the header's labels reach the panel because the labels leave them unhandled, while the
// Copy button consumes its own and so does not toggle. The release decides: letting go outside the
// header leaves the state alone.
void BatchCliPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && _header->geometry().contains(event->position().toPoint())) {
        setExpanded(!_expanded);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

} // namespace cirrodesk
