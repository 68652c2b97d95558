#pragma once

// The wizard's preview step of a backup or sync: rclone is asked what the
// operation would do, and the step shows what would be copied, skipped and
// deleted. The user may cancel the preview, repeat it, or go on without it;
// going on without it from a sync first asks for confirmation.

#include "wizard/wizard_state.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace cirrodesk {

class DryRunCancelToken;
class WizardController;

class DryrunStep : public QWidget {
    Q_OBJECT
public:
    explicit DryrunStep(WizardController& controller, QWidget* parent = nullptr);
    ~DryrunStep() override;

    bool isRunning() const { return _running; }
    bool isCancelled() const { return _cancelled; }
    std::optional<QString> error() const { return _error; }

    // Asks whether a sync into destination may run without a preview; the
    // default shows the confirmation dialog. Tests put their own answer here.
    std::function<QCoro::Task<bool>(QString destination)> confirmSyncWithoutPreview;

    // The buttons' actions.
    void cancel();
    void retry();
    void skip();

signals:
    // A run ended (result, error or cancel).
    void runFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> run(QPointer<DryrunStep> self, WizardState state, std::shared_ptr<DryRunCancelToken> token);
    static QCoro::Task<void> confirmAndSkip(QPointer<DryrunStep> self, QString destination);
    void startRun();
    void refresh();

    WizardController& _controller;
    bool _started = false;
    bool _running = true;
    bool _cancelled = false;
    std::optional<QString> _error;
    std::shared_ptr<DryRunCancelToken> _token;
    QVBoxLayout* _blockHolder = nullptr;
    QWidget* _block = nullptr;
};

} // namespace cirrodesk
