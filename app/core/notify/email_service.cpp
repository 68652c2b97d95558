/*
 * Turns job and batch reports into mails and sends them over SMTP. A report first becomes an
 * EmailText, with a subject, a plain text body and an HTML body that buildEmailHtml lays out;
 * sendEmail then checks the settings and the recipients, builds the message and hands it to the
 * transport. The test mail takes the same sending path without HTML. Plain text bodies carry the
 * values as they are, while values bound for HTML go through escapeHtml. Nothing is kept between
 * sends, and the outcome, failures included, comes back as an EmailSendResult.
 */
#include "notify/email_service.h"

#include "base/dprint.h"
#include "base/filesize_formatter.h"
#include "l10n/app_localizations.h"
#include "notify/mail_message.h"
#include "notify/notification_text.h"
#include "notify/smtp_transport.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// The switch has no default, so a compiler can warn when a new status is not handled. A value
// outside the enumerators falls through to the failed wording, in step with the red that
// emailStatusColour returns for it.
QString emailStatusWord(const AppLocalizations& texts, JobCompletionEmailStatus status)
{
    switch (status) {
    case JobCompletionEmailStatus::success:
        return texts.emailJobNotificationStatusSuccess();
    case JobCompletionEmailStatus::failed:
        return texts.emailJobNotificationStatusFailed();
    case JobCompletionEmailStatus::partial:
        return texts.emailJobNotificationStatusPartial();
    case JobCompletionEmailStatus::cancelled:
        return texts.emailJobNotificationStatusCancelled();
    }
    return texts.emailJobNotificationStatusFailed();
}

// The background of the status chip, which has white text on it. batchCompletionText repeats the
// success, failed and cancelled colours as literals, so a change here has to be made there too.
QString emailStatusColour(JobCompletionEmailStatus status)
{
    switch (status) {
    case JobCompletionEmailStatus::success:
        return QStringLiteral("#16a34a");
    case JobCompletionEmailStatus::failed:
        return QStringLiteral("#dc2626");
    case JobCompletionEmailStatus::partial:
        return QStringLiteral("#f97316");
    case JobCompletionEmailStatus::cancelled:
        return QStringLiteral("#64748b");
    }
    return QStringLiteral("#dc2626");
}

