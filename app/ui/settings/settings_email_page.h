#pragma once

#include "settings/settings_state.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace cirrodesk {

class FlowLayout;
class SettingsCheckRow;
class SettingsTestButton;
class SettingsTextField;

// The e-mail section: the switch for job e-mails, the SMTP server, the
// recipients, the size threshold and a test e-mail. Every change is stored at
// once; the fields follow the settings when they change elsewhere, except the
// recipient being typed.
class EmailNotifications : public QWidget {
    Q_OBJECT
public:
    explicit EmailNotifications(QWidget* parent = nullptr);

    // What the test button needs: host, a port above 0, user name, password,
    // From address and at least one recipient.
    static bool hasRequiredEmailSettings(const SettingsState& settings);

    SettingsCheckRow* enableRow() const { return _enable; }
    // Everything under the switch; hidden while it is off.
    QWidget* details() const { return _details; }
    QLineEdit* hostField() const;
    QLineEdit* portField() const;
    QLineEdit* usernameField() const;
    QLineEdit* fromAddressField() const;
    QLineEdit* passwordField() const;
    QToolButton* passwordEyeButton() const;
    QLineEdit* recipientInput() const { return _recipientInput; }
    QAbstractButton* addRecipientButton() const { return _addRecipient; }
    QLineEdit* thresholdField() const;
    QComboBox* unitBox() const { return _unit; }
    SettingsTestButton* testButton() const { return _test; }
    // The addresses the chips show, in order.
    QStringList chipAddresses() const { return _shownRecipients; }
    // The delete button of the chip of address; null when there is none.
    QAbstractButton* chipDeleteButton(const QString& address) const;

private:
    void refresh();
    void showRecipients(const QStringList& recipients);
    void addRecipient();
    void removeRecipient(const QString& address);
    void pressTest();
    static QCoro::Task<void> sendTest(QPointer<EmailNotifications> page, SettingsState settings);

    SettingsCheckRow* _enable = nullptr;
    QWidget* _details = nullptr;
    SettingsTextField* _host = nullptr;
    SettingsTextField* _port = nullptr;
    SettingsTextField* _username = nullptr;
    SettingsTextField* _from = nullptr;
    SettingsTextField* _password = nullptr;
    SettingsTextField* _threshold = nullptr;
    QLineEdit* _recipientInput = nullptr;
    QAbstractButton* _addRecipient = nullptr;
    QWidget* _chips = nullptr;
    FlowLayout* _chipFlow = nullptr;
    QStringList _shownRecipients;
    QComboBox* _unit = nullptr;
    SettingsTestButton* _test = nullptr;
    bool _testing = false;
};

} // namespace cirrodesk
