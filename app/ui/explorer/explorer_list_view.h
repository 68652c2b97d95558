#pragma once

#include "explorer/explorer_list_view_state.h"
#include "ui/explorer/explorer_file_actions.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;
class QStackedWidget;
class QTableView;

namespace cirrodesk {

class BusyIndicator;
class ListingClipboardDrops;
class PhotoFolderLoads;
class PhotoFolderStatePanel;
class ListingInteraction;

// The table listing of one folder: a model/view table (one row per entry,
// never a widget per row), the summary under it, and in place of the rows
// the spinner, the failure panels or "No files found".
class ExplorerListView : public QWidget {
    Q_OBJECT
public:
    ExplorerListView(std::optional<RemoteItem> remoteItem, FileItem folder, QWidget* parent = nullptr);

    ExplorerListViewState* state() { return _state; }
    QTableView* table() const { return _table; }
    QLabel* summaryLabel() const { return _summary; }
    QPushButton* duplicatesButton() const { return _duplicates; }
    // The panel shown for a failure (over the table or in its place), else null.
    QWidget* failurePanel() const { return _failurePanel; }
    // The Google Photos notice of an empty folder, when shown.
    QWidget* googlePhotosNotice() const { return _noticePanel; }
    // "No files found", when shown.
    QLabel* emptyLabel() const { return _empty; }
    // The state of an empty photo-library folder, when shown.
    PhotoFolderStatePanel* photoFolderPanel() const;
    // The loads that panel starts (its loading flag and progress).
    PhotoFolderLoads* photoFolderLoads() const { return _photoLoads; }
    bool spinnerShown() const;
    // Selection, double clicks and the context menu of the rows.
    ListingInteraction* interaction() const { return _interaction; }

    // Clipboard keys, drags out of the rows and drops onto them.
    ListingClipboardDrops* clipboardDrops() const { return _clipboardDrops; }
    // The area around the table that shows the drop border.
    QWidget* dropArea() const { return _tablePage; }
    // Called with the items of a drop or a keyboard paste and their target.
    std::function<void(QList<FileItem> items, FileItem target, bool controlHeld, DropOrigin origin, bool isCut)> onDrop;

    // Called with a folder the user opened (double click on a folder or "..").
    std::function<void(const FileItem& folder)> onFolderSelected;

    // The summary text: files, folders and total size, then how many rows
    // are selected when any are.
    static QString summaryText(int numFiles, int numFolders, qint64 totalSize, int numSelected = 0);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // In place of the rows of an empty folder: a photo folder's state, else
    // "No files found".
    void showEmptyArea();
    void placeOverlay();
    // Lays a panel over the table below its header and special row, or shows
    // it in place of the table.
    void showPanel(QWidget* panel, bool overTable);
    void updateSummary();
    void openRow(int row);
    ListingInteraction* _interaction = nullptr;
    ListingClipboardDrops* _clipboardDrops = nullptr;
    static QCoro::Task<void> showDuplicateNameDialog(QPointer<ExplorerListView> self);

    ExplorerListViewState* _state = nullptr;
    QStackedWidget* _stack = nullptr;
    BusyIndicator* _spinner = nullptr;
    QWidget* _tablePage = nullptr;
    QTableView* _table = nullptr;
    QLabel* _summary = nullptr;
    QPushButton* _duplicates = nullptr;
    QWidget* _fullPage = nullptr;
    QPointer<QWidget> _failurePanel;
    QPointer<QLabel> _empty;
    QPointer<QWidget> _overlay;
    QPointer<QWidget> _noticePanel;
    QPointer<PhotoFolderStatePanel> _photoPanel;
    PhotoFolderLoads* _photoLoads = nullptr;
};

} // namespace cirrodesk
