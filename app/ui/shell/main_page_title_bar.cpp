/*
 * Builds the bar at the top of the page and turns mouse input on a widget into window moves and
 * maximising. The bar installs a WindowDragFilter on itself, which sees events before the bar
 * does. Between events the filter keeps only the press position: a left press sets it, and a long
 * enough move, a release or a handled double click clears it. A theme change repaints the bar with
 * its children, and a language change rewrites the texts of the house symbol.
 */
#include "ui/shell/main_page_title_bar.h"

#include "l10n/localization_scope.h"
#include "l10n/app_localizations.h"
#include "ui/components/app_icons.h"
#include "ui/theme/app_theme.h"
#include "l10n/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace cirrodesk {

namespace {

// A small house.
class HomeSymbol : public QWidget {
public:
    explicit HomeSymbol(QWidget* parent)
        : QWidget(parent)
    {
        // The house is drawn in fixed coordinates meant for this size, so a change here needs new
        // points in paintEvent().
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = AppTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(t.color(ColorRole::onSurfaceVariant), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath house;
        house.moveTo(2.5, 8.5);
        house.lineTo(9, 2.5);
        house.lineTo(15.5, 8.5);
        // A second moveTo() starts the walls as a separate stroke, not joined to the roof. The
        // painter's default empty brush leaves both unfilled.
        house.moveTo(4.5, 7);
        house.lineTo(4.5, 15.5);
        house.lineTo(13.5, 15.5);
        house.lineTo(13.5, 7);
        painter.drawPath(house);
        painter.drawRect(QRectF(7.5, 10.5, 3, 5));
    }
};

} // namespace

// The watched widget becomes the parent and so owns the filter, which is why callers can create it
// with new and keep no pointer.
WindowDragFilter::WindowDragFilter(QWidget* watched, bool maximizeOnDoubleClick)
    : QObject(watched)
    , _maximizeOnDoubleClick(maximizeOnDoubleClick)
{
    watched->installEventFilter(this);
}

void WindowDragFilter::maximizeOrRestore(QWidget* window)
{
    if (!window)
        return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

// Returns true only for a double click it acts on; presses, moves and releases still reach the
// widget.
bool WindowDragFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            _pressedAt = mouse->globalPosition().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // manhattanLength() is the sum of both distances: 2 across and 1 down give 3 and wait, 2
        // and 2 give 4 and start the move. The threshold keeps a slightly shaky click from moving
        // the window. Clearing the press point first makes one press ask for at most one system
        // move.
        if (_pressedAt && (mouse->globalPosition().toPoint() - *_pressedAt).manhattanLength() >= 4) {
            _pressedAt.reset();
            // windowHandle() is null while the top-level widget has no native window yet; the drag
            // is then dropped.
            if (QWindow* handle = widget->window()->windowHandle())
                handle->startSystemMove();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        _pressedAt.reset();
        break;
    case QEvent::MouseButtonDblClick:
        if (_maximizeOnDoubleClick) {
            _pressedAt.reset();
            maximizeOrRestore(widget->window());
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

MainPageTitleBar::MainPageTitleBar(bool mainWindow, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainPageTitleBar"));
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);
    layout->addWidget(new AppLogoView(20, this));
    auto* title = new QLabel(QStringLiteral("Cirrodesk"), this);
    title->setObjectName(QStringLiteral("titleBarName"));
    title->setTextFormat(Qt::PlainText);
    auto applyTheme = [title] {
        title->setFont(AppTheme::current().font(13, QFont::DemiBold));
        QPalette pal = title->palette();
        pal.setColor(QPalette::WindowText, AppTheme::current().color(ColorRole::onSurface));
        title->setPalette(pal);
    };
    applyTheme();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, title, applyTheme);
    layout->addWidget(title);
    if (mainWindow) {
        _home = new HomeSymbol(this);
        _home->setObjectName(QStringLiteral("titleBarHome"));
        _home->setToolTip(textsOf(this).mainWindow());
        _home->setAccessibleName(textsOf(this).mainWindow());
        // The tooltip and accessible name are fixed strings once set, so they are looked up again
        // after a language change. With the symbol as context the lambda cannot run after it is
        // destroyed.
        connect(&LocalizationScope::instance(), &LocalizationScope::changed, _home,
                [home = _home] {
                    home->setToolTip(textsOf(home).mainWindow());
                    home->setAccessibleName(textsOf(home).mainWindow());
                });
        layout->addWidget(_home);
    }
    layout->addStretch(1);
    new WindowDragFilter(this, true);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        // findChildren() searches all levels. The house needs this, since it reads its colour when
        // painting and has no theme connection of its own.
        const QList<QWidget*> parts = findChildren<QWidget*>();
        for (QWidget* part : parts)
            part->update();
        update();
    });
}

void MainPageTitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::current().color(ColorRole::surfaceContainerLow));
}

} // namespace cirrodesk
