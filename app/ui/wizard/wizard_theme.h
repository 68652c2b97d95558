#pragma once

// The wizard's own colour set, its monospace text style and the two small
// widgets every step view shares: the section label and the ghost button.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>

#include <optional>

namespace cirrodesk {

struct AppTheme;

struct WizardTheme {
    QColor background;
    QColor surface;
    QColor border;
    QColor accent;
    QColor accentSoft;
    QColor success;
    QColor warning;
    QColor danger;
    QColor text;
    QColor textMuted;
    QColor textFaint;

    static WizardTheme dark();
    static WizardTheme light();
    // The set for the theme's brightness.
    static WizardTheme forTheme(const AppTheme& theme);
    // The set of the theme the interface draws with now.
    static WizardTheme current();

    // Each colour interpolated linearly by the fraction t (0: this, 1: other).
    WizardTheme lerp(const WizardTheme& other, double t) const;

    // The wizard's monospace typeface: JetBrains Mono when the system has it,
    // else the system's fixed-width font.
    static QString monoFamily();
    // A monospace font; size in logical pixels (14 when not given), weight medium by default.
    static QFont mono(int size = 14, int weight = 500, std::optional<qreal> letterSpacing = std::nullopt);
    // "color: #rrggbb" style fragment (with alpha as rgba when translucent).
    static QString css(const QColor& colour);
    // colour at the given opacity (0..1).
    static QColor withOpacity(QColor colour, double opacity);

    // The eleven colours as ARGB values, in their order.
    QList<QRgb> rgbaList() const;

    bool operator==(const WizardTheme&) const = default;
};

// A plain-text label in the given font and colour on a transparent
// background; wizardTextLabel wraps its words, wizardLineLabel keeps one line.
QLabel* wizardTextLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
QLabel* wizardLineLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// A section heading: upper case, 12 pt semi-bold monospace in textMuted.
class WizardSectionLabel : public QLabel {
    Q_OBJECT
public:
    explicit WizardSectionLabel(const QString& text, QWidget* parent = nullptr);
};

// A borderless text button: a leading glyph, then the label, in one colour.
class WizardGhostButton : public QPushButton {
    Q_OBJECT
public:
    WizardGhostButton(const QString& glyph, const QString& label, const QColor& colour, QWidget* parent = nullptr);
};

} // namespace cirrodesk
