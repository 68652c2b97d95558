#include "ui/batch/batch_dry_run_dialog.h"

#include "base/user_prompts.h"
#include "ui/components/dialogs.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/dry_run_cancel_token.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

struct DryRunDialogStatusLook {
    QString glyph;
    QColor colour;
};

DryRunDialogStatusLook dryRunDialogLook(DryRunStatus status)
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::current();
    switch (status) {
    case DryRunStatus::pending:
        return { QStringLiteral("○"), theme.color(ColorRole::outline) };
    case DryRunStatus::running:
        return { QStringLiteral("▶"), theme.color(ColorRole::primary) };
    case DryRunStatus::success:
        return { QStringLiteral("✔"), colours.success };
    case DryRunStatus::warning:
        return { QStringLiteral("⚠"), colours.warning };
    case DryRunStatus::failed:
        return { QStringLiteral("✖"), theme.color(ColorRole::error) };
    case DryRunStatus::skipped:
        return { QStringLiteral("⏭"), theme.color(ColorRole::outlineVariant) };
    case DryRunStatus::cancelled:
        return { QStringLiteral("⊘"), colours.warning };
    }
    return {};
}

QString dryRunDialogRgba(const QColor& colour, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha, 0, 'f', 2);
}

QFrame* dryRunDialogDivider(bool vertical)
{
    auto* line = new QFrame;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: ") + AppColors::current().divider.name() + QLatin1Char(';'));
    return line;
}

void dryRunDialogClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout())
            dryRunDialogClear(inner);
        delete item;
    }
}

} // namespace

BatchDryRunDialog::BatchDryRunDialog(QString title, QList<BatchStep> steps, QWidget* parent)
    : QDialog(parent)
    , _title(std::move(title))
    , _engine(new BatchDryRun(std::move(steps), this))
{
    const AppLocalizations& t = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    setModal(true);
    setWindowTitle(t.batchDryRunTitle(_title));
    setFixedWidth(800);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("dryRunHeader"));
    header->setStyleSheet(QStringLiteral("#dryRunHeader { background: ")
                          + dryRunDialogRgba(theme.color(ColorRole::primary), 0.05) + QStringLiteral("; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 16, 14);
    _stateIcon = new QLabel;
    _stateIcon->setFixedWidth(28);
    _stateIcon->setFont(theme.font(22));
    headerRow->addWidget(_stateIcon);
    auto* titles = new QVBoxLayout;
    _titleLabel = new QLabel(t.batchDryRunTitle(_title));
    _titleLabel->setFont(theme.font(16, QFont::DemiBold));
    _statusLine = new QLabel;
    _statusLine->setFont(theme.font(12));
    _statusLine->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name() + QLatin1Char(';'));
    titles->addWidget(_titleLabel);
    titles->addWidget(_statusLine);
    headerRow->addLayout(titles, 1);
    auto* label = new QLabel(QStringLiteral("⚗ ") + t.batchDryRunLabel());
    label->setFont(theme.font(11, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: ") + theme.color(ColorRole::primary).name()
                         + QStringLiteral("; border: 1px solid ") + dryRunDialogRgba(theme.color(ColorRole::primary), 0.4)
                         + QStringLiteral("; border-radius: 8px; padding: 2px 8px;"));
    headerRow->addWidget(label);
    _cancel = new QPushButton(QStringLiteral("⊘ ") + t.cancel());
    _cancel->setFlat(true);
    _cancel->setStyleSheet(QStringLiteral("color: ") + theme.color(ColorRole::error).name() + QLatin1Char(';'));
    connect(_cancel, &QPushButton::clicked, this, [this] { _engine->cancel(); });
    headerRow->addWidget(_cancel);
    root->addWidget(header);
    root->addWidget(dryRunDialogDivider(false));

    // Content: the step list and the detail panel
    auto* content = new QHBoxLayout;
    content->setSpacing(0);
    auto* listPanel = new QWidget;
    listPanel->setFixedWidth(300);
    auto* listColumn = new QVBoxLayout(listPanel);
    listColumn->setContentsMargins(0, 8, 0, 0);
    auto* listHeading = new QHBoxLayout;
    listHeading->setContentsMargins(12, 0, 12, 6);
    auto* headingText = new QLabel(QStringLiteral("☰ ") + t.batchDryRunSteps());
    headingText->setStyleSheet(QStringLiteral("color: ") + theme.color(ColorRole::primary).name()
                               + QStringLiteral("; font-weight: 600;"));
    _stepsTotal = new QLabel(t.batchDryRunStepsTotal(_engine->steps().size()));
    _stepsTotal->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name() + QLatin1Char(';'));
    listHeading->addWidget(headingText, 1);
    listHeading->addWidget(_stepsTotal);
    listColumn->addLayout(listHeading);
    listColumn->addWidget(dryRunDialogDivider(false));
    _list = new QListWidget;
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { _engine->setSelectedStepIndex(_list->row(item)); });
    listColumn->addWidget(_list, 1);
    content->addWidget(listPanel);
    content->addWidget(dryRunDialogDivider(true));
    _detail = new QWidget;
    _detailLayout = new QVBoxLayout(_detail);
    _detailLayout->setContentsMargins(16, 12, 16, 12);
    content->addWidget(_detail, 1);
    root->addLayout(content, 1);
    root->addWidget(dryRunDialogDivider(false));

    // Footer
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    _badge = new QLabel;
    _badge->setVisible(false);
    footer->addWidget(_badge);
    footer->addStretch(1);
    _copy = new QPushButton(t.batchDryRunCopyAll());
    _copy->setFlat(true);
    _copy->setVisible(false);
    connect(_copy, &QPushButton::clicked, this, &BatchDryRunDialog::copyResults);
    footer->addWidget(_copy);
    _close = new QPushButton(t.close());
    _close->setEnabled(false);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(_close);
    root->addLayout(footer);

    const int stepCount = int(_engine->steps().size());
    setFixedHeight(std::clamp(52 * std::min(stepCount, 6) + 96, 240, 600) + 160);

    connect(_engine, &BatchDryRun::changed, this, &BatchDryRunDialog::rebuild);
    connect(_engine, &BatchDryRun::stepStarted, this, [this](int index) {
        QTimer::singleShot(0, this, [this, index] {
            if (QListWidgetItem* item = _list->item(index))
                _list->scrollToItem(item);
        });
    });
    rebuild();
}

