#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace cirrodesk {

// The app-lock password dialog. Closes with Accepted when the password was
// right and with Rejected for Exit; nothing else closes it (no Escape, no
// close button). Fixed English texts.
class AppLockPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppLockPasswordDialog(QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return _field; }
    QPushButton* unlockButton() const { return _unlock; }
    QPushButton* exitButton() const { return _exit; }
    QPushButton* resetButton() const { return _reset; }
    QString errorText() const;
    bool isBusy() const { return _verifying || _resetting; }

    // Checks the entry (after the wait that earlier failures asked for).
    QCoro::Task<void> verifyPassword();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<void> resetApp();
    void setBusy(bool verifying, bool resetting);
    void setError(const QString& text);

    QLineEdit* _field = nullptr;
    QLabel* _error = nullptr;
    QWidget* _resettingRow = nullptr;
    QPushButton* _reset = nullptr;
    QPushButton* _exit = nullptr;
    QPushButton* _unlock = nullptr;
    bool _verifying = false;
    bool _resetting = false;
};

} // namespace cirrodesk
