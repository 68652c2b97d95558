#pragma once

#include "mounts/mount_option_catalog.h"

#include <QString>

namespace cirrodesk {

class AppLocalizations;

// The label of a catalogue option; the flag itself for an unknown flag.
QString mountOptionLabel(const AppLocalizations& localizations, const QString& flag);
// The tooltip of a catalogue option; empty for an unknown flag.
QString mountOptionTooltip(const AppLocalizations& localizations, const QString& flag);
QString mountGroupLabel(const AppLocalizations& localizations, MountOptionGroup group);

} // namespace cirrodesk
