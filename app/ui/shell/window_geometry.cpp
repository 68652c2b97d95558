/*
 * Saves a window's position and size in the preferences and applies them again at start-up. The
 * key is made from the frames of the connected displays, so each arrangement of screens has its
 * own saved geometry, and the value is four numbers joined by dashes. Restoring reads that value,
 * or works out a default size from the primary display, and then shows the window unless the main
 * window is set to start minimised. Saving and restoring must use the same key and number format,
 * or a saved geometry is not found.
 */
#include "ui/shell/window_geometry.h"

#include "base/global.h"
#include "base/dprint.h"
#include "base/preferences.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cirrodesk {

namespace {

const QString kDisplayConfigPrefix = QStringLiteral("display-config");
const QString kStartMinimizedKey = QStringLiteral("tovir.startMinimized");

QList<QRectF> systemDisplayFrames()
{
    QList<QRectF> frames;
    // The available area leaves out panels and docks, so moving or resizing a panel can also lead
    // to a different key.
    for (const QScreen* screen : QGuiApplication::screens())
        frames.append(QRectF(screen->availableGeometry()));
    return frames;
}

QRectF systemPrimaryDisplay()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The throw is caught while restoring, where a fixed display size takes over.
    if (!screen)
        throw std::runtime_error("no primary display");
    return QRectF(screen->geometry());
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

QString WindowPositionAndSize::toString() const
{
    return QStringLiteral("WindowPositionAndSize(position: Offset(%1, %2), size: Size(%3, %4))")
        .arg(WindowGeometry::formatNumber(position.x()), WindowGeometry::formatNumber(position.y()),
             WindowGeometry::formatNumber(size.width()), WindowGeometry::formatNumber(size.height()));
}

// Gives the shortest text that reads back as the same double, with ".0" added to whole numbers:
// 1280 becomes "1280.0" and 0.5 stays "0.5". The letters tested for keep exponents, "nan" and
// "inf" from getting that ending.
QString WindowGeometry::formatNumber(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

// One display at 0,0 with 1920 x 1040 available gives "display-config-0.0-0.0-1920.0-1040.0".
// Frames without a positive width and height are skipped, and the order of the list is part of the
// key.
QString WindowGeometry::displayConfigurationId(const QList<QRectF>& frames)
{
    QString key = kDisplayConfigPrefix;
    for (const QRectF& frame : frames) {
        if (!frame.isValid())
            continue;
        key += u'-' + formatNumber(frame.x()) + u'-' + formatNumber(frame.y()) + u'-' + formatNumber(frame.width())
            + u'-' + formatNumber(frame.height());
    }
    return key;
}

QString WindowGeometry::displayConfigurationId()
{
    try {
        const QList<QRectF> frames = displayFrames ? displayFrames() : systemDisplayFrames();
        return displayConfigurationId(frames);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("getAllDisplays failed/timed out: ") + errorText(error));
        // The bare prefix is also the key for an empty display list, so a geometry can still be
        // saved and found when the displays cannot be read.
        return kDisplayConfigPrefix;
    }
}

QString WindowGeometry::formatWindowInfo(const WindowPositionAndSize& geometry)
{
    return formatNumber(geometry.position.x()) + u'-' + formatNumber(geometry.position.y()) + u'-'
        + formatNumber(geometry.size.width()) + u'-' + formatNumber(geometry.size.height());
}

// For example, "-8.0-30.0-1280.0-720.0" splits into an empty part and four numbers; the empty part
// makes the first one -8. The size is not checked for range here, as restoring raises it to the
// minimum.
std::optional<WindowPositionAndSize> WindowGeometry::parseWindowInfo(const QString& text)
{
    // Each "-" separates two numbers, except one at the very start or right
    // after a separator: that one is the next number's sign.
    const QStringList parts = text.split(u'-');
    QList<double> numbers;
    bool negative = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        if (part.isEmpty()) {
            // A second empty part in a row, or one at the end, has no number to give its sign to.
            // Empty text is refused here too, being a single empty part.
            if (negative || i == parts.size() - 1)
                return std::nullopt;
            negative = true;
            continue;
        }
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok || !std::isfinite(value) || part.startsWith(u'+'))
            return std::nullopt;
        numbers.append(negative ? -value : value);
        negative = false;
    }
    if (numbers.size() != 4)
        return std::nullopt;
    return WindowPositionAndSize { QPointF(numbers[0], numbers[1]), QSizeF(numbers[2], numbers[3]) };
}

