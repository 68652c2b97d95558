#pragma once

// How the table listing takes part in moving and copying items without its
// context menu: the clipboard keys, dragging rows out, dropping dragged rows
// onto the listing or one of its folder rows, dropping files from other
// applications, and the border that shows what a drop or a paste would do.

#include "rc/file_item.h"
#include "ui/explorer/explorer_file_actions.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QDragMoveEvent;
class QDropEvent;
class QTableView;
class QWidget;

namespace cirrodesk {

class DragFeedback;
struct CopyCutPasteState;
class ExplorerListViewState;
class ListingInteraction;

class ListingClipboardDrops : public QObject {
    Q_OBJECT
public:
    // view: the listing widget (pointer tracking); area: the widget around
    // the table whose border shows the state.
    ListingClipboardDrops(QWidget* view, QWidget* area, QTableView* table, ExplorerListViewState* state,
                          ListingInteraction* interaction);
    ~ListingClipboardDrops() override;

    bool pointerInside() const { return _pointerInside; }
    bool dropHovering() const { return _dropHovering; }
    bool dropAccepted() const { return _dropAccepted; }
    // Green, red or none (transparent).
    std::optional<QColor> borderColour() const;

    void copySelectedItems();
    void cutSelectedItems();
    // The clipboard into the first selected item when it is a folder, else
    // into the current folder.
    void pasteItems();
    // Starts dragging the selection (or the row alone when it is not
    // selected and nothing is).
    void startDrag(int row);

    // Files dropped from another application as listing entries: each keeps
    // its own folder (the root "/" as remote, the folder as parent entry).
    static QList<FileItem> systemDropItems(const QList<QUrl>& urls);
    // The payload type of a drag of listing rows.
    static const QString& itemsMimeType();
    // The rows of the in-app drag under way, if any.
    static std::optional<QList<FileItem>>& draggedItems();
    // Runs an in-app drag of the items from the source widget, the feedback
    // following the pointer at the offset, and deletes the feedback when the
    // drag ends unless its owner took it along meanwhile.
    static void runItemDrag(QWidget* source, QList<FileItem> items, DragFeedback* feedback, QPoint offset);
    // Whether a drag over a view carries listing rows; the modifier keys it
    // reports are taken first.
    static bool dragCarriesItems(QDragMoveEvent* drag);
    // Makes the folder under a drag of listing rows (or none) its target: an
    // entering drag is accepted either way, so that it goes on sending
    // moves; a move only over a target.
    static void offerItemDragTarget(QDragMoveEvent* drag, const std::optional<FileItem>& target);
    // A drop of the dragged rows onto the target: with a target and a drag
    // that was not interrupted, accepts the drop as a copy (nothing is
    // deleted at the source: the transfer moves) and answers the rows;
    // otherwise ignores it.
    static std::optional<QList<FileItem>> acceptItemDrop(QDropEvent* drop, const std::optional<FileItem>& target);
    // When a clipboard key is down, calls act once after the frame (so that
    // the listing under the pointer acts on its current selection); queued
    // tells that a call is already on its way, and act clears it.
    static void queueClipboardSignals(QObject* receiver, bool& queued, std::function<void()> act);
    // What the queued call does in a view: clears queued and, with the
    // pointer inside, runs the key that is down: copyOrCut (false: nothing
    // to put on the clipboard), after which the next copy is awaited, or
    // paste. The keys' state is reset after either.
    static void actOnClipboardKeys(bool& queued, bool pointerInside,
                                   const std::function<bool(const CopyCutPasteState&)>& copyOrCut,
                                   const std::function<void()>& paste);

    std::function<void(QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin, bool isCut)> onDrop;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleClipboardSignals();
    void actOnClipboardSignals();
    // The folder a drag of the current items at a viewport position would
    // go to, or none.
    std::optional<FileItem> dropTargetAt(const QPoint& viewportPos) const;
    void setHover(bool hovering, bool accepted);
    void handleDrop(QDropEvent* drop);
    QList<FileItem> selectedItems() const;

    QPointer<QWidget> _view;
    QPointer<QWidget> _area;
    QTableView* _table = nullptr;
    // Kept apart from the table: while the table is being destroyed its
    // viewport still sends events, and the table can no longer be asked.
    QPointer<QWidget> _viewport;
    QPointer<ExplorerListViewState> _state;
    ListingInteraction* _interaction = nullptr;
    bool _pointerInside = false;
    bool _dropHovering = false;
    bool _dropAccepted = false;
    bool _signalsQueued = false;
    std::optional<FileItem> _hoverTarget;
    QPointer<DragFeedback> _feedback;
};

} // namespace cirrodesk
