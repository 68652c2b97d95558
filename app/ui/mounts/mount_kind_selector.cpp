/*
 * Lets the user choose between a general and a media mount with two clickable cards. A click
 * passes the card's kind to the callback and changes nothing on the card itself; the selection
 * moves when the selector's setState is called, which hands each card its selected and enabled
 * state. Each card then redraws itself in restyle, which also runs on a theme change or when the
 * card is enabled or disabled.
 */
#include "ui/mounts/mount_kind_selector.h"

#include "ui/mounts/mount_form_style.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "mounts/mount_form_values.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace style = mount_form_style;

QString mountKindDescription(const AppLocalizations& localizations, const QString& kind)
{
    return kind == kMountKindMedia ? localizations.mountKindMediaDescription()
                                   : localizations.mountKindGeneralDescription();
}

MountKindCard::MountKindCard(const QString& kind, std::function<void(const QString&)> onChosen, QWidget* parent)
    : QFrame(parent)
    , _kind(kind)
    , _onChosen(std::move(onChosen))
    , _radio(new QRadioButton(this))
    , _title(new QLabel(this))
    , _description(new QLabel(this))
{
    // Must be set before restyle runs, because the style sheet there selects the card by this
    // name.
    setObjectName(QStringLiteral("mountKind-") + kind);
    setCursor(Qt::PointingHandCursor);
    const AppLocalizations& texts = textsOf(this);
    const bool media = kind == kMountKindMedia;

    // The radio mark only shows the state; the card takes the click.
    _radio->setAttribute(Qt::WA_TransparentForMouseEvents);
    _radio->setFocusPolicy(Qt::NoFocus);
    _title->setText(media ? texts.mountKindMedia() : texts.mountKindGeneral());
    _radio->setAccessibleName(_title->text());
    QFont bold = _title->font();
    bold.setBold(true);
    _title->setFont(bold);
    _description->setText(mountKindDescription(texts, kind));
    _description->setWordWrap(true);
    QFont small = _description->font();
    // One point smaller, but at least 6: 9 points become 8, and 6.5 become 6. A font sized in
    // pixels reports -1 and also ends at 6.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    _description->setFont(small);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(_radio, 0, Qt::AlignTop);
    auto* texts_ = new QVBoxLayout;
    texts_->setSpacing(2);
    texts_->addWidget(_title);
    texts_->addWidget(_description);
    row->addLayout(texts_, 1);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MountKindCard::restyle);
    restyle();
}

void MountKindCard::setState(bool selected, bool enabled, const QString& disabledExplanation)
{
    // A disabled card does not count as selected, even when the caller asks for it.
    _selected = enabled && selected;
    setEnabled(enabled);
    setToolTip(enabled ? QString() : disabledExplanation);
    restyle();
}

void MountKindCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on release inside the card, so dragging out before letting go cancels the click.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
        if (_onChosen)
            _onChosen(_kind);
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void MountKindCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Also catches a parent being enabled or disabled, which does not pass through setState.
    if (event->type() == QEvent::EnabledChange)
        restyle();
}

void MountKindCard::restyle()
{
    // Each radio button is alone in its card, so Qt's automatic exclusivity, which works among
    // siblings, does not stop it from being unchecked here.
    _radio->setChecked(_selected);
    const QColor border = _selected ? style::selectedBorder() : style::dividerColour();
    const QString background = _selected ? style::colourCss(style::selectedBackground()) : QStringLiteral("transparent");
    // The name limits the border to the card: QLabel derives from QFrame, so a bare QFrame rule
    // would frame the title and description as well.
    setStyleSheet(QStringLiteral("QFrame#%1 { border: %2px solid %3; border-radius: 8px; background: %4; }")
                      .arg(objectName())
                      .arg(_selected ? 2 : 1)
                      .arg(style::colourCss(border), background));
    const QColor textColour = isEnabled() ? palette().color(QPalette::Active, QPalette::WindowText)
                                          : palette().color(QPalette::Disabled, QPalette::WindowText);
    const QColor descriptionColour = isEnabled() ? style::hintColour() : textColour;
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(style::colourCss(textColour)));
    _description->setStyleSheet(QStringLiteral("color: %1;").arg(style::colourCss(descriptionColour)));
}

// Both cards need the callback, so it is copied into each and not moved.
MountKindSelector::MountKindSelector(const QString& kind, bool mediaAvailable, const QString& mediaUnavailableReason,
                                     std::function<void(const QString&)> onChosen, QWidget* parent)
    : QWidget(parent)
    , _general(new MountKindCard(kMountKindGeneral, onChosen, this))
    , _media(new MountKindCard(kMountKindMedia, onChosen, this))
{
    setObjectName(QStringLiteral("mountKindSelector"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(_general, 1);
    row->addWidget(_media, 1);
    setState(kind, mediaAvailable, mediaUnavailableReason);
}

void MountKindSelector::setState(const QString& kind, bool mediaAvailable, const QString& mediaUnavailableReason)
{
    // Any kind other than media selects the general card. With kind media while media is
    // unavailable, neither card is selected.
    _general->setState(kind != kMountKindMedia, true, QString());
    _media->setState(kind == kMountKindMedia, mediaAvailable, mediaUnavailableReason);
}

MountKindCard* MountKindSelector::card(const QString& kind) const
{
    return kind == kMountKindMedia ? _media : _general;
}

} // namespace cirrodesk
