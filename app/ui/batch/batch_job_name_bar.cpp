/*
 * Shows a batch job's name, its schedule state and where its steps came from, in one row. The
 * constructor builds the widgets once, and render() then fills, shows or hides them from a
 * BatchWorkspaceState. User input goes the other way: typing in the name field and clicks on the
 * link or the schedule indicator are passed on as the bar's own signals, so the owner has to act
 * on them and call render() again with the changed state. Resizing touches only the name field's
 * width.
 */
#include "ui/batch/batch_job_name_bar.h"

#include "batch/batch_schedule.h"
#include "batch/batch_workspace_state.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_schedule_page.h"
#include "ui/components/app_icons.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

constexpr int kNameBarTitleFieldWidth = 420;

} // namespace

// Builds the template link and the template details side by side, both visible by default.
// render() chooses between them, so it has to run before the bar is first shown.
BatchJobNameBar::BatchJobNameBar(QWidget* parent)
    : QFrame(parent)
{
    // Colours and fixed texts are read once here and written into the widgets; render() does not
    // renew them.
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    const AppLocalizations& l = textsOf(this);
    setObjectName(QStringLiteral("batchJobNameBar"));
    // QLabel is itself a QFrame, so the rule names this object to keep the border and background
    // off the labels inside. The name must match the one set above.
    setStyleSheet(QStringLiteral("QFrame#batchJobNameBar{background:%1;border:1px solid %2;border-radius:12px;}"
                                 "QFrame#batchJobNameBar QLabel{border:none;background:transparent;}")
                      .arg(colourCss(theme.color(ColorRole::surfaceContainerLow)),
                           colourCss(theme.color(ColorRole::outlineVariant))));
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(12);
    auto* fieldColumn = new QVBoxLayout();
    fieldColumn->setSpacing(2);
    auto* fieldLabel = new QLabel(l.batchJobName(), this);
    fieldLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(colourCss(colours.muted)));
    _titleField = new QLineEdit(this);
    _titleField->setObjectName(QStringLiteral("batchJobNameField"));
    _titleField->setAccessibleName(l.batchJobNameHintText());
    _titleField->setPlaceholderText(l.batchJobNameHintText());
    _titleField->setFixedWidth(kNameBarTitleFieldWidth);
    // textChanged also fires on setText(), not just on typing, which is why render() blocks the
    // field's signals.
    connect(_titleField, &QLineEdit::textChanged, this, &BatchJobNameBar::titleEdited);
    // The schedule indicator sits over the name field's right end.
    auto* labelRow = new QHBoxLayout();
    labelRow->setSpacing(8);
    labelRow->addWidget(fieldLabel, 0, Qt::AlignBottom);
    labelRow->addStretch(1);
    _scheduleIndicator = new BatchScheduleIndicator(this);
    connect(_scheduleIndicator, &QPushButton::clicked, this, &BatchJobNameBar::scheduleRequested);
    labelRow->addWidget(_scheduleIndicator);
    fieldColumn->addLayout(labelRow);
    fieldColumn->addWidget(_titleField);
    bar->addLayout(fieldColumn);

    _fromTemplatesRow = new QWidget(this);
    auto* fromRow = new QHBoxLayout(_fromTemplatesRow);
    fromRow->setContentsMargins(0, 0, 0, 0);
    fromRow->setSpacing(0);
    auto* fromText = new QLabel(l.batchCreateFromTemplates(), _fromTemplatesRow);
    fromText->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(colours.muted)));
    // A button takes a single "&" in its text as a shortcut mark, so the translated text goes
    // through noMnemonic().
    auto* link = new QPushButton(noMnemonic(l.batchTemplates()), _fromTemplatesRow);
    link->setObjectName(QStringLiteral("batchTemplatesLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;text-decoration:underline;padding:0;}")
                            .arg(colourCss(colours.accent)));
    connect(link, &QPushButton::clicked, this, &BatchJobNameBar::templatesRequested);
    fromRow->addWidget(fromText);
    fromRow->addWidget(link);
    bar->addWidget(_fromTemplatesRow);

    _templateInfo = new QWidget(this);
    auto* info = new QHBoxLayout(_templateInfo);
    info->setContentsMargins(0, 0, 0, 0);
    auto* tile = new QLabel(_templateInfo);
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(appIcon(AppIcon::batch, theme.color(ColorRole::primary), 22).pixmap(22, 22));
    QColor tileFill = theme.color(ColorRole::primary);
    tileFill.setAlpha(30);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;").arg(colourCss(tileFill)));
    auto* infoText = new QVBoxLayout();
    infoText->setSpacing(0);
    auto* caption = new QLabel(l.batchTemplates(), _templateInfo);
    caption->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(colourCss(colours.muted)));
    _templateTitle = new QLabel(_templateInfo);
    _templateTitle->setObjectName(QStringLiteral("batchSelectedTemplateTitle"));
    _templateTitle->setFont(theme.font(14, QFont::DemiBold));
    _templateDescription = new QLabel(_templateInfo);
    _templateDescription->setObjectName(QStringLiteral("batchJobDescription"));
    _templateDescription->setWordWrap(true);
    // Cut at the bottom, never at the top, when it needs more than two lines.
    _templateDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines plus 2 pixels, measured in the bar's own font: a line spacing of 16 gives
    // 34.
    _templateDescription->setMaximumHeight(2 * fontMetrics().lineSpacing() + 2);
    _templateDescription->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(colours.muted)));
    infoText->addWidget(caption);
    infoText->addWidget(_templateTitle);
    infoText->addWidget(_templateDescription);
    _templateRisk = new QLabel(_templateInfo);
    _templateRisk->setObjectName(QStringLiteral("batchTemplateRiskChip"));
    _templateRisk->setToolTip(l.batchRiskLevel());
    info->addWidget(tile);
    info->addLayout(infoText, 1);
    info->addWidget(_templateRisk, 0, Qt::AlignVCenter);
    bar->addWidget(_templateInfo, 1);
    // Takes the spare width when the template details are hidden, so the name column stays at the
    // left.
    bar->addStretch(1);
}

