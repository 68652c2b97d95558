#pragma once

// The export dialog of the batch workspace: the choice between the batch
// file (JSON) and a runnable shell script, the file's base name (normalised
// as it is typed) and a preview of exactly the text the file will receive.
// When the batch holds secret-looking flag values they are left out unless
// the user ticks the box that includes them.

#include "batch/batch_file.h"

#include <QDialog>

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace cirrodesk {

enum class BatchExportFormat { json, shell };

// "json" or "sh".
QString batchExportExtension(BatchExportFormat format);

struct BatchExportRequest {
    BatchExportFormat format = BatchExportFormat::json;
    QString baseName; // sanitised
    bool includeSecrets = false;
};

class BatchExportDialog : public QDialog {
    Q_OBJECT
public:
    // withSecrets: the texts with the secret values, when the batch has any.
    BatchExportDialog(QString initialBaseName, BatchExportTexts withoutSecrets,
                      std::optional<BatchExportTexts> withSecrets, QWidget* parent = nullptr);

    // Shows the dialog; completes with the answer, none when it was closed
    // without one.
    static QCoro::Task<std::optional<BatchExportRequest>> ask(QPointer<QWidget> context, QString initialBaseName,
                                                              BatchExportTexts withoutSecrets,
                                                              std::optional<BatchExportTexts> withSecrets);

    BatchExportFormat format() const { return _format; }
    void setFormat(BatchExportFormat format);
    // The text the chosen format and secret choice give.
    QString previewContent() const;
    std::optional<BatchExportRequest> answer() const { return _answer; }

    // Parts (tests).
    QLineEdit* fileNameField() const { return _fileName; }
    QPushButton* exportButton() const { return _export; }
    QPushButton* tile(BatchExportFormat format) const;
    QCheckBox* includeSecretsBox() const { return _includeSecrets; }
    QPlainTextEdit* preview() const { return _preview; }

private:
    void normalizeFileNameInput();
    void refresh();
    void keyPressEvent(QKeyEvent* event) override;

    QString _initialBaseName;
    BatchExportTexts _withoutSecrets;
    std::optional<BatchExportTexts> _withSecrets;
    BatchExportFormat _format = BatchExportFormat::json;
    std::optional<BatchExportRequest> _answer;
    QPushButton* _jsonTile = nullptr;
    QPushButton* _shellTile = nullptr;
    QLineEdit* _fileName = nullptr;
    QLabel* _extension = nullptr;
    QCheckBox* _includeSecrets = nullptr;
    QPlainTextEdit* _preview = nullptr;
    QPushButton* _export = nullptr;
};

} // namespace cirrodesk
