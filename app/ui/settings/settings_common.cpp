#include "ui/settings/settings_common.h"

#include "ui/components/form_rows.h"
#include "ui/theme/app_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Room above the panel for the title that sits in its top border.
constexpr int kSectionTitleRoom = 12;
constexpr int kSectionTitleLeft = 12;
constexpr int kSectionTitleGap = 8;

QFont settingsSectionTitleFont()
{
    return AppTheme::current().font(16, QFont::Medium);
}

QFont settingsSectionBadgeFont()
{
    return AppTheme::current().font(11, QFont::DemiBold);
}

} // namespace

QColor SettingsCommon::borderColor()
{
    return AppTheme::current().color(ColorRole::outlineVariant);
}

void SettingsCommon::applyCaptionStyle(QLabel* label)
{
    const AppTheme& theme = AppTheme::current();
    label->setFont(theme.font(TextStyle::bodySmall));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.color(ColorRole::onSurfaceVariant));
    label->setPalette(palette);
}

QLabel* SettingsCommon::captionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, parent);
    applyCaptionStyle(label);
    return label;
}

SettingsSectionFrame::SettingsSectionFrame(QWidget* child, const QString& title, const QString& subTitle,
                                           const QString& badge, QWidget* parent)
    : QWidget(parent)
    , _title(title)
    , _badge(badge)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8 + kSectionTitleRoom, 0, 0);
    outer->setSpacing(0);
    _panel = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(_panel);
    panelLayout->setContentsMargins(16, 20, 16, 8);
    child->setParent(_panel);
    panelLayout->addWidget(child);
    outer->addWidget(_panel);
    if (!subTitle.isEmpty()) {
        outer->addSpacing(4);
        _subTitle = SettingsCommon::captionLabel(subTitle, this);
        _subTitle->setContentsMargins(4, 0, 0, 0);
        outer->addWidget(_subTitle);
    }
}

QRect SettingsSectionFrame::panelRect() const
{
    return _panel->geometry();
}

void SettingsSectionFrame::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(panelRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = theme.color(ColorRole::surfaceContainer);
    painter.setPen(QPen(SettingsCommon::borderColor(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(panel, 8, 8);

    // The title on a strip of the panel colour that interrupts the border.
    const QFont titleFont = settingsSectionTitleFont();
    const QFontMetrics titleMetrics(titleFont);
    const int titleWidth = titleMetrics.horizontalAdvance(_title);
    int stripWidth = titleWidth + 2 * kSectionTitleGap;
    const QFontMetrics badgeMetrics(settingsSectionBadgeFont());
    const int badgeWidth = _badge.isEmpty() ? 0 : badgeMetrics.horizontalAdvance(_badge) + 12;
    if (badgeWidth > 0)
        stripWidth += 4 + badgeWidth;
    const int titleTop = panelRect().top() - titleMetrics.height() / 2 - 2;
    const QRect strip(panelRect().left() + kSectionTitleLeft, titleTop, stripWidth, titleMetrics.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRect(strip);
    painter.setFont(titleFont);
    painter.setPen(theme.color(ColorRole::onSurface));
    painter.drawText(strip.adjusted(kSectionTitleGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, _title);
    if (badgeWidth > 0) {
        const QRect pill(strip.left() + kSectionTitleGap + titleWidth + 4,
                         strip.center().y() - (badgeMetrics.height() + 4) / 2, badgeWidth, badgeMetrics.height() + 4);
        painter.setBrush(theme.role(ColorRole::primary).value_or(theme.color(ColorRole::primary)));
        painter.drawRoundedRect(pill, 4, 4);
        painter.setFont(settingsSectionBadgeFont());
        painter.setPen(theme.color(ColorRole::onPrimary));
        painter.drawText(pill, Qt::AlignCenter, _badge);
    }
}

SettingsCheckRow::SettingsCheckRow(const QString& title, const QString& subtitle, bool value,
                                   std::function<void(bool)> onChanged, const QString& key, QWidget* parent)
    : QWidget(parent)
    , _onChanged(std::move(onChanged))
{
    if (!key.isEmpty())
        setObjectName(key);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    _box = new QCheckBox(this);
    _box->setChecked(value);
    row->addWidget(_box, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    _title = plainTextLabel(title, this);
    _title->setFont(AppTheme::current().font(TextStyle::bodyLarge));
    texts->addWidget(_title);
    _subtitle = SettingsCommon::captionLabel(subtitle, this);
    _subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    connect(_box, &QCheckBox::toggled, this, [this](bool checked) {
        if (_onChanged)
            _onChanged(checked);
    });
}

void SettingsCheckRow::setValue(bool value)
{
    const QSignalBlocker blocker(_box);
    _box->setChecked(value);
}

void SettingsCheckRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled())
        _box->toggle();
    QWidget::mouseReleaseEvent(event);
}

SettingsDropdownField::SettingsDropdownField(const QString& caption, const QList<Item>& items, const QVariant& value,
                                             std::function<void(const QVariant&)> onChanged, bool enabled,
                                             QWidget* parent)
    : QWidget(parent)
    , _onChanged(std::move(onChanged))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    _combo = new QComboBox(this);
    _combo->setFixedWidth(300);
    _combo->setFont(AppTheme::current().font(TextStyle::bodyLarge));
    _combo->setIconSize(QSize(24, 24));
    for (const Item& item : items)
        _combo->addItem(item.icon, item.text, item.value);
    setValue(value);
    _combo->setEnabled(enabled);
    _combo->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 10px; padding: 14px 12px; }")
                              .arg(colourCss(SettingsCommon::borderColor())));
    column->addWidget(_combo, 0, Qt::AlignLeft);
    _caption = SettingsCommon::captionLabel(caption, this);
    column->addWidget(_caption);
    if (enabled) {
        connect(_combo, &QComboBox::activated, this, [this](int index) {
            if (_onChanged && index >= 0)
                _onChanged(_combo->itemData(index));
        });
    }
}

void SettingsDropdownField::setValue(const QVariant& value)
{
    const QSignalBlocker blocker(_combo);
    const int index = _combo->findData(value);
    if (index >= 0)
        _combo->setCurrentIndex(index);
}

QCheckBox* jobTypeCheckbox(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent);
    box->setFont(AppTheme::current().font(TextStyle::bodyMedium));
    box->setChecked(value);
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QObject::connect(box, &QCheckBox::toggled, box, [onChanged = std::move(onChanged)](bool checked) {
        if (onChanged)
            onChanged(checked);
    });
    return box;
}

} // namespace cirrodesk
