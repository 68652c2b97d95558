/*
 * Runs a simulated backup or sync and shows how it ended in a single block of widgets that refresh
 * builds anew. The first show event queues startRun, which clears the earlier outcome, makes a new
 * cancel token and starts the run coroutine detached. When the service answers, run first checks
 * that the step still exists and still holds the same token, then records the outcome and calls
 * refresh. The result is kept in the wizard controller, while the running, cancelled and error
 * fields belong to the step. Going on without a preview sets the skipped flag before moving the
 * wizard on, for a sync only after a confirmation.
 */
#include "ui/wizard/dryrun_step.h"

#include "base/detached_task.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/wizard_theme.h"

#include "base/filesize_formatter.h"
#include "jobs/job_dry_run.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/dry_run_cancel_token.h"
#include "rc/rclone_path.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_operation_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace cirrodesk {

namespace {

// The key becomes the object name. A filled button draws its icon and text in the background
// colour on the accent colour; the other kind uses the accent colour for icon, text and border
// alike.
QPushButton* dryRunButton(const QString& key, AppIcon icon, const QString& text, bool filled, QWidget* parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* button = new QPushButton(appIcon(icon, filled ? theme.background : theme.accent, 16), text, parent);
    button->setObjectName(key);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(WizardTheme::mono(13, 700));
    button->setMinimumHeight(34);
    if (filled)
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px; "
                                             "padding: 0 16px; }")
                                  .arg(WizardTheme::css(theme.background), WizardTheme::css(theme.accent)));
    else
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                                             "border-radius: 6px; padding: 0 16px; }")
                                  .arg(WizardTheme::css(theme.accent)));
    return button;
}

QWidget* dryRunBox(const QString& name, QWidget* parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    // The attribute makes a plain widget paint the background and border of its style sheet. The
    // rule selects by object name, so the widgets inside the box do not inherit the border.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(name, WizardTheme::css(theme.surface), WizardTheme::css(theme.border)));
    return box;
}

// A box with a muted symbol and one line of text.
QWidget* dryRunMessageBox(const QString& name, QWidget* parent, AppIcon symbol, const QString& text)
{
    const WizardTheme theme = WizardTheme::current();
    QWidget* box = dryRunBox(name, parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(14, 12, 14, 12);
    auto* icon = new QLabel(box);
    icon->setPixmap(appIcon(symbol, theme.textMuted, 18).pixmap(18, 18));
    line->addWidget(icon);
    line->addWidget(wizardLineLabel(text, WizardTheme::mono(13), theme.text, box), 1);
    return box;
}

// The "DRY-RUN" badge: warning letters on a lightly tinted pill.
QLabel* dryRunBadge(QWidget* parent)
{
    const WizardTheme theme = WizardTheme::current();
    auto* badge = wizardLineLabel(QStringLiteral("DRY-RUN"), WizardTheme::mono(11, 900, 0.4), theme.warning, parent);
    badge->setObjectName(QStringLiteral("wizardDryRunBadge"));
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 10px; "
                                        "padding: 2px 8px;")
                             .arg(WizardTheme::css(theme.warning), WizardTheme::css(WizardTheme::withOpacity(theme.warning, 0.15))));
    // A fixed policy keeps the pill at the size of its text instead of letting the heading row
    // stretch it.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

// The match is exact, including case. Any other action gets the muted colour, just as
// dryRunActionWord gives it the word for skipped, so the two functions must keep the same cases.
QColor dryRunActionColour(const WizardTheme& theme, const QString& action)
{
    if (action == QLatin1String("COPY"))
        return theme.success;
    if (action == QLatin1String("DELETE"))
        return theme.danger;
    return theme.textMuted;
}

// The action word of a row in the interface language.
QString dryRunActionWord(const AppLocalizations& texts, const QString& action)
{
    if (action == QLatin1String("COPY"))
        return texts.wizardDryRunActionCopy();
    if (action == QLatin1String("DELETE"))
        return texts.wizardDryRunActionDelete();
    return texts.wizardDryRunActionSkip();
}

// The width of the action column: the widest of the three words.
int dryRunActionColumnWidth(const AppLocalizations& texts, const QFont& font)
{
    const QFontMetrics metrics(font);
    // The column is at least 64 pixels wide and each word gets 4 to spare: a widest word of 50
    // pixels leaves it at 64, one of 70 makes it 74.
    int widest = 64;
    for (const QString& word : { texts.wizardDryRunActionCopy(), texts.wizardDryRunActionDelete(),
                                 texts.wizardDryRunActionSkip() })
        widest = std::max(widest, metrics.horizontalAdvance(word) + 4);
    return widest;
}

