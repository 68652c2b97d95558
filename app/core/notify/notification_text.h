#pragma once

// Texts shared by the e-mail and chat reports: the size text of a byte count
// the cutting of a long chat text into messages and a batch run's log.

#include <QString>
#include <QStringList>

namespace cirrodesk {

struct BatchFinishedMessage;

// "0 B" below one byte; otherwise the count divided by 1024 while it is at
// least 1024 (at most five times), with no decimals from 100 up, one from 10
// up and two below, then "B", "KB", "MB", "GB", "TB" or "PB".
QString notificationSizeText(qint64 bytes);

// Cuts a text into parts of at most limit UTF-16 units. A part ends at the
// last line break at or before its limit when that lies more than
// minimumLineCut units after its start, else at the limit; the next part
// begins exactly at the cut. A cut never falls between the two halves of a
// surrogate pair. Trailing whitespace is removed from each part; parts left
// empty are dropped. A text within the limit is one part (trimmed at the end).
QStringList chunkChatText(const QString& text, qsizetype limit, qsizetype minimumLineCut = 200);

// The end of a chat report of a batch run: an empty line, "Execution Log:"
// and the run's log lines, each line after quote ("> " for a quoted block;
// its empty line is the quote mark alone).
QString batchExecutionLogText(const QStringList& logLines, const QString& quote = QString());

// How a chat service marks up a report: its heading in bold ("*...*") or not,
// and the quote put before each line of its body.
struct ChatReportStyle {
    bool boldHeading = false;
    QString quote;
};

// A finished batch's chat report (in English, as every chat report is): the
// heading, the batch's name, status, start, end, duration and steps, then its
// execution log.
QString chatBatchFinishedText(const BatchFinishedMessage& message, const ChatReportStyle& style = {});

} // namespace cirrodesk
