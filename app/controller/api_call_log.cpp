/*
 * Names operation statuses as text and forwards log entries to an installable sink, scrubbing
 * secrets from the text on the way.
 */
#include "controller/api_call_log.h"

#include "util/secret_scrubber.h"

#include <QWidget>

namespace cirrodesk {

QString toString(OperationStatus status)
{
    switch (status) {
    case OperationStatus::started:
        return QStringLiteral("started");
    case OperationStatus::success:
        return QStringLiteral("success");
    case OperationStatus::failed:
        return QStringLiteral("failed");
    case OperationStatus::exception:
        // Shares the final return, so a value outside the enumerators also yields "exception".
        break;
    }
    return QStringLiteral("exception");
}

void ApiCallLog::add(QPointer<QWidget> context, const QString& level, const QString& kind, OperationStatus status,
                     const QString& text, bool showErrorDialog)
{
    // A QPointer turns null when its widget is destroyed, so late outcomes are dropped here.
    if (!context || !context->isVisible())
        return;
    if (sink)
        sink(context, level, kind, status, scrubSecrets(text), showErrorDialog);
}

} // namespace cirrodesk