void BatchJobNameBar::render(const BatchWorkspaceState& state, bool templatePanelCollapsed)
{
    const AppLocalizations& l = textsOf(this);
    // Setting the same text again would move the cursor to the end while the user types, so only a
    // differing title is written.
    if (_titleField->text() != state.title()) {
        // Without this, a title coming from the state would be sent back out as titleEdited.
        const QSignalBlocker quiet(_titleField);
        _titleField->setText(state.title());
    }
    // Blank with the template panel collapsed shows the link, blank with it open shows neither
    // group, and anything else shows the details.
    const bool blank = state.isBlank() && !state.selectedTemplateId();
    _fromTemplatesRow->setVisible(blank && templatePanelCollapsed);
    _templateInfo->setVisible(!blank);
    const std::optional<BatchTemplate> selected = state.selectedTemplate();
    // Work that is not blank but has no template found gets the custom workspace title.
    _templateTitle->setText(selected ? selected->name : l.batchCustomWorkspace());
    _templateRisk->setVisible(selected && selected->isBuiltIn);
    if (selected && selected->isBuiltIn) {
        const TemplateRisk risk = state.risk();
        // Green for low and red for high; every other level falls to orange.
        const QColor fill = risk == TemplateRisk::low ? QColor(0x43, 0xA0, 0x47)
            : risk == TemplateRisk::high             ? QColor(0xE5, 0x39, 0x35)
                                                     : QColor(0xEF, 0x8C, 0x3B);
        _templateRisk->setText(templateRiskName(risk).toUpper());
        _templateRisk->setStyleSheet(QStringLiteral("background:%1;color:#000000;border-radius:4px;padding:2px 8px;"
                                                    "font-size:10px;font-weight:600;")
                                         .arg(colourCss(fill)));
    }
    _templateDescription->setText(state.description());
    // A description of spaces only counts as empty, and a hidden label takes no room in the
    // column.
    _templateDescription->setVisible(!state.description().trimmed().isEmpty());
    const bool scheduled = state.scheduleEnabled();
    const QString summary = scheduled ? batchScheduleSummary(true, state.scheduleFields(), l) : QString();
    _scheduleIndicator->showSchedule(scheduled, scheduled ? summary : l.batchNoSchedule(),
                                     scheduled ? summary : l.batchNoScheduleConfigured());
}

// The 24 is the layout's left and right margins of 12 each, so change them together. A bar 500
// wide gives a field of 476; one 130 wide would give 106 and gets the minimum of 120.
void BatchJobNameBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The name field is 420 wide on a bar wider than 560, else as wide as
    // the bar.
    _titleField->setFixedWidth(width() > 560 ? kNameBarTitleFieldWidth : std::max(120, width() - 24));
}

} // namespace cirrodesk
