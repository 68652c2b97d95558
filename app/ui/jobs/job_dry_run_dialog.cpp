/*
 * Runs a job and its further destinations one after another without waiting in the caller, then
 * shows what each would change. The dialog opens on a busy page while a detached coroutine
 * collects one outcome per job; when all have succeeded it builds the results page and swaps the
 * buttons. The coroutine can outlive the dialog, so it holds only a guarded pointer to it and
 * shares the cancel token. A stop sets both a flag and that token, after which the coroutine ends
 * silently. The first failure closes the dialog and shows its text in a separate one. The caller
 * gets true only when the dialog was closed through Run.
 */
#include "ui/jobs/job_dry_run_dialog.h"

#include "base/duration_text.h"
#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/filesize_formatter.h"
#include "jobs/job_run_hooks.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/dry_run_cancel_token.h"
#include "remotes/fetch_remote_list.h"
#include "ui/components/ansi_parser.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/components/rich_text_alert_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Answers an empty string when the type of the remote is not known, so the usage event still gets
// a value.
QString dryRunRemoteType(const QString& remote)
{
    return FetchRemoteList::instance().getRemoteType(remote).value_or(QString());
}

// Plain text keeps paths and names that contain markup characters exactly as they are; long ones
// wrap, and the text can be selected for copying.
QLabel* dryRunLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Builds both pages at once but starts nothing; the jobs wait for start(). The stack's order
// matters: the busy page is index 0 and so shows first, the results page is index 1, which
// startDryRun selects by number. Until then Cancel is the one visible button.
JobDryRunDialog::JobDryRunDialog(Job job, QList<Job> children, bool offerRun, QWidget* parent)
    : QDialog(parent)
    , _job(std::move(job))
    , _children(std::move(children))
    , _offerRun(offerRun)
    , _token(std::make_shared<DryRunCancelToken>())
{
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    const AppTheme& theme = AppTheme::current();
    setObjectName(QStringLiteral("jobDryRunDialog"));
    applyThemeStyle(this);
    setWindowTitle(l.dryRun());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.color(ColorRole::surface));
    pal.setColor(QPalette::WindowText, theme.color(ColorRole::onSurface));
    setPalette(pal);
    resize(560, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->addWidget(CustomDialog::titleLabel(l.dryRun(), this));
    _body = new QStackedWidget(this);
    layout->addWidget(_body, 1);

    auto* loading = new QWidget(_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch();
    auto* progress = new QProgressBar(loading);
    // An equal minimum and maximum makes the bar a busy indicator, as no progress is known while
    // the jobs run.
    progress->setRange(0, 0);
    progress->setMaximumWidth(160);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    auto* process = new QLabel(l.processJob(), loading);
    process->setTextFormat(Qt::PlainText);
    QFont bold = process->font();
    bold.setBold(true);
    process->setFont(bold);
    loadingLayout->addWidget(process, 0, Qt::AlignCenter);
    auto* wait = new QLabel(l.runningJobPleaseWait(), loading);
    wait->setTextFormat(Qt::PlainText);
    wait->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(wait, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    _body->addWidget(loading);

    auto* scroll = new QScrollArea(_body);
    // Lets the results widget follow the width of the viewport, which the word-wrapped lines need
    // in order to wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _results = new QWidget(scroll);
    _results->setObjectName(QStringLiteral("dryRunResults"));
    _resultsLayout = new QVBoxLayout(_results);
    _resultsLayout->setSpacing(16);
    scroll->setWidget(_results);
    _body->addWidget(scroll);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    _cancel = new QPushButton(noMnemonic(l.cancel()), this);
    _cancel->setObjectName(QStringLiteral("jobDryRunCancelRun"));
    // Serves two moments: during the run it stops the jobs, afterwards it declines the offered
    // real run. Either way the answer is false.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_loading)
            stop();
        closeWith(false);
    });
    buttons->addWidget(_cancel);
    _ok = new QPushButton(noMnemonic(l.ok()), this);
    _ok->setObjectName(QStringLiteral("jobDryRunOk"));
    connect(_ok, &QPushButton::clicked, this, [this] { closeWith(false); });
    buttons->addWidget(_ok);
    _run = new QPushButton(noMnemonic(l.run()), this);
    _run->setObjectName(QStringLiteral("jobDryRunRun"));
    _run->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 5px;"
                                       " padding: 6px 16px; }")
                            .arg(theme.color(ColorRole::primary).name(), theme.color(ColorRole::onPrimary).name()));
    connect(_run, &QPushButton::clicked, this, [this] { closeWith(true); });
    buttons->addWidget(_run);
    layout->addLayout(buttons);
    _ok->hide();
    _run->hide();
}

