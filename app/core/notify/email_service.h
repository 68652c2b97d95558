#pragma once

// The e-mails of the application, sent through the user's own SMTP server:
// the report of a finished job, of a finished batch run and a test message.
// Every message goes to all configured recipients at once. The texts follow
// the interface language of the catalogue the caller passes. No operation
// throws: every outcome is an EmailSendResult.

#include "batch/batch_run_record.h"
#include "jobs/job_run_hooks.h"
#include "settings/settings_state.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class AppLocalizations;

enum class EmailConfigurationError { missingHost, missingPort, missingCredentials, missingRecipients };

QString emailConfigurationErrorMessage(EmailConfigurationError error);

struct EmailSendResult {
    bool success = false;
    QString message;
    std::optional<EmailConfigurationError> error;
};

// One rendered e-mail: subject, plain text and (for the reports) HTML.
struct EmailText {
    QString subject;
    QString textBody;
    std::optional<QString> htmlBody;
};

class EmailService {
public:
    // The sender's address when neither the From address nor the user name
    // looks like one: an address on a local, non-routable domain.
    static inline const QString noReplyAddress = QStringLiteral("no-reply@cirrodesk.local");

    // Checks the configuration and sends one message; the first failing
    // check of host, port, credentials and recipients stops it.
    static QCoro::Task<EmailSendResult> sendEmail(QString textBody, SettingsState settings, QString subject,
                                                  std::optional<QString> htmlBody = std::nullopt);
    static QCoro::Task<EmailSendResult> sendJobCompletionEmail(JobCompletionEmail report, const AppLocalizations& texts,
                                                               SettingsState settings);
    static QCoro::Task<EmailSendResult> sendBatchJobCompletionEmail(BatchCompletionEmail report,
                                                                    const AppLocalizations& texts,
                                                                    SettingsState settings);
    static QCoro::Task<EmailSendResult> sendTestEmail(const AppLocalizations& texts, SettingsState settings);

    // The parts of the messages, without sending.
    static std::optional<EmailConfigurationError> validateConfiguration(const SettingsState& settings);
    static QString resolveFromAddress(const SettingsState& settings);
    static bool looksLikeEmail(const QString& text);
    static QString jobCompletionSubject(const AppLocalizations& texts, JobCompletionEmailStatus status,
                                        const QString& jobType, const QString& jobName);
    static QString averageSpeedText(double elapsedSeconds, qint64 bytes);
    static EmailText jobCompletionText(const JobCompletionEmail& report, const AppLocalizations& texts);
    static EmailText batchCompletionText(const BatchCompletionEmail& report, const AppLocalizations& texts);
    static QString escapeHtml(const QString& text);
};

// The HTML report around its sections (email_html.cpp).
struct EmailHtmlRow {
    QString label; // escaped by the caller where it is not fixed English
    QString value; // escaped by the caller
};
struct EmailHtmlSection {
    QString caption;
    QList<EmailHtmlRow> rows;
    std::optional<QString> logHtml; // the log box instead of rows
};
QString buildEmailHtml(const QString& subtitle, const QString& title, const QString& statusWord,
                       const QString& chipColour, bool chipClass, const QList<EmailHtmlSection>& sections,
                       const AppLocalizations& texts);

} // namespace cirrodesk