// The start time as local "yyyy-MM-dd HH:mm:ss"; the text as given when it
// is not an ISO date.
QString emailStartTimeText(const QString& startTime)
{
    // A time with a zone is shifted to this machine's zone: 2024-05-01T10:00:00Z reads 2024-05-01
    // 12:00:00 where local time is two hours ahead of UTC. A time without a zone is taken as local
    // and keeps its digits.
    const QDateTime parsed = QDateTime::fromString(startTime, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return startTime;
    return parsed.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Plain text only. The HTML footer in buildEmailHtml uses just the second and third of these
// lines.
QString emailFooter(const AppLocalizations& texts)
{
    return texts.emailJobNotificationFooterLine1() + u'\n' + texts.emailJobNotificationFooterLine2() + u'\n'
        + texts.emailJobNotificationFooterLine3() + u'\n';
}

} // namespace

QString emailConfigurationErrorMessage(EmailConfigurationError error)
{
    switch (error) {
    case EmailConfigurationError::missingHost:
        return QStringLiteral("SMTP host is required.");
    case EmailConfigurationError::missingPort:
        return QStringLiteral("SMTP port must be greater than 0.");
    case EmailConfigurationError::missingCredentials:
        return QStringLiteral("SMTP username and password are required.");
    case EmailConfigurationError::missingRecipients:
        return QStringLiteral("Please provide at least one recipient.");
    }
    return {};
}

// Reports the first problem only, in the order host, port, credentials, recipients, so a user with
// several gaps learns of them one at a time. A host of blanks counts as missing because it is
// trimmed, whereas the user name and password are tested as they stand, since blanks may belong to
// them. Whether each recipient is well formed is checked later, in sendEmail.
std::optional<EmailConfigurationError> EmailService::validateConfiguration(const SettingsState& settings)
{
    if (settings.smtpHost().trimmed().isEmpty())
        return EmailConfigurationError::missingHost;
    if (settings.smtpPort() < 1)
        return EmailConfigurationError::missingPort;
    if (settings.smtpUsername().isEmpty() || settings.smtpPassword().isEmpty())
        return EmailConfigurationError::missingCredentials;
    if (settings.notificationRecipients().isEmpty())
        return EmailConfigurationError::missingRecipients;
    return std::nullopt;
}

bool EmailService::looksLikeEmail(const QString& text)
{
    // Wants some text, an @, and a dot with text on both sides after it, so a bare user name or a
    // host without a dot fails. The pattern is anchored only at the start and says nothing about
    // the rest of the string; mailAddressFault covers that. Being static, it is compiled once.
    static const QRegularExpression pattern(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    // The address goes into a header and an SMTP command: anything that could
    // start a new line or a second address disqualifies it.
    return pattern.match(text).hasMatch() && !mailAddressFault(text);
}

QString EmailService::resolveFromAddress(const SettingsState& settings)
{
    const QString from = settings.smtpFromAddress().trimmed();
    // The SMTP user name stands in only when no sender is configured. A configured but malformed
    // sender, such as "ops", goes straight to noReplyAddress, even if the user name is a
    // well-formed address.
    const QString candidate = from.isEmpty() ? settings.smtpUsername().trimmed() : from;
    return looksLikeEmail(candidate) ? candidate : noReplyAddress;
}

QString EmailService::escapeHtml(const QString& text)
{
    QString escaped = text;
    // The ampersand has to go first. Replaced last, it would also hit the entities written by the
    // other steps, and "<" would end up as "&amp;lt;" instead of "&lt;".
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    escaped.replace(u'\'', QStringLiteral("&#39;"));
    return escaped;
}

// Type "Sync" and name "Nightly" give the detail "Sync: Nightly"; with one of them empty the other
// stands alone, without the colon. When both are empty, the texts without a placeholder are used,
// so the subject has no gap in it. The detail is not HTML-escaped, as a subject is plain text.
QString EmailService::jobCompletionSubject(const AppLocalizations& texts, JobCompletionEmailStatus status,
                                           const QString& jobType, const QString& jobName)
{
    QString detail;
    if (!jobType.isEmpty() && !jobName.isEmpty())
        detail = jobType + QStringLiteral(": ") + jobName;
    else if (!jobName.isEmpty())
        detail = jobName;
    else
        detail = jobType;
    const bool withDetail = !detail.isEmpty();
    switch (status) {
    case JobCompletionEmailStatus::success:
        return withDetail ? texts.emailJobNotificationSubjectSuccess(detail) : texts.emailJobNotificationSubjectSuccessNoDetail();
    case JobCompletionEmailStatus::failed:
        return withDetail ? texts.emailJobNotificationSubjectFailed(detail) : texts.emailJobNotificationSubjectFailedNoDetail();
    case JobCompletionEmailStatus::partial:
        return withDetail ? texts.emailJobNotificationSubjectPartial(detail) : texts.emailJobNotificationSubjectPartialNoDetail();
    case JobCompletionEmailStatus::cancelled:
        return withDetail ? texts.emailJobNotificationSubjectCancelled(detail)
                          : texts.emailJobNotificationSubjectCancelledNoDetail();
    }
    return {};
}

// Bytes over seconds: 1000 bytes in 2 seconds hand 500 to the formatter. The test on the elapsed
// time also keeps a job with no measured time from dividing by zero; such a job, like one that
// moved nothing, reads "0 B/s".
QString EmailService::averageSpeedText(double elapsedSeconds, qint64 bytes)
{
    if (elapsedSeconds > 0 && bytes > 0)
        return FileSizeFormatter::readableFileSize(static_cast<double>(bytes) / elapsedSeconds) + QStringLiteral("/s");
    return QStringLiteral("0 B/s");
}

// Writes the same report twice, once as text and once as HTML sections. The two are built
// separately, so a new field has to be added to both, with escapeHtml on the HTML side.
EmailText EmailService::jobCompletionText(const JobCompletionEmail& report, const AppLocalizations& texts)
{
    const QString status = emailStatusWord(texts, report.status);
    const QString executionType = report.scheduled ? texts.scheduled() : texts.manual();
    const QString startTime = emailStartTimeText(report.startTime);
    const QString speed = averageSpeedText(report.transferTimeSeconds, report.totalBytes);
    const QString sizeText = notificationSizeText(report.totalBytes);

    QString text;
    text += texts.emailJobNotificationTitle() + u'\n';
    text += texts.emailJobNotificationStatusLine(status) + u'\n';
    text += u'\n';
    text += texts.executionType() + QStringLiteral(": ") + executionType + u'\n';
    text += texts.startTime() + QStringLiteral(": ") + startTime + u'\n';
    if (!speed.isEmpty())
        text += texts.speed() + QStringLiteral(": ") + speed + u'\n';
    text += u'\n';
    if (!report.name.isEmpty()) {
        text += texts.emailJobNotificationJobLine(report.name) + u'\n';
        if (!report.jobTypeLabel.isEmpty())
            text += texts.emailJobNotificationJobTypeLine(report.jobTypeLabel) + u'\n';
        text += u'\n';
    }
    if (!report.srcPath.isEmpty())
        text += texts.emailJobNotificationSourceLine(report.srcPath) + u'\n';
    if (!report.dstPath.isEmpty())
        text += texts.emailJobNotificationDestinationLine(report.dstPath) + u'\n';
    // The blank line closes the path block, so it is written only when at least one path was.
    if (!report.srcPath.isEmpty() || !report.dstPath.isEmpty())
        text += u'\n';
    if (!report.transferTimeDisplay.isEmpty())
        text += texts.emailJobNotificationDurationLine(report.transferTimeDisplay) + u'\n';
    text += texts.emailJobNotificationFilesProcessedLine(report.totalFiles) + u'\n';
    text += texts.emailJobNotificationDataTransferredLine(sizeText, report.totalBytes) + u'\n';
    text += u'\n';
    text += emailFooter(texts);

    // Each row depends on its own field. If all four are empty the section has no rows, and
    // buildEmailHtml leaves it out.
    EmailHtmlSection summary { QStringLiteral("SUMMARY"), {}, std::nullopt };
    if (!report.srcPath.isEmpty())
        summary.rows.append({ QStringLiteral("Source"), escapeHtml(report.srcPath) });
    if (!report.dstPath.isEmpty())
        summary.rows.append({ QStringLiteral("Destination"), escapeHtml(report.dstPath) });
    if (!report.jobTypeLabel.isEmpty())
        summary.rows.append({ QStringLiteral("Job Type"), escapeHtml(report.jobTypeLabel) });
    if (!report.name.isEmpty())
        summary.rows.append({ QStringLiteral("Job Name"), escapeHtml(report.name) });
    EmailHtmlSection details { QStringLiteral("DETAILS"), {}, std::nullopt };
    if (!executionType.isEmpty())
        details.rows.append({ escapeHtml(texts.executionType()), escapeHtml(executionType) });
    if (!startTime.isEmpty())
        details.rows.append({ escapeHtml(texts.startTime()), escapeHtml(startTime) });
    details.rows.append({ QStringLiteral("Status"), escapeHtml(status) });
    details.rows.append({ QStringLiteral("Files processed"), QString::number(report.totalFiles) });
    // With nothing transferred the row is dropped here, while the plain text above states the
    // amount in any case. The exact byte count in brackets follows the rounded size.
    if (report.totalBytes > 0)
        details.rows.append({ QStringLiteral("Data transferred"),
                              escapeHtml(sizeText) + QStringLiteral(" (") + QString::number(report.totalBytes) + u')' });
    if (!report.transferTimeDisplay.isEmpty())
        details.rows.append({ QStringLiteral("Duration"), escapeHtml(report.transferTimeDisplay) });
    if (!speed.isEmpty())
        details.rows.append({ escapeHtml(texts.speed()), escapeHtml(speed) });
    // Only the inserted values are escaped, not the quotes around them, which are harmless in
    // element text. A job named A&B gives Job "A&amp;B" followed by the status.
    const QString title = report.name.isEmpty()
        ? QStringLiteral("Job ") + escapeHtml(status)
        : QStringLiteral("Job \"") + escapeHtml(report.name) + QStringLiteral("\" ") + escapeHtml(status);
    const QString html = buildEmailHtml(QStringLiteral("Job Notification"), title, escapeHtml(status),
                                        emailStatusColour(report.status), true, { summary, details }, texts);
    return { jobCompletionSubject(texts, report.status, report.jobTypeLabel, report.name), text, html };
}

// Unlike a job report, a batch has no partial state, and its start, end and duration arrive as
// finished texts that are not parsed or reformatted here.
EmailText EmailService::batchCompletionText(const BatchCompletionEmail& report, const AppLocalizations& texts)
{
    const BatchFinishedMessage& batch = report.message;
    QString status;
    QString subject;
    QString colour;
    // Cancellation is tested before success, so a cancelled batch is reported as cancelled
    // whatever its success flag says.
    if (report.cancelled) {
        status = texts.batchJobNotificationStatusCancelled();
        subject = texts.emailBatchJobNotificationSubjectCancelled(batch.title);
        colour = QStringLiteral("#64748b");
    } else if (batch.success) {
        status = texts.batchJobNotificationStatusSuccess();
        subject = texts.emailBatchJobNotificationSubjectSuccess(batch.title);
        colour = QStringLiteral("#16a34a");
    } else {
        status = texts.jobDetailsActionFailed();
        subject = texts.emailBatchJobNotificationSubjectFailed(batch.title);
        colour = QStringLiteral("#dc2626");
    }
    // Reads "3/5" when three of five steps were completed. It holds only digits and a slash, which
    // is why the HTML row below takes it unescaped.
    const QString steps = QString::number(batch.stepsCompleted) + u'/' + QString::number(batch.totalSteps);

    QString text;
    text += texts.emailBatchJobNotificationTitle() + u'\n';
    text += u'\n';
    text += texts.batchJob() + QStringLiteral(": ") + batch.title + u'\n';
    text += QStringLiteral("Status: ") + status + u'\n';
    text += texts.startTime() + QStringLiteral(": ") + batch.startText + u'\n';
    text += texts.completedAt() + QStringLiteral(": ") + batch.endText + u'\n';
    text += texts.elapsedTime() + QStringLiteral(": ") + batch.durationText + u'\n';
    text += texts.step() + QStringLiteral(": ") + steps + u'\n';
    if (report.failedStepId)
        text += texts.failedStep() + QStringLiteral(": ") + *report.failedStepId + u'\n';
    text += u'\n';
    text += texts.batchJobNotificationExecutionLog() + u'\n';
    for (const QString& line : batch.logLines)
        text += line + u'\n';
    text += u'\n';
    text += emailFooter(texts);

    EmailHtmlSection summary { QStringLiteral("SUMMARY"),
                               { { escapeHtml(texts.batchJob()), escapeHtml(batch.title) },
                                 { QStringLiteral("Status"), escapeHtml(status) } },
                               std::nullopt };
    EmailHtmlSection details { QStringLiteral("DETAILS"),
                               { { escapeHtml(texts.startTime()), escapeHtml(batch.startText) },
                                 { escapeHtml(texts.completedAt()), escapeHtml(batch.endText) },
                                 { escapeHtml(texts.elapsedTime()), escapeHtml(batch.durationText) },
                                 { escapeHtml(texts.step()), steps } },
                               std::nullopt };
    if (report.failedStepId)
        details.rows.append({ escapeHtml(texts.failedStep()), escapeHtml(*report.failedStepId) });
    QString log;
    // Each line is escaped before its break is added; escaping the joined log instead would turn
    // the breaks into visible text.
    for (const QString& line : batch.logLines)
        log += escapeHtml(line) + QStringLiteral("<br>\n");
    // The log is handed over even when there are no lines, so a batch mail always shows this
    // section, if need be with an empty box.
    EmailHtmlSection logSection { QStringLiteral("EXECUTION LOG"), {}, log };
    const QString title = QStringLiteral("Batch Job \"") + escapeHtml(batch.title) + QStringLiteral("\" ") + escapeHtml(status);
    const QString html = buildEmailHtml(QStringLiteral("Batch Job Notification"), title, escapeHtml(status), colour,
                                        false, { summary, details, logSection }, texts);
    return { subject, text, html };
}

// The arguments are taken by value because the coroutine can suspend while the mail is sent, and
// the caller's objects may be gone when it resumes. The third field of the result is filled only
// when the settings are incomplete; for other failures a caller has just the message.
QCoro::Task<EmailSendResult> EmailService::sendEmail(QString textBody, SettingsState settings, QString subject,
                                                     std::optional<QString> htmlBody)
{
    if (const std::optional<EmailConfigurationError> error = validateConfiguration(settings))
        co_return EmailSendResult { false, emailConfigurationErrorMessage(*error), error };
    try {
        const QStringList recipients = settings.notificationRecipients();
        // All recipients are checked before anything is built, so one bad address stops the mail
        // for everyone rather than only for that address. simplified() folds line breaks and runs
        // of blanks into single spaces, which keeps the error on one line even when a line break
        // is the fault.
        for (const QString& recipient : recipients) {
            if (const std::optional<QString> fault = mailAddressFault(recipient))
                co_return EmailSendResult { false,
                                            QStringLiteral("Invalid recipient address \"") + recipient.simplified()
                                                + QStringLiteral("\": ") + *fault + u'.',
                                            std::nullopt };
        }
        JobRunHooks::logUsageEvent(QStringLiteral("email_sent_smtp"), nlohmann::ordered_json::object());
        MailContent content;
        content.fromName = QStringLiteral("Cirrodesk");
        content.fromAddress = resolveFromAddress(settings);
        content.recipients = recipients;
        content.subject = subject;
        content.textBody = textBody;
        content.htmlBody = htmlBody;
        SmtpSendRequest request;
        request.host = settings.smtpHost().trimmed();
        request.port = settings.smtpPort();
        request.username = settings.smtpUsername();
        request.password = settings.smtpPassword();
        // The sender and the recipients go in twice, into the message content and into the SMTP
        // request. Both take the same values, so the transport is given the addresses the message
        // was built with.
        request.fromAddress = content.fromAddress;
        request.recipients = recipients;
        request.message = buildMailMessage(content, QDateTime::currentDateTime());
        // request lives in the coroutine frame, so it stays valid until the transport has
        // finished.
        const SmtpSendOutcome outcome = co_await sendSmtpMessage(request);
        co_return EmailSendResult { outcome.success, outcome.message, std::nullopt };
    } catch (const std::exception& error) {
        co_return EmailSendResult { false, QString::fromUtf8(error.what()), std::nullopt };
    }
}

// texts is a reference and is not copied into the coroutine, unlike report and settings. It is
// read completely before the first co_await; a use after that point would need the caller to keep
// the object alive until the task ends.
QCoro::Task<EmailSendResult> EmailService::sendJobCompletionEmail(JobCompletionEmail report,
                                                                  const AppLocalizations& texts, SettingsState settings)
{
    const EmailText email = jobCompletionText(report, texts);
    co_return co_await sendEmail(email.textBody, settings, email.subject, email.htmlBody);
}

QCoro::Task<EmailSendResult> EmailService::sendBatchJobCompletionEmail(BatchCompletionEmail report,
                                                                       const AppLocalizations& texts,
                                                                       SettingsState settings)
{
    // Runs outside the try block of sendEmail, so an exception thrown while the text is composed
    // reaches whoever awaits this task instead of becoming a failed result.
    const EmailText email = batchCompletionText(report, texts);
    co_return co_await sendEmail(email.textBody, settings, email.subject, email.htmlBody);
}

QCoro::Task<EmailSendResult> EmailService::sendTestEmail(const AppLocalizations& texts, SettingsState settings)
{
    const QString subject = texts.emailServiceTestEmailTitle();
    const QString body = texts.emailServiceTestEmailBody();
    // An empty optional, not an empty string: it tells the message builder that there is no HTML
    // body at all.
    const std::optional<QString> noHtml;
    co_return co_await sendEmail(body, settings, subject, noHtml);
}

} // namespace cirrodesk
