#pragma once

#include "base/hook.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace cirrodesk {

// A window's top-left position and its size, in logical points.
struct WindowPositionAndSize {
    QPointF position;
    QSizeF size;

    QString toString() const;
    bool operator==(const WindowPositionAndSize&) const = default;
};

// Size and place of the window of this process. The main window remembers its
// geometry per arrangement of displays (one preference per arrangement);
// without a stored geometry a window gets a default size from the primary
// display, centred in the main window. Interface thread only.
class WindowGeometry {
public:
    WindowGeometry() = delete;

    static constexpr double kMinimumWidth = 1024;
    static constexpr double kMinimumHeight = 768;

    // The visible frames (without panels and docks) of all displays, in the
    // order the system lists them; throws when they cannot be read.
    static inline Hook<QList<QRectF>()> displayFrames { "WindowGeometry::displayFrames", realDefault };
    // The primary display's full geometry; throws when it cannot be read.
    static inline Hook<QRectF()> primaryDisplay { "WindowGeometry::primaryDisplay", realDefault };
    // The safety net's delay.
    static inline std::chrono::milliseconds forceShowDelay = std::chrono::seconds(8);

    // A number as stored: shortest round-trip form with at least one
    // fractional digit (1440 -> "1440.0", -12.5 -> "-12.5").
    static QString formatNumber(double value);
    // "display-config" followed by "-x-y-width-height" for every frame.
    static QString displayConfigurationId(const QList<QRectF>& frames);
    // The key of the current arrangement; "display-config" when the displays
    // cannot be read (logged).
    static QString displayConfigurationId();

    // "x-y-width-height". A negative number keeps its minus sign, so the
    // separator and the sign may follow each other.
    static QString formatWindowInfo(const WindowPositionAndSize& geometry);
    // Reads what formatWindowInfo writes: exactly four numbers, each of which
    // may carry a leading minus sign; nullopt for anything else.
    static std::optional<WindowPositionAndSize> parseWindowInfo(const QString& text);

    // 80 % of the display in each direction, within 1024..1440 x 768..960.
    static QSizeF defaultSize(const QSizeF& displaySize);
    static QSizeF atLeastMinimum(const QSizeF& size);

    // Stores the window's geometry (size raised to the minimum) under the
    // current arrangement's key. Failures reach the caller.
    static void saveWindowPositionAndSizeToPrefs(QWidget* window);
    // Applies the stored geometry (true) or the default one (false), then
    // shows the window unless the main window is to start minimised. Any
    // error is logged, the window is force-shown and the answer is false.
    static bool restoreWindowPositionAndSizeFromPrefs(QWidget* window);
    // forceShowDelay later: shows and focuses the window when it is still
    // hidden, unless the main window is to start minimised.
    static void ensureWindowVisibleEventually(QWidget* window);

    // Whether this process's window starts hidden ("tovir.startMinimized",
    // main window only). Throws when the preference cannot be read.
    static bool startMinimizedApplies();
    static void showAndFocus(QWidget* window);
};

} // namespace cirrodesk
