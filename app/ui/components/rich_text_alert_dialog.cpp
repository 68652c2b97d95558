/*
 * Shows a list of styled spans in a read-only text view inside a dialog with one OK button. The
 * spans are capped first, then inserted one after another through a document cursor, each with a
 * complete character format of its own. The dialog deletes itself on closing and takes the view
 * along as its content.
 */
#include "ui/components/rich_text_alert_dialog.h"

#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "ui/components/dialogs.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "l10n/texts.h"

#include <QLabel>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

namespace cirrodesk {

namespace {
constexpr int kMaxSpans = 200;
}

QList<TextSpan> capRichTextSpans(const QList<TextSpan>& spans)
{
    if (spans.size() <= kMaxSpans)
        return spans;
    // With 250 spans the first 200 are kept and the added span reports 50 omitted, so the result
    // holds 201. Exactly 200 spans come back unchanged.
    QList<TextSpan> capped = spans.mid(0, kMaxSpans);
    TextSpan more;
    more.text = QStringLiteral("\n... (%1 more entries omitted)").arg(spans.size() - kMaxSpans);
    capped.append(more);
    return capped;
}

void showRichTextDialog(QWidget* context, const QList<TextSpan>& spans)
{
    QWidget* parent = context ? context : DialogPresenter::mainPage();
    // Has to come before the texts and the dialog, which both need the parent.
    if (!parent)
        return;
    const AppTheme& t = AppTheme::current();
    const AppLocalizations& l = textsOf(parent);

    auto* view = new QTextEdit;
    view->setObjectName(QStringLiteral("richTextView"));
    view->setAccessibleName(l.notice());
    view->setReadOnly(true);
    view->setAcceptRichText(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setMaximumSize(640, 420);
    view->setMinimumSize(420, 160);
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, t.color(ColorRole::surface));
    pal.setColor(QPalette::Text, t.color(ColorRole::onSurface));
    view->setPalette(pal);
    QTextCursor cursor(view->document());
    for (const TextSpan& span : capRichTextSpans(spans)) {
        QTextCharFormat format;
        // The font goes in first because setFont also sets weight, italic and underline; called
        // later, it would overwrite the span's own choices below. Colours that are absent stay
        // with the palette.
        format.setFont(t.font(TextStyle::bodyMedium));
        if (span.foreground)
            format.setForeground(*span.foreground);
        if (span.background)
            format.setBackground(*span.background);
        format.setFontWeight(span.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(span.italic);
        format.setFontUnderline(span.underline);
        cursor.insertText(span.text, format); // plain text with a format: never markup
    }
    // Inserting text pushes the view's own cursor along, so it is put back for the dialog to open
    // at the top.
    view->moveCursor(QTextCursor::Start);

    auto* ok = new CustomFilledButton(l.ok(), {});
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.notice()), view, QList<QWidget*> {ok}, std::nullopt, std::nullopt, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    ok->setOnPressed([dialog] { dialog->accept(); });
    DialogPresenter::present(dialog);
}

} // namespace cirrodesk
