#pragma once

#include "photo_grid/photo_folder_state.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace cirrodesk {

// The panel an empty photo-library folder shows in place of "No files
// found", in the table listing and in the grid alike:
// - the shared library not loaded yet: what it is and "Load now", with the
//   load's progress while it runs;
// - a smart folder not fetched yet: a small spinner above the folder's name
//   while its members load by themselves;
// - the empty library: why it may be empty, what to check, and "Sync again"
//   (the running sync's progress while one runs). A failed re-sync says
//   "Cannot connect to Apple services" for 5 s.
// listing is the view that shows the panel; notices go over it.
class PhotoFolderStatePanel : public QWidget {
    Q_OBJECT
public:
    PhotoFolderStatePanel(PhotoFolderState state, const QString& folderPath, PhotoFolderLoads* loads,
                          QWidget* listing, QWidget* parent = nullptr);

    PhotoFolderStateKind kind() const { return _state.kind; }
    // "Load now" or "Sync again"; null in the smart-folder state.
    QAbstractButton* actionButton() const { return _action; }
    QProgressBar* progressBar() const { return _progress; }
    QLabel* progressText() const { return _progressText; }

    // The progress text: "fetched / total", or "fetched ..." without a total.
    static QString progressTextOf(qint64 fetched, qint64 total);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSharedLibrary(QWidget* column);
    void buildSmartFolder(QWidget* column);
    void buildEmptyLibrary(QWidget* column);
    QWidget* buildProgress(QWidget* column);
    void refresh();
    void onAction();

    PhotoFolderState _state;
    QString _folderPath;
    QPointer<PhotoFolderLoads> _loads;
    QPointer<QWidget> _listing;
    QAbstractButton* _action = nullptr;
    QWidget* _progressBox = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _progressText = nullptr;
};

} // namespace cirrodesk
