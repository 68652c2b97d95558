/*
 * Builds the common parts of a folder view: a stack that opens on a centred spinner, extra
 * full-area pages, the row under the items and the panel for a failed listing. The spinner and the
 * row's label come back through out parameters, while widgets given a parent here are cleaned up
 * by Qt with that parent. The settings watcher stands apart: it narrows the general settings
 * signal down to changes of one yes/no answer.
 */
#include "ui/explorer/folder_view_pages.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/busy_indicator.h"
#include "ui/explorer/folder_load_failed_state.h"
#include "ui/explorer/remote_sign_in_failed_state.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace cirrodesk {

namespace {

// The summary row: a line along its top edge.
class FolderSummaryRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(AppTheme::current().color(ColorRole::outline));
        painter.drawLine(0, 0, width(), 0);
    }
};

} // namespace

QStackedWidget* addFolderViewStack(QWidget* view, BusyIndicator** spinner)
{
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget(view);
    layout->addWidget(stack);

    auto* spinnerPage = new QWidget(stack);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    *spinner = new BusyIndicator(36, spinnerPage);
    spinnerLayout->addWidget(*spinner, 0, Qt::AlignCenter);
    // The first page added to a QStackedWidget becomes its current one, so the spinner shows until
    // the caller switches pages.
    stack->addWidget(spinnerPage);
    return stack;
}

QWidget* addFolderViewFullPage(QStackedWidget* stack)
{
    auto* page = new QWidget(stack);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(page);
    return page;
}

// The row is only parented to the page, not put in its layout; the caller has to place it.
QHBoxLayout* newFolderSummaryRow(QWidget* page, QLabel** text)
{
    auto* summary = new FolderSummaryRow(page);
    summary->setObjectName(QStringLiteral("folderSummaryRow"));
    summary->setFixedHeight(40);
    auto* summaryLayout = new QHBoxLayout(summary);
    summaryLayout->setContentsMargins(8, 8, 8, 8);
    *text = new QLabel(summary);
    (*text)->setObjectName(QStringLiteral("folderSummaryText"));
    summaryLayout->addWidget(*text, 1);
    return summaryLayout;
}

// A rejected sign-in takes precedence, and isLocal and maybeIpBlocked then go unused. No parent is
// passed to either panel, so the caller must place it in a layout or delete it.
QWidget* newFolderFailurePanel(const std::optional<QString>& signInFailedRemote, const std::optional<QString>& error,
                               std::function<void(const SignInGate&)> onSignInRetried, std::function<void()> retry,
                               bool isLocal, bool maybeIpBlocked, const QObject* textContext)
{
    if (signInFailedRemote)
        return new RemoteSignInFailedState(*signInFailedRemote, error, std::move(onSignInRetried), std::move(retry));
    std::optional<QString> hint;
    if (maybeIpBlocked)
        hint = textsOf(textContext).remoteMaybeIpBlocked();
    return new FolderLoadFailedState(error, std::move(retry), isLocal, hint);
}

void watchHideSystemFiles(QObject* receiver, std::function<bool()> hideSystemFiles, std::function<void()> onChange)
{
    // The lambda is not mutable, so the last answer sits behind a shared pointer it can write
    // through. It is read here, before hideSystemFiles is moved into the capture. If it starts as
    // false, a change that still gives false is dropped, and one that gives true calls onChange
    // once.
    auto last = std::make_shared<bool>(hideSystemFiles());
    QObject::connect(&SettingsController::instance(), &SettingsController::changed, receiver,
                     [last, hideSystemFiles = std::move(hideSystemFiles), onChange = std::move(onChange)] {
                         const bool hide = hideSystemFiles();
                         if (hide == *last)
                             return;
                         *last = hide;
                         onChange();
                     });
}

} // namespace cirrodesk
