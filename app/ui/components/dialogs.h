#pragma once

#include "base/hook.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace cirrodesk {

class CustomDialog;
class CustomFilledButton;

// What a choice dialog's button action can do to its dialog.
class ChoiceDialog {
public:
    virtual ~ChoiceDialog() = default;
    // Closes the dialog; it answers value (none: no value).
    virtual void closeWith(std::optional<QVariant> value) = 0;
};

// How the dialog helpers show their dialogs and where. Replaceable, so that
// tests answer dialogs without a person and the shell can name its main page.
struct DialogPresenter {
    // Shows a dialog the helpers built (it deletes itself when closed). The
    // default opens it window-modal without a nested event loop.
    static Hook<void(QDialog* dialog)> present;
    // The main page: the parent of dialogs opened without a context; null
    // until the main page exists.
    static inline Hook<QWidget*()> mainPage { "DialogPresenter::mainPage", [] { return static_cast<QWidget*>(nullptr); } };
};

// The settings the notices read and change (the settings controller wires
// them; the defaults are the settings' defaults).
struct NoticeSettings {
    static inline Hook<bool()> showNetworkErrorDialog { "NoticeSettings::showNetworkErrorDialog", [] { return true; } };
    static inline Hook<void(bool)> updateShowNetworkErrorDialog { "NoticeSettings::updateShowNetworkErrorDialog", [](bool) {} };
    static inline Hook<bool()> dropboxExcludeDotFiles { "NoticeSettings::dropboxExcludeDotFiles", [] { return false; } };
    static inline Hook<void(bool)> updateDropboxExcludeDotFiles { "NoticeSettings::updateDropboxExcludeDotFiles", [](bool) {} };
    // The help page on raising the open-file limit.
    static inline QUrl fileHandleHelpUrl = QUrl(QStringLiteral("https://rclone.org/faq/"));
};

// One button of a choice dialog. The action closes the dialog itself (with a
// value or without one) through the dialog it is given.
struct ButtonAction {
    QString label;
    std::function<void(ChoiceDialog& dialog)> action;

    // A button that closes the dialog with value (none: without a value).
    static ButtonAction closing(const QString& label, std::optional<QVariant> value);
};

namespace detail {
// Tells when a dialog finished or was destroyed without finishing.
class DialogEndWaiter : public QObject {
    Q_OBJECT
public:
    explicit DialogEndWaiter(QDialog* dialog);
    bool hasEnded() const { return _ended; }
    int result() const { return _result; }

signals:
    void ended();

private:
    void end(int result);
    bool _ended = false;
    int _result = 0;
};
} // namespace detail

// Waits for a dialog shown through DialogPresenter to end. Ends also when the
// dialog is destroyed without finishing.
QCoro::Task<int> presentAndWait(QDialog* dialog);

// Opens a dialog window-modal itself (not through DialogPresenter) and
// completes with its result once it has ended. read(result) runs the moment
// the dialog finishes, while it still exists: a dialog deleted on close is
// gone by the time an awaiting coroutine resumes, so whatever the caller
// wants of it is taken there. Destroyed without finishing: Rejected, and read
// does not run.
QCoro::Task<int> openAndRead(QDialog* dialog, std::function<void(int result)> read);

// Shows a dialog with the one button that closes it (as a click beside it
// or Escape does); it is deleted when closed.
CustomDialog* showClosableDialog(QWidget* title, QWidget* body, CustomFilledButton* button, QWidget* parent,
                                 const QString& objectName = QString());

// A message with one OK button; completes when it is closed.
QCoro::Task<> showMessageDialog(const QString& title, const QString& message);
// One button per action in order, optionally a close symbol; completes with
// the value the dialog was closed with, none when it was closed without one.
QCoro::Task<std::optional<QVariant>> showChoiceDialog(const QString& title, const QString& message,
                                                      const QList<ButtonAction>& actions,
                                                      bool showCloseButton = false);

struct AlertDialogOptions {
    std::function<void()> onPressedCallback;
    std::function<void()> onSecondaryPressed;
    std::optional<QString> secondaryButtonText;
};
// A simple notice, dismissible; returns at once.
void showAlertDialog(const QString& buttonText, const QString& message, QWidget* context, const QString& title,
                     AlertDialogOptions options = {});
// The same alert; completes when it is closed, however that happens.
QCoro::Task<> showAlertDialogAndWait(QString buttonText, QString message, QWidget* context, QString title);

// Notices, each shown at most once at a time; a request while one of its kind
// is open, or whose setting turns it off, is dropped.
void showNetworkErrorDialog(QWidget* context, const QString& message,
                            const QString& title = QStringLiteral("Network Error"));
void showDriveUploadLimitDialog(QWidget* context, qint64 jobId, const QString& lastError);
void showDropboxDotFileDialog(QWidget* context, const QString& lastError);
// Needs the main page; completes when closed or at once when not shown.
QCoro::Task<> showTooManyOpenFilesDialog();
void showFeatureComingSoonDialog(QWidget* context);

// Whether each notice is open now.
struct NoticeFlags {
    static bool networkErrorOpen();
    static bool driveUploadLimitOpen();
    static bool dropboxDotFileOpen();
    static bool tooManyOpenFilesOpen();
};

} // namespace cirrodesk
