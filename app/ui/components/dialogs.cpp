/*
 * Builds the application's message, choice, alert and error dialogs and shows them, either fire
 * and forget or as coroutines that resume when the dialog ends. Buttons are created first because
 * the dialog takes them in its constructor; their handlers are set afterwards because they need
 * the dialog pointer. The finished dialog goes to DialogPresenter::present, directly or through
 * presentAndWait(), which turns its end into a result. The dialogs built here delete themselves on
 * closing, so anything needed from them must be read while finished is being emitted. Four
 * file-wide flags keep certain notices from being stacked on top of themselves.
 */
#include "ui/components/dialogs.h"

#include "ui/components/mnemonic_text.h"

#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "platform/platform.h"
#include "ui/components/app_icons.h"
#include "ui/components/transient_notice.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "l10n/texts.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace cirrodesk {

namespace {

// Each flag belongs to one notice: its show function tests it, holdFlag() changes it and
// NoticeFlags reports it. Plain bools are enough as long as all of this stays on the GUI thread,
// where widgets have to live anyway.
bool g_networkErrorOpen = false;
bool g_driveUploadLimitOpen = false;
bool g_dropboxDotFileOpen = false;
bool g_tooManyOpenFilesOpen = false;

QWidget* parentFor(QWidget* context)
{
    // The main page can itself be null, so the result may still be no parent at all.
    return context ? context : DialogPresenter::mainPage();
}

// Keeps a notice's flag set for exactly as long as its dialog exists.
void holdFlag(QDialog* dialog, bool& flag)
{
    flag = true;
    // The flag is captured by reference and must outlive the dialog, which holds for the file-wide
    // flags passed here. The destroyed signal covers a dialog deleted without finishing, for
    // example together with its parent; without it the flag would stay set and the notice would be
    // suppressed from then on.
    QObject::connect(dialog, &QDialog::finished, dialog, [&flag] { flag = false; });
    QObject::connect(dialog, &QObject::destroyed, [&flag] { flag = false; });
}

// A heading row: an optional symbol (or the application's logo) and the title.
QWidget* headingRow(AppIcon icon, bool appIconInstead, const QString& title, bool large, QWidget* trailing = nullptr)
{
    const AppTheme& t = AppTheme::current();
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The logo takes precedence over the symbol. With neither, the row holds just the title and
    // the trailing widget, if there is one.
    if (appIconInstead) {
        layout->addWidget(new AppLogoView(32));
    } else if (icon != AppIcon::none) {
        auto* image = new QLabel;
        // The pixmap has its colour baked in, so it is drawn inside the callback, which reads the
        // current theme each time it runs.
        followTheme(image, [image, icon] {
            image->setPixmap(appIcon(icon, AppTheme::current().color(ColorRole::onSurface), 28).pixmap(28, 28));
        });
        layout->addWidget(image);
    }
    QLabel* label = CustomDialog::titleLabel(title);
    if (!large)
        label->setFont(t.font(20, QFont::Medium));
    // The stretch gives the title all spare width, which pushes the trailing widget to the right
    // edge.
    layout->addWidget(label, 1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignTop);
    return row;
}

CustomDialog* makeDialog(QWidget* heading, QWidget* content, const QList<QWidget*>& actions, QWidget* parent,
                         bool dismissible)
{
    auto* dialog = new CustomDialog(heading, content, actions, std::nullopt, std::nullopt, parent);
    // The dialog frees itself after closing, so callers must not touch the pointer once it has
    // ended.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(dismissible);
    dialog->setMinimumWidth(360);
    return dialog;
}

// The system whose file handle limit the open-files notice asks to raise.
QString fileHandleSystemName()
{
    // Any name other than the two tested here is reported as macOS.
    const QString os = Platform::instance().osName();
    if (os == QLatin1String("linux"))
        return QStringLiteral("Linux");
    if (os == QLatin1String("windows"))
        return QStringLiteral("Windows");
    return QStringLiteral("macOS");
}

// Gives button actions a way to end the dialog with a value through the ChoiceDialog interface,
// without knowing the widget class behind it.
class ChoiceDialogImpl : public CustomDialog, public ChoiceDialog {
public:
    using CustomDialog::CustomDialog;
    void closeWith(std::optional<QVariant> value) override
    {
        // Stored before done(), because done() emits finished and showChoiceDialog() reads the
        // value in that signal.
        _value = std::move(value);
        done(QDialog::Accepted);
    }
    std::optional<QVariant> value() const { return _value; }

private:
    // Stays empty unless closeWith() supplies a value, so a dialog closed in another way gives the
    // same answer as closeWith(std::nullopt).
    std::optional<QVariant> _value;
};

} // namespace

