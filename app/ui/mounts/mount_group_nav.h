#pragma once

#include "mounts/mount_option_catalog.h"

#include <QWidget>

#include <functional>
#include <map>
#include <set>

class QLabel;
class QPushButton;

namespace cirrodesk {

// The list of the seven option groups: the selected one bold on a highlighted
// background, a small orange dot on each group that holds a modified value.
class MountGroupNav : public QWidget {
    Q_OBJECT
public:
    MountGroupNav(MountOptionGroup selected, std::set<MountOptionGroup> modified,
                  std::function<void(MountOptionGroup)> onSelect, QWidget* parent = nullptr);

    void setState(MountOptionGroup selected, std::set<MountOptionGroup> modified);

private:
    void restyle();

    MountOptionGroup _selected;
    std::set<MountOptionGroup> _modified;
    std::function<void(MountOptionGroup)> _onSelect;
    std::map<MountOptionGroup, QPushButton*> _entries;
    std::map<MountOptionGroup, QLabel*> _dots;
};

} // namespace cirrodesk
