/*
 * Puts up spinner dialogs in two independent ways. The loading dialog is tracked in g_loading, so
 * showing one first hides its predecessor, and LoadingDialogScope ties it to a C++ scope. A
 * progress dialog is not tracked here: whoever opens it holds the pointer and gives it back to
 * closeProgressDialog, so several can be open together.
 */
#include "ui/components/progress_dialog.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/theme/app_theme.h"
#include "ui/components/dialogs.h"
#include "ui/components/busy_indicator.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

namespace cirrodesk {

namespace {

// A frameless panel with the spinner; not closable by Escape.
class SpinnerDialog : public QDialog {
public:
    SpinnerDialog(const std::optional<QString>& message, QWidget* parent)
        : QDialog(parent)
    {
        const AppTheme& t = AppTheme::current();
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowFlag(Qt::FramelessWindowHint);
        // Read out by assistive technology and window lists, which see no frame.
        setWindowTitle(message.value_or(textsOf(this).loading()));
        QPalette pal = palette();
        pal.setColor(QPalette::Window, t.color(ColorRole::surface));
        pal.setColor(QPalette::WindowText, t.color(ColorRole::onSurface));
        setPalette(pal);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(16);
        layout->addWidget(new BusyIndicator(36));
        if (message) {
            auto* label = new QLabel;
            label->setObjectName(QStringLiteral("loadingMessage"));
            label->setTextFormat(Qt::PlainText);
            label->setText(*message);
            label->setFont(t.font(TextStyle::bodyMedium));
            layout->addWidget(label);
        }
    }

protected:
    // QDialog would answer Escape with reject(). Accepting the event here also keeps it from
    // travelling on to the parent.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

// Becomes null by itself when the dialog is destroyed, so a later hide finds nothing instead of a
// dangling pointer.
QPointer<QDialog> g_loading;

} // namespace

void showLoadingDialog(const std::optional<QString>& message)
{
    QWidget* page = DialogPresenter::mainPage();
    if (!page)
        return;
    hideLoadingDialog();
    auto* dialog = new SpinnerDialog(message, page);
    g_loading = dialog;
    DialogPresenter::present(dialog);
}

void hideLoadingDialog()
{
    // The global is cleared before done(), whose signals can run code that shows a new loading
    // dialog; that one must stay tracked.
    QPointer<QDialog> dialog = g_loading;
    g_loading = nullptr;
    if (!dialog)
        return;
    // Our dialogs are siblings under the main page: closing this one leaves
    // any dialog opened above it where it is.
    dialog->done(QDialog::Rejected);
    // Checked again because handlers run by done() may have deleted the dialog. Without
    // delete-on-close, closing would only hide it.
    if (dialog && !dialog->testAttribute(Qt::WA_DeleteOnClose))
        dialog->deleteLater();
}

LoadingDialogScope::LoadingDialogScope(std::function<void()> onEnd)
    : _onEnd(std::move(onEnd))
{
    showLoadingDialog();
}

LoadingDialogScope::~LoadingDialogScope()
{
    // The dialog is gone from g_loading before onEnd runs, so onEnd may show another. It must not
    // throw: an exception leaving a destructor ends the program.
    hideLoadingDialog();
    if (_onEnd)
        _onEnd();
}

QDialog* currentLoadingDialog()
{
    return g_loading;
}

namespace detail {

QPointer<QDialog> openProgressDialog(QWidget* context)
{
    QWidget* parent = context ? context : DialogPresenter::mainPage();
    auto* dialog = new SpinnerDialog(std::nullopt, parent);
    dialog->setObjectName(QStringLiteral("progressDialog"));
    DialogPresenter::present(dialog);
    return dialog;
}

void closeProgressDialog(const QPointer<QDialog>& dialog)
{
    // Null when the dialog was destroyed while the work was still running.
    if (dialog)
        dialog->done(QDialog::Accepted);
}

} // namespace detail

} // namespace cirrodesk
