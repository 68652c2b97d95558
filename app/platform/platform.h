#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace cirrodesk {

// The process's limits for open files, as the operating system reports them.
struct OpenFileLimits {
    quint64 soft = 0;
    quint64 hard = 0;
};

// Everything that depends on the operating system goes through this interface,
// so that tests can put a scripted implementation in its place.
class Platform {
public:
    virtual ~Platform();

    // The process-wide instance: the real one for this system unless a test
    // installed its own with setInstance().
    static Platform& instance();
    // Installs a replacement (not owned); nullptr restores the system's own.
    static void setInstance(Platform* platform);

    // "linux", "macos" or "windows".
    virtual QString osName() const = 0;
    // The operating system's own version text (on macOS of the form
    // "Version 14.4 (Build 23E214)"); empty when unknown.
    virtual QString osVersionText() const;

    // Open-file limit. getOpenFileLimits and setOpenFileSoftLimit report the
    // error number through errorNumber on failure.
    virtual std::optional<OpenFileLimits> getOpenFileLimits(int& errorNumber) = 0;
    virtual bool setOpenFileLimits(const OpenFileLimits& limits, int& errorNumber) = 0;
    // The system's per-process maximum of open files; nullopt when unknown.
    virtual std::optional<qint64> systemMaxOpenFiles() = 0;
    // The value by which the system reports an unlimited limit.
    virtual quint64 unlimitedOpenFiles() const = 0;

    // Launch at login for the given executable.
    virtual bool launchAtLoginIsEnabled() = 0;
    // Returns false when the change could not be made.
    virtual bool setLaunchAtLoginEnabled(bool enabled, const QString& executablePath) = 0;

    // Opens an address with the desktop's handler (a file URL opens the file
    // or folder with its default application). Never runs a command line
    // built from the address. Returns false when nothing could open it.
    virtual bool openUrl(const QUrl& url);
    // Shows a local item in the file manager: with selectItem the folder that
    // holds path with path selected, otherwise the folder path itself.
    // Returns false when neither the file manager nor the fallback opened it.
    virtual bool revealInFileManager(const QString& path, bool selectItem);
};

// The implementation for the system the program was built for.
std::unique_ptr<Platform> createSystemPlatform();

} // namespace cirrodesk