BatchDryRunDialog::~BatchDryRunDialog() { _engine->cancelToken()->cancel(); }

QCoro::Task<> BatchDryRunDialog::show(QPointer<QWidget> context, QString title, QList<BatchStep> steps)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new BatchDryRunDialog(std::move(title), std::move(steps), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await presentAndWait(dialog);
}

QCoro::Task<> BatchDryRunDialog::show(QPointer<QWidget> context, BatchJob job, std::optional<QSet<QString>> onlyStepIds)
{
    QList<BatchStep> steps;
    for (const BatchStep& step : job.steps())
        if (!onlyStepIds || onlyStepIds->contains(step.id))
            steps.append(step);
    QString title = job.title.valueOr(QString());
    if (title.isEmpty())
        title = textsOf(context.data()).batchJob();
    co_await show(std::move(context), std::move(title), std::move(steps));
}

void BatchDryRunDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The run starts once the dialog has been drawn.
    if (!_engine->hasStarted())
        QTimer::singleShot(0, this, [this] { _engine->start(); });
}

void BatchDryRunDialog::reject()
{
    // Escape closes only what Close would close.
    if (_engine->isRunning())
        return;
    QDialog::reject();
}

QString BatchDryRunDialog::formatDuration(std::chrono::milliseconds duration)
{
    const qint64 s = duration.count() / 1000;
    if (s < 1)
        return QStringLiteral("< 1s");
    const qint64 m = s / 60;
    return (m > 0 ? QString::number(m) + QStringLiteral("m ") : QString()) + QString::number(s % 60) + QLatin1Char('s');
}

void BatchDryRunDialog::copyResults()
{
    QApplication::clipboard()->setText(_engine->copyText());
    UserPrompts::instance().showNotice(textsOf(this).batchDryRunResultsCopied(), std::nullopt, false, std::nullopt);
}

