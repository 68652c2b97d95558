/*
 * Builds the wizard's closing page and some small summary widgets, of which the table also serves
 * the crypt review. The page copies the wizard state once and derives from it a subtitle, an
 * optional saved-job banner and the action cards. A saved job decides the cards first, and the
 * task does so otherwise. Most of the follow-up work goes through WizardHandoff after the wizard
 * has been closed, so the card callbacks own copies of what they need instead of referring to the
 * page.
 */
#include "ui/wizard/done_step.h"

#include "ui/components/dialogs.h"
#include "ui/wizard/wizard_handoff.h"
#include "ui/wizard/wizard_theme.h"
#include "ui/wizard/wizard_scaffold.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/desktop_open.h"
#include "wizard/wizard_controller.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

QString doneSubtitle(const AppLocalizations& l, std::optional<WizardTask> task)
{
    // A missing task is worded as a mount. The switch has no default, so compilers can warn when a
    // new WizardTask value is not handled.
    switch (task.value_or(WizardTask::mount)) {
    case WizardTask::mount:
        return l.wizardDoneSubtitleMount();
    case WizardTask::crypt:
        return l.wizardDoneSubtitleCrypt();
    case WizardTask::backup:
        return l.wizardDoneSubtitleBackup();
    case WizardTask::sync:
        return l.wizardDoneSubtitleSync();
    case WizardTask::compare:
        return l.wizardDoneSubtitleCompare();
    case WizardTask::browse:
        return l.wizardDoneSubtitleBrowse();
    }
    // Reached only for a value outside the listed tasks; it gives the function a result on every
    // path.
    return l.wizardDoneSubtitleMount();
}

} // namespace

WizardDoneActionCard::WizardDoneActionCard(AppIcon icon, const QString& title, const QString& subtitle,
                                           std::function<void()> onTap, QWidget* parent)
    : CardButton(parent)
    , _title(title)
{
    const WizardTheme theme = WizardTheme::current();
    setObjectName(QStringLiteral("wizardDoneActionCard"));
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    // An empty callback is not connected, since calling an empty std::function would throw; such a
    // card can be clicked without effect.
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(14);
    auto* tile = new QLabel(this);
    tile->setPixmap(appIcon(icon, theme.accent, 20).pixmap(20, 20));
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(40, 40);
    // With several arguments in one arg() call, the 15 percent accent goes to the background while
    // the icon itself keeps the full accent colour.
    tile->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;")
                            .arg(WizardTheme::css(theme.accent),
                                 WizardTheme::css(WizardTheme::withOpacity(theme.accent, 0.15))));
    row->addWidget(tile);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(wizardLineLabel(title, WizardTheme::mono(15, 700), theme.accent, this));
    auto* sub = wizardLineLabel(subtitle, WizardTheme::mono(12, 400), theme.textMuted, this);
    sub->setWordWrap(true);
    column->addWidget(sub);
    row->addLayout(column, 1);
    row->addWidget(wizardLineLabel(QStringLiteral("\u203A"), WizardTheme::mono(22, 600), theme.accent, this));
}

// Goes through the button's own click, so the clicked signal and its connected callback run just
// as for a user's click, and a disabled card does nothing.
void WizardDoneActionCard::tap()
{
    click();
}

void WizardDoneActionCard::paintEvent(QPaintEvent*)
{
    const WizardTheme theme = WizardTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel outline on whole pixels. For a card 300 wide, the
    // path runs from 0.5 to 299.5, so the line is crisp and not cut off at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, theme.accentSoft);
    painter.setPen(QPen(theme.accent, 1));
    painter.drawPath(path);
    // Drawn last so that the fill and the outline do not cover it.
    paintFocusRing(painter, rect(), 7, theme.accent);
}

