/*
 * Serves the entries of a folder as rows and decodes their pictures on demand. picture() goes from
 * the row to the record name, from there to the thumbnail file, and then looks that file up among
 * the decoded, undecodable and currently decoding ones. If it is in none of them, decode() runs
 * decodeThumbnail on a worker, files the result and reports the row as changed, so that the view
 * asks again. The worker part is static and touches no member. Files and decoded pictures outlive
 * a change of the items.
 */
#include "photo_grid/thumbnail_grid_model.h"

#include "base/detached_task.h"

#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace cirrodesk {

ThumbnailGridModel::ThumbnailGridModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ThumbnailGridModel::rowCount(const QModelIndex& parent) const
{
    // A list has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(_items.size());
}

QVariant ThumbnailGridModel::data(const QModelIndex& index, int role) const
{
    const FileItem* item = itemAt(index.row());
    if (!item)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return item->name;
    return {};
}

const FileItem* ThumbnailGridModel::itemAt(int row) const
{
    return row >= 0 && row < _items.size() ? &_items.at(row) : nullptr;
}

int ThumbnailGridModel::rowOfRecord(const QString& recordName) const
{
    return _rowOfRecord.value(recordName, -1);
}

void ThumbnailGridModel::setItems(QList<FileItem> items)
{
    beginResetModel();
    _items = std::move(items);
    _rowOfRecord.clear();
    for (int row = 0; row < _items.size(); ++row) {
        const FileItem& item = _items.at(row);
        // Folders and entries without an id get no mapping, matching the test in picture(). If two
        // entries share an id, the later row wins.
        if (!item.isDir && !item.id.isEmpty())
            _rowOfRecord.insert(item.id, row);
    }
    endResetModel();
}

void ThumbnailGridModel::setSelected(const QList<FileItem>& selection)
{
    QSet<QString> paths;
    for (const FileItem& item : selection)
        paths.insert(item.path);
    // The selection is kept as paths, not rows, so it still fits after setItems reorders the
    // entries. An equal set causes no repaint.
    if (paths == _selectedPaths)
        return;
    _selectedPaths = std::move(paths);
    if (!_items.isEmpty())
        emit dataChanged(index(0), index(int(_items.size()) - 1));
}

bool ThumbnailGridModel::isSelected(int row) const
{
    const FileItem* item = itemAt(row);
    return item && _selectedPaths.contains(item->path);
}

void ThumbnailGridModel::setThumbnailsLoading(bool loading)
{
    if (_thumbnailsLoading == loading)
        return;
    _thumbnailsLoading = loading;
    if (!_items.isEmpty())
        emit dataChanged(index(0), index(int(_items.size()) - 1));
}

void ThumbnailGridModel::setThumbnailFile(const QString& recordName, const QString& file)
{
    const auto known = _files.constFind(recordName);
    if (known != _files.cend() && *known == file)
        return;
    _files.insert(recordName, file);
    // A file written again (a new download) is read again.
    _decoded.remove(file);
    _undecodable.remove(file);
    emitRowChanged(rowOfRecord(recordName));
}

void ThumbnailGridModel::clearThumbnailFiles()
{
    _files.clear();
}

void ThumbnailGridModel::emitRowChanged(int row)
{
    // The row is -1 when rowOfRecord does not find the record, as when the folder changed while
    // its picture was decoding.
    if (row >= 0 && row < _items.size())
        emit dataChanged(index(row), index(row));
}

ThumbnailGridModel::Picture ThumbnailGridModel::picture(int row, QImage* image) const
{
    const FileItem* item = itemAt(row);
    if (!item || item->isDir || item->id.isEmpty())
        return Picture::none;
    const auto file = _files.constFind(item->id);
    if (file == _files.cend())
        return Picture::none;
    // The cache owns the decoded image and may delete it at a later insert, so the caller gets a
    // copy, which shares the pixels.
    if (const QImage* decoded = _decoded.object(*file)) {
        if (image)
            *image = *decoded;
        return Picture::ready;
    }
    // Remembering the failure keeps a bad file from being decoded again at every repaint.
    if (_undecodable.contains(*file))
        return Picture::undecodable;
    // Marked before the task starts, so repeated repaints start one worker per file. A picture the
    // cache has dropped also comes through here and is decoded anew.
    if (!_decoding.contains(*file)) {
        _decoding.insert(*file);
        auto* self = const_cast<ThumbnailGridModel*>(this);
        runDetached(decode(QPointer<ThumbnailGridModel>(self), item->id, *file),
                    QStringLiteral("Decoding a thumbnail"));
    }
    return Picture::decoding;
}

QImage ThumbnailGridModel::decodeThumbnail(const QString& file)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // The size is invalid when the format cannot tell it in advance; the picture is then read
    // unscaled.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kDecodedSize || size.height() > kDecodedSize)) {
        // The shorter side at the reduced size: the tile is covered.
        const double scale = double(kDecodedSize) / std::min(size.width(), size.height());
        // A 1600 by 800 picture has the scale 200 / 800 = 0.25 and is read as 400 by 200.
        reader.setScaledSize(QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale))));
    }
    return reader.read();
}

QCoro::Task<void> ThumbnailGridModel::decode(QPointer<ThumbnailGridModel> self, QString recordName, QString file)
{
    const QImage image = co_await QtConcurrent::run(&ThumbnailGridModel::decodeThumbnail, file);
    // The model may have been destroyed while the worker ran; the image is then dropped.
    if (!self)
        co_return;
    self->_decoding.remove(file);
    // The cache takes ownership of the image. Its cost is in kilobytes and at least 1: 400 by 200
    // pixels of 4 bytes are 320000 bytes, a cost of 312.
    if (image.isNull())
        self->_undecodable.insert(file);
    else
        self->_decoded.insert(file, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    // The row is looked up now and not before the wait, since the items may have been replaced
    // meanwhile.
    self->emitRowChanged(self->rowOfRecord(recordName));
    emit self->pictureDecoded(recordName);
}

} // namespace cirrodesk
