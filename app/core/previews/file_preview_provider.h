#pragma once

// The local copy of a file to preview: the file itself when it lies on the
// local disk, else a download into the process's private temporary folder.
// Copies are kept for the rest of the process; concurrent requests for one
// copy share one download.

#include "base/hook.h"
#include "base/single_flight.h"
#include "previews/preview_util.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

enum class PreviewStatus { loading, ready, tooLarge, error };

struct PreviewResult {
    PreviewStatus status = PreviewStatus::loading;
    // The local file to show; only when ready.
    QString path;
    // Why it failed, for the log; never shown.
    QString message;

    static PreviewResult loading() { return {}; }
    static PreviewResult tooLarge() { return { PreviewStatus::tooLarge, {}, {} }; }
    static PreviewResult ready(QString path) { return { PreviewStatus::ready, std::move(path), {} }; }
    static PreviewResult error(QString message) { return { PreviewStatus::error, {}, std::move(message) }; }
};

class FilePreviewProvider {
public:
    // Copies one remote file to a local path; negative on failure.
    using CopyToLocal = std::function<QCoro::Task<qint64>(FileItem item, QString destination)>;
    // The remote record of a remote name, when the remote list has it.
    using RemoteOf = std::function<std::optional<RemoteItem>(QString name)>;

    // By default the file operations' single-file copy, the loaded remote
    // list and "preview" in the process's temporary folder.
    explicit FilePreviewProvider(CopyToLocal copy = {}, RemoteOf remoteOf = {}, QString root = {});

    // The result for the image and PDF views: too large above 50 MiB.
    QCoro::Task<PreviewResult> loadPreview(FileItem item);
    // The same without the size limit (videos).
    QCoro::Task<PreviewResult> resolveLocalOrDownload(FileItem item);
    // Ready with the local path for a local item, else loading.
    PreviewResult loadVideoFileLocalOnly(const FileItem& item) const;

    std::optional<RemoteItem> remoteOf(const QString& name) const;
    bool isLocal(const FileItem& item) const;
    // The folder that holds the downloaded copies.
    QString root() const;

    // Downloads an item of the photo library (no rclone remote) to the given
    // path, whose folder exists, through the photo service; ready with the
    // file written (the path, or the same path with another extension). The
    // photo library installs it; without it no session is known.
    static inline Hook<QCoro::Task<PreviewResult>(FileItem item, QString destination)> downloadPhotoLibraryItem {
        "FilePreviewProvider::downloadPhotoLibraryItem", [](FileItem, QString) -> QCoro::Task<PreviewResult> {
            co_return PreviewResult::error(QStringLiteral("iCloud session unavailable"));
        }
    };

private:
    struct State {
        QHash<QString, QString> copies;
    };
    static QCoro::Task<PreviewResult> downloadRemote(std::shared_ptr<State> state, CopyToLocal copy, FileItem item,
                                                     bool photoLibrary, QString root, QString key);

    CopyToLocal _copy;
    RemoteOf _remoteOf;
    QString _root;
    std::shared_ptr<State> _state = std::make_shared<State>();
    KeyedSingleFlight<QString, PreviewResult> _inFlight;
};

// The one provider of this window process.
FilePreviewProvider& filePreviewProvider();

} // namespace cirrodesk
