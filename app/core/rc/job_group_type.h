#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// The kind of a transfer group; its label is what the database stores.
enum class JobGroupType { none, copy, move, download, delete_, sync, newFolder, rename, upload };

QString jobGroupTypeLabel(JobGroupType type);
// The value whose label equals label; none when no label matches.
JobGroupType jobGroupTypeFromLabel(const QString& label);

} // namespace cirrodesk
