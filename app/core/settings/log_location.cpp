/*
 * Decides where the application log is written and shows the rclone log location in the file
 * manager. appLogFolder() picks the folder from the settings hooks, and appLogFilePath() and
 * applyAppLogFileSetting() both build on it with the same window id, so they agree on the
 * location. Revealing is split in two: revealLogCommand() chooses the action from plain facts,
 * while revealLogLocation() gathers those facts from the disk and carries the action out.
 */
#include "settings/log_location.h"

#include "l10n/app_localizations.h"
#include "base/global.h"
#include "platform/platform.h"
#include "base/app_log_file.h"
#include "platform/home_dir.h"
#include "base/user_prompts.h"
#include "base/view_context.h"
#include "base/dprint.h"
#include "settings/settings_state.h"
#include "l10n/texts.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace cirrodesk {

Hook<QString()> LogSettings::defaultLogFolder { "LogSettings::defaultLogFolder", realDefault, [] {
    return appStateFolder();
} };

QString appLogFolder()
{
    // rclone's default log folder (Documents) is what the setting holds
    // until the user picks another: the application log stays out of it.
    const QString fallback = LogSettings::defaultLogFolder();
    const QString folder = LogSettings::rcloneLogFolder().trimmed();
    // Compares absolute, cleaned paths, so /logs/ and /tmp/../logs both equal /logs. This works on
    // the text of the path: symbolic links are not resolved.
    const auto same = [](const QString& a, const QString& b) {
        return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
    };
    // A blank setting is caught before any path comparison.
    if (folder.isEmpty() || same(folder, fallback) || same(folder, SettingsState::defaultLogFolder()))
        return fallback;
    return folder;
}

QString appLogFilePath()
{
    return AppLogFile::resolvePath(appLogFolder(), Global::windowId());
}

QCoro::Task<> applyAppLogFileSetting()
{
    // The folder is read here only, so a changed rclone log folder moves the
    // file at the next start or the next switch of the setting.
    co_await AppLogFile::instance().configure(LogSettings::saveAppLogToFile(), appLogFolder(), Global::windowId());
}

QString RevealCommand::text() const
{
    // Arguments holding blanks are not quoted, so this text suits a log message rather than a
    // shell.
    return (QStringList {executable} + arguments).join(QLatin1Char(' '));
}

std::optional<RevealCommand> revealLogCommand(bool fileExists, const QString& fileName, const QString& folder,
                                              bool folderExists)
{
    if (!folderExists)
        return std::nullopt;
    const QString name = fileName.trimmed();
    // For example, an existing rclone.log in /logs gives ShowItems with /logs/rclone.log; if the
    // file is absent, the result is ShowFolders with /logs.
    if (fileExists && !name.isEmpty())
        return RevealCommand {QStringLiteral("ShowItems"), {folder + QLatin1Char('/') + name}};
    return RevealCommand {QStringLiteral("ShowFolders"), {folder}};
}

void revealLogLocation(QPointer<QObject> context, const QString& folderText, const QString& fileNameText)
{
    QString folder = folderText.trimmed();
    if (folder.isEmpty())
        folder = SettingsState::defaultLogFolder();
    const QString fileName = fileNameText.trimmed();
    // A blank name leaves the path empty, so fileExists becomes false and the folder itself is
    // opened.
    const QString filePath = fileName.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName;
    const QFileInfo folderInfo(folder);
    // A regular file at this path does not count as a folder.
    const bool folderExists = folderInfo.exists() && folderInfo.isDir();
    const bool fileExists = !filePath.isEmpty() && QFileInfo(filePath).isFile();
    const auto command = revealLogCommand(fileExists, fileName, folder, folderExists);
    if (!command) {
        // When the view is gone, a missing folder is passed over silently.
        if (isViewShown(context)) {
            const AppLocalizations& l = textsOf(context);
            UserPrompts::instance().alert(context, l.ok(), l.logFolderMissing(folder), l.openLogFolder());
        }
        return;
    }
    // Must match the action name that revealLogCommand() uses for a selected file.
    const bool selectItem = command->executable == QLatin1String("ShowItems");
    // Taking the first argument is valid because both actions carry exactly one.
    if (!Platform::instance().revealInFileManager(command->arguments.constFirst(), selectItem))
        appLogError(QStringLiteral("revealLogLocation: ") + command->text()
                    + QStringLiteral(" failed: the file manager could not be opened"));
}

} // namespace cirrodesk
