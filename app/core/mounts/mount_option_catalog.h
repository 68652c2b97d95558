#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <initializer_list>

namespace cirrodesk {

// The kind of value a mount option takes. It decides the editor control, the
// validation rule and how two values compare. Declaration order matters.
enum class MountValueType { duration, size, perms, integer, boolean, cacheMode, text };

// The groups of the mount option form, in the order the form lists them.
// No catalogue entry belongs to basic: it shows the editor's own controls
// and holds the volume name.
enum class MountOptionGroup { basic, cache, playback, listing, write, permissions, other };

inline constexpr std::array<MountOptionGroup, 7> kMountOptionGroups {
    MountOptionGroup::basic, MountOptionGroup::cache,       MountOptionGroup::playback, MountOptionGroup::listing,
    MountOptionGroup::write, MountOptionGroup::permissions, MountOptionGroup::other,
};

// "basic", "cache", ... (the group's enumerator name).
QString mountOptionGroupName(MountOptionGroup group);

// The host systems on which an option can be hidden.
enum class MountHost : unsigned { windows = 1, macos = 2, linux_ = 4 };

// One mount or VFS option the mount editor offers.
struct MountOptionSpec {
    const char* flag;        // rclone's long flag without the leading "--"
    MountOptionGroup group;
    MountValueType valueType;
    const char* optionName;  // the option's name in the daemon's options/get answer
    bool inMountBlock;       // true: read from the "mount" block, else from "vfs"
    bool required;           // an empty value is invalid
    unsigned hiddenOn;       // MountHost bits
    const char* rcloneDefault; // "" when there is no hint

    QString flagText() const { return QString::fromLatin1(flag); }
    QString optionNameText() const { return QString::fromLatin1(optionName); }
    QString rcloneDefaultText() const { return QString::fromLatin1(rcloneDefault); }
    // platform: "windows", "macos" or "linux".
    bool isHiddenOn(QStringView platform) const;
};

inline constexpr int kMountOptionCount = 34;

// The 34 options in catalogue order: the order of the fields inside each
// group and of every scan over the catalogue.
const std::array<MountOptionSpec, kMountOptionCount>& mountOptionCatalog();

// The entry with exactly this flag (no dashes, case matters), or null.
const MountOptionSpec* mountOptionByFlag(QStringView flag);

// The flag of the volume name, which belongs to the basic group.
inline constexpr const char* kVolumeNameFlag = "volname";

} // namespace cirrodesk