QWidget* dryRunRowTile(const WizardDryRunRow& row, QWidget* parent)
{
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& texts = textsOf(parent);
    auto* tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("wizardDryRunRow"));
    tile->setAttribute(Qt::WA_StyledBackground);
    // Selecting by name draws the separator under the tile only; without the selector every label
    // in the row would get one too.
    tile->setStyleSheet(QStringLiteral("#wizardDryRunRow { border-bottom: 1px solid %1; }").arg(WizardTheme::css(theme.border)));
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(10);
    const QFont actionFont = WizardTheme::mono(12, 900);
    auto* action = wizardLineLabel(dryRunActionWord(texts, row.action), actionFont, dryRunActionColour(theme, row.action),
                                   tile);
    action->setObjectName(QStringLiteral("wizardDryRunAction"));
    // Each tile has a layout of its own, so the columns line up only because all rows set the same
    // computed width here.
    action->setFixedWidth(dryRunActionColumnWidth(texts, actionFont));
    line->addWidget(action);
    auto* object = wizardLineLabel(row.object, WizardTheme::mono(13), theme.text, tile);
    // With an ignored width a long path cannot push the row wider than the view. The label takes
    // whatever space is left, and the tooltip holds the full path.
    object->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    object->setToolTip(row.object);
    line->addWidget(object, 1);
    line->addWidget(wizardLineLabel(FileSizeFormatter::readableFileSize(double(row.size)), WizardTheme::mono(12),
                                theme.textMuted, tile));
    return tile;
}

// Names the destination and says what the sync deletes there.
QCoro::Task<bool> dryRunConfirmSyncWithoutPreview(QString destination)
{
    const AppLocalizations& texts = textsOf();
    const QList<ButtonAction> actions { ButtonAction::closing(texts.cancel(), QVariant(false)),
                                        ButtonAction::closing(texts.wizardDryRunSkip(), QVariant(true)) };
    const std::optional<QVariant> answer = co_await showChoiceDialog(
        texts.wizardSyncSkipConfirmTitle(), texts.wizardSyncSkipConfirm(destination), actions);
    // A dialog that ends without an answer counts as a refusal, so only the skip button leads to
    // true.
    co_return answer && answer->toBool();
}

} // namespace

// Builds the parts that stay for the life of the step: the heading, the line from source to
// destination and the holder for the changing block. The closing refresh runs while _running still
// has its initial true, so the first frame already shows the waiting view although no run has
// begun.
DryrunStep::DryrunStep(WizardController& controller, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardDryrunStep"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    const WizardState& state = controller.state();
    // confirmAndSkip calls this without testing it, so it must hold a function from the start;
    // calling an empty one would throw.
    confirmSyncWithoutPreview = &dryRunConfirmSyncWithoutPreview;

    QVBoxLayout* column = wizardScrollingColumn(this, QStringLiteral("wizardDryrunContent"));
    QWidget* content = column->parentWidget();
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(dryRunBadge(content));
    heading->addWidget(wizardLineLabel(l.wizardPreviewChanges(), WizardTheme::mono(22, 700), theme.text, content));
    heading->addStretch(1);
    column->addLayout(heading);

    const QString taskName = state.task == WizardTask::backup ? l.wizardTaskBackup() : l.wizardTaskSync();
    auto* paths = new QHBoxLayout;
    paths->setSpacing(8);
    paths->addWidget(wizardLineLabel(l.wizardSimulating(taskName) + QLatin1Char(' '), WizardTheme::mono(13), theme.textMuted,
                                 content));
    // Source and destination are shown in the form makeFsString gives. The confirmation in skip
    // builds its destination the same way, so the user reads the same text in both places.
    paths->addWidget(new WizardPathChip(makeFsString(state.srcRemote, state.srcPath).first, content));
    paths->addWidget(wizardLineLabel(QStringLiteral("\u2192"), WizardTheme::mono(16, 700), theme.textMuted, content));
    paths->addWidget(new WizardPathChip(makeFsString(state.dstRemote, state.dstPath).first, content));
    paths->addStretch(1);
    column->addLayout(paths);

    // refresh finds the content widget through this layout's parent, so the layout has to be added
    // to the column before the first refresh. The stretch after it keeps the block at the top.
    _blockHolder = new QVBoxLayout;
    _blockHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_blockHolder);
    column->addStretch(1);
    refresh();
}

