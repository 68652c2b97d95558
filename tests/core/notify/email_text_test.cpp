// The e-mail reports as they are written, before any sending.
#include "support/text.h"

#include "l10n/app_localizations_en.h"
#include "notify/email_service.h"
#include "notify/mail_message.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Shared by the tests below. Their expected strings are the English wording itself, so a change to
// that catalogue shows up here.
const AppLocalizationsEn kEmailEnglish;

TEST(EmailText, SubjectsNameTypeAndJobWhenGiven)
{
    // An empty type or name means it was not given.
    struct Case {
        JobCompletionEmailStatus status;
        const char* type;
        const char* name;
        const char* subject;
    };
    // The dash is expected only when a type or a name follows, and the colon only when both do:
    // "Copy" without a name gives "FAILED — Copy", and neither gives the bare status. Markup in a
    // name stays as typed, since a subject is plain text.
    const Case cases[] = {
        { JobCompletionEmailStatus::success, "Sync", "Backup", "[Cirrodesk] SUCCESS — Sync: Backup" },
        { JobCompletionEmailStatus::success, "", "Backup", "[Cirrodesk] SUCCESS — Backup" },
        { JobCompletionEmailStatus::failed, "Copy", "", "[Cirrodesk] FAILED — Copy" },
        { JobCompletionEmailStatus::partial, "", "", "[Cirrodesk] PARTIAL" },
        { JobCompletionEmailStatus::failed, "", "", "[Cirrodesk] FAILED" },
        { JobCompletionEmailStatus::cancelled, "Move", "A<b>&c", "[Cirrodesk] CANCELLED — Move: A<b>&c" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EmailService::jobCompletionSubject(kEmailEnglish, c.status, QString::fromUtf8(c.type),
                                                     QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.subject));
}

TEST(EmailText, AnEmptyJobHasNoDataRowButATextLine)
{
    JobCompletionEmail report;
    report.name = s("A<b>&c");
    report.jobTypeLabel = s("Sync");
    // The status is not set here, so the "completed successfully" line below also relies on the
    // default of the report.
    report.startTime = s("2026-03-04T05:06:07.000");
    // Zero bytes drop the row from the HTML table, while the text body keeps its line as "0 (0
    // B)".
    report.totalBytes = 0;
    const EmailText email = EmailService::jobCompletionText(report, kEmailEnglish);
    EXPECT_TRUE(email.textBody.contains(s("Data transferred: 0 (0 B)\n")));
    EXPECT_TRUE(email.textBody.contains(s("Speed: 0 B/s\n")));
    EXPECT_TRUE(email.textBody.contains(s("Job: A<b>&c\n")));
    EXPECT_TRUE(email.textBody.startsWith(s("Cirrodesk - Job Notification\nStatus: completed successfully\n\n")));
    // The optional is dereferenced from here on, so the test has to stop if there is no HTML body.
    ASSERT_TRUE(email.htmlBody.has_value());
    // The angle brackets tie the match to an element holding just this label.
    EXPECT_FALSE(email.htmlBody->contains(s(">Data transferred<")));
    // The same name that the text body shows unchanged must be escaped in the HTML.
    EXPECT_TRUE(email.htmlBody->contains(s("A&lt;b&gt;&amp;c")));
    EXPECT_FALSE(email.htmlBody->contains(s("A<b>&c")));
    EXPECT_TRUE(email.htmlBody->contains(s("#16a34a")));
}

TEST(EmailText, ABatchReportKeepsAnEmptyLogSection)
{
    BatchCompletionEmail report;
    report.message.title = s("Nightly");
    report.message.success = false;
    // No log is filled in, yet its heading has to be in the HTML below.
    report.failedStepId = s("copy photos");
    const EmailText email = EmailService::batchCompletionText(report, kEmailEnglish);
    EXPECT_EQ(email.subject, QString::fromUtf8("[Cirrodesk] BATCH FAILED — Nightly"));
    EXPECT_TRUE(email.textBody.contains(s("Status: Failed\n")));
    EXPECT_TRUE(email.textBody.contains(s("Failed Step: copy photos\n")) || email.textBody.contains(s(": copy photos\n")));
    EXPECT_TRUE(email.htmlBody->contains(s("EXECUTION LOG")));
}

TEST(EmailText, TheSenderIsAnAddressOrTheBuiltInOne)
{
    EXPECT_TRUE(EmailService::looksLikeEmail(s("me@example.org")));
    EXPECT_FALSE(EmailService::looksLikeEmail(s("me.example.org")));
    // A valid address at the start is not enough. A line break inside the sender would begin a new
    // header line.
    EXPECT_FALSE(EmailService::looksLikeEmail(s("me@example.org\r\nBcc: spy@example.org")));
}

TEST(MailMessage, HeadersCarryNoRawUserText)
{
    MailContent content;
    content.fromName = s("Cirrodesk");
    content.fromAddress = s("me@example.org");
    content.recipients = { s("ops@example.org") };
    // The sixty é are 120 bytes in UTF-8 and 160 characters in Base64, so the subject cannot fit
    // one line and must be folded.
    content.subject = QString::fromUtf8("[Cirrodesk] SUCCESS — Sync: x\r\nBcc: spy@example.org ") + QString(60, u'é');
    content.textBody = s("hello");
    const QByteArray message = buildMailMessage(content, QDateTime::currentDateTime());
    // The first blank line ends the headers, which keeps the body out of the checks.
    const QByteArray headers = message.left(message.indexOf("\r\n\r\n"));
    EXPECT_FALSE(headers.contains("Bcc:"));
    // Splitting at the line feed leaves the carriage return on the line, so it counts towards the
    // 78.
    for (const QByteArray& line : headers.split('\n'))
        EXPECT_LE(line.size(), 78) << line.constData();
    // Each encoded word decodes on its own: no character is split.
    for (const QByteArray& word : encodeMailHeaderText(content.subject).split('\n')) {
        // Removes the folding space and the carriage return around the word.
        const QByteArray trimmed = word.trimmed();
        ASSERT_TRUE(trimmed.startsWith("=?UTF-8?B?") && trimmed.endsWith("?="));
        // The prefix "=?UTF-8?B?" has 10 characters and the closing "?=" has 2, hence the 12 taken
        // off the length.
        const QByteArray bytes = QByteArray::fromBase64(trimmed.mid(10, trimmed.size() - 12));
        // An é cut between its two bytes would decode to the replacement character.
        EXPECT_FALSE(QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
    }
}

} // namespace
