#pragma once

// The folder under the pointer that takes the current in-app drag of files,
// or none: drop targets write it, the drag feedback shows it.

#include "base/observable.h"
#include "rc/file_item.h"

#include <optional>

namespace cirrodesk {

class DragTargetNotifier : public ObservableNotifier {
    Q_OBJECT
public:
    using ObservableNotifier::ObservableNotifier;
    // The process's one drop target.
    static DragTargetNotifier& instance();

    const std::optional<FileItem>& value() const { return _target; }
    void set(std::optional<FileItem> target);

private:
    std::optional<FileItem> _target;
};

} // namespace cirrodesk
