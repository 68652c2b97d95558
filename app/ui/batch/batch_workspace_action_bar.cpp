/*
 * Lays out the batch workspace's action bar: a group of file buttons added from outside and a
 * group with dry run, run and save. arrange() places both groups side by side or, when compact,
 * one above the other, and setState() derives from two flags which buttons work and how save
 * looks. While saving, a timer turns an angle and has the save icon painted again at each tick.
 */
#include "ui/batch/batch_workspace_action_bar.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/flow_layout.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace cirrodesk {

namespace {

constexpr int kActionBarIconSize = 16;

// The disabled look ignores the fill and uses the theme's onSurface colour, faint for the
// background (30 of 255) and stronger for the text (110). Hover is the fill made darker by a
// factor of 1.1.
QString actionBarFilledStyle(const QColor& fill, const QColor& text)
{
    QColor disabled = AppTheme::current().color(ColorRole::onSurface);
    disabled.setAlpha(30);
    QColor disabledText = AppTheme::current().color(ColorRole::onSurface);
    disabledText.setAlpha(110);
    // Writes the alpha out as well, which QColor::name() would drop by default; the disabled
    // colours depend on it.
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;padding:6px 14px;font-weight:600;}"
                          "QPushButton:hover{background:%3;}"
                          "QPushButton:disabled{background:%4;color:%5;}")
        .arg(rgba(fill), rgba(text), rgba(fill.darker(110)), rgba(disabled), rgba(disabledText));
}

} // namespace

BatchWorkspaceActionBar::BatchWorkspaceActionBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("batchActionBar"));
    const AppLocalizations& l = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::current();

    _fileGroup = new QWidget(this);
    _fileGroup->setObjectName(QStringLiteral("batchActionFileGroup"));
    _fileFlow = new FlowLayout(_fileGroup, 4, 4);

    _mainGroup = new QWidget(this);
    _mainGroup->setObjectName(QStringLiteral("batchActionMainGroup"));
    auto* mainFlow = new FlowLayout(_mainGroup, 8, 6);

    const QColor onPrimary = theme.color(ColorRole::onPrimary);
    _dryRun = new QPushButton(noMnemonic(l.batchDryRun()), _mainGroup);
    _dryRun->setObjectName(QStringLiteral("batchDryRun"));
    _dryRun->setIcon(appIcon(AppIcon::flask, onPrimary, kActionBarIconSize));
    _dryRun->setStyleSheet(actionBarFilledStyle(theme.color(ColorRole::primary), onPrimary));
    _run = new QPushButton(noMnemonic(l.run()), _mainGroup);
    _run->setObjectName(QStringLiteral("batchRun"));
    _run->setIcon(appIcon(AppIcon::play, colours.onStatus, kActionBarIconSize));
    _run->setStyleSheet(actionBarFilledStyle(colours.accent, colours.onStatus));
    _save = new QPushButton(noMnemonic(l.save()), _mainGroup);
    _save->setObjectName(QStringLiteral("batchSave"));
    _save->setStyleSheet(actionBarFilledStyle(theme.color(ColorRole::primary), onPrimary));
    for (QPushButton* button : { _dryRun, _run, _save }) {
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(kActionBarIconSize, kActionBarIconSize));
        mainFlow->addWidget(button);
    }

    _separator = new QFrame(this);
    _separator->setFrameShape(QFrame::VLine);
    _separator->setStyleSheet(QStringLiteral("color:") + colours.divider.name());

    // A step of 12 degrees every 40 ms makes a full turn in 30 ticks, or 1.2 seconds.
    _spin.setInterval(40);
    connect(&_spin, &QTimer::timeout, this, [this] {
        _spinAngle = (_spinAngle + 12) % 360;
        paintSaveIcon();
    });
    // Both calls need the widgets made above, so they come last; setState() also paints the first
    // save icon.
    arrange();
    setState(false, false);
}

// The file group becomes the button's parent and so its owner.
void BatchWorkspaceActionBar::addFileAction(QWidget* button)
{
    button->setParent(_fileGroup);
    _fileFlow->addWidget(button);
}

void BatchWorkspaceActionBar::setCompact(bool compact)
{
    // An unchanged value is skipped only once a layout exists.
    if (compact == _compact && _layout)
        return;
    _compact = compact;
    arrange();
}

void BatchWorkspaceActionBar::arrange()
{
    // A widget can hold only one layout, so the old one must go before the new one is made on
    // this. Deleting a layout leaves its widgets alive: they are children of the bar and are added
    // again below.
    delete _layout;
    // The cast gives both branches of the conditional a common type; the two layout classes do not
    // convert to each other.
    _layout = _compact ? static_cast<QBoxLayout*>(new QVBoxLayout(this)) : new QHBoxLayout(this);
    _layout->setContentsMargins(12, 8, 12, 8);
    _layout->setSpacing(8);
    if (_compact) {
        // The line is left out of the vertical layout but stays a child of the bar, so it has to
        // be hidden or it would show at its old place.
        _separator->hide();
        _layout->addWidget(_fileGroup);
        _layout->addWidget(_mainGroup);
    } else {
        // The stretch gives the file group the spare width and pushes the main group to the far
        // end.
        _layout->addWidget(_fileGroup, 1);
        _layout->addWidget(_separator);
        _separator->show();
        _layout->addWidget(_mainGroup);
    }
}

// Saving overrides canSave: setState(true, true) still disables all three buttons. The icon is
// painted last because it reads both _saving and the enabled state set here.
void BatchWorkspaceActionBar::setState(bool saving, bool canSave)
{
    const AppLocalizations& l = textsOf(this);
    _saving = saving;
    _canSave = canSave;
    _dryRun->setEnabled(!saving);
    _run->setEnabled(!saving);
    _save->setEnabled(canSave && !saving);
    _save->setText(saving ? l.save() + QStringLiteral("...") : l.save());
    // Starting a running timer would begin its interval again, so a repeated call while saving
    // leaves it alone.
    if (saving && !_spin.isActive())
        _spin.start();
    else if (!saving)
        _spin.stop();
    paintSaveIcon();
}

void BatchWorkspaceActionBar::paintSaveIcon()
{
    // Three looks result: full onPrimary when enabled, onPrimary at alpha 110 while saving, as the
    // button is disabled then, and onSurface at alpha 110 when there is nothing to save.
    QColor colour = _save->isEnabled() || _saving ? AppTheme::current().color(ColorRole::onPrimary)
                                                  : AppTheme::current().color(ColorRole::onSurface);
    if (!_save->isEnabled())
        colour.setAlpha(110);
    if (!_saving) {
        _save->setIcon(appIcon(AppIcon::save, colour, kActionBarIconSize));
        return;
    }
    // A small ring turning in place of the disk.
    const int size = kActionBarIconSize;
    // 32 by 32 pixels at a ratio of 2 make a 16 by 16 icon that stays sharp on dense screens; the
    // painter below works in the 16 unit coordinates.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, counterclockwise, so the negated angle turns
        // the ring clockwise. The span of 270 leaves a quarter open. The rectangle runs from 2 to
        // 14, and the pen of 2 reaches 1 beyond it, still inside the 16.
        p.drawArc(QRectF(2, 2, size - 4, size - 4), -_spinAngle * 16, 270 * 16);
    }
    _save->setIcon(QIcon(pixmap));
}

} // namespace cirrodesk