void BatchDryRunDialog::rebuild()
{
    rebuildHeader();
    rebuildList();
    rebuildDetail();
    rebuildFooter();
}

void BatchDryRunDialog::rebuildHeader()
{
    const AppLocalizations& t = textsOf(this);
    const BatchDryRun& run = *_engine;
    const AppColors colours = AppColors::current();
    const int passed = run.countOf(DryRunStatus::success);
    const int warnings = run.countOf(DryRunStatus::warning);
    const int failed = run.countOf(DryRunStatus::failed);
    const int cancelled = run.countOf(DryRunStatus::cancelled);
    const int total = int(run.results().size());
    const bool running = run.isRunning() || !run.endTime();
    _cancel->setVisible(run.isRunning());
    if (running) {
        _stateIcon->setText(QStringLiteral("⟳"));
        _stateIcon->setStyleSheet(QStringLiteral("color: ") + AppTheme::current().color(ColorRole::primary).name());
        _statusLine->setText(run.currentStepIndex() < 0
                                 ? QStringLiteral("Preparing...")
                                 : t.batchDryRunRunningStepOf(run.currentStepIndex() + 1, total));
        return;
    }
    QString glyph;
    QColor colour;
    if (cancelled > 0) {
        glyph = QStringLiteral("⊘");
        colour = colours.warning;
    } else if (failed > 0) {
        glyph = QStringLiteral("✖");
        colour = AppTheme::current().color(ColorRole::error);
    } else if (warnings == 0) {
        glyph = QStringLiteral("✔");
        colour = colours.success;
    } else {
        glyph = QStringLiteral("⚠");
        colour = colours.warning;
    }
    _stateIcon->setText(glyph);
    _stateIcon->setStyleSheet(QStringLiteral("color: ") + colour.name());
    QString line;
    if (cancelled > 0) {
        line = t.batchDryRunCancelledHeader(total - cancelled, total);
    } else {
        QStringList parts;
        if (passed > 0)
            parts.append(t.batchDryRunPassed(passed));
        if (warnings > 0)
            parts.append(t.batchDryRunWarnings(warnings));
        if (failed > 0)
            parts.append(t.batchDryRunFailedCount(failed));
        line = parts.isEmpty() ? t.batchDryRunComplete() : parts.join(QStringLiteral(" · "));
    }
    if (run.startTime() && run.endTime())
        line += QStringLiteral(" (")
            + formatDuration(std::chrono::milliseconds(run.startTime()->msecsTo(*run.endTime()))) + QLatin1Char(')');
    _statusLine->setText(line);
}

QWidget* BatchDryRunDialog::tileFor(int index, const DryRunStepResult& result, bool selected)
{
    const AppTheme& theme = AppTheme::current();
    const DryRunDialogStatusLook look = dryRunDialogLook(result.status);
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("dryRunTile"));
    if (selected)
        tile->setStyleSheet(QStringLiteral("#dryRunTile { background: ")
                            + dryRunDialogRgba(theme.color(ColorRole::primary), 0.10)
                            + QStringLiteral("; border-left: 3px solid ") + theme.color(ColorRole::primary).name()
                            + QStringLiteral("; }"));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    auto* number = new QLabel(QString::number(index + 1));
    number->setFixedSize(26, 26);
    number->setAlignment(Qt::AlignCenter);
    number->setStyleSheet(QStringLiteral("font-weight: bold; border-radius: 6px; color: ") + look.colour.name()
                          + QStringLiteral("; background: ") + dryRunDialogRgba(look.colour, 0.12) + QLatin1Char(';'));
    row->addWidget(number);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new QLabel;
    name->setFont(theme.font(14, QFont::DemiBold));
    name->setText(name->fontMetrics().elidedText(result.name, Qt::ElideRight, 190));
    if (result.status == DryRunStatus::pending)
        name->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name());
    auto* summary = new QLabel;
    summary->setFont(theme.font(12));
    summary->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name());
    summary->setText(summary->fontMetrics().elidedText(result.summary, Qt::ElideRight, 190));
    texts->addWidget(name);
    texts->addWidget(summary);
    row->addLayout(texts, 1);
    auto* icon = new QLabel(result.status == DryRunStatus::running ? QStringLiteral("⟳") : look.glyph);
    icon->setStyleSheet(QStringLiteral("color: ") + look.colour.name() + QStringLiteral("; font-size: 16px;"));
    row->addWidget(icon);
    return tile;
}

