#pragma once

#include "base/hook.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_connect.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace cirrodesk {

class AppLocalizations;
struct GetVersionResult;

// The list of rclone daemons the window can talk to: the embedded one and
// the external ones. The user connects to one of them (which selects it),
// and adds, edits and deletes external connections. The dialog keeps no
// records of its own: every rebuild shows the connection controller's.
class ConnectionManagerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectionManagerDialog(QWidget* parent = nullptr);
    using QDialog::show;

    // The entry point of menus and notices: opens the dialog over context
    // (the main page when null) and returns at once.
    static ConnectionManagerDialog* show(QWidget* context);

    // The actions of the buttons.
    QCoro::Task<void> connectEmbedded();
    QCoro::Task<void> connectExternal(ConnectionPtr record);
    QCoro::Task<void> addConnection();
    QCoro::Task<void> editConnection(ConnectionPtr record);
    QCoro::Task<void> deleteConnection(ConnectionPtr record);

    // Rebuilds the cards from the controller's records.
    void rebuild();

    // The card buttons (null when there is no such card).
    QPushButton* embeddedConnectButton() const;
    QPushButton* cardButton(const QString& displayName, const QString& action) const; // "connect", "edit", "delete"
    QPushButton* newConnectionButton() const { return _newConnection; }
    QLabel* selectedLabel() const { return _selected; }
    // The display names of the external cards, in order.
    QStringList cardNames() const;

    // The active schedules of the selected connection.
    static inline Hook<QCoro::Task<int>()> activeScheduleCount { "ConnectionManagerDialog::activeScheduleCount",
        []() -> QCoro::Task<int> { co_return 0; } };
    // The saved jobs (parents) that belong to a connection by its name.
    static inline Hook<QCoro::Task<int>(QString connectionName)> jobCountOfConnection {
        "ConnectionManagerDialog::jobCountOfConnection", [](QString) -> QCoro::Task<int> { co_return 0; } };
    // Makes sure the embedded daemon runs before it is connected to.
    static inline Hook<QCoro::Task<EmbeddedStartAttempt>()> ensureEmbeddedRunning {
        "ConnectionManagerDialog::ensureEmbeddedRunning", realDefault,
        []() { return ensureEmbeddedRcloneRunning(); } };
    // After a start made by the embedded connect: the dropped-flags notice
    // and the configuration password prompt.
    static inline Hook<void()> afterEmbeddedStart { "ConnectionManagerDialog::afterEmbeddedStart", [] {} };
    static inline Hook<void(const QString& event)> logUsageEvent { "ConnectionManagerDialog::logUsageEvent",
        [](const QString&) {} };

private:
    // Asks before a switch would stop the active schedules of the selected
    // connection; true when the switch may go on.
    static QCoro::Task<bool> confirmSwitch(QPointer<ConnectionManagerDialog> self, QString targetName);
    static void showConnectionFailedDialog(const std::optional<QString>& errorMessage = std::nullopt);
    // The failed dialog's text for a version read without an answer: the
    // general advice and the transport's reason; none to keep the advice alone.
    static std::optional<QString> connectionFailureText(const AppLocalizations& texts, const GetVersionResult& result);
    static void showResultNotice(const QString& text);
    QWidget* buildCard(const ConnectionPtr& record, bool embedded, bool isSelected);
    bool standsForSelected(const ConnectionInfo& record) const;

    ConnectionController& _controller;
    QLabel* _selected = nullptr;
    QWidget* _selectedDivider = nullptr;
    QVBoxLayout* _embeddedHost = nullptr;
    QVBoxLayout* _listHost = nullptr;
    QPushButton* _newConnection = nullptr;
    bool _busy = false;
};

} // namespace cirrodesk
