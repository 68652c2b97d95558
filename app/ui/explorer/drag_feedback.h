#pragma once

// The floating box that follows the pointer while files are dragged: where a
// drop would go and whether it copies or moves, or "Cannot drop here". It
// follows the shared drop target and the window's Control flag (kept by
// the modifier key tracker) as they change.

#include "rc/file_item.h"

#include <QWidget>

#include <optional>

namespace cirrodesk {

class DragFeedback : public QWidget {
    Q_OBJECT
public:
    // draggedItem: the item the drag started on; firstTarget: the folder the
    // view shows (the tree passes the dragged folder itself).
    DragFeedback(FileItem draggedItem, std::optional<FileItem> firstTarget, bool controlHeld,
                 QWidget* parent = nullptr);
    ~DragFeedback() override;

    const std::optional<FileItem>& dragTarget() const { return _dragTarget; }
    bool isControlKeyPressed() const { return _controlHeld; }
    // With a target, whether the drop moves; without one, false.
    bool moves() const;
    // "Copy to", "Move to" or "Cannot drop here".
    QString actionText() const;
    // The target's name; empty without a target.
    QString targetText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setControlHeld(bool held);

    FileItem _dragged;
    std::optional<FileItem> _dragTarget;
    bool _controlHeld = false;
};

} // namespace cirrodesk
