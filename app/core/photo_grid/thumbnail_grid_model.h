#pragma once

// The tiles of the photo grid as a list model: one row per entry of the
// folder, with its selection mark and its picture. Pictures are decoded at
// a reduced size on a worker, only for the tiles the view asks for (those in
// view), and kept in a bounded cache.

#include "rc/file_item.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class ThumbnailGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Pictures are decoded with their shorter side (the one the tile fills)
    // at most this long.
    static constexpr int kDecodedSize = 200;

    explicit ThumbnailGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<FileItem>& items() const { return _items; }
    const FileItem* itemAt(int row) const;
    // The row of a photo by its record name, or -1.
    int rowOfRecord(const QString& recordName) const;

    void setItems(QList<FileItem> items);
    void setSelected(const QList<FileItem>& selection);
    bool isSelected(int row) const;
    // Whether missing pictures are being fetched (tiles show a spinner).
    void setThumbnailsLoading(bool loading);
    bool thumbnailsLoading() const { return _thumbnailsLoading; }

    // The cached thumbnail file of every photo that has one.
    void setThumbnailFile(const QString& recordName, const QString& file);
    void clearThumbnailFiles();
    const QHash<QString, QString>& thumbnailFiles() const { return _files; }

    enum class Picture { none, decoding, ready, undecodable };
    // The tile's picture: ready with the image, decoding while a worker reads
    // it (asked the first time), undecodable for a file that is no picture,
    // none for an entry without a thumbnail file.
    Picture picture(int row, QImage* image = nullptr) const;

    // Decodes a picture file at the reduced size; a null image when it
    // cannot be read.
    static QImage decodeThumbnail(const QString& file);

signals:
    // A picture finished decoding (tests wait for it).
    void pictureDecoded(const QString& recordName);

private:
    static QCoro::Task<void> decode(QPointer<ThumbnailGridModel> self, QString recordName, QString file);
    void emitRowChanged(int row);

    QList<FileItem> _items;
    QHash<QString, int> _rowOfRecord;
    QSet<QString> _selectedPaths;
    bool _thumbnailsLoading = false;
    QHash<QString, QString> _files;
    // Decoded pictures by file: kilobytes as cost, about 64 MB in all.
    mutable QCache<QString, QImage> _decoded { 64 * 1024 };
    mutable QSet<QString> _decoding;
    mutable QSet<QString> _undecodable;
};

} // namespace cirrodesk
