/*
 * Shows the batch workspace in a dialog sized to its parent's window, and holds back closing while
 * the view has changes. A stored job is read first and then opened the same way as a given one.
 * The close button, Escape and the window's close all meet in reject(), which either closes or
 * starts confirmClose(). Two flags steer this: one keeps a second question from opening, the other
 * lets the close through once the user has agreed to discard.
 */
#include "ui/batch/batch_workspace_dialog.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "ui/components/app_icons.h"
#include "ui/components/dialogs.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

// Without a context the main page becomes the parent. The dialog deletes itself on closing, so a
// caller that keeps the returned pointer should hold it in a QPointer.
BatchWorkspaceDialog* BatchWorkspaceDialog::show(QWidget* context, std::optional<BatchJob> initialJob,
                                                 std::function<void()> onSaved, BatchWorkspaceDefaults defaults)
{
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new BatchWorkspaceDialog(std::move(initialJob), std::move(onSaved), std::move(defaults), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogPresenter::present(dialog);
    return dialog;
}

// The context is a QPointer because it can be destroyed during the read; show() then gets null and
// falls back to the main page. Without an id nothing is read and the job stays empty, which opens
// a new batch. A null result means that nothing was opened, and only the log tells a failed read
// from a missing row.
QCoro::Task<QPointer<BatchWorkspaceDialog>> BatchWorkspaceDialog::showStored(QPointer<QWidget> context,
                                                                             std::optional<qint64> batchJobId,
                                                                             std::function<void()> onSaved,
                                                                             BatchWorkspaceDefaults defaults)
{
    std::optional<BatchJob> job;
    if (batchJobId) {
        try {
            job = co_await BatchJob::get(*batchJobId);
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("The batch job %1 could not be read: %2")
                            .arg(*batchJobId)
                            .arg(QString::fromStdString(error.what())));
            co_return QPointer<BatchWorkspaceDialog>();
        }
        if (!job) {
            appLogWarning(QStringLiteral("The batch job %1 no longer exists").arg(*batchJobId));
            co_return QPointer<BatchWorkspaceDialog>();
        }
    }
    co_return QPointer<BatchWorkspaceDialog>(show(context.data(), std::move(job), std::move(onSaved), std::move(defaults)));
}

BatchWorkspaceDialog::BatchWorkspaceDialog(std::optional<BatchJob> initialJob, std::function<void()> onSaved,
                                           BatchWorkspaceDefaults defaults, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("batchWorkspaceDialog"));
    const AppTheme& theme = AppTheme::current();
    const AppLocalizations& l = textsOf(parent ? static_cast<QObject*>(parent) : this);
    setWindowTitle(l.batchJob());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 10, 10, 10);
    auto* icon = new QLabel(this);
    icon->setPixmap(appIcon(AppIcon::batch, theme.color(ColorRole::primary), 22).pixmap(22, 22));
    auto* title = new QLabel(l.batchJob(), this);
    title->setFont(theme.font(18, QFont::DemiBold));
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("batchWorkspaceClose"));
    _close->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 18));
    _close->setAutoRaise(true);
    _close->setToolTip(l.close());
    _close->setAccessibleName(l.close());
    connect(_close, &QToolButton::clicked, this, &BatchWorkspaceDialog::reject);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(_close);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(AppColors::current().divider.name(QColor::HexArgb)));
    layout->addWidget(divider);

    _view = new BatchWorkspaceView(std::move(initialJob), std::move(defaults), std::move(onSaved), this);
    layout->addWidget(_view, 1);
    // Collapsing the template panel lowers the largest width allowed, so the dialog is fitted
    // again, this time with an animation.
    connect(_view, &BatchWorkspaceView::templatePanelCollapsedChanged, this, [this] { fitToWindow(true); });
    // This has to follow the creation of the view, whose panel state decides the width.
    fitToWindow(false);
}

// Leaves 48 pixels of the window free in each direction, within fixed limits. A 1600 x 1000 window
// gives a height of 952 and a width of 1552, cut to 1460, or to 1180 with the panel collapsed. The
// lower limits win over the window: 800 x 600 still gives 980 x 700.
QSize BatchWorkspaceDialog::sizeFor(const QSize& window, bool templatePanelCollapsed)
{
    const int height = std::clamp(window.height() - 48, 700, 980);
    const int width = std::clamp(window.width() - 48, 980, templatePanelCollapsed ? 1180 : 1460);
    return { width, height };
}

void BatchWorkspaceDialog::fitToWindow(bool animate)
{
    const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    const QSize windowSize = window ? window->size() : QSize(1600, 1000);
    const QSize target = sizeFor(windowSize, _view->templatePanelCollapsed());
    // A dialog not yet on screen takes its size at once; this is the path taken from the
    // constructor.
    if (!animate || !isVisible()) {
        resize(target);
        return;
    }
    // With no start value set, the animation begins at the current size. It frees itself when it
    // stops.
    auto* animation = new QPropertyAnimation(this, "size", this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Closes at once when there is nothing to lose or the user has already agreed. Otherwise it only
// starts the question and returns with the dialog still open; further calls while the question is
// open do nothing.
void BatchWorkspaceDialog::reject()
{
    if (_closeConfirmed || !_view->hasChanges()) {
        QDialog::reject();
        return;
    }
    if (!_askingToClose)
        runDetached(confirmClose(QPointer<BatchWorkspaceDialog>(this)), QStringLiteral("Closing the batch workspace"));
}

void BatchWorkspaceDialog::closeEvent(QCloseEvent* event)
{
    if (_closeConfirmed || !_view->hasChanges()) {
        QDialog::closeEvent(event);
        return;
    }
    // The event is refused so that the window stays up while the question is open. If the user
    // agrees, confirmClose() closes the dialog later.
    event->ignore();
    reject();
}

// Static, with a QPointer, because the dialog may be destroyed while the question is open. The
// pointer must be valid on entry, as the flag is set through it before the first await.
QCoro::Task<> BatchWorkspaceDialog::confirmClose(QPointer<BatchWorkspaceDialog> dialog)
{
    dialog->_askingToClose = true;
    const AppLocalizations& l = textsOf(dialog);
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(l.discardChanges(), QVariant(true)));
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.batchUnsavedChangesTitle(), l.batchUnsavedChangesMessage(), actions);
    if (!dialog)
        co_return;
    // Cleared for either answer, so that a later attempt to close asks again after a Cancel.
    dialog->_askingToClose = false;
    if (answer && answer->toBool()) {
        // The view still has its changes here, so the flag is set first to let a close event pass.
        // The qualified call skips the override and with it a second question.
        dialog->_closeConfirmed = true;
        dialog->QDialog::reject();
    }
}

} // namespace cirrodesk