// This only signals the token. The coroutine shares ownership of it, so the token outlives the
// step, and run finds its guarded pointer null and drops whatever arrives.
DryrunStep::~DryrunStep()
{
    // Leaving the step, or closing the wizard, stops the preview.
    if (_token)
        _token->cancel();
}

void DryrunStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, for example after being hidden. The flag limits the
    // automatic start to the first time; later runs come from retry.
    if (_started)
        return;
    _started = true;
    // After the first frame.
    QTimer::singleShot(0, this, &DryrunStep::startRun);
}

// Starts a run and makes any earlier one obsolete. If run A is still waiting when this is called,
// its token is cancelled and replaced by B; when A ends, run sees that the step holds B and
// discards A's outcome.
void DryrunStep::startRun()
{
    if (_token)
        _token->cancel();
    _token = std::make_shared<DryRunCancelToken>();
    _running = true;
    _cancelled = false;
    _error.reset();
    // The previous result and the skipped flag go before the new run begins, so a run that fails
    // or is cancelled leaves no old preview behind in the controller.
    _controller.setDryRun(std::nullopt);
    _controller.setDryRunSkipped(false);
    refresh();
    // The coroutine gets its own copy of the wizard state, so changes made while it waits do not
    // alter what is being simulated.
    runDetached(run(QPointer<DryrunStep>(this), _controller.state(), _token), QStringLiteral("Wizard dry run"));
}

