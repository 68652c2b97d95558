#pragma once

#include <QDialog>

class QLabel;

namespace cirrodesk {

// The error details of a transfer row: message, details and file, with
// "Copy error" (to the clipboard) and "Close".
class TransferErrorSheet : public QDialog {
    Q_OBJECT
public:
    TransferErrorSheet(const QString& message, const QString& details, const QString& file, QWidget* parent);

    // The text "Copy error" writes.
    static QString copyText(const QString& message, const QString& details, const QString& file);
    // Opens the sheet over parent through the dialog presenter.
    static void open(QWidget* parent, const QString& message, const QString& details, const QString& file);

private:
    QString _copy;
};

} // namespace cirrodesk
