#include "ui/shell/startup_splash.h"

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The application's logo: a cloud in the theme's primary colour on a rounded
// tile.
class SplashLogo : public QWidget {
public:
    explicit SplashLogo(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(96, 96);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& theme = AppTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color(ColorRole::primary));
        painter.drawRoundedRect(tile, 22, 22);
        QPainterPath cloud;
        const double w = tile.width();
        const QPointF o = tile.topLeft();
        cloud.addEllipse(QRectF(o.x() + w * 0.18, o.y() + w * 0.42, w * 0.30, w * 0.30));
        cloud.addEllipse(QRectF(o.x() + w * 0.32, o.y() + w * 0.26, w * 0.40, w * 0.40));
        cloud.addEllipse(QRectF(o.x() + w * 0.52, o.y() + w * 0.40, w * 0.30, w * 0.30));
        cloud.addRoundedRect(QRectF(o.x() + w * 0.26, o.y() + w * 0.52, w * 0.48, w * 0.20), w * 0.08, w * 0.08);
        cloud.setFillRule(Qt::WindingFill);
        painter.setBrush(theme.color(ColorRole::onPrimary));
        painter.drawPath(cloud.simplified());
    }
};

} // namespace

StartupSplash::StartupSplash(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    _logo = new SplashLogo(this);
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
    _timer->start();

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
        break;
    }
    return texts->splashLoadingRemotes();
}

QString StartupSplash::phaseText() const
{
    const QString label = phaseLabel(LocalizationScope::instance().current(), Global::startupPhase().value());
    if (label.isEmpty())
        return QString();
    return label + QString(_dots, u'.');
}

void StartupSplash::tick()
{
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
    _phase->setStyleSheet(QStringLiteral("color: %1;").arg(faded.name(QColor::HexArgb)));
    _phase->setText(phaseText());
    _logo->update();
    update();
}

void StartupSplash::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::current().color(ColorRole::surface));
}

} // namespace cirrodesk
