#pragma once

// The framed, scrolling exclusion tree that the job dialog's filters step and
// the folder compare's filter dialog both show: per row an expander, a tick
// (checked, unchecked or indeterminate), a funnel icon, the pattern's name
// (elided, full name as tooltip) and, for the user's own patterns, a remove
// button. The box only reports taps; its owner changes the tree and notifies
// the controller.

#include "explorer/kx_tree_controller.h"
#include "jobs/job_filter_tree.h"

#include <QFrame>

namespace cirrodesk {

template <typename Node, typename Key>
class KxTreeView;

using FilterTreeController = KxTreeController<FilterTreeNodePtr, const FilterTreeNode*>;
using FilterTreeView = KxTreeView<FilterTreeNodePtr, const FilterTreeNode*>;

class FilterTreeBox : public QFrame {
    Q_OBJECT
public:
    FilterTreeBox(const QList<FilterTreeNodePtr>& roots, QWidget* parent = nullptr);

    FilterTreeController* controller() const { return _controller; }
    FilterTreeView* view() const { return _view; }

signals:
    void tickTapped(const FilterTreeNodePtr& node);
    // Only for rows that have children.
    void expanderTapped(const FilterTreeNodePtr& node);
    void removeTapped(const FilterTreeNodePtr& node);

private:
    FilterTreeController* _controller = nullptr;
    FilterTreeView* _view = nullptr;
};

} // namespace cirrodesk
