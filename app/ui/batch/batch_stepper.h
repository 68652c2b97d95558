#pragma once

// The strip of step nodes at the top of the batch editor: one node per step
// in run order, the add button and the schedule node. A node is selected by
// a click, dragged onto another node to move its step there, and deleted
// with its hover button.

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

class QLabel;
class QMimeData;
class QHBoxLayout;
class QTimer;
class QToolButton;
class QPushButton;

namespace cirrodesk {

// What one node shows.
struct BatchStepNodeData {
    QString name;
    QString operationLabel;
    int issueCount = 0;
    QString issueTooltip;
    bool operator==(const BatchStepNodeData&) const = default;
};

class BatchStepNode : public QFrame {
    Q_OBJECT
public:
    BatchStepNode(int index, QWidget* parent = nullptr);

    // The MIME type a dragged node carries its index in.
    static QString dragMimeType();

    int index() const { return _index; }
    void setData(const BatchStepNodeData& data, bool selected, bool deletable);
    QLabel* issueBadge() const { return _issues; }
    QToolButton* deleteButton() const { return _delete; }
    QString nameText() const;

signals:
    void tapped(int index);
    void deleteRequested(int index);
    void dragStarted(int index);
    void dragEnded();
    void dropped(int from, int to);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startDrag();
    void applyLook();
    void placeCorners();
    std::optional<int> draggedIndex(const QMimeData* mime) const;

    int _index;
    bool _selected = false;
    bool _deletable = false;
    bool _hovered = false;
    bool _pressed = false;
    bool _dropHighlight = false;
    bool _dragging = false;
    QTimer* _holdTimer = nullptr;
    QLabel* _number = nullptr;
    QLabel* _name = nullptr;
    QLabel* _tag = nullptr;
    QLabel* _issues = nullptr;
    QToolButton* _delete = nullptr;
};

class BatchStepper : public QScrollArea {
    Q_OBJECT
public:
    explicit BatchStepper(QWidget* parent = nullptr);

    // Shows the nodes: the first call builds the strip; later ones add or
    // remove nodes at its end and draw again only the nodes that changed.
    void setSteps(const QList<BatchStepNodeData>& nodes, int selectedIndex, bool reordering);
    const QList<BatchStepNode*>& nodes() const { return _nodes; }
    QPushButton* addButton() const { return _add; }
    QPushButton* scheduleNode() const { return _schedule; }
    // The schedule node's state: its clock and its "ON" or "OFF" badge.
    void setScheduleEnabled(bool enabled);
    bool scheduleEnabled() const { return _scheduleOn; }
    QLabel* scheduleBadge() const { return _scheduleBadge; }
    bool canScrollBack() const { return _canScrollBack; }
    bool canScrollForward() const { return _canScrollForward; }
    // How many times the whole strip was built (for tests and the benchmark).
    int rebuildCount() const { return _rebuilds; }

signals:
    void stepTapped(int index);
    void scheduleTapped();
    void addRequested();
    void deleteRequested(int index);
    void reorderRequested(int from, int to);
    void reorderingChanged(bool reordering);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void appendNode();
    void removeLastNode();
    void connectNode(BatchStepNode* node);
    void showScheduleNode();
    void updateScrollHints();
    void placeHints();

    QWidget* _row = nullptr;
    QHBoxLayout* _layout = nullptr;
    QList<BatchStepNode*> _nodes;
    QSet<BatchStepNode*> _fresh; // added since the last drawing, not drawn yet
    QPushButton* _add = nullptr;
    QPushButton* _schedule = nullptr;
    QLabel* _scheduleIcon = nullptr;
    QLabel* _scheduleLabel = nullptr;
    QLabel* _scheduleBadge = nullptr;
    bool _scheduleOn = false;
    QWidget* _backHint = nullptr;
    QWidget* _forwardHint = nullptr;
    QList<BatchStepNodeData> _data;
    int _selected = -1;
    bool _reordering = false;
    bool _built = false;
    bool _canScrollBack = false;
    bool _canScrollForward = false;
    int _rebuilds = 0;
    bool _dragActive = false;
    std::optional<std::pair<int, int>> _pendingDrop;
};

} // namespace cirrodesk
