#pragma once

// The dialogs that end a comparison: the summary of a finished run (with
// "Don't show this message again") and the list of folders that could not
// be read.

#include "compare/compare_item.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QDialog;
class QWidget;

namespace cirrodesk {

struct CompareSummary;

// A message with one OK button, over the compare dialog. The object name is
// "compareMessageDialog".
QDialog* showCompareMessageDialog(QWidget* parent, const QString& title, const QString& text);
// Shown through the dialog presenter; the check box stores the opposite of
// its value in the setting showComparisonCompleted as soon as it is clicked.
QDialog* showCompareSummaryDialog(QWidget* parent, const CompareSummary& summary);
// The first ten failures, then "and n more"; stopped when the whole run
// failed. The dialog's object name is "compareListingFailedDialog".
QDialog* showCompareListingFailedDialog(QWidget* parent, const QList<FolderListingException>& failures, bool stopped);

// Asks before a deletion: true to continue. Answers true at once when the
// setting confirmDeleteFilesCompare is off; its check box switches that
// setting as soon as it is clicked. Object name "compareDeleteWarning".
QCoro::Task<bool> askCompareDeleteWarning(QWidget* parent, QString title, QString message);
// The modal "Deleting items..." dialog with a spinner and a close cross
// that calls onClose. Object name "compareDeletingDialog".
QDialog* showCompareDeletingDialog(QWidget* parent, std::function<void()> onClose);
// A warning with Cancel and Proceed; Proceed runs onProceed after the
// dialog closed. Object name "compareConfirmDialog".
QDialog* showCompareConfirmDialog(QWidget* parent, const QString& title, const QString& text,
                                  std::function<void()> onProceed);

} // namespace cirrodesk
