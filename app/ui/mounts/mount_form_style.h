#pragma once

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>

namespace cirrodesk::mount_form_style {

// The colours of the mount option form, from the current theme.
inline QColor modifiedColour() { return AppColors::current().warning; }
inline QColor noteColour() { return AppColors::current().warningForeground; }
inline QColor errorColour() { return AppTheme::current().color(ColorRole::error); }
inline QColor hintColour() { return AppTheme::current().color(ColorRole::onSurfaceVariant); }
inline QColor dividerColour() { return AppColors::current().divider; }
inline QColor selectedBackground() { return AppColors::current().accentBackground; }
inline QColor selectedBorder() { return AppTheme::current().color(ColorRole::primary); }

using cirrodesk::colourCss;

// A flat "Browse" link beside a path field: underlined, a point smaller.
inline QPushButton* browseLinkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setUnderline(true);
    font.setPointSizeF(font.pointSizeF() - 1);
    button->setFont(font);
    return button;
}

// The widest an option field grows, in logical pixels.
inline constexpr int kOptionFieldMaxWidth = 460;

} // namespace cirrodesk::mount_form_style
