/*
 * Builds the modal dialogs around a comparison: messages, the end summary, unreadable folders,
 * delete warnings, the wait during deletions and a confirmation. Apart from the deletion dialog,
 * they start from one frame function that hands back the layout below the title; the caller fills
 * it, adds its buttons and presents the dialog last. The dialogs delete themselves once closed, so
 * a returned pointer is good only until then. Check boxes write to the settings controller the
 * moment they are toggled, whichever button ends the dialog.
 */
#include "ui/compare/compare_run_dialogs.h"

#include "compare/compare_session.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPointer>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// Upper limit of failures written out one by one; the rest are only counted. With 13 failures the
// dialog shows 10 entries and a line for the other 3.
constexpr int kCompareListedFailures = 10;

// Keeps Escape from closing a dialog.
class CompareEscapeBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the handling of the event, so QDialog never sees the Escape that would
    // make it reject. Other events go on to the base class, which lets them through.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type test must come first: the cast to QKeyEvent is valid only for key events, and
        // && skips it for the others.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// Creates the dialog with its title row but does not show it. body must not be null: it receives
// the vertical layout to which the caller appends its content. The caller also has to present the
// dialog, or it stays hidden until its parent is destroyed.
QDialog* compareDialogFrame(QWidget* parent, const QString& title, QVBoxLayout** body, bool closeButton)
{
    auto* dialog = new QDialog(parent);
    // Closing by any button frees the dialog, so code that keeps the pointer beyond that moment
    // needs a QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    const AppTheme& theme = AppTheme::current();
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, theme.color(ColorRole::surface));
    pal.setColor(QPalette::WindowText, theme.color(ColorRole::onSurface));
    dialog->setPalette(pal);
    applyThemeStyle(dialog);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    // The stretch of 1 gives the title all spare width and so pushes the optional cross to the
    // right edge.
    titleRow->addWidget(CustomDialog::titleLabel(title, dialog), 1);
    if (closeButton) {
        auto* close = new QToolButton(dialog);
        close->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 18));
        close->setToolTip(textsOf(close).close());
        close->setAccessibleName(textsOf(close).close());
        close->setAutoRaise(true);
        // The cross accepts instead of rejecting, so it ends the dialog with the same result as
        // the OK button.
        QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::accept);
        titleRow->addWidget(close);
    }
    // The title row goes in before the layout is handed out, so whatever the caller adds lands
    // below it.
    layout->addLayout(titleRow);
    *body = layout;
    return dialog;
}

// The dialog's text, at most 520 pixels wide.
void addCompareDialogText(QVBoxLayout* body, QDialog* dialog, const QString& text, bool selectable, const QString& name)
{
    auto* label = CustomDialog::contentLabel(text, selectable, dialog);
    label->setObjectName(name);
    label->setMaximumWidth(520);
    body->addWidget(label);
}

// Ends the dialog with a row holding its OK button on the right, and shows it.
QDialog* presentCompareDialogWithOk(QDialog* dialog, QVBoxLayout* body, const QString& ok)
{
    auto* row = new QHBoxLayout();
    row->addStretch();
    // The button is a child of the dialog, so the captured pointer cannot outlive what it points
    // to.
    row->addWidget(new CustomFilledButton(ok, [dialog] { dialog->accept(); }, true, dialog));
    body->addLayout(row);
    // Presented only after the last row is in place, so the dialog is complete when it first
    // appears.
    DialogPresenter::present(dialog);
    return dialog;
}

} // namespace

// The text is made selectable so that the user can copy it, an error message for instance.
QDialog* showCompareMessageDialog(QWidget* parent, const QString& title, const QString& text)
{
    QVBoxLayout* body = nullptr;
    QDialog* dialog = compareDialogFrame(parent, title, &body, false);
    dialog->setObjectName(QStringLiteral("compareMessageDialog"));
    addCompareDialogText(body, dialog, text, true, QStringLiteral("compareMessageText"));
    return presentCompareDialogWithOk(dialog, body, textsOf(parent).ok());
}

QDialog* showCompareSummaryDialog(QWidget* parent, const CompareSummary& summary)
{
    const AppLocalizations& l = textsOf(parent);
    QVBoxLayout* body = nullptr;
    QDialog* dialog = compareDialogFrame(parent, l.comparisonCompleted(), &body, true);
    dialog->setObjectName(QStringLiteral("compareCompletedDialog"));
    // Two lines of counts: files found on one side only, then files on both sides that differ or
    // match.
    auto* text = CustomDialog::contentLabel(l.leftRightOnlyFiles(summary.leftOnly, summary.rightOnly) + QLatin1Char('\n')
                                                + l.differIdenticalFiles(summary.different, summary.identical),
                                            false, dialog);
    text->setObjectName(QStringLiteral("compareCompletedText"));
    body->addWidget(text);
    auto* again = new QCheckBox(noMnemonic(l.dontShowMsgAgain()), dialog);
    again->setObjectName(QStringLiteral("compareCompletedDontShow"));
    // The box is the inverse of the setting: a stored true (show the summary) gives an unchecked
    // box. It is set before the signal is connected, so filling it in does not write the setting
    // back.
    again->setChecked(!SettingsController::instance().state().showComparisonCompleted());
    QObject::connect(again, &QCheckBox::toggled, dialog,
                     [](bool checked) { SettingsController::instance().updateShowComparisonCompleted(!checked); });
    body->addWidget(again);
    return presentCompareDialogWithOk(dialog, body, l.ok());
}