JobDryRunDialog::~JobDryRunDialog()
{
    // A run still going ends with the dialog.
    _stopped = true;
    // The coroutine has its own share of the token, so the cancel still reaches the job in
    // progress after this object is gone.
    _token->cancel();
}

// Answers true only for an accepted dialog, which closeWith(true) alone brings about; Ok, Cancel,
// closing the window and a failure all give false. The parent is the window of the context, or the
// main page when the context is already gone.
QCoro::Task<bool> JobDryRunDialog::run(QPointer<QWidget> context, Job job, QList<Job> children, bool offerRun,
                                       bool dismissible)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new JobDryRunDialog(std::move(job), std::move(children), offerRun, parent);
    dialog->_dismissible = dismissible;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Puts the start off to the next turn of the event loop, so presentAndWait is entered before a
    // job begins. With the dialog as the timer's context, the call is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, dialog, [dialog] { dialog->start(); });
    const int result = co_await presentAndWait(dialog);
    co_return result == QDialog::Accepted;
}

// A second call does nothing, so the jobs run once and the results are not added twice.
void JobDryRunDialog::start()
{
    if (_started)
        return;
    _started = true;
    runDetached(startDryRun(QPointer<JobDryRunDialog>(this), _job, _children, _token), QStringLiteral("job dry run"));
}

// Static, with its arguments by value, because the dialog may be destroyed during any co_await:
// the frame then still owns the jobs and the token. After each wait the guarded pointer must be
// tested before the dialog is touched.
QCoro::Task<> JobDryRunDialog::startDryRun(QPointer<JobDryRunDialog> dialog, Job job, QList<Job> children,
                                           std::shared_ptr<DryRunCancelToken> token)
{
    JobRunHooks::logUsageEvent(QStringLiteral("on_dry_run"),
                               { { "src", dryRunRemoteType(job.srcRemote.valueOr(QString())).toStdString() },
                                 { "dst", dryRunRemoteType(job.dstRemote.valueOr(QString())).toStdString() },
                                 { "jobType", job.type.valueOr(0) },
                                 { "1_to_n", !children.isEmpty() } });
    // The main job goes first and the children follow in their order, which is also the order of
    // the result blocks. A job with two children gives three runs, one at a time.
    QList<Job> jobs { job };
    jobs += children;
    for (const Job& one : std::as_const(jobs)) {
        if (!dialog || dialog->_stopped)
            break;
        JobDryRunOutcome outcome;
        // The text is kept and handled after the catch, so that the stop check below comes first:
        // an exception thrown by a run that was stopped is not shown as an error.
        QString thrown;
        try {
            outcome = co_await dryRunSingleJob(one, QPointer<QObject>(dialog.data()), token);
        } catch (const std::exception& error) {
            thrown = QString::fromUtf8(error.what());
        }
        // The pointer test has to stay first, since the next operand reads the dialog. A cancelled
        // run ends here without a message or results.
        if (!dialog || dialog->_stopped || token->isCancelled() || outcome.cancelled)
            co_return;
        if (!thrown.isEmpty()) {
            appLogError(QStringLiteral("Dry run failed: ") + thrown);
            dialog->fail(QStringLiteral("\n\nError: ") + thrown, true);
            co_return;
        }
        // One failed job ends the whole dry run; outcomes gathered from earlier jobs are not
        // shown. When there was no answer, an explaining line is put before the error text.
        if (outcome.result.error) {
            QString text = outcome.result.errorText;
            if (outcome.result.noAnswer)
                text = textsOf(dialog).dryRunNoAnswer() + QLatin1Char('\n') + text;
            dialog->fail(text, true);
            co_return;
        }
        dialog->_outcomes.append(outcome);
    }
    if (!dialog || dialog->_stopped)
        co_return;
    dialog->buildResults();
    // From here on closing the window no longer stops anything, as reject() and Cancel call stop()
    // only while this is set.
    dialog->_loading = false;
    // With a run on offer the user chooses between Cancel and Run; otherwise Ok alone is shown.
    dialog->_cancel->setVisible(dialog->_offerRun);
    dialog->_cancel->setEnabled(true);
    dialog->_ok->setVisible(!dialog->_offerRun);
    dialog->_run->setVisible(dialog->_offerRun);
    dialog->_body->setCurrentIndex(1);
    emit dialog->finished();
}

