/*
 * Provides the building blocks of settings pages: captions, a framed section with its title in the
 * border, check, dropdown and text rows, a test button and the result notice. Rows take a callback
 * when built and hand it what the user changes, while setValue() stays silent, so a page can
 * mirror the settings without writing them back. Colours and fonts come from AppTheme. The test
 * button works out its look from two flags, whether a test is allowed and whether one is running.
 * A failure text passes through settingsShownFailure() to have secrets masked before a page shows
 * it.
 */
#include "ui/settings/settings_common.h"

#include "base/secret_scrubber.h"
#include "ui/components/app_icons.h"
#include "ui/components/form_rows.h"
#include "ui/components/transient_notice.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Room above the panel for the title that sits in its top border.
constexpr int kSectionTitleRoom = 12;
// Distance of the title strip from the panel's left edge, which keeps it clear of the corner's
// radius of 8.
constexpr int kSectionTitleLeft = 12;
// Padding on both sides of the title within the strip.
constexpr int kSectionTitleGap = 8;

// Used both to measure and to draw: paintEvent() sizes the strip with this font, so drawing the
// title in another would no longer fit it.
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
    setThemePalette(label, { { QPalette::WindowText, ColorRole::onSurfaceVariant } });
}

QLabel* SettingsCommon::captionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainTextLabel(text, parent);
    applyCaptionStyle(label);
    return label;
}

