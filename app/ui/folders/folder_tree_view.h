#pragma once

// The folder tree of the folder pickers drawn over a FolderBrowseTree: per
// row the leading control (progress while listing, the collapsed arrow that
// lists a folder not listed yet, nothing for a folder without sub-folders,
// else the arrow that opens or closes it), a folder icon and the name, the
// selected folder highlighted.

#include "folders/folder_browse_tree.h"
#include "ui/components/kx_tree_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace cirrodesk {

class FolderTreeView : public QWidget {
    Q_OBJECT
public:
    using View = KxTreeView<FolderNode>;
    static constexpr int kLeadingWidth = 20;

    FolderTreeView(FolderBrowseTree* tree, int indentation, int nameWidth, QWidget* parent = nullptr);

    View* view() const { return _view; }
    // The path whose row is highlighted; none highlights nothing.
    void setSelectedPath(std::optional<QString> path);
    std::optional<QString> selectedPath() const { return _selectedPath; }

    // What a press on a row's leading control or on its icon or name does
    // (also for tests, which press rows by node).
    void pressLeading(const FolderNode& node);
    void pressName(const FolderNode& node);
    // The row of a node among the rows shown, -1 when it is not shown.
    int rowOf(const FolderNode& node) const;

signals:
    void folderTapped(const cirrodesk::FolderNode& node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const KxTreeEntry<FolderNode>& entry) const;

    QPointer<FolderBrowseTree> _tree;
    View* _view = nullptr;
    int _indentation;
    int _nameWidth;
    std::optional<QString> _selectedPath;
};

} // namespace cirrodesk