void BatchDryRunDialog::rebuildList()
{
    const QList<DryRunStepResult>& results = _engine->results();
    const int scroll = _list->verticalScrollBar()->value();
    _list->clear();
    for (int i = 0; i < int(results.size()); ++i) {
        auto* item = new QListWidgetItem(_list);
        QWidget* tile = tileFor(i, results.at(i), i == _engine->selectedStepIndex());
        item->setSizeHint(QSize(280, 58));
        _list->setItemWidget(item, tile);
    }
    _list->verticalScrollBar()->setValue(scroll);
}

QWidget* BatchDryRunDialog::statsRow(const DryRunStepResult& result)
{
    const AppLocalizations& t = textsOf(this);
    const QColor primary = AppTheme::current().color(ColorRole::primary);
    const QColor warning = AppColors::current().warning;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    int chips = 0;
    const auto chip = [&](const QString& text, const QString& glyph, bool isWarning) {
        const QColor colour = isWarning ? warning : primary;
        auto* label = new QLabel(glyph + QLatin1Char(' ') + text);
        label->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; border-radius: 8px; padding: 3px 8px; color: ")
                             + colour.name() + QStringLiteral("; background: ") + dryRunDialogRgba(colour, 0.08)
                             + QStringLiteral("; border: 1px solid ") + dryRunDialogRgba(colour, 0.20) + QLatin1Char(';'));
        layout->addWidget(label);
        ++chips;
    };
    const auto value = [&result](const char* key) { return result.stats.value(QLatin1String(key)).toLongLong(); };
    if (value("transfers") > 0)
        chip(QString::number(value("transfers")) + QLatin1Char(' ') + t.batchDryRunFiles(), QStringLiteral("⎘"), false);
    if (value("bytes") > 0)
        chip(batchDryRunFormatBytes(value("bytes")), QStringLiteral("◔"), false);
    if (value("deletes") > 0)
        chip(QString::number(value("deletes")) + QLatin1Char(' ') + t.batchDryRunDeletes(), QStringLiteral("🗑"), true);
    if (value("deletedDirs") > 0)
        chip(QString::number(value("deletedDirs")) + QLatin1Char(' ') + t.batchDryRunDirsDeleted(), QStringLiteral("🗀"),
             true);
    if (value("totalChecks") > 0)
        chip(QString::number(value("totalChecks")) + QLatin1Char(' ') + t.batchDryRunChecks(), QStringLiteral("☑"),
             false);
    if (chips == 0) {
        delete row;
        return nullptr;
    }
    layout->addStretch(1);
    return row;
}