detail::DialogEndWaiter::DialogEndWaiter(QDialog* dialog)
{
    // A dialog can finish normally or be destroyed without finishing. The second counts as
    // rejected, so a coroutine waiting on it is resumed instead of hanging.
    connect(dialog, &QDialog::finished, this, [this](int result) { end(result); });
    connect(dialog, &QObject::destroyed, this, [this] { end(QDialog::Rejected); });
}

void detail::DialogEndWaiter::end(int result)
{
    // The first end wins. A dialog that deletes itself emits finished and later destroyed, and the
    // second would otherwise turn an accepted result into a rejected one and signal twice.
    if (_ended)
        return;
    // State and result are set before the signal, since the coroutine it resumes reads result().
    _ended = true;
    _result = result;
    emit ended();
}

// By default the dialog is shown with open(), which returns at once instead of running a nested
// event loop as exec() would. Waiting is therefore left to presentAndWait().
Hook<void(QDialog*)> DialogPresenter::present { "DialogPresenter::present", realDefault,
                                                [](QDialog* dialog) { dialog->open(); } };

ButtonAction ButtonAction::closing(const QString& label, std::optional<QVariant> value)
{
    // The value is copied into the action, which runs later, when the button is pressed.
    return {label, [value](ChoiceDialog& dialog) { dialog.closeWith(value); }};
}

bool NoticeFlags::networkErrorOpen()
{
    return g_networkErrorOpen;
}
bool NoticeFlags::driveUploadLimitOpen()
{
    return g_driveUploadLimitOpen;
}
bool NoticeFlags::dropboxDotFileOpen()
{
    return g_dropboxDotFileOpen;
}
bool NoticeFlags::tooManyOpenFilesOpen()
{
    return g_tooManyOpenFilesOpen;
}

QCoro::Task<int> presentAndWait(QDialog* dialog)
{
    // The waiter must be connected before the dialog is shown, or an end during present would be
    // missed. In that case hasEnded() is already true and the await is skipped, because a signal
    // that has already fired would not resume it. QCoro tasks start running at once, so the dialog
    // appears even before the caller awaits the task.
    detail::DialogEndWaiter waiter(dialog);
    DialogPresenter::present(dialog);
    if (!waiter.hasEnded())
        co_await qCoro(&waiter, &detail::DialogEndWaiter::ended);
    co_return waiter.result();
}

// Lets the caller collect input in read while the dialog's widgets still exist. If the dialog is
// destroyed without finishing, read is not called and the result is Rejected. Unlike
// presentAndWait() this calls open() directly and does not go through DialogPresenter::present.
QCoro::Task<int> openAndRead(QDialog* dialog, std::function<void(int result)> read)
{
    // Connected before the waiter, so it runs first when the dialog finishes.
    if (read)
        QObject::connect(dialog, &QDialog::finished, dialog, std::move(read));
    detail::DialogEndWaiter waiter(dialog);
    dialog->open();
    if (!waiter.hasEnded())
        co_await qCoro(&waiter, &detail::DialogEndWaiter::ended);
    co_return waiter.result();
}

