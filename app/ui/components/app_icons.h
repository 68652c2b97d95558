#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

class QPainter;

class QLabel;

namespace cirrodesk {

struct AppTheme;

// The symbols the shared controls draw. They are painted, so they take any
// colour of the theme and stay sharp at every size.
enum class AppIcon {
    none,
    warning,    // rounded triangle with an exclamation mark
    close,
    eye,
    eyeOff,
    folder,
    calendar,
    clock,
    openInNew,
    autoFix,    // magic wand
    info,
    add,
    restart,    // circular arrow
    // The information panel's symbols.
    trash,
    fullscreen,
    fullscreenExit,
    addCircle,    // a plus in a circle
    removeCircle, // a minus in a circle
    cancelCircle, // a cross in a circle
    errorCircle,  // an exclamation mark in a circle
    transfer,     // two opposite arrows
    terminal,     // a prompt in a frame
    logList,      // lines of a list
    features,     // a star
    // The main menu bar's symbols.
    sync,          // two circular arrows
    copySheets,    // two sheets
    briefcase,
    window,        // a window frame with its title strip
    cloud,
    smartphone,
    driveAdd,      // a drive with a plus sign
    hub,           // connected nodes
    gear,
    splitSquare,   // a square split by a line
    onePane,
    twoPanes,
    browserUpdate, // a browser frame with a refresh arrow
    speechBubble,
    book,
    chevronUp,
    pushPin,
    page,          // one sheet with a folded corner
    batch,         // stacked layers
    arrowDropDown, // a small downward triangle
    search,       // a magnifying glass
    // The batch dry run, run monitor and run history symbols.
    checkCircle,   // a filled disc with a check cut out of it
    circleOutline, // an empty circle
    playCircle,    // a play triangle in a circle
    play,          // a filled play triangle
    skipNext,      // a play triangle against a bar
    hourglass,
    flask,         // a laboratory flask
    save,          // a floppy disk
    dataUsage,     // a ring with a filled share
    folderDelete,  // a folder outline with a cross
    checklist,     // lines with check marks
    history,       // a clock face with a turning-back arrow
    helpCircle,    // a question mark in a circle
    // The settings pages' symbols.
    link,          // two chain links
    send,          // a paper plane
    // The photo library's folder notices.
    photoLibrary,  // a picture frame with a hill and a sun
    people,        // two heads and shoulders
    cloudDownload, // a cloud with a downward arrow
};

// Paints the symbol filling rect in colour.
void paintAppIcon(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& colour);
// The symbol as an icon of the given pixel size.
QIcon appIcon(AppIcon icon, const QColor& colour, int size = 20);
// Shows the symbol in a label, size x size.
void setAppIconPixmap(QLabel* label, AppIcon icon, const QColor& colour, int size);

// The application's logo, one SVG resource: a cloud on a rounded tile, drawn
// in the colours given (the theme's primary and on-primary where it stands
// for the application).

// Whether the logo's resource loads.
bool appLogoAvailable();
// Paints the logo filling the square centred in rect.
void paintAppLogo(QPainter& painter, const QRectF& rect, const QColor& tile, const QColor& cloud);
// The logo as a size x size pixmap at the device pixel ratio.
QPixmap appLogoPixmap(int size, const QColor& tile, const QColor& cloud, qreal devicePixelRatio = 1.0);
// The logo's cloud alone in colour, centred in a size x size pixmap: for the
// places that show one-colour symbols, such as the tray.
QPixmap appLogoCloudPixmap(int size, const QColor& colour, qreal devicePixelRatio = 1.0);

// The logo as the windows' icon, in the theme's primary and on-primary
// colours, at the sizes window managers and task bars ask for.
QIcon appWindowIcon(const AppTheme& theme);

// The logo at a fixed size in the current theme's primary colours; it follows
// the theme by repainting.
class AppLogoView : public QWidget {
    Q_OBJECT
public:
    explicit AppLogoView(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace cirrodesk
