#pragma once

#include "ui/components/app_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QFont;
class QPainter;
class QVariantAnimation;

namespace cirrodesk {

using Action = std::function<void()>;

// Shared behaviour of the painted controls: they redraw when the theme
// changes and keep their caption out of Qt's mnemonic handling, so an "&" in
// a remote or file name is shown as it is and never becomes a shortcut.
class ThemedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemedButton(QWidget* parent = nullptr);

    // The caption, shown as plain text.
    QString label() const { return _label; }
    void setLabel(const QString& label);
    bool isHovered() const { return _hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Called on pointer entry (true) and exit (false); the default keeps the
    // hover flag and redraws.
    virtual void hoverChanged(bool hovered);
    void setHovered(bool hovered);

private:
    QString _label;
    bool _hovered = false;
};

// Replaces the filled button's default look entirely.
struct ButtonStyle {
    QColor fill;
    QColor highlight;
    QColor content;
    QColor outline;
    qreal radius = 5;
};

// The standard filled button of dialogs and forms.
class CustomFilledButton : public ThemedButton {
    Q_OBJECT
public:
    CustomFilledButton(const QString& label, Action onPressed, bool enabled = true, QWidget* parent = nullptr);

    void setButtonStyle(std::optional<ButtonStyle> style);
    void setOnPressed(Action onPressed) { _onPressed = std::move(onPressed); }
    // The look in force: the given style, else the default of the theme.
    ButtonStyle effectiveStyle() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Action _onPressed;
    std::optional<ButtonStyle> _style;
};

// A rounded, outlined box with a symbol and optionally a caption. Without a
// tap action it is inert: no hover look and no hover reports.
class CustomContainerIconButton : public ThemedButton {
    Q_OBJECT
public:
    CustomContainerIconButton(AppIcon icon, const QString& label, bool iconFirst, Action onTap,
                              std::function<void(bool)> onHover, bool disabled = false, QWidget* parent = nullptr);

    void setDisabledLook(bool disabled);
    bool isDisabledLook() const { return _disabled; }
    // Drawn in the primary colour, as under the pointer, to ask for a click.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _highlighted; }
    void setOnTap(Action onTap) { _onTap = std::move(onTap); }

    QColor fillColour() const;
    QColor contentColour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged(bool hovered) override;

private:
    void handleTap();

    AppIcon _icon;
    bool _iconFirst;
    Action _onTap;
    std::function<void(bool)> _onHover;
    bool _disabled;
    bool _highlighted = false;
};

// The same box holding only the symbol.
class CustomIconButton : public CustomContainerIconButton {
    Q_OBJECT
public:
    CustomIconButton(AppIcon icon, Action onTap, std::function<void(bool)> onHover, bool disabled = false,
                     QWidget* parent = nullptr);
};

// A symbol that turns into its caption while the pointer is over it.
class CustomIconTextButton : public ThemedButton {
    Q_OBJECT
public:
    CustomIconTextButton(AppIcon icon, const QString& label, Action onPressed, QWidget* parent = nullptr);

    // 0: the symbol face, 1: the caption face (animated over 200 ms).
    qreal textFaceOpacity() const { return _fade; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged(bool hovered) override;

private:
    AppIcon _icon;
    Action _onPressed;
    qreal _fade = 0;
    QVariantAnimation* _animation;
};

// The buttons of the main menu bar: a symbol and a caption.
class CustomMainMenuButton : public ThemedButton {
    Q_OBJECT
public:
    struct Colours {
        std::optional<QColor> background;
        std::optional<QColor> hoverBackground;
        std::optional<QColor> foreground;
        std::optional<QColor> hoverForeground;
        std::optional<QColor> border;
    };

    CustomMainMenuButton(AppIcon icon, const QString& label, Action onPressed, bool rotateIcon = false,
                         Colours colours = {}, QWidget* parent = nullptr);

    QColor backgroundColour() const;
    QColor foregroundColour() const;
    QColor borderColour() const;
    AppIcon icon() const { return _icon; }
    // Whether the symbol is drawn a quarter turn round.
    bool rotatesIcon() const { return _rotateIcon; }

    // A row that lacks room gives its captions less width first (they end
    // in an ellipsis), and then shows symbols alone; a caption that is cut
    // or not drawn moves to the tooltip.
    void setCompact(bool compact);
    bool isCompact() const { return _compact; }
    // The most width the caption may take (-1: all it needs).
    void setLabelWidth(int width);
    // Whether the caption is drawn, whole or cut: not compact and wide
    // enough for its first letter and the ellipsis.
    bool showsLabel() const;
    // Whether the caption is drawn whole.
    bool showsWholeLabel() const;
    // The caption's width in the caption font, and the least width it is
    // given before the symbol stands alone (its first letters and "…").
    int labelAdvance() const;
    int labelFloor() const;
    // With the whole caption, and with the symbol alone.
    virtual QSize labelledSizeHint() const;
    virtual QSize compactSizeHint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Draws what the frame holds (r: the frame's rectangle) in the
    // foreground colour, the caption in the font: the symbol and the caption
    // centred.
    virtual void paintFace(QPainter& p, const QRectF& r, const QColor& fg, const QFont& font);
    // The caption as the button's width lets it be drawn: whole, ending in
    // an ellipsis, or empty.
    QString shownLabel() const;

private:
    void updateCompactToolTip();
    // The width the caption has in the button as it is now.
    int labelRoom() const;
    QFont labelFont() const;

    AppIcon _icon;
    Action _onPressed;
    bool _rotateIcon;
    Colours _colours;
    bool _compact = false;
    int _labelWidth = -1;
    bool _toolTipFromLabel = false;
};

// One row of a hover-highlighted popup menu: a symbol and a caption.
class HoverableItemContent : public QWidget {
    Q_OBJECT
public:
    HoverableItemContent(const QIcon& icon, const QString& label, QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    QColor labelColour() const;
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon _icon;
    QString _label;
    bool _hovered = false;
};

} // namespace cirrodesk
