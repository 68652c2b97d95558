#pragma once

#include "base/hook.h"
#include "photo_library/icloud_auth.h"
#include "photo_library/icloud_error.h"
#include "photo_library/icloud_session.h"
#include "photo_library/trusted_phone_parser.h"
#include "ui/components/custom_dialog.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QStackedWidget;
class QToolButton;

namespace cirrodesk {

class AppLocalizations;
class BusyIndicator;
class CustomFilledButton;
class ICloudFirstSync;
class ICloudWizardStepMarks;

// The modal dialog that connects the photo library: the Apple ID and
// password, the second factor, whether the password is kept, and the first
// sync into the photo cache, which may go on in the background. The password
// lives only in its field and in the sign-in attempt until the user chooses
// to keep it; it is then written to the encrypted store only. The fields are
// emptied when the dialog closes.
class ICloudAuthWizard : public CustomDialog {
    Q_OBJECT
public:
    enum Step { appleIdStep = 0, verificationStep = 1, sessionStep = 2, syncStep = 3 };

    explicit ICloudAuthWizard(QWidget* parent = nullptr);
    ~ICloudAuthWizard() override;

    // Opens the dialog modally over context; true when the account was signed
    // in and set up (finished, or the sync went to the background), false
    // when the user closed it.
    static QCoro::Task<bool> show(QWidget* context);

    // Where the sign-in goes; tests point it at a local service.
    static inline Hook<ICloudAuthSettings()> signInSettings { "ICloudAuthWizard::signInSettings", realDefault,
                                                              [] { return ICloudAuthSettings {}; } };

    // The text shown for a failed sign-in or verification.
    static QString errorText(const ICloudError& error, const AppLocalizations& texts);

    // What the dialog shows, for tests.
    int step() const { return _step; }
    bool busy() const { return _busy; }
    std::optional<QString> error() const { return _error; }
    bool smsMode() const { return _smsMode; }
    bool smsPending() const { return _smsPending; }
    QList<TrustedPhoneNumber> trustedPhones() const { return _trustedPhones; }
    std::optional<TrustedPhoneNumber> phoneSentTo() const { return _phoneSentTo; }
    qint64 fetched() const { return _fetched; }
    qint64 total() const { return _total; }
    bool syncFinished() const { return _syncFinished; }
    bool inBackground() const { return _inBackground; }

    // The controls of the steps, for tests.
    QLineEdit* appleIdField() const { return _appleId; }
    QLineEdit* passwordField() const { return _password; }
    QLineEdit* codeField() const { return _code; }
    QCheckBox* adpBox() const { return _adp; }
    QCheckBox* webBox() const { return _web; }
    CustomFilledButton* connectButton() const { return _connect; }
    QComboBox* phoneChoice() const { return _phones; }
    QLabel* smsLink() const { return _smsLink; }
    CustomFilledButton* backButton() const { return _back; }
    CustomFilledButton* okButton() const { return _ok; }
    QRadioButton* savePasswordChoice() const { return _savePassword; }
    QRadioButton* dontSavePasswordChoice() const { return _dontSavePassword; }
    CustomFilledButton* nextButton() const { return _next; }
    CustomFilledButton* syncButton() const { return _syncButton; }
    QLabel* counter() const { return _counter; }
    // The error box of the current step.
    QLabel* errorLabel() const { return _errorLabels.value(_step); }
    QProgressBar* progressBar() const { return _progress; }

    // The user's actions.
    void connectAccount();
    void requestSms();
    void submitCode();
    void goBack();
    void saveSession();
    void runInBackground();
    void choosePhone(int index);

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<void> signIn(QPointer<ICloudAuthWizard> self, QString appleId, QString password);
    static QCoro::Task<void> fetchPhonesAndSend(QPointer<ICloudAuthWizard> self);
    static QCoro::Task<void> sendSmsTo(QPointer<ICloudAuthWizard> self, std::optional<TrustedPhoneNumber> phone);
    static QCoro::Task<void> verify(QPointer<ICloudAuthWizard> self, QString code);
    static QCoro::Task<void> storeSession(QPointer<ICloudAuthWizard> self);

    void buildAppleIdStep(QWidget* page, const AppLocalizations& l);
    void buildVerificationStep(QWidget* page, const AppLocalizations& l);
    void buildSessionStep(QWidget* page, const AppLocalizations& l);
    void buildSyncStep(QWidget* page, const AppLocalizations& l);
    void goTo(int step);
    void startSync();
    void fail(const ICloudError& error);
    void setupRemote();
    void finishWizard();
    void refresh();
    void clearFields();

    int _step = appleIdStep;
    bool _passwordHidden = true;
    bool _busy = false;
    std::optional<QString> _error;
    bool _smsMode = false;
    bool _smsPending = false;
    QList<TrustedPhoneNumber> _trustedPhones;
    std::optional<TrustedPhoneNumber> _selectedPhone;
    std::optional<TrustedPhoneNumber> _phoneSentTo;
    bool _savePasswordChosen = true;
    qint64 _fetched = 0;
    qint64 _total = -1;
    bool _syncFinished = false;
    bool _inBackground = false;
    bool _closed = false;
    bool _remoteSetUp = false;
    // Kept until the sign-in ends or the dialog closes; each connect starts a
    // new one.
    std::shared_ptr<ICloudAuth> _auth;
    std::optional<ICloudSession> _session;
    // The first sync while the dialog watches it; handed off when it goes to
    // the background.
    QPointer<ICloudFirstSync> _sync;

    ICloudWizardStepMarks* _marks = nullptr;
    QStackedWidget* _pages = nullptr;
    QList<QLabel*> _errorLabels;
    QLineEdit* _appleId = nullptr;
    QLineEdit* _password = nullptr;
    QToolButton* _eye = nullptr;
    QCheckBox* _adp = nullptr;
    QCheckBox* _web = nullptr;
    CustomFilledButton* _connect = nullptr;
    BusyIndicator* _connectSpinner = nullptr;
    QWidget* _phoneRow = nullptr;
    QComboBox* _phones = nullptr;
    QLineEdit* _code = nullptr;
    QLabel* _sentTo = nullptr;
    QLabel* _smsLink = nullptr;
    CustomFilledButton* _back = nullptr;
    CustomFilledButton* _ok = nullptr;
    BusyIndicator* _okSpinner = nullptr;
    QRadioButton* _savePassword = nullptr;
    QRadioButton* _dontSavePassword = nullptr;
    QList<QWidget*> _cards;
    CustomFilledButton* _next = nullptr;
    BusyIndicator* _nextSpinner = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _counter = nullptr;
    CustomFilledButton* _syncButton = nullptr;
};

} // namespace cirrodesk
