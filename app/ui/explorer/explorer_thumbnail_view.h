#pragma once

#include "photo_grid/explorer_thumbnail_view_state.h"
#include "ui/explorer/explorer_file_actions.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QStackedWidget;

namespace cirrodesk {

class BusyIndicator;
class DragFeedback;
class PhotoFolderLoads;
class PhotoFolderStatePanel;

// The photo library's folders as a grid of picture tiles: a list view in
// icon mode over the grid's model (never a widget per tile), the summary
// under it, and in place of the tiles the spinner, the failure panels or
// "No files found". Selection by click, Control-click and Shift-click; a
// double click opens, previews or downloads; tiles drag onto folders.
class ExplorerThumbnailView : public QWidget {
    Q_OBJECT
public:
    ExplorerThumbnailView(std::optional<RemoteItem> remoteItem, FileItem folder, QWidget* parent = nullptr);
    ~ExplorerThumbnailView() override;

    ExplorerThumbnailViewState* state() const { return _state; }
    QListView* listView() const { return _list; }
    QLabel* summaryLabel() const { return _summary; }
    QWidget* failurePanel() const { return _failurePanel; }
    QLabel* emptyLabel() const { return _empty; }
    // The state of an empty photo-library folder, when shown.
    PhotoFolderStatePanel* photoFolderPanel() const;
    // The loads that panel starts (its loading flag and progress).
    PhotoFolderLoads* photoFolderLoads() const { return _photoLoads; }
    bool spinnerShown() const;
    bool pointerInside() const { return _pointerInside; }
    QMenu* contextMenu() const { return _menu; }

    // The tile of an item, in the list view's viewport.
    QRect tileRect(int index) const;
    // The record names of the tiles in view.
    QSet<QString> recordNamesInView() const;

    // Opens the menu at a global position for a tile (none: empty space).
    void showContextMenu(const QPoint& globalPos, std::optional<int> index);
    // A double click on a tile.
    void doubleClickTile(int index);
    // Performs a menu choice on the targets of a click on item.
    void perform(MenuAction action, const std::optional<FileItem>& item);

    // The explorer view's handlers; an unset one does nothing.
    std::function<void(const FileItem& folder)> onFolderSelected;
    std::function<void(QList<FileItem> items)> onDelete;
    std::function<void(FileItem target, QList<FileItem> items, bool isCut)> onPaste;
    std::function<void(FileItem folder)> onReload;
    std::function<void(QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin, bool isCut)> onDrop;
    std::function<void(QList<FileItem> items)> onDownload;
    // Shows a file's preview (the preview dialog by default).
    std::function<void(const FileItem& item)> onPreview;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void updateGridSize();
    void showPage(QWidget* panel);
    void actOnClipboardSignals();
    void startDrag(int index);
    std::optional<int> indexAt(const QPoint& viewportPos) const;
    std::optional<FileItem> folderTileAt(const QPoint& viewportPos) const;

    ExplorerThumbnailViewState* _state = nullptr;
    QStackedWidget* _stack = nullptr;
    BusyIndicator* _spinner = nullptr;
    QWidget* _gridPage = nullptr;
    QListView* _list = nullptr;
    QLabel* _summary = nullptr;
    QWidget* _fullPage = nullptr;
    QPointer<QWidget> _failurePanel;
    QPointer<QLabel> _empty;
    QPointer<PhotoFolderStatePanel> _photoPanel;
    PhotoFolderLoads* _photoLoads = nullptr;
    QPointer<QMenu> _menu;
    QPointer<DragFeedback> _feedback;
    QTimer _scrollSettled;
    bool _pointerInside = false;
    bool _clipboardQueued = false;
    bool _leftDown = false;
    QPoint _pressPos;
    std::optional<int> _pressIndex;
};

} // namespace cirrodesk