CustomDialog* showClosableDialog(QWidget* title, QWidget* body, CustomFilledButton* button, QWidget* parent,
                                 const QString& objectName)
{
    auto* dialog = new CustomDialog(title, body, QList<QWidget*> { button }, std::nullopt, std::nullopt, parent);
    if (!objectName.isEmpty())
        dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    button->setOnPressed([dialog] { dialog->accept(); });
    DialogPresenter::present(dialog);
    // The dialog owns its own lifetime, so a caller that keeps this pointer needs a guard such as
    // QPointer.
    return dialog;
}

QCoro::Task<> showMessageDialog(const QString& title, const QString& message)
{
    const AppLocalizations& l = textsOf();
    QWidget* parent = parentFor(nullptr);
    CustomDialog* dialog = nullptr;
    auto* ok = new CustomFilledButton(l.ok(), {});
    dialog = makeDialog(headingRow(AppIcon::none, true, title, false), CustomDialog::contentLabel(message, true),
                        {ok}, parent, false);
    ok->setOnPressed([dialog] { dialog->accept(); });
    // The title and message are references that the caller may release once this coroutine
    // suspends, so they must be used up before this point.
    co_await presentAndWait(dialog);
}

QCoro::Task<std::optional<QVariant>> showChoiceDialog(const QString& title, const QString& message,
                                                      const QList<ButtonAction>& actions, bool showCloseButton)
{
    QWidget* parent = parentFor(nullptr);
    QToolButton* close = nullptr;
    if (showCloseButton) {
        close = new QToolButton;
        close->setAutoRaise(true);
        followTheme(close, [close] {
            close->setIcon(appIcon(AppIcon::close, AppTheme::current().color(ColorRole::onSurface), 20));
        });
        close->setObjectName(QStringLiteral("choiceDialogClose"));
        close->setToolTip(textsOf().close());
        close->setAccessibleName(textsOf().close());
    }
    // The same buttons are kept in two lists: the dialog takes plain widgets, while setOnPressed()
    // needs the button type. Position i in filled matches actions[i].
    QList<QWidget*> buttons;
    QList<CustomFilledButton*> filled;
    for (const ButtonAction& a : actions) {
        auto* b = new CustomFilledButton(a.label, {});
        buttons.append(b);
        filled.append(b);
    }
    auto* dialog = new ChoiceDialogImpl(headingRow(AppIcon::none, true, title, false, close),
                                        CustomDialog::contentLabel(message, true), buttons, std::nullopt, std::nullopt,
                                        parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(360);
    for (int i = 0; i < actions.size(); ++i) {
        // Copied because the handler runs while the coroutine is suspended, when the caller's list
        // may be gone. A button with an empty action does nothing and leaves the dialog open.
        const auto action = actions[i].action;
        filled[i]->setOnPressed([dialog, action] {
            if (action)
                action(*dialog);
        });
    }
    if (close)
        QObject::connect(close, &QToolButton::clicked, dialog, [dialog] { dialog->closeWith(std::nullopt); });
    // The value is read before the dialog deletes itself.
    auto value = std::make_shared<std::optional<QVariant>>();
    // Slots run in the order they were connected, so this one stores the value before the waiter
    // inside presentAndWait() resumes the coroutine. The shared pointer keeps the storage valid
    // for both sides, and it stays empty if the dialog is destroyed without finishing.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, value] { *value = dialog->value(); });
    co_await presentAndWait(dialog);
    co_return *value;
}

namespace {

// Shared by the fire-and-forget and the awaited alert. The secondary button comes first in the
// list and the primary last.
CustomDialog* buildAlertDialog(const QString& buttonText, const QString& message, QWidget* context,
                               const QString& title, AlertDialogOptions options)
{
    QList<QWidget*> buttons;
    CustomFilledButton* secondary = nullptr;
    if (options.secondaryButtonText) {
        secondary = new CustomFilledButton(*options.secondaryButtonText, {});
        buttons.append(secondary);
    }
    auto* primary = new CustomFilledButton(buttonText, {});
    buttons.append(primary);
    auto* dialog = makeDialog(CustomDialog::titleLabel(title), CustomDialog::contentLabel(message, true), buttons,
                              parentFor(context), true);
    // Both buttons run their callback while the dialog is still open and then accept. The result
    // code is therefore the same for either, and just the callbacks tell which one was pressed.
    if (secondary)
        secondary->setOnPressed([dialog, cb = options.onSecondaryPressed] {
            if (cb)
                cb();
            dialog->accept();
        });
    primary->setOnPressed([dialog, cb = options.onPressedCallback] {
        if (cb)
            cb();
        dialog->accept();
    });
    return dialog;
}

} // namespace

void showAlertDialog(const QString& buttonText, const QString& message, QWidget* context, const QString& title,
                     AlertDialogOptions options)
{
    DialogPresenter::present(buildAlertDialog(buttonText, message, context, title, std::move(options)));
}

QCoro::Task<> showAlertDialogAndWait(QString buttonText, QString message, QWidget* context, QString title)
{
    // The empty options leave a single button without a callback, so waiting for the end is all
    // the caller gets.
    co_await presentAndWait(buildAlertDialog(buttonText, message, context, title, {}));
}

void showNetworkErrorDialog(QWidget* context, const QString& message, const QString& title)
{
    // Nothing is shown if the user has turned the notice off or one is already open, so a run of
    // failed requests does not pile up dialogs.
    if (!NoticeSettings::showNetworkErrorDialog() || g_networkErrorOpen)
        return;
    const AppLocalizations& l = textsOf(context);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CustomDialog::contentLabel(message, true));
    auto* box = new QCheckBox(noMnemonic(l.dontShowMsgAgain()));
    box->setObjectName(QStringLiteral("dontShowAgain"));
    layout->addWidget(box);
    auto* ok = new CustomFilledButton(l.ok(), {});
    auto* dialog = makeDialog(CustomDialog::titleLabel(title), body, {ok}, parentFor(context), true);
    // The check box belongs to the dialog's body. The guarded pointer turns null if it is deleted,
    // which then counts as not ticked.
    QPointer<QCheckBox> boxGuard(box);
    ok->setOnPressed([dialog, boxGuard] {
        // The tick takes effect with the OK button alone; closing the dialog in another way
        // discards it.
        if (boxGuard && boxGuard->isChecked())
            NoticeSettings::updateShowNetworkErrorDialog(false);
        dialog->accept();
    });
    // Raised before presenting, so a second call made during present already sees it. Raised
    // afterwards, it could be set for a dialog that had already finished.
    holdFlag(dialog, g_networkErrorOpen);
    DialogPresenter::present(dialog);
}

