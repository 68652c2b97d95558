#pragma once

#include "ui/components/custom_buttons.h"

#include <QIcon>

namespace cirrodesk {

// A top-level item of the main menu bar.
class CustomMenuItem : public ThemedButton {
    Q_OBJECT
public:
    CustomMenuItem(const QString& label, bool selected, Action onTap, int width, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QColor labelColour() const;
    // Transparent unless hovered.
    QColor fillColour() const;
    // The main menu bar's width for a label: its text width plus 50.
    static int widthForLabel(const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _selected;
    Action _onTap;
};

// How one tab of a strip is shaped next to the selected tab.
struct TabShape {
    bool roundBottomLeft = false;  // the tab right of the selected one curves into it
    bool roundBottomRight = false; // the tab left of the selected one curves into it
    bool separator = false;        // a 1-pixel line at the tab's left edge
    bool operator==(const TabShape&) const = default;
};

// One tab of a closable tab strip.
class CustomTabItem : public ThemedButton {
    Q_OBJECT
public:
    struct Options {
        QString label;
        int index = 0;
        int selectedIndex = 0;
        bool selected = false;
        bool closable = false;
        Action onTap;
        Action onClose;
        int width = 160;
        QIcon icon;
    };

    explicit CustomTabItem(Options options, QWidget* parent = nullptr);

    static TabShape shapeFor(int index, int selectedIndex);
    TabShape shape() const { return shapeFor(_o.index, _o.selectedIndex); }

    QColor fillColour() const;
    QColor captionColour() const;
    // Where the close button sits (empty when the tab is not closable).
    QRect closeButtonRect() const;

    QSize sizeHint() const override;

    // The icon turned about its centre, in degrees (0: upright).
    void setIconAngle(qreal degrees);
    qreal iconAngle() const { return _iconAngle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Options _o;
    qreal _iconAngle = 0;
};

// A tab of a view switcher, underlined when selected.
class UnderlineTabItem : public ThemedButton {
    Q_OBJECT
public:
    struct Options {
        QString label;
        bool selected = false;
        Action onTap;
        std::optional<int> width;
        std::optional<int> height;
        QIcon image;
        bool showLabel = true;
        bool boldSelected = false;
    };

    explicit UnderlineTabItem(Options options, QWidget* parent = nullptr);

    QColor fillColour() const;
    QColor underlineColour() const;
    QColor captionColour() const;
    // Whether the caption is drawn: asked for, and the whole of it fits
    // beside the icon (a tab too narrow for it shows the icon alone and
    // carries the caption as its tooltip).
    bool showsLabel() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont captionFont() const;

    Options _o;
};

} // namespace cirrodesk
