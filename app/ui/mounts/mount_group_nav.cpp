/*
 * Shows one button per option group and reports clicks through the callback given to the
 * constructor. The buttons and their dots are built once, in the order of kMountOptionGroups, and
 * kept in two maps keyed by group. A click alone does not move the highlight: that happens when
 * setState stores a new selection and modified set and calls restyle. A theme change runs restyle
 * too, with the stored state.
 */
#include "ui/mounts/mount_group_nav.h"

#include "ui/mounts/mount_form_style.h"

#include "l10n/texts.h"
#include "mounts/mount_option_labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace style = mount_form_style;

MountGroupNav::MountGroupNav(MountOptionGroup selected, std::set<MountOptionGroup> modified,
                             std::function<void(MountOptionGroup)> onSelect, QWidget* parent)
    : QWidget(parent)
    , _selected(selected)
    , _modified(std::move(modified))
    , _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("mountGroupNav"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const MountOptionGroup group : kMountOptionGroups) {
        const QString name = mountOptionGroupName(group);
        auto* entry = new QPushButton(this);
        entry->setObjectName(QStringLiteral("mountGroup-") + name);
        entry->setText(mountGroupLabel(textsOf(this), group));
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        entry->setFlat(true);
        entry->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 8, 0);
        // The stretch pushes the dot to the button's right edge, into the room that the text
        // padding in restyle keeps free: 8 pixels of dot and 8 of margin fit in its 24.
        row->addStretch(1);
        auto* dot = new QLabel(entry);
        dot->setObjectName(QStringLiteral("mountGroupDot-") + name);
        dot->setFixedSize(8, 8);
        row->addWidget(dot, 0, Qt::AlignVCenter);
        connect(entry, &QPushButton::clicked, this, [this, group] {
            if (_onSelect)
                _onSelect(group);
        });
        column->addWidget(entry);
        _entries[group] = entry;
        _dots[group] = dot;
    }
    column->addStretch(1);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MountGroupNav::restyle);
    restyle();
}

void MountGroupNav::setState(MountOptionGroup selected, std::set<MountOptionGroup> modified)
{
    _selected = selected;
    _modified = std::move(modified);
    restyle();
}

// Derives the whole look from _selected and _modified, so it can run again at any time. Both maps
// must hold the same groups, since at() throws for a group without a dot.
void MountGroupNav::restyle()
{
    for (const auto& [group, entry] : _entries) {
        const bool selected = group == _selected;
        QFont font = entry->font();
        font.setBold(selected);
        entry->setFont(font);
        entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 24px 6px 10px; border: none;"
                                            " border-radius: 6px; background: %1; }")
                                 .arg(selected ? style::colourCss(style::selectedBackground())
                                               : QStringLiteral("transparent")));
        QLabel* dot = _dots.at(group);
        dot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 4px;").arg(style::colourCss(style::modifiedColour())));
        dot->setVisible(_modified.count(group) > 0);
    }
}

} // namespace cirrodesk
