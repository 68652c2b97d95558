#include "lifecycle/database_unavailable_notice.h"

#include "base/console_line.h"
#include "base/dprint.h"
#include "base/global.h"
#include "base/user_prompts.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "lifecycle/app_lock.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace cirrodesk {

QCoro::Task<void> reportDatabaseUnavailable(QString folder, QString reason)
{
    const QString line
        = QStringLiteral("History and jobs cannot be saved: cannot write the database in '%1': %2").arg(folder, reason);
    writeConsoleLine(QStringLiteral("Cirrodesk: ") + line);
    appLogError(line);

    // The main page reports itself ready once it is built, which is after the
    // app was unlocked; it may be locked again by then.
    while (!Global::uiReady().value())
        co_await qCoro(&Global::uiReady(), &ObservableNotifier::changed);
    co_await AppLock::awaitUnlocked(Global::appLocked());

    UserPrompts& prompts = UserPrompts::instance();
    const QPointer<QObject> page = prompts.mainPage();
    if (!page)
        co_return;
    const AppLocalizations& l = textsOf(page);
    prompts.alert(page, l.ok(), l.databaseUnavailable(folder, reason), l.databaseUnavailableTitle());
}

} // namespace cirrodesk
