#pragma once

// The wizard's verify step: creates the remote the configure step prepared
// and runs its checks, one row per check. rclone's configuration questions
// and the browser sign-in happen while it is shown; an sftp server's host key
// is confirmed first when rclone runs on this machine. A failed check is
// explained and can be retried; a remote verified under a new name replaces
// the one verified before under the old name. Leaving the step releases a
// sign-in rclone still waits for.

#include "wizard/wizard_controller.h"
#include "wizard/wizard_sftp_host_key.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace cirrodesk {

class WizardRemoteService;
struct RcloneConfigQuestion;

// What one run of the creation and its checks has reached.
struct WizardVerifyAttempt {
    QPointer<WizardController> controller;
    bool running = false;
    bool authLogged = false;
    bool configCancelled = false;
    bool allPassed = false;
    bool hostKeyDeclined = false;
    bool hostKeyFailed = false;
    bool ended = false;
    // verifyPending drops once per attempt, at the first call.
    void endOnce();
};

class VerifyStep : public QWidget {
    Q_OBJECT
public:
    // How long an attempt waits for the earlier one of the same remote.
    static inline std::chrono::milliseconds previousAttemptLimit = std::chrono::minutes(5);

    VerifyStep(WizardController& controller, QPointer<QWidget> context, QWidget* parent = nullptr);
    ~VerifyStep() override;

    bool isRunning() const { return _attempt && _attempt->running; }
    // The first attempt was launched.
    bool hasStarted() const { return _started; }
    bool hasPendingRemote() const { return _pending.has_value(); }
    QPushButton* retryButton() const { return _retry; }
    // "label:status" per shown row, status one of pending, running, ok, failed.
    QStringList rowTexts() const;
    // The banner under the rows (null when none).
    QWidget* banner() const { return _banner; }

    // Starts a new attempt (what Retry does).
    void retry();

private:
    void start();
    void refresh();
    void logAuth(const QString& result);
    static QCoro::Task<void> runAttempt(QPointer<VerifyStep> self, QPointer<WizardController> controller,
                                        PendingRemote pending, bool oauth,
                                        std::shared_ptr<WizardVerifyAttempt> attempt,
                                        std::shared_ptr<WizardVerifyRun> run,
                                        std::shared_ptr<WizardVerifyRun> previous);
    static QCoro::Task<std::optional<QString>> askQuestion(QPointer<VerifyStep> self,
                                                           std::shared_ptr<WizardVerifyAttempt> attempt,
                                                           RcloneConfigQuestion question,
                                                           std::optional<QString> previousError);
    static QCoro::Task<bool> confirmHostKey(QPointer<VerifyStep> self, WizardHostKeyPrompt prompt);
    static QCoro::Task<void> replaceRenamed(QPointer<WizardController> controller,
                                            std::optional<QString> previousName, QString newName);

    WizardController& _controller;
    QPointer<QWidget> _context;
    std::optional<PendingRemote> _pending;
    bool _oauth = false;
    bool _started = false;
    std::shared_ptr<WizardVerifyAttempt> _attempt;
    QVBoxLayout* _rows = nullptr;
    QVBoxLayout* _bannerBox = nullptr;
    QWidget* _banner = nullptr;
    QPushButton* _retry = nullptr;
    std::optional<QList<WizardCheck>> _shownChecks;
    bool _shownRunning = false;
};

} // namespace cirrodesk
