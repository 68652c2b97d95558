/*
 * Turns byte counts, long texts and batch results into the wording that reports share.
 * chatBatchFinishedText builds a whole report from the English catalogue and ends it with
 * batchExecutionLogText, which can also be used alone. chunkChatText is a separate step for text
 * that is too long for one message.
 */
#include "notify/notification_text.h"

#include "base/text.h"
#include "batch/batch_run_record.h"
#include "l10n/app_localizations.h"
#include "notify/slack_service.h"

namespace cirrodesk {

namespace {

QString notifyTextTrimEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

QString notificationSizeText(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const char* const units[] = { "B", "KB", "MB", "GB", "TB", "PB" };
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    // The precision follows the scaled value: 1536 bytes become 1.5 and print as "1.50 KB", 15360
    // print as "15.0 KB" and 153600 as "150 KB".
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QStringList chunkChatText(const QString& text, qsizetype limit, qsizetype minimumLineCut)
{
    QStringList parts;
    // Two units are the least that hold a surrogate pair, so a part can always take a whole
    // character and the loop moves on.
    if (limit < 2)
        limit = 2;
    if (text.size() <= limit) {
        const QString part = notifyTextTrimEnd(text);
        if (!part.isEmpty())
            parts.append(part);
        return parts;
    }
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = std::min(start + limit, text.size());
        if (end < text.size()) {
            // The search includes the position end itself, so a part may fill the limit exactly
            // when a line break follows it. With limit 10 and minimumLineCut 2, "abcdef\nghijkl"
            // is cut at 6, giving "abcdef" and "\nghijkl". With no line break the result is -1,
            // which fails the test below.
            const qsizetype lineBreak = text.lastIndexOf(QLatin1Char('\n'), end);
            if (lineBreak > start + minimumLineCut)
                end = lineBreak;
            // Never leave a high surrogate at the end of a part.
            if (end > start + 1 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
                --end;
        }
        const QString part = notifyTextTrimEnd(text.mid(start, end - start));
        if (!part.isEmpty())
            parts.append(part);
        // The line break at a cut opens the next part and stays there, because only trailing
        // whitespace is trimmed.
        start = end;
    }
    return parts;
}

QString batchExecutionLogText(const QStringList& logLines, const QString& quote)
{
    // Trimming turns the quote "> " into a bare ">", while an empty quote leaves a blank line.
    QString text = quote.trimmed() + u'\n';
    text += quote + QStringLiteral("Execution Log:\n");
    for (const QString& line : logLines)
        text += quote + line + u'\n';
    return text;
}

QString chatBatchFinishedText(const BatchFinishedMessage& message, const ChatReportStyle& style)
{
    const AppLocalizations& texts = SlackService::english();
    const auto heading = [&style](const QString& words) {
        return style.boldHeading ? u'*' + words + u'*' : words;
    };
    QString text = message.success ? QStringLiteral("✅ ") + heading(QStringLiteral("Cirrodesk Batch Job completed successfully")) + u'\n'
                                   : warningSignLine(heading(QStringLiteral("Cirrodesk Batch Job failed")) + u'\n');
    const QStringList lines {
        texts.discordBatchJobFinishNameLine(message.title),
        texts.emailJobNotificationStatusLine(message.success ? texts.discordBatchJobFinishStatusSuccess()
                                                             : texts.discordBatchJobFinishStatusFailed()),
        texts.discordBatchJobFinishStartedLine(message.startText),
        texts.discordBatchJobFinishCompletedLine(message.endText),
        texts.emailJobNotificationDurationLine(message.durationText),
        texts.discordBatchJobFinishStepsLine(message.stepsCompleted, message.totalSteps),
    };
    // The quote goes before the body lines only; the heading above stays outside the quoted block.
    for (const QString& line : lines)
        text += style.quote + line + u'\n';
    text += batchExecutionLogText(message.logLines, style.quote);
    return text;
}

} // namespace cirrodesk
