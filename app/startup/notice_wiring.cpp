#include "startup/notice_wiring.h"

#include "base/detached_task.h"
#include "jobs/core_stats_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_transport.h"
#include "ui/components/dialogs.h"

#include <QWidget>

namespace cirrodesk {

void installNoticeWiring()
{
    // A job's first error: the notices open over the main page; before the
    // page exists (or after it is gone) they are dropped. Each dialog keeps
    // itself to one at a time.
    CoreStatsNotifier::showNetworkErrorDialog.install([](const QString& title, const QString& message) {
        if (QWidget* page = DialogPresenter::mainPage())
            showNetworkErrorDialog(page, message, title);
    });
    CoreStatsNotifier::showDriveUploadLimitDialog.install([](qint64 jobId, const QString& errorText) {
        if (QWidget* page = DialogPresenter::mainPage())
            showDriveUploadLimitDialog(page, jobId, errorText);
    });
    CoreStatsNotifier::showDropboxDotFileDialog.install([](const QString& errorText) {
        if (QWidget* page = DialogPresenter::mainPage())
            showDropboxDotFileDialog(page, errorText);
    });
    CoreStatsNotifier::jobErrorText.install([](qint64 jobId) { return textsOf().jobError(jobId); });
    // The polling calls and the single-file copy ran out of file handles.
    API::showTooManyOpenFilesDialog.install(
        [] { runDetached(showTooManyOpenFilesDialog(), QStringLiteral("Too many open files notice")); });
}

} // namespace cirrodesk