// Returns null without building anything when there are no failures, so callers must test the
// result before using it. stopped changes only the title and the description; the list is built
// the same way in both cases.
QDialog* showCompareListingFailedDialog(QWidget* parent, const QList<FolderListingException>& failures, bool stopped)
{
    if (failures.isEmpty())
        return nullptr;
    const AppLocalizations& l = textsOf(parent);
    QVBoxLayout* body = nullptr;
    QDialog* dialog = compareDialogFrame(
        parent, stopped ? l.compareListingFailedTitle() : l.compareListingSkippedTitle(), &body, false);
    dialog->setObjectName(QStringLiteral("compareListingFailedDialog"));
    // The text width of 520 plus the frame's left and right margins of 24 each, 568 in all.
    dialog->setMaximumWidth(520 + 48);

    // Created without a parent; the scroll area takes ownership in setWidget further down.
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    auto* description = CustomDialog::contentLabel(
        stopped ? l.compareListingFailedDesc() : l.compareListingSkippedDesc(), false, content);
    description->setObjectName(QStringLiteral("compareListingFailedDesc"));
    lines->addWidget(description);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The template argument is needed because the limit is an int and size() is a qsizetype. Three
    // failures give three entries, twelve give ten.
    for (int i = 0; i < std::min<qsizetype>(kCompareListedFailures, failures.size()); ++i) {
        const FolderListingException& failure = failures[i];
        QString text = failure.location();
        // A missing reason and one of blanks only are treated alike: the entry then shows just the
        // location, with no empty second line.
        const QString reason = failure.reason.value_or(QString()).trimmed();
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        auto* entry = new QLabel(text, content);
        entry->setObjectName(QStringLiteral("compareListingFailure"));
        // Plain text keeps a path or message that contains angle brackets from being read as
        // markup.
        entry->setTextFormat(Qt::PlainText);
        entry->setWordWrap(true);
        entry->setFont(mono);
        entry->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(entry);
    }
    // Exactly ten failures add no extra line; twelve add one that counts 12 - 10 = 2.
    if (failures.size() > kCompareListedFailures) {
        auto* more = new QLabel(l.compareListingMoreFailures(failures.size() - kCompareListedFailures), content);
        more->setObjectName(QStringLiteral("compareListingMore"));
        more->setTextFormat(Qt::PlainText);
        lines->addWidget(more);
    }
    auto* scroll = new QScrollArea(dialog);
    // The content follows the width of the viewport, so long paths wrap instead of needing a
    // horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->setMaximumWidth(520);
    // The list takes the spare height and scrolls inside it, which keeps the title and the OK
    // button in view.
    body->addWidget(scroll, 1);
    return presentCompareDialogWithOk(dialog, body, l.ok());
}

// A coroutine, so title and message are taken by value: they live in its frame and do not depend
// on the caller's strings. The caller gets its answer only after the dialog has finished.
QCoro::Task<bool> askCompareDeleteWarning(QWidget* parent, QString title, QString message)
{
    if (!SettingsController::instance().state().confirmDeleteFilesCompare())
        co_return true;
    const AppLocalizations& l = textsOf(parent);
    QVBoxLayout* body = nullptr;
    QDialog* dialog = compareDialogFrame(parent, title, &body, false);
    dialog->setObjectName(QStringLiteral("compareDeleteWarning"));
    // This has to run before the message label is created, as it takes the first label found in
    // the dialog and means the title.
    if (auto* titleLabel = dialog->findChild<QLabel*>()) {
        QFont font = titleLabel->font();
        // 25 * 0.75 is 18.75 points, hence the floating point setter; the integer one would lose
        // the fraction.
        font.setPointSizeF(25 * 0.75);
        titleLabel->setFont(font);
    }
    auto* label = CustomDialog::contentLabel(message, false, dialog);
    label->setMaximumWidth(520);
    body->addWidget(label);
    auto* box = new QCheckBox(noMnemonic(l.dontShowMsgAgain()), dialog);
    box->setObjectName(QStringLiteral("compareDeleteWarningDontShow"));
    // The setting was on when the function passed its early return, so the box starts out
    // unchecked here.
    box->setChecked(!SettingsController::instance().state().confirmDeleteFilesCompare());
    // Stored on the click itself, so a ticked box also counts when the user then cancels.
    QObject::connect(box, &QCheckBox::toggled, dialog, [](bool checked) {
        SettingsController::instance().updateConfirmDeleteFilesCompare(!checked);
    });
    body->addWidget(box);
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new CustomFilledButton(l.cancel(), [dialog] { dialog->reject(); }, true, dialog);
    cancel->setObjectName(QStringLiteral("compareDeleteWarningCancel"));
    auto* proceed = new CustomFilledButton(l.continueMsg(), [dialog] { dialog->accept(); }, true, dialog);
    proceed->setObjectName(QStringLiteral("compareDeleteWarningContinue"));
    row->addWidget(cancel);
    row->addWidget(proceed);
    body->addLayout(row);
    // The coroutine is suspended here until the dialog ends. Afterwards only the result is used,
    // since the dialog may already be gone. Cancel and Escape both reject, which gives false.
    const int result = co_await presentAndWait(dialog);
    co_return result == QDialog::Accepted;
}

