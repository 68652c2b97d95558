/*
 * Draws the wizard's boxed notices and its required-field label. Both banners build all their
 * widgets once in the constructor, including the part that can fold, and later only change
 * visibility and button text. A click goes to toggle in the shared base, which flips the fold
 * state and calls the virtual refresh, where each banner applies that state to its own widgets.
 * Backgrounds are painted by hand through one helper, so both banners have the same rounded box.
 */
#include "ui/wizard/wizard_banners.h"

#include "ui/components/app_icons.h"
#include "ui/wizard/wizard_theme.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Must be called from the widget's own paintEvent, since it opens a QPainter on that widget. The
// child labels and buttons are painted afterwards, on top of the box.
void wizardBannerPaintBox(QWidget* widget, const QColor& fill, const QColor& outline)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Moving the path in by half a pixel keeps the 1 pixel outline inside the widget: at width 100
    // the stroke covers 0 to 100 instead of being clipped at the edges.
    path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, fill);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
}

} // namespace

// The optional parts are decided by presence, not by content: an empty string passed as title or
// details still creates its label, and details also bring the toggle button.
WizardErrorBanner::WizardErrorBanner(const QString& message, bool warning, std::optional<QString> title,
                                     std::optional<QString> details, QString showDetailsLabel,
                                     QString hideDetailsLabel, QWidget* parent)
    : WizardFoldingBanner(parent)
    , _showLabel(std::move(showDetailsLabel))
    , _hideLabel(std::move(hideDetailsLabel))
{
    const WizardTheme theme = WizardTheme::current();
    // Kept as a member because paintEvent needs the same colour for the box that the icon and
    // texts use here.
    _colour = warning ? theme.warning : theme.danger;
    setObjectName(QStringLiteral("wizardErrorBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("wizardErrorBannerIcon"));
    icon->setPixmap(appIcon(warning ? AppIcon::warning : AppIcon::errorCircle, _colour, 20).pixmap(20, 20));
    // With a title the text is at least two lines tall, so the icon lines up with the top; a lone
    // message has it centred.
    row->addWidget(icon, 0, title ? Qt::AlignTop : Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    row->addLayout(column, 1);
    if (title) {
        auto* titleLabel = wizardTextLabel(*title, WizardTheme::mono(14, 700), _colour, this);
        titleLabel->setObjectName(QStringLiteral("wizardErrorBannerTitle"));
        column->addWidget(titleLabel);
    }
    // Without a title the message takes over its role and gets the banner's colour and a heavier
    // weight.
    auto* messageLabel = title ? wizardTextLabel(message, WizardTheme::mono(13, 400), theme.text, this)
                               : wizardTextLabel(message, WizardTheme::mono(13, 600), _colour, this);
    messageLabel->setObjectName(QStringLiteral("wizardErrorBannerMessage"));
    column->addWidget(messageLabel);
    // _toggle and _details are created together or not at all, which is why refresh needs to test
    // only one of them.
    if (details) {
        _toggle = new QPushButton(this);
        _toggle->setObjectName(QStringLiteral("wizardErrorBannerDetailsToggle"));
        _toggle->setFlat(true);
        _toggle->setCursor(Qt::PointingHandCursor);
        QFont font = WizardTheme::mono(12, 500);
        font.setUnderline(true);
        _toggle->setFont(font);
        _toggle->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                                   .arg(WizardTheme::css(_colour)));
        connect(_toggle, &QPushButton::clicked, this, &WizardErrorBanner::toggle);
        column->addWidget(_toggle, 0, Qt::AlignLeft);
        _details = wizardTextLabel(*details, WizardTheme::mono(12, 400), theme.textMuted, this);
        _details->setObjectName(QStringLiteral("wizardErrorBannerDetails"));
        // Lets the user mark and copy the details, for example to pass on an error text.
        _details->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(_details);
    }
    // Comes last because it uses the toggle and the details label. The button has no text until
    // this call, and the details start hidden because a banner begins folded.
    refresh();
}

// The state changes before refresh runs, because refresh reads it back through isUnfolded.
void WizardFoldingBanner::toggle()
{
    _unfolded = !_unfolded;
    refresh();
}

void WizardErrorBanner::refresh()
{
    // A banner without details has nothing to fold, so toggle then changes only the stored state.
    if (!_toggle)
        return;
    _toggle->setText(isUnfolded() ? _hideLabel : _showLabel);
    _details->setVisible(isUnfolded());
}

void WizardErrorBanner::paintEvent(QPaintEvent*)
{
    // A faint tint of the banner's colour fills the box, while the outline uses the colour at full
    // strength.
    wizardBannerPaintBox(this, WizardTheme::withOpacity(_colour, 0.08), _colour);
}

// Each pair in rows is a label and its value, shown in the given order. An empty list still gives
// the heading, the button and the divider.
WizardRecommendedDefaultsBanner::WizardRecommendedDefaultsBanner(const QList<QPair<QString, QString>>& rows,
                                                                 QWidget* parent)
    : WizardFoldingBanner(parent)
{
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    setObjectName(QStringLiteral("wizardRecommendedDefaultsBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(wizardTextLabel(l.wizardRecommendedDefaults(), WizardTheme::mono(14, 700), theme.text, this), 1);
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("wizardShowOptions"));
    _button->setCursor(Qt::PointingHandCursor);
    _button->setFont(WizardTheme::mono(12, 600));
    _button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 6px; "
                                          "padding: 4px 10px; background: transparent; }")
                               .arg(WizardTheme::css(theme.accent)));
    connect(_button, &QPushButton::clicked, this, &WizardRecommendedDefaultsBanner::toggle);
    head->addWidget(_button);
    column->addLayout(head);

    // Divider and rows share this one parent, so hiding it folds them all at once and the layout
    // closes the gap.
    _rows = new QWidget(this);
    _rows->setObjectName(QStringLiteral("wizardRecommendedDefaultsRows"));
    auto* rowsLayout = new QVBoxLayout(_rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(6);
    auto* divider = new QFrame(_rows);
    divider->setObjectName(QStringLiteral("wizardRecommendedDefaultsDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(WizardTheme::css(WizardTheme::withOpacity(theme.accent, 0.4))));
    rowsLayout->addWidget(divider);
    for (const auto& [label, value] : rows) {
        auto* line = new QHBoxLayout;
        line->addWidget(wizardTextLabel(label, WizardTheme::mono(13, 400), theme.textMuted, _rows), 1);
        auto* valueLabel = wizardTextLabel(value, WizardTheme::mono(13, 700), theme.text, _rows);
        // The value stays on one line, while the label, with stretch 1, takes the width that is
        // left.
        valueLabel->setWordWrap(false);
        line->addWidget(valueLabel);
        rowsLayout->addLayout(line);
    }
    column->addWidget(_rows);
    // Sets the button's first text and hides the rows; both _button and _rows must exist by now.
    refresh();
}

void WizardRecommendedDefaultsBanner::refresh()
{
    const AppLocalizations& l = textsOf(this);
    _button->setText(isUnfolded() ? l.wizardHideOptions() : l.wizardShowOptions());
    _rows->setVisible(isUnfolded());
}

void WizardRecommendedDefaultsBanner::paintEvent(QPaintEvent*)
{
    const WizardTheme theme = WizardTheme::current();
    wizardBannerPaintBox(this, theme.accentSoft, theme.accent);
}

WizardRequiredLabel::WizardRequiredLabel(const QString& label, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new WizardSectionLabel(label, this));
    row->addWidget(wizardTextLabel(QStringLiteral("*"), WizardTheme::mono(12, 700), WizardTheme::current().danger, this));
    // The trailing stretch keeps the star right behind the label instead of letting the two spread
    // over the row.
    row->addStretch(1);
}

} // namespace cirrodesk