DoneStep::DoneStep(WizardController& controller, std::function<void()> closeWizard, QPointer<QWidget> context,
                   QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wizardDoneStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    // A copy, not a reference: the card callbacks capture it by value and can still use it when
    // the wizard closes and its controller's state is no longer available.
    const WizardState state = controller.state();

    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardDoneContent"));
    QWidget* content = column->parentWidget();

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* badge = wizardLineLabel(QStringLiteral("\u2714"), WizardTheme::mono(18, 700), theme.success, content);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(40, 40);
    // Both %1 markers take the same colour, for the text and the border. The radius of 20 is half
    // of the fixed 40-pixel size, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 20px;")
                             .arg(WizardTheme::css(theme.success),
                                  WizardTheme::css(WizardTheme::withOpacity(theme.success, 0.15))));
    header->addWidget(badge, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(wizardLineLabel(l.wizardSetupComplete(), WizardTheme::mono(20, 700), theme.text, content));
    auto* subtitle = wizardLineLabel(doneSubtitle(l, state.task), WizardTheme::mono(13, 400), theme.textMuted, content);
    subtitle->setObjectName(QStringLiteral("wizardDoneSubtitle"));
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // The banner depends on a job name being present, whatever the task was.
    if (state.createdJobName) {
        auto* banner = new QWidget(content);
        banner->setObjectName(QStringLiteral("wizardSavedJobBanner"));
        // Makes the widget paint the background and border given by its style sheet; the #name
        // selector keeps them off the labels inside.
        banner->setAttribute(Qt::WA_StyledBackground);
        banner->setStyleSheet(QStringLiteral("#wizardSavedJobBanner { background: %1; border: 1px solid %2; "
                                             "border-radius: 8px; }")
                                  .arg(WizardTheme::css(WizardTheme::withOpacity(theme.success, 0.10)),
                                       WizardTheme::css(WizardTheme::withOpacity(theme.success, 0.60))));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 10, 14, 10);
        row->addWidget(wizardLineLabel(QStringLiteral("\u2691"), WizardTheme::mono(16, 700), theme.success, banner));
        auto* text = wizardLineLabel(l.wizardSavedAsJob(*state.createdJobName), WizardTheme::mono(13, 500), theme.text, banner);
        text->setObjectName(QStringLiteral("wizardSavedJobText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addWidget(banner);
    }
    column->addWidget(new WizardSectionLabel(l.wizardWhatToDo(), content));

    // Closes the wizard, then acts after the next frame while the window lives.
    const auto closeThen = [closeWizard, context](std::function<void(QWidget*)> action) {
        closeWizard();
        // The context is a QPointer held by value, so it reads as null if its widget is destroyed
        // before the next frame.
        WizardHandoff::afterNextFrame(context, std::move(action));
    };
    QList<WizardDoneActionCard*> cards;
    // A saved job comes before the task: a mount that was also saved as a job gets the job manager
    // card, not the two mount cards.
    if (state.createdJobName) {
        // The id is optional even when a name exists; the callback passes 0 when there is none.
        const std::optional<qint64> jobId = state.createdJobId;
        cards.append(new WizardDoneActionCard(AppIcon::briefcase, l.wizardOpenJobManager(),
                                              l.wizardOpenJobManagerSub(), [closeWizard, jobId] {
                                                  closeWizard();
                                                  // Does not use closeThen, because the job manager
                                                  // opens on the main page rather than on the context
                                                  // widget. The page is looked up after the wizard has
                                                  // closed.
                                                  WizardHandoff::afterNextFrame(
                                                      DialogPresenter::mainPage(), [jobId](QWidget* page) {
                                                          WizardHandoff::instance().openJobManager(page, jobId.value_or(0));
                                                      });
                                              }, content));
    } else if (state.task == WizardTask::mount) {
        cards.append(new WizardDoneActionCard(AppIcon::cloud, l.openRemote(), l.wizardTaskBrowseSub(),
                                              [closeThen, state] {
                                                  // The action ignores the widget it is given;
                                                  // openMount gets what it needs from the copied
                                                  // state.
                                                  closeThen([state](QWidget*) { WizardHandoff::instance().openMount(state); });
                                              }, content));
        cards.append(new WizardDoneActionCard(AppIcon::folder, l.wizardOpenMountedFolder(),
                                              l.wizardOpenMountedFolderSub(), [closeWizard, state] {
                                                  // Opening the folder needs no page of this
                                                  // application, so it happens at once, before the
                                                  // wizard closes and without waiting for a frame.
                                                  openPathWithDefaultApp(state.mountPoint);
                                                  closeWizard();
                                              }, content));
    } else if (state.task == WizardTask::crypt) {
        cards.append(new WizardDoneActionCard(AppIcon::eyeOff, l.openRemote(), l.wizardTaskBrowseSub(),
                                              [closeThen, state] {
                                                  closeThen([state](QWidget*) { WizardHandoff::instance().openCrypt(state); });
                                              }, content));
    } else {
        // Used for backup, sync, compare and browse without a saved job, and also for a missing
        // task, because an empty optional equals none of the tasks tested above. The card just
        // closes the wizard.
        cards.append(new WizardDoneActionCard(AppIcon::openInNew, l.wizardLaunchApp(), l.wizardOpenCirrodesk(),
                                              [closeWizard] { closeWizard(); }, content));
    }
    // The cards already have the content widget as parent; this loop places them below the section
    // label in the order they were appended.
    for (WizardDoneActionCard* card : cards)
        column->addWidget(card);
    column->addStretch(1);
}

// Searches the widget tree on each call, so no separate list has to be kept in step with the
// cards.
QList<WizardDoneActionCard*> DoneStep::actionCards() const
{
    return findChildren<WizardDoneActionCard*>();
}

WizardSummaryTable::WizardSummaryTable(const QList<QPair<QString, QString>>& rows, const QHash<int, QColor>& valueColors,
                                       QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wizardSummaryTable"));
    const WizardTheme theme = WizardTheme::current();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(12);
    // Spare width goes to the value column, so the labels keep their natural width and long values
    // wrap later.
    grid->setColumnStretch(1, 1);
    for (int index = 0; index < rows.size(); ++index) {
        grid->addWidget(wizardLineLabel(rows[index].first, WizardTheme::mono(13, 500), theme.textMuted, this), index, 0);
        // Colours are looked up by row number, and a row without an entry falls back to the
        // theme's text colour. The crypt review, for example, passes keys 3 and 4 for its seven
        // rows.
        auto* value = wizardLineLabel(rows[index].second, WizardTheme::mono(13, 600), valueColors.value(index, theme.text), this);
        // Gives each value a name with its row number, counted from 0: the third row's value is
        // "wizardSummaryValue2".
        value->setObjectName(QStringLiteral("wizardSummaryValue%1").arg(index));
        value->setWordWrap(true);
        grid->addWidget(value, index, 1);
    }
}

WizardSummaryField::WizardSummaryField(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(2);
    // The label goes above its value, both on the full width, where the table puts them side by
    // side.
    column->addWidget(wizardLineLabel(label, WizardTheme::mono(12, 400), theme.textMuted, this));
    column->addWidget(wizardLineLabel(value, WizardTheme::mono(13, 600), theme.text, this));
}

WizardSummaryChip::WizardSummaryChip(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = wizardLineLabel(text, WizardTheme::mono(13, 700), theme.accent, this);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 12px; "
                                        "padding: 3px 10px;")
                             .arg(WizardTheme::css(theme.accent), WizardTheme::css(theme.accentSoft)));
    // Shortened only after the font is in place, because the width is measured with the label's
    // own metrics. Text wider than 360 pixels loses its middle, keeping the start and end
    // readable; shorter text is unchanged.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, 360));
    // Holds the full text, which the label no longer has once it has been shortened.
    label->setToolTip(text);
    row->addWidget(label);
    // The stretch takes the remaining width, so the chip stays as wide as its text and sits at the
    // start of the row.
    row->addStretch(1);
}

} // namespace cirrodesk
