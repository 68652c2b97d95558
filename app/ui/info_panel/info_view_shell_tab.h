#pragma once

#include "rc/api_info.h"
#include "terminal/rclone_terminal_command.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QMenu;

namespace cirrodesk {

class PtySession;
class TerminalView;
struct TerminalShellLaunch;

// The information panel's Terminal tab: the user's shell in a terminal of
// its own, prepared for rclone (the application's rclone.conf and rclone
// executable), with a copy key, a right-click menu and the pop-up that
// completes rclone subcommands and shows their help. The shell ends with the
// tab.
class InfoViewShellTab : public QWidget {
    Q_OBJECT
public:
    explicit InfoViewShellTab(QWidget* parent = nullptr);
    ~InfoViewShellTab() override;

    static QString label() { return QStringLiteral("Terminal"); }

    TerminalView* terminalView() const { return _view; }
    // The shell, once started (null before and when it could not start).
    PtySession* shell() const { return _pty; }
    const QList<RcloneCommand>& commands() const { return _commands; }
    const TypedCommandLine& typedLine() const { return _typed; }

    // The completion pop-up, null when none is shown; and what it shows.
    QFrame* popup() const { return _popup; }
    bool popupShowsHelp() const { return _popupIsHelp; }
    const QList<RcloneCommand>& suggestions() const { return _suggestions; }
    std::optional<QString> helpCommand() const { return _helpCommand; }

    // Every key and paste the terminal produces for the shell.
    void sendToShell(const QString& text);
    void handleCopyShortcut();
    // The right-click menu, opened at a global position; returned for tests.
    QMenu* showContextMenu(const QPoint& globalPosition);
    void checkAutocompletion();
    void applySuggestion(const QString& name);

    // Starts the shell (normally once the tab has been drawn).
    static QCoro::Task<void> startShell(QPointer<InfoViewShellTab> tab);

signals:
    // The shell runs, its output wired (for tests and the benchmark).
    void shellStarted();
    void shellFinished(int exitCode);

private:
    void launch(const TerminalShellLaunch& launch);
    void showOverlay();
    void hideOverlay();
    static QCoro::Task<void> fetchHelp(QPointer<InfoViewShellTab> tab, QString command);

    TerminalView* _view = nullptr;
    PtySession* _pty = nullptr;
    TypedCommandLine _typed;
    QList<RcloneCommand> _commands;
    QList<RcloneCommand> _suggestions;
    QString _prefix;
    std::optional<QString> _helpCommand;
    std::optional<QString> _helpText;
    QPointer<QFrame> _popup;
    bool _popupIsHelp = false;
    bool _started = false;
};

} // namespace cirrodesk