// Stops the run, closes this dialog with the answer false, and leaves the error to a dialog that
// does not depend on this one.
void JobDryRunDialog::fail(const QString& errorText, bool redText)
{
    stop();
    // Both possible parents are taken before closing, because a dialog set to delete on close
    // cannot be asked for them later. They are guarded, as either may vanish before the timer
    // fires.
    QPointer<QWidget> main = DialogPresenter::mainPage();
    QPointer<QWidget> fallback = parentWidget();
    closeWith(false);
    QList<TextSpan> spans;
    AnsiParser parser(AppTheme::current().isDark());
    // 31 is the ANSI code for red foreground; fed in first, it colors the text until a code within
    // the text changes it.
    if (redText)
        parser.handleCodes({ 31 });
    parser.parse(errorText);
    spans = parser.spans();
    // The timer has no context object and captures no member, so it still fires once this dialog
    // is deleted. The main page is preferred, then the former parent; with neither left, no
    // message appears.
    QTimer::singleShot(0, [main, fallback, spans] {
        QWidget* context = main ? main.data() : fallback.data();
        if (context)
            showRichTextDialog(context, spans);
    });
    emit finished();
}

// Both are needed: the flag keeps the loop from starting the next job, the token is what the job
// in progress was given.
void JobDryRunDialog::stop()
{
    _stopped = true;
    _token->cancel();
}

// Only the first call counts, so a later click or close cannot change the answer. The base class
// reject() is named explicitly because the override leads back here, where the guard would return
// and leave the dialog open.
void JobDryRunDialog::closeWith(bool run)
{
    if (_closing)
        return;
    _closing = true;
    if (run)
        accept();
    else
        QDialog::reject();
}

// QDialog routes both Escape and the window's close button through this method.
void JobDryRunDialog::reject()
{
    // Closing the window while the jobs run stops them.
    if (_loading)
        stop();
    closeWith(false);
}

// Swallows Escape when the dialog may not be dismissed; other keys, and Escape otherwise, keep the
// handling of QDialog.
void JobDryRunDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !_dismissible) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void JobDryRunDialog::buildResults()
{
    for (const JobDryRunOutcome& outcome : std::as_const(_outcomes))
        _resultsLayout->addWidget(resultBlock(outcome));
    // The stretch takes the spare height, so a few short blocks stay together at the top.
    _resultsLayout->addStretch();
}

