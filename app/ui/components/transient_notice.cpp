/*
 * Shows a short message bar near the bottom of a page, with an optional action button, close
 * button and time limit. The static show builds and places the notice as a child of the page, and
 * an event filter on the page places it again after a resize. The buttons and the timer all end in
 * dismiss, which hides the notice, emits closed and schedules deletion. showTransientNotice is the
 * plain variant, with no buttons and a fixed time.
 */
#include "ui/components/transient_notice.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace cirrodesk {

TransientNotice::TransientNotice(QWidget* page)
    : QFrame(page)
{
    setObjectName(QStringLiteral("transientNotice"));
    const AppTheme& t = AppTheme::current();
    // Inverse colours on the frame and on every text in it, the message and
    // its buttons alike. A style sheet of its own: the window's sheet would
    // otherwise give its labels and flat buttons the window's text colours.
    setAttribute(Qt::WA_StyledBackground);
    // Reads the current theme inside the callback, so a later run picks up new colours instead of
    // those present at construction.
    followTheme(this, [this] {
        const AppTheme& theme = AppTheme::current();
        const QString background = theme.color(ColorRole::inverseSurface, ColorRole::onSurface).name();
        const QString text = theme.color(ColorRole::onInverseSurface, ColorRole::surface).name();
        setStyleSheet(QStringLiteral("#transientNotice { background: %1; border: none; }"
                                     " #transientNotice QLabel { color: %2; background: transparent; }"
                                     " #transientNotice QPushButton { color: %2; background: transparent; border: none;"
                                     " padding: 2px 8px; }")
                          .arg(background, text));
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 8, 6);
    _text = new QLabel(this);
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setFont(t.font(TextStyle::bodyMedium));
    layout->addWidget(_text, 1);
    // The page is used without a null check; show tests it before constructing.
    page->installEventFilter(this);
}

TransientNotice* TransientNotice::show(QWidget* page, const QString& text, std::optional<Action> action,
                                       bool closeButton, std::optional<std::chrono::milliseconds> displayTime)
{
    if (!page)
        return nullptr;
    auto* notice = new TransientNotice(page);
    notice->_text->setText(text);
    auto* layout = static_cast<QHBoxLayout*>(notice->layout());
    if (action) {
        notice->_action = new QPushButton(action->label, notice);
        notice->_action->setObjectName(QStringLiteral("transientNoticeAction"));
        notice->_action->setFlat(true);
        // The notice is dismissed before the action runs, so whatever the action opens does not
        // compete with it. Deletion is deferred, so the notice and this handler outlive the call.
        connect(notice->_action, &QPushButton::clicked, notice, [notice, onPressed = action->onPressed] {
            notice->dismiss();
            if (onPressed)
                onPressed();
        });
        layout->addWidget(notice->_action);
    }
    if (closeButton) {
        notice->_close = new QPushButton(QStringLiteral("✕"), notice);
        notice->_close->setObjectName(QStringLiteral("transientNoticeClose"));
        notice->_close->setFlat(true);
        connect(notice->_close, &QPushButton::clicked, notice, &TransientNotice::dismiss);
        layout->addWidget(notice->_close);
    }
    // With the notice as its context, the timer does nothing if the notice is destroyed first.
    // Without a display time the notice stays until something dismisses it.
    if (displayTime)
        QTimer::singleShot(*displayTime, notice, &TransientNotice::dismiss);
    notice->place();
    // Qualified because the static show of this class hides the inherited one.
    notice->QWidget::show();
    notice->raise();
    return notice;
}

QString TransientNotice::text() const
{
    return _text->text();
}

void TransientNotice::setText(const QString& text)
{
    _text->setText(text);
    // A new text can wrap to a different number of lines, which changes the height and so the top
    // edge.
    place();
}

bool TransientNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void TransientNotice::place()
{
    auto* page = parentWidget();
    if (!page)
        return;
    // Keeps 16 pixels free on each side, within 120 to 640. A page 1000 wide gives 640 at x = 180;
    // one 400 wide gives 368 at x = 16. Below 152 the minimum of 120 wins over the margins.
    const int width = std::max(120, std::min(640, page->width() - 32));
    // heightForWidth accounts for the wrapped text; when it gives no positive height, the size
    // hint is used.
    resize(width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height());
    move((page->width() - width) / 2, page->height() - height() - 16);
}

// A button and the timer can both get here, so the flag keeps closed to one emission. deleteLater
// lets the click that led here finish before the notice goes.
void TransientNotice::dismiss()
{
    if (_dismissed)
        return;
    _dismissed = true;
    hide();
    emit closed();
    deleteLater();
}

void showTransientNotice(QWidget* widget, const QString& text, int milliseconds)
{
    if (!widget)
        return;
    TransientNotice* notice = TransientNotice::show(widget->window(), text, std::nullopt, false,
                                                    std::chrono::milliseconds(milliseconds));
    // Clicks pass through to the page below. The notice has no buttons to lose by this, and the
    // timer ends it.
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace cirrodesk
