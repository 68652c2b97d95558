#pragma once

#include "base/hook.h"
#include "rc/connection_info.h"

#include <QDialog>
#include <QHash>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace cirrodesk {

// The form that adds an external connection or edits one. A connection is
// saved only after a test against its daemon passed, and any change of the
// name, address, account or certificate setting makes a new test necessary.
// With certificate checks off, the test pins the certificate it saw; the
// record carries that pin from then on.
class NewConnectionDialog : public QDialog {
    Q_OBJECT
public:
    // Stores a new record; false when it was refused.
    using StoreAction = std::function<QCoro::Task<bool>(ConnectionInfo record)>;

    // record: the connection to edit; none for a new one.
    NewConnectionDialog(std::optional<ConnectionInfo> record, StoreAction store, QWidget* parent = nullptr);

    // Opens the dialog (through the dialog presenter); completes with true
    // after a save, false when it was closed without one.
    static QCoro::Task<bool> openAndWait(QWidget* context, std::optional<ConnectionInfo> record, StoreAction store);

    // The "Test connection" and "Save" buttons.
    QCoro::Task<void> test();
    QCoro::Task<void> save();

    // The name belongs to another external connection, or is the embedded
    // connection's name.
    bool isDuplicateDisplayName(const QString& name) const;

    bool isEditMode() const { return _original.has_value(); }
    bool testPassed() const { return _testPassed; }
    const ConnectionInfo& connectionInfo() const { return _info; }

    QLineEdit* displayNameField() const { return _name; }
    QLineEdit* addressField() const { return _address; }
    QLineEdit* userField() const { return _user; }
    QLineEdit* passwordField() const { return _password; }
    QCheckBox* accountBox() const { return _account; }
    QCheckBox* sslBox() const { return _ssl; }
    QPushButton* testButton() const { return _test; }
    QPushButton* saveButton() const { return _save; }
    QToolButton* closeButton() const { return _close; }
    QLabel* clearTextWarning() const { return _clearTextWarning; }
    // The "This field is required" label under a field.
    QLabel* requiredLabel(QLineEdit* field) const;

    static inline Hook<void(const QString& event)> logUsageEvent { "NewConnectionDialog::logUsageEvent",
        [](const QString&) {} };

private:
    QLineEdit* addField(const QString& label, const QString& text, bool obscured);
    void fieldEdited(QLineEdit* field);
    void invalidateTest();
    void refresh();

    std::optional<ConnectionInfo> _original;
    ConnectionInfo _info;
    StoreAction _store;
    bool _testPassed = false;
    // Counts edits, so that a test's answer about older input is ignored.
    quint64 _edits = 0;
    bool _busy = false;

    QLineEdit* _name = nullptr;
    QLineEdit* _address = nullptr;
    QLineEdit* _user = nullptr;
    QLineEdit* _password = nullptr;
    QWidget* _accountFields = nullptr;
    QCheckBox* _account = nullptr;
    QCheckBox* _ssl = nullptr;
    QLabel* _clearTextWarning = nullptr;
    QPushButton* _test = nullptr;
    QPushButton* _save = nullptr;
    QToolButton* _close = nullptr;
    QHash<QLineEdit*, QLabel*> _required;
};

} // namespace cirrodesk
