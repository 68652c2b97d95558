/*
 * Shows a warning icon beside wrapped text, both in the note colour of the current theme: the
 * constructor styles them once and each theme change runs restyle() again.
 */
#include "ui/mounts/mount_form_note.h"

#include "ui/mounts/mount_form_style.h"

#include "ui/components/app_icons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace cirrodesk {

MountFormNote::MountFormNote(const QString& text, QWidget* parent)
    : QWidget(parent)
    , _icon(new QLabel(this))
    , _text(new QLabel(text, this))
{
    setMaximumWidth(mount_form_style::kOptionFieldMaxWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The icon stays level with the first line when the text wraps.
    row->addWidget(_icon, 0, Qt::AlignTop);
    _text->setWordWrap(true);
    row->addWidget(_text, 1);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MountFormNote::restyle);
    restyle();
}

QString MountFormNote::text() const
{
    return _text->text();
}

// The colour is fixed in the pixmap and the style sheet, so both must be made again.
void MountFormNote::restyle()
{
    const QColor colour = mount_form_style::noteColour();
    _icon->setPixmap(appIcon(AppIcon::warning, colour, 16).pixmap(16, 16));
    _text->setStyleSheet(QStringLiteral("color: %1;").arg(mount_form_style::colourCss(colour)));
}

} // namespace cirrodesk
