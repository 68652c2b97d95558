#pragma once

#include "platform/platform.h"

namespace cirrodesk {

class LinuxPlatform : public Platform {
public:
    QString osName() const override;
    // The kernel's release and version, as uname reports them.
    QString osVersionText() const override;
    std::optional<OpenFileLimits> getOpenFileLimits(int& errorNumber) override;
    bool setOpenFileLimits(const OpenFileLimits& limits, int& errorNumber) override;
    std::optional<qint64> systemMaxOpenFiles() override;
    quint64 unlimitedOpenFiles() const override;
    bool launchAtLoginIsEnabled() override;
    bool setLaunchAtLoginEnabled(bool enabled, const QString& executablePath) override;
    // The process queries, read from /proc: the answers `ps` and `pgrep` give
    // (proc_table.h), without starting a tool. The time limits do not apply.
    QCoro::Task<QList<qint64>> childPids(qint64 pid, std::chrono::milliseconds timeout) override;
    QCoro::Task<ProcessCommands> processCommands(QList<qint64> pids, std::chrono::milliseconds timeout) override;
    QCoro::Task<bool> processEnvironmentHolds(qint64 pid, QString entry, std::chrono::milliseconds timeout) override;
    QCoro::Task<QString> processAgeTable(std::chrono::milliseconds timeout) override;
    QCoro::Task<QHash<qint64, qint64>> processGroups(QList<qint64> pids, std::chrono::milliseconds timeout) override;
    QCoro::Task<QList<qint64>> processGroupMembers(qint64 group, std::chrono::milliseconds timeout) override;
    // The kernel's socket tables and the processes' socket links, as lsof
    // reads them.
    QCoro::Task<QList<qint64>> listeningPids(int port, std::chrono::milliseconds timeout) override;
    // Through polkit's pkexec, with the arguments as a list (no shell).
    QCoro::Task<int> runAsAdministrator(QString executablePath, QStringList arguments) override;
    // Asks the desktop's file manager service (org.freedesktop.FileManager1
    // ShowItems / ShowFolders on the session bus); falls back to opening the
    // folder as a file URL when no such service answers.
    bool revealInFileManager(const QString& path, bool selectItem) override;
    // /proc/self/mountinfo.
    std::optional<QList<MountTableEntry>> readMountTable() override;
    // The desktop's media folders that exist, and /run/media.
    QStringList volumeFolders() const override;
    // The mounts directly inside the media folders, from /proc/self/mountinfo.
    QCoro::Task<QList<LocalVolume>> mountedVolumes() override;
    // A lazy unmount: `fusermount3 -uz`, then `umount -l`.
    QCoro::Task<bool> forceUnmountStaleMount(QString mountPoint) override;
    // `fusermount3 -u`, then `umount`.
    QCoro::Task<bool> unmountLocalDir(QString mountPoint) override;

    // A terminal emulator that takes a command as its trailing arguments.
    struct TerminalEmulator {
        QString executable;  // a name on the search path or an absolute path
        QStringList commandSwitch; // what comes before the command ("-e", "--")
    };
    // Tried in order: the desktop's default (x-terminal-emulator), then the
    // common emulators.
    static QList<TerminalEmulator> terminalEmulators;
    // The first emulator found runs the command, detached.
    bool openTerminalWithCommand(const QString& program, const QStringList& arguments, QString* error) override;
};

} // namespace cirrodesk