// The body comes back without a parent, so the caller has to place it in one that will own it. The
// switch moves into the body, and the details get a widget of their own: hiding that one widget
// takes all the rows under the switch out of the layout.
SettingsCommon::SwitchedBody SettingsCommon::switchedBody(SettingsCheckRow* enable)
{
    SwitchedBody parts;
    parts.body = new QWidget();
    auto* column = new QVBoxLayout(parts.body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(enable);

    parts.details = new QWidget(parts.body);
    parts.detailsColumn = new QVBoxLayout(parts.details);
    parts.detailsColumn->setContentsMargins(0, 0, 0, 0);
    parts.detailsColumn->setSpacing(12);
    column->addWidget(parts.details);
    return parts;
}

SettingsSectionFrame::SettingsSectionFrame(QWidget* child, const QString& title, const QString& subTitle,
                                           const QString& badge, QWidget* parent)
    : QWidget(parent)
    , _title(title)
    , _badge(badge)
{
    auto* outer = new QVBoxLayout(this);
    // The panel starts 20 down, 8 plus the title room. In that space the frame itself draws the
    // upper part of the title.
    outer->setContentsMargins(0, 8 + kSectionTitleRoom, 0, 0);
    outer->setSpacing(0);
    _panel = new QWidget(this);
    auto* panelLayout = new QVBoxLayout(_panel);
    panelLayout->setContentsMargins(16, 20, 16, 8);
    // The panel takes ownership, so child is deleted together with the frame.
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

// The frame paints the panel's background itself and uses _panel for its geometry. The order
// matters: first the border, then the strip that covers part of it, then the title and the badge
// on the strip.
void SettingsSectionFrame::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the edges in by half a pixel centres the one pixel pen on whole pixels, so the
    // straight edges stay crisp under antialiasing.
    const QRectF panel = QRectF(panelRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor fill = theme.color(ColorRole::surfaceContainer);
    painter.setPen(QPen(SettingsCommon::borderColor(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(panel, 8, 8);

    // The title on a strip of the panel colour that interrupts the border.
    const QFont titleFont = settingsSectionTitleFont();
    const QFontMetrics titleMetrics(titleFont);
    const int titleWidth = titleMetrics.horizontalAdvance(_title);
    // A title 100 wide gives a strip of 116. With a badge text 30 wide the pill is 42 and the
    // strip grows to 162. The pill then runs from 112 to 154 within the strip, which leaves the
    // same gap of 8 on the right.
    int stripWidth = titleWidth + 2 * kSectionTitleGap;
    const QFontMetrics badgeMetrics(settingsSectionBadgeFont());
    const int badgeWidth = _badge.isEmpty() ? 0 : badgeMetrics.horizontalAdvance(_badge) + 12;
    if (badgeWidth > 0)
        stripWidth += 4 + badgeWidth;
    // Sets the strip across the border, a little above centre: with the panel's top at 20 and a
    // font height of 20 it runs from 8 to 28.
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
    _box->setAccessibleName(title);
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
    // Connected after setChecked(), so the initial value is not reported as a change.
    connect(_box, &QCheckBox::toggled, this, [this](bool checked) {
        if (_onChanged)
            _onChanged(checked);
    });
}

void SettingsCheckRow::setValue(bool value)
{
    // Holds back toggled, so _onChanged does not run for a value set by code.
    const QSignalBlocker blocker(_box);
    _box->setChecked(value);
}

// Makes the whole row a click target, texts included. The checkbox handles a left click on itself,
// which therefore does not toggle it a second time here. toggle() sends the signal, so unlike
// setValue() this does reach _onChanged.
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
    // If value matches no item, the first one stays shown, as Qt makes it current when it is added
    // to the empty combo box.
    setValue(value);
    _combo->setEnabled(enabled);
    followTheme(_combo, [combo = _combo] {
        restyleIfChanged(combo, QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 10px; padding: 14px 12px; }")
                                    .arg(colourCss(SettingsCommon::borderColor())));
    });
    column->addWidget(_combo, 0, Qt::AlignLeft);
    _caption = SettingsCommon::captionLabel(caption, this);
    column->addWidget(_caption);
    // activated comes from the user's choice and not from setValue(), and it is sent even when the
    // same item is picked again. A field built disabled gets no connection, so enabling its combo
    // box later would still report nothing.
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
    // An unknown value gives -1 and leaves the current choice as it is, instead of clearing it.
    const int index = _combo->findData(value);
    if (index >= 0)
        _combo->setCurrentIndex(index);
}

QCheckBox* jobTypeCheckbox(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent)
{
    auto* box = new QCheckBox(noMnemonic(label), parent);
    box->setFont(AppTheme::current().font(TextStyle::bodyMedium));
    box->setChecked(value);
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The box is both sender and context, so the callback lives exactly as long as the box. The
    // initial value was set before this and is not reported.
    QObject::connect(box, &QCheckBox::toggled, box, [onChanged = std::move(onChanged)](bool checked) {
        if (onChanged)
            onChanged(checked);
    });
    return box;
}

SettingsTextField::SettingsTextField(const QString& label, const QString& hint, Masking masking,
                                     std::function<void(const QString&)> onEdited, QWidget* parent)
    : QWidget(parent)
    , _field(new QLineEdit(this))
{
    const AppTheme& theme = AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* title = plainTextLabel(label, this);
    title->setFont(theme.font(TextStyle::bodyMedium));
    title->setBuddy(_field);
    _field->setAccessibleName(label);
    column->addWidget(title);
    // Captures the line edit and not this, and the connection below has the same line edit as its
    // context, so it ends with the field. The mask rule is appended after styleSettingsField() has
    // run, and both steps are repeated on each theme change.
    const auto style = [field = _field, masking] {
        styleSettingsField(field);
        // The bullet as the mask.
        if (masking != Masking::none)
            field->setStyleSheet(field->styleSheet() + QStringLiteral(" QLineEdit { lineedit-password-character: 8226; }"));
    };
    style();
    // The field's colours follow a change of theme.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, _field, style);
    if (masking != Masking::none) {
        // No suggestions or completion on a secret.
        _field->setEchoMode(QLineEdit::Password);
        _field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                    | Qt::ImhNoAutoUppercase);
    }
    // Just this mode gets the button that reveals the text. With plain masking the field has no
    // way to show it.
    if (masking == Masking::maskedWithEye) {
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        row->addWidget(_field, 1);
        _eye = new QToolButton(this);
        _eye->setObjectName(QStringLiteral("eye"));
        _eye->setAutoRaise(true);
        _eye->setIconSize(QSize(20, 20));
        _eye->setCursor(Qt::PointingHandCursor);
        row->addWidget(_eye);
        column->addLayout(row);
        connect(_eye, &QToolButton::clicked, this, [this] {
            _visible = !_visible;
            showEye();
        });
        showEye();
    } else {
        column->addWidget(_field);
    }
    if (!hint.isEmpty())
        column->addWidget(SettingsCommon::captionLabel(hint, this));
    // textEdited, unlike textChanged, is not sent for setText(), so filling the field from the
    // settings does not store the value again.
    connect(_field, &QLineEdit::textEdited, this, [onEdited = std::move(onEdited)](const QString& text) {
        if (onEdited)
            onEdited(text);
    });
}

// Runs once at build and after each click. The icon shows the present state and not what a click
// would do: an open eye while the text is readable.
void SettingsTextField::showEye()
{
    _field->setEchoMode(_visible ? QLineEdit::Normal : QLineEdit::Password);
    const QColor colour = AppTheme::current().color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
    _eye->setIcon(appIcon(_visible ? AppIcon::eye : AppIcon::eyeOff, colour, 20));
}

SettingsTestButton::SettingsTestButton(const QString& label, const QString& testingLabel, const QIcon& icon,
                                       QWidget* parent)
    : QPushButton(parent)
    , _label(label)
    , _testingLabel(testingLabel)
    , _icon(icon)
{
    setIconSize(QSize(16, 16));
    setCursor(Qt::PointingHandCursor);
    // A step of 30 degrees every 50 ms makes twelve steps, or 0.6 seconds, for a full turn.
    _turn.setInterval(50);
    connect(&_turn, &QTimer::timeout, this, [this] {
        _angle = (_angle + 30) % 360;
        showState();
    });
    showState();
}

void SettingsTestButton::setTesting(bool testing)
{
    // A repeated call must not set the angle back, or the turning circle would jump.
    if (_testing == testing)
        return;
    _testing = testing;
    _angle = 0;
    if (testing)
        _turn.start();
    else
        _turn.stop();
    showState();
}

// May be called during a test, when the settings change. The new value is kept, but the button
// stays disabled until the test ends.
void SettingsTestButton::setCanTest(bool canTest)
{
    _canTest = canTest;
    showState();
}

// Derives text, icon and enabled state from the flags, so whatever changes a flag or the angle has
// to call it. During a test it draws a new icon for each timer step.
void SettingsTestButton::showState()
{
    setEnabled(_canTest && !_testing);
    if (!_testing) {
        setText(_label);
        setIcon(_icon);
        return;
    }
    setText(_testingLabel);
    // At a ratio of 2 the 32 pixels are addressed as 0 to 16, so the circle spans 2 to 14 and
    // leaves room for the pen's width.
    QPixmap circle(32, 32);
    circle.setDevicePixelRatio(2);
    circle.fill(Qt::transparent);
    {
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::current().color(ColorRole::primary), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise. Negating the start
        // turns the three-quarter arc clockwise: an _angle of 30 starts it at -480.
        painter.drawArc(QRectF(2, 2, 12, 12), -_angle * 16, 270 * 16);
    }
    setIcon(QIcon(circle));
}

// Shows the notice for four seconds in the widget's window, not inside the page. success chooses
// the colours alone, the wording is up to the caller. Without a widget or a notice nothing
// happens.
void showSettingsResultNotice(QWidget* widget, const QString& text, bool success)
{
    if (!widget)
        return;
    TransientNotice* notice
        = TransientNotice::show(widget->window(), text, std::nullopt, false, std::chrono::milliseconds(4000));
    if (!notice)
        return;
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::current();
    QPalette palette = notice->palette();
    palette.setColor(QPalette::Window, success ? colours.success : theme.color(ColorRole::error));
    palette.setColor(QPalette::WindowText, success ? colours.onStatus : theme.color(ColorRole::onError));
    notice->setPalette(palette);
}

QString settingsShownFailure(const QString& text, const QStringList& secretValues)
{
    // scrubSecrets() goes first, then the caller's values are looked for literally and with
    // matching case. Blanks around a stored value are ignored: "abcd" with a space on each side
    // still turns "token abcd refused" into "token *** refused". A value of three characters stays
    // as it is, and an unset one is skipped.
    QString shown = scrubSecrets(text);
    for (const QString& secret : secretValues) {
        // Very short values would mask ordinary words; tokens are long.
        if (secret.trimmed().size() >= 4)
            shown.replace(secret.trimmed(), QStringLiteral("***"));
    }
    return shown;
}

} // namespace cirrodesk
