#pragma once

// The gear menu in the job manager's title row: export every job to a JSON
// file on a remote or local disk, or import jobs from such a file.

#include <QToolButton>

#include <functional>

class QAction;

namespace cirrodesk {

class JobImportExportMenu : public QToolButton {
    Q_OBJECT
public:
    JobImportExportMenu(std::function<void()> onExport, std::function<void()> onImport, QWidget* parent = nullptr);

    QAction* exportAction() const { return _export; }
    QAction* importAction() const { return _import; }

private:
    QAction* _export = nullptr;
    QAction* _import = nullptr;
};

} // namespace cirrodesk