void BatchDryRunDialog::rebuildDetail()
{
    const AppLocalizations& t = textsOf(this);
    const QList<DryRunStepResult>& results = _engine->results();
    const int index = _engine->selectedStepIndex();
    const bool valid = index >= 0 && index < int(results.size());
    if (valid && index == _shownDetailIndex && results.at(index) == _shownDetail)
        return;
    _shownDetailIndex = valid ? index : -1;
    _shownDetail = valid ? results.at(index) : DryRunStepResult {};
    dryRunDialogClear(_detailLayout);
    _detailText = nullptr;
    const auto centred = [this](const QString& text) {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name());
        _detailLayout->addWidget(label, 1);
    };
    if (!valid) {
        centred(t.batchDryRunSelectStep());
        return;
    }
    const DryRunStepResult& result = results.at(index);
    if (result.status == DryRunStatus::pending) {
        centred(QStringLiteral("⌛\n") + t.batchDryRunWaiting());
        return;
    }
    if (result.status == DryRunStatus::running) {
        centred(QStringLiteral("⟳\n") + t.batchDryRunRunningStep(result.name));
        return;
    }
    const DryRunDialogStatusLook look = dryRunDialogLook(result.status);
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("dryRunStrip"));
    strip->setStyleSheet(QStringLiteral("#dryRunStrip { border-radius: 8px; background: ")
                         + dryRunDialogRgba(look.colour, 0.08) + QStringLiteral("; }"));
    auto* stripRow = new QHBoxLayout(strip);
    auto* icon = new QLabel(look.glyph);
    icon->setStyleSheet(QStringLiteral("color: ") + look.colour.name() + QStringLiteral("; font-size: 20px;"));
    stripRow->addWidget(icon);
    auto* stripTexts = new QVBoxLayout;
    auto* title = new QLabel(t.batchDryRunStepTitle(index + 1, result.name));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    QString chipText = batchStepTypeDisplayName(result.type);
    if (result.duration.count() >= 1)
        chipText += QStringLiteral(" · ") + formatDuration(result.duration);
    auto* typeChip = new QLabel(chipText);
    typeChip->setStyleSheet(QStringLiteral("font-size: 11px; color: ") + AppColors::current().muted.name());
    stripTexts->addWidget(title);
    stripTexts->addWidget(typeChip);
    stripRow->addLayout(stripTexts, 1);
    _detailLayout->addWidget(strip);
    if (QWidget* stats = statsRow(result))
        _detailLayout->addWidget(stats);
    _detailLayout->addWidget(dryRunDialogDivider(false));
    if (result.details.isEmpty()) {
        centred(result.summary);
        return;
    }
    _detailText = new QTextEdit;
    _detailText->setReadOnly(true);
    _detailText->setFrameShape(QFrame::NoFrame);
    _detailText->setLineWrapMode(QTextEdit::NoWrap);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    _detailText->setFont(mono);
    const QString primary = AppTheme::current().color(ColorRole::primary).name();
    const QString warning = AppColors::current().warning.name();
    const QString muted = AppColors::current().muted.name();
    QString html = QStringLiteral("<div style=\"line-height: 150%;\">");
    for (const QString& line : result.details) {
        QString style = QStringLiteral("color:") + muted;
        if (line.startsWith(QStringLiteral("──")))
            style = QStringLiteral("font-weight:bold;color:") + primary;
        else if (line.startsWith(QStringLiteral("WARNING")))
            style = QStringLiteral("color:") + warning;
        html += QStringLiteral("<div style=\"white-space:pre;") + style + QStringLiteral("\">")
            + (line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped()) + QStringLiteral("</div>");
    }
    html += QStringLiteral("</div>");
    _detailText->setHtml(html);
    _detailLayout->addWidget(_detailText, 1);
}

void BatchDryRunDialog::rebuildFooter()
{
    const AppLocalizations& t = textsOf(this);
    const BatchDryRun& run = *_engine;
    const bool finished = !run.isRunning() && run.endTime().has_value();
    _close->setEnabled(finished);
    _copy->setVisible(finished);
    _badge->setVisible(finished);
    if (!finished)
        return;
    const AppColors colours = AppColors::current();
    const int passed = run.countOf(DryRunStatus::success);
    const int warnings = run.countOf(DryRunStatus::warning);
    const int failed = run.countOf(DryRunStatus::failed);
    const int cancelled = run.countOf(DryRunStatus::cancelled);
    const int total = int(run.results().size());
    QString text;
    QColor background;
    QColor foreground;
    if (cancelled > 0) {
        text = QStringLiteral("⊘ ") + t.batchDryRunCancelledSummary(cancelled, total);
        background = colours.warningBackground;
        foreground = colours.warningForeground;
    } else if (failed > 0) {
        text = QStringLiteral("✖ ") + t.batchDryRunStepsFailed(failed);
        background = colours.dangerBackground;
        foreground = colours.dangerForeground;
    } else if (warnings > 0) {
        text = QStringLiteral("⚠ ") + t.batchDryRunStepsWithChanges(warnings, passed);
        background = colours.warningBackground;
        foreground = colours.warningForeground;
    } else {
        text = QStringLiteral("✔ ") + t.batchDryRunAllStepsOk(total);
        background = colours.successBackground;
        foreground = colours.successForeground;
    }
    _badge->setText(text);
    _badge->setStyleSheet(QStringLiteral("border-radius: 10px; padding: 4px 10px; background: ") + background.name()
                          + QStringLiteral("; color: ") + foreground.name() + QLatin1Char(';'));
}

} // namespace cirrodesk
