#pragma once

// What an empty folder of the photo library shows in the explorer's listings
// (the table and the grid alike): the shared library that was not loaded
// yet, a smart folder whose members were not fetched yet, or the empty
// library; and the loads those states start. Each listing keeps its own
// PhotoFolderLoads, so two panels on the same folder each load it.

#include "photo_library/photo_models.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace cirrodesk {

class ICloudLibrary;

enum class PhotoFolderStateKind {
    none,            // the listing's own "No files found"
    sharedLibrary,   // "Shared Library" or below it, not loaded in this process
    lazySmartFolder, // a smart folder's name whose members were not fetched
    emptyLibrary,    // the top level or "All Photos"
};

struct PhotoFolderState {
    PhotoFolderStateKind kind = PhotoFolderStateKind::none;
    std::optional<SmartFolderType> smartFolder; // with lazySmartFolder
    bool operator==(const PhotoFolderState&) const = default;
};

// The path is "Shared Library" or lies below it.
bool isPhotoSharedLibraryPath(const QString& path);
// The smart folder the path's last non-empty segment names, wherever it lies.
std::optional<SmartFolderType> photoSmartFolderTypeOfPath(const QString& path);
// The state of an empty photo folder: the first that applies of the shared
// library not loaded, a lazy smart folder, the top level or "All Photos".
PhotoFolderState photoFolderStateFor(const QString& path, const ICloudLibrary& library);

// The loads of one listing's photo folder states: its loading flag (shared
// by the smart-folder and shared-library loads), the shared library's
// progress, and the full re-sync of "Sync again". A load that succeeded
// while the listing still exists lists the folder again and calls the
// explorer view's reload action for it.
class PhotoFolderLoads : public QObject {
    Q_OBJECT
public:
    explicit PhotoFolderLoads(QObject* parent = nullptr);

    bool isLoading() const { return _loading; }
    qint64 sharedFetched() const { return _sharedFetched; }
    qint64 sharedTotal() const { return _sharedTotal; }

    // The listing's own: the folder path it shows now, listing it again, and
    // the explorer view's reload action for its current folder.
    std::function<QString()> currentPath;
    std::function<void()> listAgain;
    std::function<void()> reload;

    // The smart-folder state was shown for folderPath: unless a load runs,
    // the folder is still shown and the type still lazy, a load starts after
    // the frame. After a failed load the next one waits failurePause,
    // doubling with each failure up to maxFailurePause.
    void smartFolderStateShown(SmartFolderType type, const QString& folderPath);
    std::chrono::milliseconds failurePause = std::chrono::seconds(10);
    std::chrono::milliseconds maxFailurePause = std::chrono::minutes(2);

    // The smart folder's members: loaded, then listed again when the listing
    // still shows folderPath. Nothing while a load runs.
    static QCoro::Task<void> loadSmartFolderOf(QPointer<PhotoFolderLoads> self, SmartFolderType type,
                                               QString folderPath);
    // The shared library with its progress, then listed again.
    static QCoro::Task<void> loadSharedLibraryNow(QPointer<PhotoFolderLoads> self);
    // The full re-sync; listed again after a success. True when it succeeded.
    static QCoro::Task<bool> resyncLibrary(QPointer<PhotoFolderLoads> self);

signals:
    void changed();

private:
    void setLoading(bool loading);
    void listedAfterLoad();
    static QPointer<ICloudLibrary> library();

    bool _loading = false;
    qint64 _sharedFetched = 0;
    qint64 _sharedTotal = -1;
    QTimer _smartTimer;
    std::optional<SmartFolderType> _pendingType;
    QString _pendingPath;
    // Failed automatic loads of the folder in _failedPath, in a row.
    QString _failedPath;
    int _failures = 0;
};

} // namespace cirrodesk
