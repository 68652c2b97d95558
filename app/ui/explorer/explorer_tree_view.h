#pragma once

// The folder tree of one explorer tab, beside or above its listing: the
// tab's root folders with their sub-folders, listed lazily, the current
// folder highlighted and revealed. A tap opens a folder (and re-lists it),
// the chevron opens or closes it, a secondary click offers the folder's
// menu; folders can be dragged onto folders of any view and take drops, and
// the keyboard clipboard acts on the current folder while the pointer is
// over the tree. Every file operation goes back to the tab's handlers.

#include "explorer/explorer_menu.h"
#include "explorer/explorer_tree_view_state.h"
#include "remotes/remote_item.h"
#include "ui/components/kx_tree_view.h"
#include "ui/explorer/explorer_file_actions.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

#include <QMenu>

namespace cirrodesk {

class DragFeedback;

// What the tree hands back to its tab.
struct ExplorerTreeHandlers {
    std::function<void(FileItem folder)> folderSelected;
    std::function<void(FileItem parent)> createDirectory;
    std::function<void(QList<FileItem> items)> deleteItems;
    std::function<void(FileItem target, QList<FileItem> items, bool isCut)> paste;
    std::function<void(FileItem item)> rename;
    std::function<void(FileItem folder)> reload;
    std::function<void(QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin, bool isCut)> drop;
    std::function<void(FileItem item)> publicLink;
    std::function<void(FileItem item)> getSize;
    std::function<void(QList<FileItem> items)> download;
    std::function<void(FileItem folder)> upload;
    std::function<void(FileItem folder)> sync;
    std::function<void(FileItem folder)> mount;
};

class ExplorerTreeView : public QFrame {
    Q_OBJECT
public:
    using RowsView = KxTreeView<FileItem, QString>;
    static constexpr int kIndentation = 22;
    static constexpr int kLeadingWidth = 24;

    ExplorerTreeView(QList<RemoteItem> rootItems, QList<FileItem> roots, FileItem selected, int panelIndex,
                     QWidget* parent = nullptr);

    ExplorerTreeViewState* state() const { return _state; }
    RowsView* rowsView() const { return _rows; }
    ExplorerTreeHandlers handlers;

    // The tab shows another folder: highlight it and reveal it.
    void folderSelected(const FileItem& folder);
    // The tab reloaded a folder.
    void reloadRequired(const QString& path) { _state->reloadRequired(path); }
    void scrollToTop();
    // The tab rebuilt its roots.
    void setRoots(QList<RemoteItem> rootItems, QList<FileItem> roots);
    const FileItem& selectedFolder() const { return _selected; }

    // The row of a node, -1 when it is not shown.
    int rowOf(const FileItem& node) const;
    // What a press at a point of the rows' viewport does.
    enum class Hit { none, leading, body };
    Hit hitAt(const QPoint& viewportPoint) const;
    // A tap on a row: re-lists the folder and opens it in the tab.
    void tap(const FileItem& node);
    // The leading control of a row: lists an unlisted folder (and opens
    // it), toggles a listed one; nothing for a folder without sub-folders.
    void pressLeading(const FileItem& node);
    // The menu of a folder, at a global position.
    QMenu* showMenu(const FileItem& node, const QPoint& globalPos);
    void perform(MenuAction action, const FileItem& node);
    QMenu* menu() const { return _menu.data(); }
    // Green, red or none (transparent).
    std::optional<QColor> borderColour() const;
    bool pointerInside() const { return _pointerInside; }
    // The tree shows a crypt remote's folders decrypted (an open lock on
    // every folder), or the storage behind one (a closed lock on folders
    // whose names look encrypted).
    bool isDecryptedView() const { return _decryptedView; }
    bool isCryptTarget() const { return _cryptTarget; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const KxTreeEntry<FileItem>& entry);
    void processReloadMarks();
    void updateCryptMarks();
    void handleClipboardSignals();
    void actOnClipboardSignals();
    void startDrag(const FileItem& node, const QPoint& grabOffset);
    std::optional<FileItem> dropTargetAt(const QPoint& viewportPoint) const;
    void setDropHover(bool hovering, bool accepted);
    static QCoro::Task<void> runReveal(QPointer<ExplorerTreeView> view, FileItem folder);
    static QCoro::Task<void> runRelist(QPointer<ExplorerTreeView> view, FileItem node, ExplorerTreeLoad load);

    QList<RemoteItem> _rootItems;
    FileItem _selected;
    int _panelIndex = 0;
    ExplorerTreeViewState* _state = nullptr;
    RowsView* _rows = nullptr;
    // Kept apart from the rows' view: while that view is being destroyed its
    // viewport still sends events, and the view can no longer be asked.
    QPointer<QWidget> _viewport;
    QPointer<QMenu> _menu;
    std::optional<QString> _hoveredKey;
    bool _pointerInside = false;
    bool _decryptedView = false;
    bool _cryptTarget = false;
    bool _dropHovering = false;
    bool _dropAccepted = false;
    bool _marksQueued = false;
    bool _signalsQueued = false;
    std::optional<FileItem> _pressed;
    QPoint _pressPos;
    QTimer _spinner;
    int _spinnerStep = 0;
};

} // namespace cirrodesk