// Takes 80 % of the display, at most 1440 x 960; the minimum is applied last and wins on a small
// display. 1920 x 1080 gives 1536 x 864, cut to 1440 x 864 before the minimum is applied.
QSizeF WindowGeometry::defaultSize(const QSizeF& displaySize)
{
    const double width = std::max(kMinimumWidth, std::min(1440.0, displaySize.width() * 0.8));
    const double height = std::max(kMinimumHeight, std::min(960.0, displaySize.height() * 0.8));
    return QSizeF(width, height);
}

QSizeF WindowGeometry::atLeastMinimum(const QSizeF& size)
{
    return QSizeF(std::max(kMinimumWidth, size.width()), std::max(kMinimumHeight, size.height()));
}

bool WindowGeometry::startMinimizedApplies()
{
    // Other windows ignore the setting and are always shown.
    if (!Global::isMainWindow())
        return false;
    return Preferences::instance().getBool(kStartMinimizedKey).value_or(false);
}

void WindowGeometry::showAndFocus(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowGeometry::saveWindowPositionAndSizeToPrefs(QWidget* window)
{
    const QSizeF size = atLeastMinimum(QSizeF(window->size()));
    // pos includes the window frame and size does not; move and resize, used when restoring,
    // follow the same rule, so the values fit without correction.
    const WindowPositionAndSize geometry { QPointF(window->pos()), size };
    Preferences::instance().setString(displayConfigurationId(), formatWindowInfo(geometry));
}

// Returns true when a saved geometry was applied, and false for the default size or after a
// failure. Exceptions derived from std::exception are caught and logged, so a bad preference or
// display query does not stop the start-up.
bool WindowGeometry::restoreWindowPositionAndSizeFromPrefs(QWidget* window)
{
    try {
        const QString key = displayConfigurationId();
        std::optional<QString> stored;
        try {
            stored = Preferences::instance().getString(key);
        } catch (const PreferenceTypeError& error) {
            // A geometry that does not read is no geometry: the default size
            // applies, as when none was saved.
            appLogWarning(QStringLiteral("The saved window geometry is ignored: ") + errorText(error));
        }
        const bool startHidden = startMinimizedApplies();
        const std::optional<WindowPositionAndSize> geometry
            = stored ? parseWindowInfo(*stored) : std::optional<WindowPositionAndSize>();

        window->setMinimumSize(int(kMinimumWidth), int(kMinimumHeight));
        bool restored = false;
        if (geometry) {
            const QSizeF size = atLeastMinimum(geometry->size);
            window->resize(size.toSize());
            window->move(geometry->position.toPoint());
            restored = true;
        } else {
            QRectF display;
            try {
                display = primaryDisplay ? primaryDisplay() : systemPrimaryDisplay();
            } catch (const std::exception& error) {
                appLogError(QStringLiteral("getPrimaryDisplay failed/timed out: ") + errorText(error));
                // With this stand-by display the default size is 1152 x 768, before the minimum is
                // applied.
                display = QRectF(0, 0, 1440, 960);
            }
            const QSizeF size = defaultSize(display.size());
            window->resize(size.toSize());
            // The main window is centred, with the display's own offset added: 1440 x 864 on a
            // 1920 x 1080 display at 0,0 goes to 240,108. Other windows are only resized.
            if (Global::isMainWindow()) {
                const QPointF topLeft(display.x() + (display.width() - size.width()) / 2,
                                      display.y() + (display.height() - size.height()) / 2);
                window->move(topLeft.toPoint());
            }
        }
        if (startHidden)
            window->hide();
        else
            showAndFocus(window);
        return restored;
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("restoreWindowPositionAndSizeFromPrefs failed: ") + errorText(error));
        try {
            bool keepHidden = false;
            try {
                keepHidden = startMinimizedApplies();
            } catch (const std::exception&) {
                // A setting that cannot be read counts as off, so that a failed restore does not
                // leave the user without a window.
                keepHidden = false;
            }
            if (!keepHidden)
                showAndFocus(window);
        } catch (const std::exception& showError) {
            appLogError(QStringLiteral("forceShowWindow failed: ") + errorText(showError));
        }
        return false;
    }
}

// Looks again after forceShowDelay and shows a window that is still hidden, unless starting
// minimised explains it. The window is also the timer's context, so the callback is dropped when
// the window is destroyed first.
void WindowGeometry::ensureWindowVisibleEventually(QWidget* window)
{
    QPointer<QWidget> target(window);
    QTimer::singleShot(forceShowDelay, window, [target] {
        if (!target)
            return;
        try {
            if (target->isVisible() || startMinimizedApplies())
                return;
            appLogWarning(QStringLiteral("Window still hidden after startup; force-showing."));
            showAndFocus(target);
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("ensureWindowVisibleEventually failed: ") + errorText(error));
        }
    });
}

} // namespace cirrodesk
