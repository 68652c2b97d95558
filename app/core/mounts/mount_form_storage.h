#pragma once

#include "mounts/mount_form_values.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

struct Mount;

// ---- Validation ------------------------------------------------------------

// Whether a value (absent counts as empty) is acceptable for the option: an
// empty value only when the option is not required; otherwise by its kind.
bool mountOptionValueValid(const MountOptionSpec& spec, const std::optional<QString>& value);
// Every catalogue option is hidden or has a valid value.
bool mountFormCanSave(const MountFormValues& form, const QStringList& hiddenFlags);
// The flags the form hides on a host ("windows", "macos", "linux"): the
// catalogue's, then volname where the host has no volume names (not Windows
// or macOS).
QStringList hiddenMountFlags(const QString& platform);

// ---- Storage in the mount record -----------------------------------------

// Writes the option columns of a mount record (each marked as set): the seven
// required options in columns of their own (sizes in bytes, durations in
// nanoseconds), the volume name, every other value as a JSON object in
// vfsFlags, the kind, the refresh interval and a media mount's preset.
void applyFormValuesToMount(const MountFormValues& form, Mount& mount);
// The form of a saved mount. A column that is missing or does not read takes
// its default; the rest of the row still loads.
MountFormValues formValuesFromMount(const Mount& mount);
// A JSON object of a stored column as values (numbers and booleans as their
// text); none for a blank text, text that is no JSON, or JSON that is no
// object. Nulls are left out.
std::optional<MountValueMap> decodeMountValueMap(const std::optional<QString>& text);
// The JSON text of a value map: compact, string values, in the map's order.
QString encodeMountValueMap(const MountValueMap& values);

// The form as it is saved: blank values left out, the refresh interval 0
// when the mount cannot be refreshed or a media mount's remote reports its
// changes itself.
MountFormValues formValuesForSave(const MountFormValues& form, bool changeNotify, bool refreshable);

} // namespace cirrodesk
