#pragma once

#include "base/hook.h"

#include <QPointer>
#include <QString>

#include <functional>

class QObject;

namespace cirrodesk {

// The outcome of an API call log entry.
enum class OperationStatus { started, success, failed, exception };

QString toString(OperationStatus status);

// Writes to the API call log that the information panel shows. Data-changing
// commands and listings write their outcome here; the store itself installs
// the sink.
struct APICallLogWriter {
    // Without a view context the store writes nothing. Default: no store yet.
    static inline Hook<void(QPointer<QObject> context, const QString& level, const QString& kind, OperationStatus status,
                            const QString& text, bool showErrorDialog)>
        sink { "APICallLogWriter::sink", [](QPointer<QObject>, const QString&, const QString&, OperationStatus, const QString&,
                                      bool) {} };
    // The main page's view context; none before the main page exists.
    // Default: the main page that the installed prompts name.
    static Hook<QPointer<QObject>()> mainPageContext;

    // Writes one entry through the view context while that view exists and is
    // shown (nothing otherwise); the text passes the credential scrubber first.
    static void add(QPointer<QObject> context, const QString& level, const QString& kind, OperationStatus status,
                    const QString& text, bool showErrorDialog = false);
};

} // namespace cirrodesk