// Does not use the common frame, as spinner, text and cross sit side by side in one row. The cross
// only runs onClose and does not close the dialog itself; that is left to the callback or to the
// holder of the returned pointer.
QDialog* showCompareDeletingDialog(QWidget* parent, std::function<void()> onClose)
{
    const AppLocalizations& l = textsOf(parent);
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setObjectName(QStringLiteral("compareDeletingDialog"));
    dialog->setWindowTitle(l.deletingItem());
    const AppTheme& theme = AppTheme::current();
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, theme.color(ColorRole::surface));
    pal.setColor(QPalette::WindowText, theme.color(ColorRole::onSurface));
    dialog->setPalette(pal);
    auto* layout = new QHBoxLayout(dialog);
    layout->setContentsMargins(20, 16, 12, 16);
    layout->setSpacing(14);
    auto* spinner = new BusyIndicator(50, dialog);
    spinner->setFixedSize(50, 50);
    layout->addWidget(spinner);
    auto* text = new QLabel(l.deletingItem() + QStringLiteral("..."), dialog);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text, 1);
    auto* close = new QToolButton(dialog);
    close->setObjectName(QStringLiteral("compareDeletingClose"));
    close->setIcon(appIcon(AppIcon::close, theme.color(ColorRole::onSurface), 18));
    close->setFixedSize(25, 25);
    close->setToolTip(textsOf(close).close());
    close->setAccessibleName(textsOf(close).close());
    close->setAutoRaise(true);
    QObject::connect(close, &QToolButton::clicked, dialog, [onClose = std::move(onClose)] {
        // Calling an empty std::function would throw, so a caller may pass none and the cross then
        // does nothing.
        if (onClose)
            onClose();
    });
    layout->addWidget(close, 0, Qt::AlignTop);
    // Escape does not close it: only the cross (or the end of the deletions).
    dialog->installEventFilter(new CompareEscapeBlocker(dialog));
    // The Escape filter is installed by now, so it covers the first key press too. As a child of
    // the dialog it is freed together with it.
    DialogPresenter::present(dialog);
    return dialog;
}

// Returns at once without waiting for an answer; the decision arrives only through onProceed.
// Cancel and Escape simply end the dialog and call nothing.
QDialog* showCompareConfirmDialog(QWidget* parent, const QString& title, const QString& text,
                                  std::function<void()> onProceed)
{
    const AppLocalizations& l = textsOf(parent);
    QVBoxLayout* body = nullptr;
    QDialog* dialog = compareDialogFrame(parent, title, &body, false);
    dialog->setObjectName(QStringLiteral("compareConfirmDialog"));
    addCompareDialogText(body, dialog, text, false, QStringLiteral("compareConfirmText"));
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new CustomFilledButton(l.cancel(), [dialog] { dialog->reject(); }, true, dialog);
    cancel->setObjectName(QStringLiteral("compareConfirmCancel"));
    auto* proceed = new CustomFilledButton(
        l.proceed(),
        [dialog, onProceed = std::move(onProceed)] {
            // Accepting first takes the dialog off the screen, so a dialog opened by onProceed
            // does not appear over this one. The deletion on close is deferred to the event loop,
            // so this lambda and its captured callback are still alive for the call.
            dialog->accept();
            if (onProceed)
                onProceed();
        },
        true, dialog);
    proceed->setObjectName(QStringLiteral("compareConfirmProceed"));
    row->addWidget(cancel);
    row->addWidget(proceed);
    body->addLayout(row);
    DialogPresenter::present(dialog);
    return dialog;
}

} // namespace cirrodesk