void showDriveUploadLimitDialog(QWidget* context, qint64 jobId, const QString& lastError)
{
    // The flag covers the notice as a whole and not one job, so a limit hit by another job while
    // the dialog is open is not shown.
    if (g_driveUploadLimitOpen)
        return;
    const AppLocalizations& l = textsOf(context);
    auto* body = new QWidget;
    // Caps the width so that a long error text does not stretch the dialog.
    body->setMaximumWidth(520);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CustomDialog::contentLabel(l.driveUploadLimitMsg(jobId), true));
    QLabel* error = CustomDialog::contentLabel(lastError, true);
    error->setFont(AppTheme::current().font(TextStyle::bodySmall));
    layout->addWidget(error);
    auto* ok = new CustomFilledButton(l.ok(), {});
    auto* dialog = makeDialog(headingRow(AppIcon::clock, false, l.driveUploadLimitTitle(), false), body, {ok},
                              parentFor(context), true);
    ok->setOnPressed([dialog] { dialog->accept(); });
    holdFlag(dialog, g_driveUploadLimitOpen);
    DialogPresenter::present(dialog);
}

void showDropboxDotFileDialog(QWidget* context, const QString& lastError)
{
    // Once dot-files are excluded the question has been answered, so it is not asked again.
    if (g_dropboxDotFileOpen || NoticeSettings::dropboxExcludeDotFiles())
        return;
    auto* body = new QWidget;
    body->setMaximumWidth(520);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CustomDialog::contentLabel(QStringLiteral("Error: ") + lastError, true));
    layout->addWidget(CustomDialog::contentLabel(
        QStringLiteral("Dropbox does not allow uploading files that start with a dot (e.g., .DS_Store, .Thumbs.db).\n\n"
                       "Would you like to automatically exclude dot-files when uploading to Dropbox?")));
    auto* no = new CustomFilledButton(QStringLiteral("No"), {});
    auto* exclude = new CustomFilledButton(QStringLiteral("Exclude dot-files"), {});
    auto* dialog = makeDialog(headingRow(AppIcon::warning, false, QStringLiteral("Dropbox Upload Error"), false), body,
                              {no, exclude}, parentFor(context), true);
    // Declining leaves the setting as it was, so the question can come back with the next such
    // error.
    no->setOnPressed([dialog] { dialog->reject(); });
    exclude->setOnPressed([dialog] {
        NoticeSettings::updateDropboxExcludeDotFiles(true);
        dialog->accept();
    });
    holdFlag(dialog, g_dropboxDotFileOpen);
    DialogPresenter::present(dialog);
}

