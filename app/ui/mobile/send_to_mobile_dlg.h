#pragma once

#include "base/hook.h"
#include "ui/components/custom_dialog.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QStringList>


#include <optional>

class QLabel;
class QStackedWidget;
class QTimer;
class QWidget;

namespace cirrodesk {

class CustomFilledButton;

// Hands the rclone remotes to the phone: the configuration text, encrypted
// under a fresh six-digit PIN, as QR codes that expire. Nothing of a transfer
// is written, sent over the network or logged; the PIN and the frames live in
// this dialog only until they expire or it closes.
class SendToMobileDlg : public CustomDialog {
    Q_OBJECT
public:
    explicit SendToMobileDlg(QWidget* parent = nullptr);
    ~SendToMobileDlg() override;

    // Opens the dialog modally over context and waits until it closes.
    static QCoro::Task<void> show(QWidget* context);

    // Seconds the frames are shown: 60 for the first, 5 for each further one.
    static int computeTtl(int frameCount);
    // The countdown's clock; tests move it forward.
    static inline Hook<QDateTime()> currentTime { "SendToMobileDlg::currentTime", realDefault,
                                                  [] { return QDateTime::currentDateTime(); } };

    // What the dialog shows, for tests.
    bool generating() const { return _generating; }
    std::optional<QString> errorText() const { return _errorText; }
    QString pin() const { return _pin; }
    QStringList frames() const { return _frames; }
    int frameIndex() const { return _frameIndex; }
    int remainingSeconds() const { return _remainingSeconds; }
    bool configWasEncrypted() const { return _configWasEncrypted; }
    bool expired() const { return _expired; }
    // The image in the QR box (null once expired).
    QImage shownCode() const;

    // Starts a generation (also the Regenerate and retry buttons).
    void regenerate();
    void showFrame(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    static QCoro::Task<void> generate(QPointer<SendToMobileDlg> dialog, int generation);
    void showResult(QString pin, QStringList frames, bool encrypted, QDateTime deadline, int ttl);
    void showError(const QString& text);
    void tick();
    void dropTransfer();
    void rebuild();

    bool _generating = true;
    bool _started = false;
    bool _expired = false;
    bool _pairingLogged = false;
    int _generation = 0;
    std::optional<QString> _errorText;
    QString _pin;
    QStringList _frames;
    int _frameIndex = 0;
    int _remainingSeconds = 60;
    bool _configWasEncrypted = false;
    QDateTime _deadline;
    QTimer* _countdown;

    QStackedWidget* _stack;
    QLabel* _errorLabel;
    QLabel* _instruction;
    QWidget* _encryptedNotice;
    QLabel* _progressText;
    QLabel* _dots;
    QLabel* _code = nullptr;
    QLabel* _pinLabel = nullptr;
    QLabel* _expiry;
    QWidget* _navRow;
    CustomFilledButton* _previous;
    CustomFilledButton* _next;
    CustomFilledButton* _regenerate;
};

} // namespace cirrodesk
