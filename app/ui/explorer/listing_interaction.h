#pragma once

// What the user does with the rows of the table listing: selecting by click,
// Control-click, Shift-click, the checkboxes and a rubber band; opening by
// double click; and the context menu of a row or of the empty area.

#include "explorer/explorer_menu.h"
#include "explorer/list_selection.h"
#include "ui/explorer/listing_name_delegate.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;
class QMenu;
class QTableView;

namespace cirrodesk {

class ExplorerListViewState;
class ListingCryptNames;

// The explorer view's handlers of the menu's file actions; an unset handler
// leaves its action without effect.
struct ExplorerListActions {
    std::function<void(QList<FileItem> items)> download;
    std::function<void(FileItem folder)> upload;
    std::function<void(FileItem target, QList<FileItem> items, bool isCut)> paste;
    std::function<void(QList<FileItem> items)> deleteItems;
    std::function<void(FileItem item)> rename;
    std::function<void(FileItem parent)> createDirectory;
    std::function<void(FileItem folder)> getSize;
    std::function<void(FileItem item)> publicLink;
    // Unset: the listing lists its folder again.
    std::function<void(FileItem folder)> reload;
};

class ListingInteraction : public QObject {
    Q_OBJECT
public:
    ListingInteraction(QTableView* table, ExplorerListViewState* state, QObject* parent = nullptr);

    ListSelection& selection() { return _selection; }
    const ListSelection& selection() const { return _selection; }
    ListingCryptNames* cryptNames() const { return _cryptNames; }
    ListingRowLook lookOf(int row) const;

    // The tab's root items: the first decides "Get Public Link"; none of them
    // is offered for deletion.
    void setRootItems(QList<RemoteItem> rootItems) { _rootItems = std::move(rootItems); }

    // A secondary press on this widget (a failure panel, the empty-folder
    // notice) opens the area menu, as on the table's empty space.
    void watchArea(QWidget* widget);

    // The menu shown last, while it is open.
    QMenu* contextMenu() const;
    // Builds and opens the menu at a global position, for a row or the area.
    void showContextMenu(const QPoint& globalPos, std::optional<int> row);
    // Performs a menu choice.
    void perform(MenuAction action, const std::optional<FileItem>& row);
    // Selects every item row (the keyboard's select-all).
    void selectAllRows();

    ExplorerListActions actions;
    // Shows the folder of a row ("..", or a folder that was double-clicked).
    std::function<void(int row)> openFolderRow;
    // A press on an item's name moved far enough to drag it.
    std::function<void(int row)> startItemDrag;
    // How long after a secondary press on the area its menu opens.
    std::chrono::milliseconds areaMenuDelay { 400 };

signals:
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // An arrow, page or Home/End key on the table; true when it was one.
    bool moveByKey(QKeyEvent* event);

private:
    const ListingRows& rows() const;
    std::optional<int> rowAt(const QPoint& viewportPos) const;
    bool onNameOfItemRow(const QPoint& viewportPos) const;
    void selectionUpdated();
    void updateBand(const QPoint& viewportPos);

    QTableView* _table = nullptr;
    // Compared by address only: its events also arrive while the table is
    // being destroyed.
    QObject* _viewport = nullptr;
    QPointer<ExplorerListViewState> _state;
    ListingCryptNames* _cryptNames = nullptr;
    ListSelection _selection;
    QList<RemoteItem> _rootItems;
    QPointer<QMenu> _menu;
    QTimer _areaMenuTimer;
    QPoint _areaMenuPos;

    bool _leftButtonDown = false;
    QPoint _pressPos;
    std::optional<int> _pressRow;
    bool _pressHandled = false; // a checkbox took the press
    bool _bandAllowed = false;
    bool _bandActive = false;
    QPointer<QWidget> _bandOverlay;
};

} // namespace cirrodesk
