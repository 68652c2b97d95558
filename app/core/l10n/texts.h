#pragma once

class QObject;

namespace cirrodesk {

class AppLocalizations;

// The catalogue of the interface language, or the English one while no
// language is installed yet (start-up, services without a window).
const AppLocalizations& textsOf(const QObject* context = nullptr);

} // namespace cirrodesk