// A job whose preview is a new folder, a rename or a removal gets a single sentence built from its
// setup. Only the preview type none goes on to the counted result with sizes, deletions,
// transfers, time and the details link.
QWidget* JobDryRunDialog::resultBlock(const JobDryRunOutcome& outcome)
{
    const AppLocalizations& l = textsOf(this);
    auto* block = new QWidget(_results);
    block->setObjectName(QStringLiteral("dryRunBlock"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const JobDryRunSetup& setup = outcome.setup;
    switch (outcome.preview) {
    case DryRunPreviewType::newFolder:
        layout->addWidget(dryRunLine(setup.createFolderAutoGenerate
                                         ? l.dryRunNewFolderAutoGenerate(setup.dstFs)
                                         : l.dryRunNewFolderWillBeCreated(setup.createFolderName, setup.dstFs),
                                     block));
        return block;
    case DryRunPreviewType::rename:
        layout->addWidget(dryRunLine(l.dryRunRenamePreview(setup.srcFs, setup.dstFs), block));
        return block;
    case DryRunPreviewType::remove:
        layout->addWidget(dryRunLine(l.dryRunDeletePreview(setup.srcFs), block));
        return block;
    case DryRunPreviewType::none:
        break;
    }
    const JobDryRunResult& result = outcome.result;
    layout->addWidget(dryRunLine(l.dryRunOnDestination(setup.dstFs), block));
    layout->addWidget(
        dryRunLine(l.dryRunBytesWillBeTransferred(FileSizeFormatter::readableFileSize(double(result.bytes))), block));
    layout->addWidget(dryRunLine(l.dryRunWillBeDeleted(result.deletes, result.deletedDirs), block));
    layout->addWidget(dryRunLine(
        l.dryRunFilesWillBeTransferred(result.transfers, result.totalFiles, result.transferPercentText()),
        block));
    layout->addWidget(dryRunLine(l.elapsedTime() + QStringLiteral(": ")
                                     + formatDuration(durationFromSeconds(result.elapsedTime), DurationStyle::compoundUnits),
                                 block));
    auto* details = new QPushButton(noMnemonic(QStringLiteral("> ") + l.seeDetails()), block);
    details->setObjectName(QStringLiteral("dryRunSeeDetails"));
    details->setFlat(true);
    details->setCursor(Qt::PointingHandCursor);
    details->setStyleSheet(QStringLiteral("QPushButton { border: none; text-decoration: underline; color: %1;"
                                          " text-align: left; padding: 0; }")
                               .arg(AppTheme::current().textColor(ColorRole::primary).name()));
    const QStringList logDetails = result.logDetails;
    connect(details, &QPushButton::clicked, this, [this, logDetails] { showDetails(logDetails); });
    layout->addWidget(details, 0, Qt::AlignLeft);
    return block;
}

// Gives one row per text span, so an entry with several color changes yields several rows. Each
// span is split at its first colon: "a/b.txt: skipped" has it at index 7, giving "a/b.txt" and "
// skipped", with the space kept. Without a colon the whole span becomes the path and the message
// stays empty.
QList<std::pair<QString, QString>> JobDryRunDialog::detailRows(const QStringList& logDetails)
{
    QList<std::pair<QString, QString>> rows;
    for (const QString& entry : logDetails) {
        // The theme passed here has no effect on the rows, since only the text of the spans is
        // used.
        AnsiParser parser(false);
        parser.parse(entry);
        for (const TextSpan& span : parser.spans()) {
            const qsizetype colon = span.text.indexOf(QLatin1Char(':'));
            if (colon < 0)
                rows.append({ span.text, QString() });
            else
                rows.append({ span.text.left(colon), span.text.mid(colon + 1) });
        }
    }
    return rows;
}

QDialog* JobDryRunDialog::showDetails(const QStringList& logDetails)
{
    const AppLocalizations& l = textsOf(this);
    auto* table = new QTableView;
    table->setAccessibleName(textsOf(table).listPlannedChanges());
    table->setObjectName(QStringLiteral("dryRunDetailsTable"));
    table->setFixedSize(1024, 600);
    auto* model = new QStandardItemModel(0, 2, table);
    model->setHorizontalHeaderLabels({ l.path(), l.message() });
    for (const auto& [path, message] : detailRows(logDetails)) {
        auto* pathItem = new QStandardItem(path);
        auto* messageItem = new QStandardItem(message);
        pathItem->setEditable(false);
        messageItem->setEditable(false);
        pathItem->setToolTip(path);
        // The tooltips make text readable that is cut off by the column width.
        messageItem->setToolTip(message);
        model->appendRow({ pathItem, messageItem });
    }
    table->setModel(model);
    table->setShowGrid(false);
    table->setMouseTracking(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(24);
    // The path takes the room the 700-wide message column leaves; the last
    // column grows to fill the table.
    table->horizontalHeader()->resizeSection(1, 700);
    // Gives 1024 - 700 - 20 = 304. The floor of 120 would matter only for a table narrower than
    // 840. The 1024 repeats the fixed width set above, so the two must change together.
    table->horizontalHeader()->resizeSection(0, std::max(120, 1024 - 700 - 20));
    table->horizontalHeader()->setStretchLastSection(true);
    auto* close = new QPushButton(noMnemonic(l.close()));
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.details()), table, { close }, std::nullopt,
                                    std::nullopt, this);
    dialog->setObjectName(QStringLiteral("dryRunDetailsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    DialogPresenter::present(dialog);
    return dialog;
}

} // namespace cirrodesk
