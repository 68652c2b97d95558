/*
 * Paints the start-up splash and keeps its two labels current. The constructor lays out the logo,
 * the name and the phase line, then refresh sets their fonts, colours and text; the same refresh
 * runs on a change of start-up phase, language or theme. A timer that runs between a show and a
 * hide event calls tick, which changes the dot count that phaseText appends to the phase label.
 */
#include "ui/shell/startup_splash.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "ui/components/app_icons.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

StartupSplash::StartupSplash(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills the whole rectangle with the surface colour, so Qt need not fill it first.
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    _logo = new AppLogoView(92, this);
    layout->addWidget(_logo, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    // The product's own name, the same in every language.
    _name = new QLabel(QStringLiteral("Cirrodesk"), this);
    _name->setAlignment(Qt::AlignCenter);
    layout->addWidget(_name);
    layout->addSpacing(8);
    _phase = new QLabel(this);
    _phase->setAlignment(Qt::AlignCenter);
    layout->addWidget(_phase);
    layout->addStretch(1);

    _timer = new QTimer(this);
    _timer->setInterval(dotInterval);
    connect(_timer, &QTimer::timeout, this, &StartupSplash::tick);

    connect(&Global::startupPhase(), &ObservableNotifier::changed, this, &StartupSplash::refresh);
    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, &StartupSplash::refresh);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &StartupSplash::refresh);
    refresh();
}

StartupSplash::~StartupSplash() = default;

QString StartupSplash::phaseLabel(const AppLocalizations* texts, StartupPhase phase)
{
    if (!texts)
        return QString();
    switch (phase) {
    case StartupPhase::starting:
        return texts->splashStarting();
    case StartupPhase::startingRclone:
        return texts->splashStartingRclone();
    case StartupPhase::loadingRemotes:
        // Shares the return after the switch, which also gives a value outside the enumerators a
        // label.
        break;
    }
    return texts->splashLoadingRemotes();
}

QString StartupSplash::phaseText() const
{
    const QString label = phaseLabel(LocalizationScope::instance().current(), Global::startupPhase().value());
    // Without a label the dots are left out too, so they never stand alone.
    if (label.isEmpty())
        return QString();
    return label + QString(_dots, u'.');
}

bool StartupSplash::dotsAdvancing() const
{
    return _timer->isActive();
}

void StartupSplash::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The dot count is not reset: a splash shown again goes on from the dots it had.
    _timer->start();
}

// Hidden once the main page is up: nothing is left to wake for.
void StartupSplash::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _timer->stop();
}

void StartupSplash::tick()
{
    // Cycles through 0, 1, 2, 3 and back: from 3, (3 + 1) % 4 is 0.
    _dots = (_dots + 1) % 4;
    _phase->setText(phaseText());
}

void StartupSplash::refresh()
{
    const AppTheme& theme = AppTheme::current();
    const QColor text = theme.color(ColorRole::onSurface);
    QColor faded = text;
    faded.setAlphaF(0.7f);
    QFont nameFont = theme.font(TextStyle::titleLarge);
    nameFont.setWeight(QFont::DemiBold);
    _name->setFont(nameFont);
    _name->setStyleSheet(QStringLiteral("color: %1;").arg(text.name(QColor::HexArgb)));
    _phase->setFont(theme.font(TextStyle::bodyMedium));
    // HexArgb keeps the alpha channel; the plain #RRGGBB form would lose the 70 % opacity.
    _phase->setStyleSheet(QStringLiteral("color: %1;").arg(faded.name(QColor::HexArgb)));
    _phase->setText(phaseText());
    update();
}

void StartupSplash::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::current().color(ColorRole::surface));
}

} // namespace cirrodesk