// This is static and takes its arguments by value because the step may be destroyed during the
// wait. Until the check after the wait has passed, the step may only be reached through the
// guarded pointer.
QCoro::Task<void> DryrunStep::run(QPointer<DryrunStep> self, WizardState state, std::shared_ptr<DryRunCancelToken> token)
{
    std::optional<WizardDryRunResult> result;
    bool cancelled = false;
    std::optional<QString> error;
    try {
        result = co_await WizardOperationService::instance().dryRun(state, QPointer<QObject>(self.data()), token);
    } catch (const DryRunCancelledException&) {
        // A cancel is kept apart from the general handler below, so that it leads to the cancelled
        // box with its skip button and not to an error banner.
        cancelled = true;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // A run that a newer one replaced, or that ended after the step went, is dropped.
    if (!self || self->_token != token)
        co_return;
    // Only the current run gets this far. One of result, cancelled and error is set by now, and in
    // the last two cases the controller keeps the empty preview that startRun left.
    self->_running = false;
    if (result)
        self->_controller.setDryRun(*result);
    self->_cancelled = cancelled;
    self->_error = error;
    self->refresh();
    // The signal comes after refresh, so a listener finds both the fields and the widgets in their
    // final state.
    emit self->runFinished();
}

// Only asks the run to stop. The waiting view stays until run has ended and calls refresh. Before
// the first startRun there is no token and nothing happens.
void DryrunStep::cancel()
{
    if (_token)
        _token->cancel();
}

void DryrunStep::retry() { startRun(); }

void DryrunStep::skip()
{
    const WizardState& state = _controller.state();
    if (state.task == WizardTask::sync) {
        // A sync can delete files at the destination, so the question comes first. Control returns
        // at once, and confirmAndSkip moves the wizard on if the answer is yes.
        runDetached(confirmAndSkip(QPointer<DryrunStep>(this), makeFsString(state.dstRemote, state.dstPath).first),
                    QStringLiteral("Skipping the wizard dry run"));
        return;
    }
    // The flag is set before goNext, so it is already in the controller's state when the wizard
    // changes steps.
    _controller.setDryRunSkipped(true);
    _controller.goNext();
}

QCoro::Task<void> DryrunStep::confirmAndSkip(QPointer<DryrunStep> self, QString destination)
{
    const bool confirmed = co_await self->confirmSyncWithoutPreview(destination);
    // The step may have gone while the question was open, so it is tested before use. A refusal
    // changes nothing and leaves the step as it was.
    if (!self || !confirmed)
        co_return;
    self->_controller.setDryRunSkipped(true);
    self->_controller.goNext();
}

// Replaces the whole block according to the state, testing in this order: running, cancelled,
// error, a result with changes, and last the message that nothing changes. Each case but the last
// returns, so exactly one view is built.
void DryrunStep::refresh()
{
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    if (_block) {
        // The old block is hidden at once but deleted later, because refresh can be called from a
        // click on a button inside it, as when retry leads to startRun. Deleting the button during
        // its own signal would crash.
        _block->hide();
        _block->deleteLater();
    }
    QWidget* content = _blockHolder->parentWidget();
    _block = new QWidget(content);
    auto* column = new QVBoxLayout(_block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _blockHolder->addWidget(_block);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    _block->show();

    if (_running) {
        auto* waiting = new QHBoxLayout;
        waiting->setSpacing(10);
        waiting->addWidget(new BusyIndicator(18, _block));
        waiting->addWidget(wizardLineLabel(l.runningJobPleaseWait(), WizardTheme::mono(13), theme.text, _block));
        waiting->addStretch(1);
        column->addLayout(waiting);
        QPushButton* cancelButton = dryRunButton(QStringLiteral("wizardDryRunCancel"), AppIcon::close, l.cancel(), false, _block);
        connect(cancelButton, &QPushButton::clicked, this, &DryrunStep::cancel);
        column->addWidget(cancelButton, 0, Qt::AlignLeft);
        return;
    }
    auto addRetry = [this, &l](QHBoxLayout* row) {
        QPushButton* retryButton = dryRunButton(QStringLiteral("wizardDryRunRetry"), AppIcon::restart, l.wizardRetry(), false, _block);
        connect(retryButton, &QPushButton::clicked, this, &DryrunStep::retry);
        row->addWidget(retryButton);
    };
    // This is the only view with a skip button; after an error the step offers just the retry.
    if (_cancelled) {
        column->addWidget(dryRunMessageBox(QStringLiteral("wizardDryRunCancelledBox"), _block, AppIcon::cancelCircle,
                                           l.wizardDryRunCancelled()));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        addRetry(buttons);
        QPushButton* skipButton = dryRunButton(QStringLiteral("wizardDryRunSkip"), AppIcon::none,
                                               QStringLiteral("\u23ED  ") + l.wizardDryRunSkip(), true, _block);
        connect(skipButton, &QPushButton::clicked, this, &DryrunStep::skip);
        buttons->addWidget(skipButton);
        buttons->addStretch(1);
        column->addLayout(buttons);
        return;
    }
    if (_error) {
        column->addWidget(new WizardErrorBanner(*_error, false, std::nullopt, std::nullopt, QString(), QString(), _block));
        auto* buttons = new QHBoxLayout;
        addRetry(buttons);
        buttons->addStretch(1);
        column->addLayout(buttons);
        return;
    }
    const std::optional<WizardDryRunResult>& result = _controller.state().dryRun;
    // Skipped files alone do not count as changes: 0 copies, 0 deletions and 12 skips fall through
    // to the message below, without rows or summary.
    if (result && (result->copyCount > 0 || result->deleteCount > 0)) {
        QWidget* box = dryRunBox(QStringLiteral("wizardDryRunRows"), _block);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(0);
        for (const WizardDryRunRow& row : result->rows)
            rows->addWidget(dryRunRowTile(row, box));
        column->addWidget(box);
        auto* summary = new QHBoxLayout;
        summary->setSpacing(18);
        // The total covers all three kinds, so 3 copies, 5 skips and 1 deletion give 9. The size
        // in the next label belongs to the copies alone.
        auto* total = wizardLineLabel(l.wizardDryRunTotal(result->copyCount + result->skipCount + result->deleteCount),
                                      WizardTheme::mono(13, 700), theme.text, _block);
        total->setObjectName(QStringLiteral("wizardDryRunTotal"));
        summary->addWidget(total);
        auto* copies = wizardLineLabel(l.wizardToCopy(result->copyCount, FileSizeFormatter::readableFileSize(double(result->copyBytes))),
                                   WizardTheme::mono(13, 700), theme.success, _block);
        copies->setObjectName(QStringLiteral("wizardDryRunCopySummary"));
        summary->addWidget(copies);
        auto* skips = wizardLineLabel(l.wizardSkipCount(result->skipCount), WizardTheme::mono(13, 700), theme.textMuted, _block);
        skips->setObjectName(QStringLiteral("wizardDryRunSkipSummary"));
        summary->addWidget(skips);
        auto* deletes = wizardLineLabel(l.wizardDelete(result->deleteCount), WizardTheme::mono(13, 700), theme.danger, _block);
        deletes->setObjectName(QStringLiteral("wizardDryRunDeleteSummary"));
        summary->addWidget(deletes);
        summary->addStretch(1);
        column->addLayout(summary);
        return;
    }
    column->addWidget(
        dryRunMessageBox(QStringLiteral("wizardDryRunNoChanges"), _block, AppIcon::eye, l.wizardNoFilesChanged()));
}

} // namespace cirrodesk