QCoro::Task<> showTooManyOpenFilesDialog()
{
    // This notice insists on a main page instead of falling back to no parent. Without one, or
    // with the notice already open, the task completes at once.
    QWidget* mainPage = DialogPresenter::mainPage();
    if (!mainPage || g_tooManyOpenFilesOpen)
        co_return;
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CustomDialog::contentLabel(
        QStringLiteral("Cirrodesk couldn't continue because your system's file handle limit was reached.\n\n"
                       "You can fix this by increasing the %1 file handle limit.\n")
            .arg(fileHandleSystemName())));
    auto* link = new QPushButton(QStringLiteral("\U0001F527 View Setup Guide"));
    link->setObjectName(QStringLiteral("setupGuideLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; "
                                       "text-align: left; }")
                            .arg(AppTheme::current().textColor(ColorRole::primary).name()));
    layout->addWidget(link, 0, Qt::AlignLeft);
    auto* ok = new CustomFilledButton(QStringLiteral("OK"), {});
    auto* dialog = makeDialog(headingRow(AppIcon::warning, false, QStringLiteral("Too many open files"), true), body,
                              {ok}, mainPage, false);
    ok->setOnPressed([dialog] { dialog->accept(); });
    // Guards the later click, when the main page may be gone; a failed launch is then not
    // reported. Opening the guide does not close the dialog, so its text stays readable meanwhile.
    QPointer<QWidget> page(mainPage);
    QObject::connect(link, &QPushButton::clicked, dialog, [page] {
        const QUrl url = NoticeSettings::fileHandleHelpUrl;
        if (!Platform::instance().openUrl(url) && page)
            showTransientNotice(page, QStringLiteral("Could not launch ") + url.toString());
    });
    holdFlag(dialog, g_tooManyOpenFilesOpen);
    co_await presentAndWait(dialog);
}

void showFeatureComingSoonDialog(QWidget* context)
{
    const AppLocalizations& l = textsOf(context);
    auto* ok = new CustomFilledButton(l.ok(), {});
    // Not dismissible, unlike the alerts, so the OK button set up below is the intended way out.
    auto* dialog = makeDialog(headingRow(AppIcon::none, true, l.featureComing(), false),
                              CustomDialog::contentLabel(l.featureComingDescription()), {ok}, parentFor(context),
                              false);
    ok->setOnPressed([dialog] { dialog->accept(); });
    DialogPresenter::present(dialog);
}

} // namespace cirrodesk
