/*
 * Lays out the transfer bar once and then only refreshes its texts, progress and cancel button
 * from a set of figures. It keeps no transfer state: each call of show(figures) overwrites what
 * the previous one displayed, and the caller decides when to call it. Clicks on the cancel button
 * go to the callback given at construction.
 */
#include "ui/compare/compare_transfer_view.h"

#include "compare/compare_transfer_texts.h"
#include "transfers/transfer_job.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/compare/sync_folder_compare_parts.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_buttons.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <cmath>

namespace cirrodesk {

CompareTransferView::CompareTransferView(std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("compareTransferView"));
    setFixedHeight(30);
    // A plain child widget does not paint its own background, so without this the surface colour
    // set below would have no effect.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::current().color(ColorRole::surface));
    setPalette(pal);
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(0);
    _left = compareTextLabel(QString(), this);
    _left->setObjectName(QStringLiteral("compareTransferSpeed"));
    // Ignoring the text's width here and on the right side, with an equal stretch of 1 for both,
    // keeps the two sides equally wide. The status therefore stays in the middle while the speed
    // text grows and shrinks.
    _left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _centre = compareTextLabel(QString(), this, true);
    _centre->setObjectName(QStringLiteral("compareTransferStatus"));
    _centre->setAlignment(Qt::AlignCenter);
    auto* right = new QWidget(this);
    right->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(10);
    rightLayout->addStretch();
    _progressText = compareTextLabel(QString(), right);
    _progressText->setObjectName(QStringLiteral("compareTransferProgress"));
    rightLayout->addWidget(_progressText);
    _bar = new QProgressBar(right);
    _bar->setObjectName(QStringLiteral("compareTransferBar"));
    _bar->setFixedWidth(100);
    _bar->setFixedHeight(6);
    // Steps of a tenth of a percent, so the bar moves more smoothly than with whole percents.
    _bar->setRange(0, 1000);
    _bar->setTextVisible(false);
    rightLayout->addWidget(_bar);
    _cancel = new CustomContainerIconButton(AppIcon::cancelCircle, l.cancel(), false, std::move(onCancel), {}, false, right);
    _cancel->setObjectName(QStringLiteral("compareTransferCancel"));
    rightLayout->addWidget(_cancel);
    layout->addWidget(_left, 1);
    layout->addWidget(_centre, 0);
    layout->addWidget(right, 1);
}

// Overloads QWidget::show() but does not make the widget visible; the using declaration in the
// class keeps the plain version callable.
void CompareTransferView::show(const Figures& figures)
{
    const AppLocalizations& l = textsOf(this);
    _left->setText(l.speed() + QStringLiteral(": ") + TransferJob::transferSpeedText(figures.speed) + QStringLiteral(", ")
                   + l.timeLeft() + QStringLiteral(": ")
                   + compareRemainingTime(figures.total, figures.received, figures.speed));
    _centre->setText(figures.statusText);
    _progressText->setText(figures.progressText);
    // A fraction of 0.3456 becomes 345.6 and is rounded to 346 of 1000. The cast is there because
    // lround returns a long.
    _bar->setValue(int(std::lround(compareProgress(figures.received, figures.total) * 1000)));
    // Visibility and the disabled look are separate: the button can stay in place greyed out.
    // Hiding it does not shift the centre text, as the right side ignores its content's width.
    _cancel->setVisible(figures.showCancel);
    _cancel->setDisabledLook(figures.cancelDisabled);
}

} // namespace cirrodesk
