#pragma once

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QColor>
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

inline QString colourCss(const QColor& colour) { return colour.name(QColor::HexArgb); }

// The widest an option field grows, in logical pixels.
inline constexpr int kOptionFieldMaxWidth = 460;

} // namespace cirrodesk::mount_form_style
