/*
 * Builds the row in the constructor and brings two inputs to one callback: a toggle of the
 * checkbox and a left click on the label. Both pass on the value the user wants, while _value
 * stays as the owner last set it. The owner answers through setValue(), which is the one way after
 * construction that _value changes. Signals of the checkbox are held back whenever code sets it,
 * so that a change made here is not taken for a click.
 */
#include "ui/mounts/auto_mount_row.h"

#include "ui/mounts/mount_form_style.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace cirrodesk {

AutoMountRow::AutoMountRow(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _value(value)
    , _onChanged(std::move(onChanged))
{
    const AppLocalizations& l = textsOf(this);
    setObjectName(QStringLiteral("mountAutoMountRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    _checkbox = new QCheckBox(this);
    _checkbox->setObjectName(QStringLiteral("mountAutoMountCheckbox"));
    _checkbox->setAccessibleName(l.autoMountLabel());
    _checkbox->setChecked(value);
    // toggled arrives when the box has already flipped, so the handler first puts it back to
    // _value and then reports. With _value false, a click gives checked true, the box returns to
    // unchecked and the callback gets true. A callback that calls setValue(true) at once still
    // wins, because the step back ran before it.
    connect(_checkbox, &QCheckBox::toggled, this, [this](bool checked) {
        // The box shows the owner's value until the owner sets a new one.
        const QSignalBlocker block(_checkbox);
        _checkbox->setChecked(_value);
        if (_onChanged)
            _onChanged(checked);
    });
    row->addWidget(_checkbox, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* labelLine = new QHBoxLayout();
    labelLine->setSpacing(4);
    _label = new QLabel(l.autoMountLabel(), this);
    _label->setObjectName(QStringLiteral("mountAutoMountLabel"));
    _label->setTextFormat(Qt::PlainText);
    _label->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so eventFilter() watches the label's mouse events.
    _label->installEventFilter(this);
    labelLine->addWidget(_label);
    _info = new QLabel(this);
    _info->setObjectName(QStringLiteral("mountAutoMountInfo"));
    _info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(14, 14));
    _info->setToolTip(l.autoMountDescriptionTooltipMsg());
    _info->setAccessibleName(l.autoMountDescriptionTooltipMsg());
    labelLine->addWidget(_info);
    labelLine->addStretch(1);
    column->addLayout(labelLine);
    auto* description = new QLabel(l.autoMountDescription(), this);
    description->setObjectName(QStringLiteral("mountAutoMountDescription"));
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    QFont small = description->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    description->setFont(small);
    description->setStyleSheet(QStringLiteral("color: %1;").arg(mount_form_style::colourCss(mount_form_style::hintColour())));
    column->addWidget(description);
    row->addLayout(column, 1);
}

void AutoMountRow::setValue(bool value)
{
    _value = value;
    // Without the blocker, setChecked() would emit toggled and report the owner's own value back
    // as a wish of the user.
    const QSignalBlocker block(_checkbox);
    _checkbox->setChecked(value);
}

bool AutoMountRow::eventFilter(QObject* watched, QEvent* event)
{
    // The label carries no state of its own, so a click asks for the opposite of _value: false
    // asks for true. A release of another button reports nothing but is consumed as well.
    if (watched == _label && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && _onChanged)
            _onChanged(!_value);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cirrodesk
