/*
 * Turns operation outcomes into text and passes log entries on to an installed sink, dropping
 * those whose view is not shown.
 */
#include "rc/api_call_log.h"

#include "base/secret_scrubber.h"
#include "base/user_prompts.h"
#include "base/view_context.h"

#include <QObject>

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
        break;
    }
    // Stands after the switch so that a value outside the enumerators also gets a text.
    return QStringLiteral("exception");
}

Hook<QPointer<QObject>()> APICallLogWriter::mainPageContext { "APICallLogWriter::mainPageContext", realDefault,
                                                        [] { return UserPrompts::instance().mainPage(); } };

void APICallLogWriter::add(QPointer<QObject> context, const QString& level, const QString& kind, OperationStatus status,
                     const QString& text, bool showErrorDialog)
{
    // Checked before the scrubbing, so a dropped entry costs no work on its text.
    if (!isViewShown(context))
        return;
    if (sink)
        sink(context, level, kind, status, scrubDaemonAnswer(text), showErrorDialog);
}

} // namespace cirrodesk
