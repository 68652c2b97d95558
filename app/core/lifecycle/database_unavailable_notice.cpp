/*
 * Reports a job database that cannot be written, on the console and in the log before the first
 * wait, so that both have the message even if the main page never appears, and then in a dialog.
 */
#include "lifecycle/database_unavailable_notice.h"

#include "base/console_line.h"
#include "base/dprint.h"
#include "l10n/app_localizations.h"
#include "lifecycle/main_page_alert.h"

namespace cirrodesk {

QCoro::Task<void> reportDatabaseUnavailable(QString folder, QString reason)
{
    const QString line
        = QStringLiteral("History and jobs cannot be saved: cannot write the database in '%1': %2").arg(folder, reason);
    writeConsoleLine(QStringLiteral("Cirrodesk: ") + line);
    appLogError(line);

    // Folder and reason are captured by value because the text is built only after the waits.
    QCoro::Task<void> alert = alertOnceTheMainPageIsShown([folder, reason](const AppLocalizations& l) {
        return MainPageAlertText { l.databaseUnavailable(folder, reason), l.databaseUnavailableTitle() };
    });
    co_await std::move(alert);
}

} // namespace cirrodesk
