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
    // Through polkit's pkexec, with the arguments as a list (no shell).
    QCoro::Task<int> runAsAdministrator(QString executablePath, QStringList arguments) override;
};

} // namespace cirrodesk
