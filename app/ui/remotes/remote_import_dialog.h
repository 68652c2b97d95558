#pragma once

#include "rclone_config/remote_config_import.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace cirrodesk {

// The import dialog: one row per remote of the picked file. The user picks
// the remotes to import and, for a remote whose name is taken by one with
// other settings, whether to keep theirs, use the imported one or keep both.
// The import button runs the plan (RemoteConfigImport::run); after success
// the dialog closes and a short notice counts the changed remotes, after a
// failure the error is shown and the user's choices stay.
class RemoteImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoteImportDialog(ImportPreview preview, QWidget* parent = nullptr);

    // Where the restore point before the import goes (default: the
    // application's store).
    void setRestorePoints(std::shared_ptr<ConfigRestorePoints> store) { _store = std::move(store); }
    // Asked before options that run programs or read local files are
    // imported (default: confirmRiskyOptions).
    void setConfirmRisky(RemoteConfigImport::ConfirmRisky confirm) { _confirm = std::move(confirm); }
    bool isBusy() const { return _busy; }
    // Runs the plan as the import button does.
    QCoro::Task<void> apply();

    QSet<QString> selectedNames() const;
    QMap<QString, ConflictResolution> resolutions() const;
    QList<ConfigOp> plan() const;
    // The picked rows that add or change a remote.
    int changeCount() const;
    // The name under which a picked keep-both row is added.
    QString keepBothName(const QString& remote) const;

    // The row widgets, by remote name (null for none).
    QCheckBox* pickBox(const QString& remote) const { return _rows.value(remote).pick; }
    QComboBox* resolutionBox(const QString& remote) const { return _rows.value(remote).resolution; }
    QLabel* statusLabel(const QString& remote) const { return _rows.value(remote).status; }
    QLabel* resultLabel(const QString& remote) const { return _rows.value(remote).result; }
    QPushButton* diffButton(const QString& remote) const { return _rows.value(remote).diffButton; }
    QTableWidget* diffTable(const QString& remote) const { return _rows.value(remote).diff; }
    QPushButton* importButton() const { return _import; }
    QPushButton* selectAllButton() const { return _selectAll; }
    QPushButton* clearAllButton() const { return _clearAll; }

    // Shows the imported options that run programs or read local files and
    // answers whether the user wants to import them anyway.
    static QCoro::Task<bool> confirmRiskyOptions(QList<RiskyImportedOption> options);

private:
    struct Row {
        QCheckBox* pick = nullptr;
        QLabel* status = nullptr;
        QComboBox* resolution = nullptr;
        QLabel* result = nullptr;
        QPushButton* diffButton = nullptr;
        QTableWidget* diff = nullptr;
    };
    void refresh();
    void setBusy(bool busy);
    QSet<QString> existingNames() const;

    ImportPreview _preview;
    QHash<QString, Row> _rows;
    QPushButton* _import = nullptr;
    QPushButton* _selectAll = nullptr;
    QPushButton* _clearAll = nullptr;
    QPushButton* _cancel = nullptr;
    QWidget* _list = nullptr;
    std::shared_ptr<ConfigRestorePoints> _store;
    RemoteConfigImport::ConfirmRisky _confirm;
    bool _busy = false;
};

} // namespace cirrodesk
