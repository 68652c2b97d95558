/*
 * Builds the wizard's dark and light colour sets, and the fonts, style strings and small widgets
 * that go with them. A caller gets a set through current(), which picks one of the two by the
 * application theme's brightness, and hands single colours to the label and button helpers. These
 * turn a colour into style sheet text with css(), so a widget keeps the colour it was built with
 * until its style sheet is set again. The sets are filled by position, so the field order in the
 * struct binds dark(), light() and lerp().
 */
#include "ui/wizard/wizard_theme.h"

#include "ui/theme/app_theme.h"

#include <QFontDatabase>

namespace cirrodesk {

namespace {

QColor wizardThemeArgb(quint32 argb)
{
    // fromRgba keeps the top byte as alpha, which the QColor constructor taking a QRgb would
    // ignore.
    return QColor::fromRgba(argb);
}

QColor wizardThemeMix(const QColor& a, const QColor& b, double t)
{
    // t is not clamped, so it has to come in within 0 to 1; a channel going from 0.2 to 0.6 at t
    // 0.25 becomes 0.3.
    const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

} // namespace

WizardTheme WizardTheme::dark()
{
    return { wizardThemeArgb(0xFF0F1114), wizardThemeArgb(0xFF15181D), wizardThemeArgb(0xFF262B33),
             wizardThemeArgb(0xFF5B8DEF), wizardThemeArgb(0xFF1A2337), wizardThemeArgb(0xFF4FA97A),
             wizardThemeArgb(0xFFD9784E), wizardThemeArgb(0xFFDB6363), wizardThemeArgb(0xFFE4E8EF),
             wizardThemeArgb(0xFF9AA4B2), wizardThemeArgb(0xFF6E7684) };
}

WizardTheme WizardTheme::light()
{
    return { wizardThemeArgb(0xFFF5F7FA), wizardThemeArgb(0xFFFFFFFF), wizardThemeArgb(0xFFD5DCE4),
             wizardThemeArgb(0xFF0A7280), wizardThemeArgb(0xFFCDECF1), wizardThemeArgb(0xFF1A7F37),
             wizardThemeArgb(0xFF9A6700), wizardThemeArgb(0xFFCF222E), wizardThemeArgb(0xFF1F2733),
             wizardThemeArgb(0xFF57606A), wizardThemeArgb(0xFFAEB6BF) };
}

WizardTheme WizardTheme::forTheme(const AppTheme& theme)
{
    return theme.isDark() ? dark() : light();
}

WizardTheme WizardTheme::current()
{
    return forTheme(AppTheme::current());
}

WizardTheme WizardTheme::lerp(const WizardTheme& other, double t) const
{
    return { wizardThemeMix(background, other.background, t), wizardThemeMix(surface, other.surface, t),
             wizardThemeMix(border, other.border, t),         wizardThemeMix(accent, other.accent, t),
             wizardThemeMix(accentSoft, other.accentSoft, t), wizardThemeMix(success, other.success, t),
             wizardThemeMix(warning, other.warning, t),       wizardThemeMix(danger, other.danger, t),
             wizardThemeMix(text, other.text, t),             wizardThemeMix(textMuted, other.textMuted, t),
             wizardThemeMix(textFaint, other.textFaint, t) };
}

QList<QRgb> WizardTheme::rgbaList() const
{
    return { background.rgba(), surface.rgba(), border.rgba(),     accent.rgba(),    accentSoft.rgba(), success.rgba(),
             warning.rgba(),    danger.rgba(),  text.rgba(),       textMuted.rgba(), textFaint.rgba() };
}

QString WizardTheme::monoFamily()
{
    // Looked up once, on the first call, and kept for the process; the font database needs the
    // QGuiApplication to exist by then.
    static const QString family = [] {
        const QString wanted = QStringLiteral("JetBrains Mono");
        if (QFontDatabase::families().contains(wanted))
            return wanted;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QFont WizardTheme::mono(int size, int weight, std::optional<qreal> letterSpacing)
{
    QFont font(monoFamily());
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(size);
    font.setWeight(QFont::Weight(weight));
    if (letterSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    return font;
}

QString WizardTheme::css(const QColor& colour)
{
    // Always the rgba form, with alpha as a fraction of three decimals: opaque 0xFF0A7280 gives
    // rgba(10,114,128,1.000).
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}

QColor WizardTheme::withOpacity(QColor colour, double opacity)
{
    // Replaces the alpha instead of scaling it: a half-transparent colour given 0.8 ends at 0.8,
    // not 0.4. The parameter is a copy, so the caller's colour stays as it was.
    colour.setAlphaF(float(opacity));
    return colour;
}

QLabel* wizardLineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing at rich text, so a text holding tags shows them literally.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(WizardTheme::css(colour)));
    return label;
}

QLabel* wizardTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = wizardLineLabel(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

WizardSectionLabel::WizardSectionLabel(const QString& text, QWidget* parent)
    : QLabel(text.toUpper(), parent)
{
    setTextFormat(Qt::PlainText);
    setFont(WizardTheme::mono(12, 600, 0.6));
    setStyleSheet(QStringLiteral("color: %1;").arg(WizardTheme::css(WizardTheme::current().textMuted)));
}

// An empty glyph leaves out the separating space too, so the label starts at the left edge.
WizardGhostButton::WizardGhostButton(const QString& glyph, const QString& label, const QColor& colour,
                                     QWidget* parent)
    : QPushButton(glyph.isEmpty() ? label : glyph + QLatin1Char(' ') + label, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(WizardTheme::mono(13));
    setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; background: transparent; }")
                      .arg(WizardTheme::css(colour)));
}

} // namespace cirrodesk
