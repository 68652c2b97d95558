/*
 * Watches key events application-wide through an event filter and turns two key combinations into
 * actions of the page's window. The filter picks out deliveries to that window, shortcutOf()
 * decides from the keys and the current application state what is asked for, and onKeyEvent()
 * carries it out and says whether the event stops there. The handler is a named child of the page,
 * which is how attach() and detach() find it again.
 */
#include "ui/shell/main_page_keys.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "ui/shell/main_menu_hooks.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/root_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

namespace cirrodesk {

namespace {

constexpr char kMainPageKeyHandlerName[] = "mainPageKeyHandler";

Qt::KeyboardModifiers mainPageKeyModifiers(const QKeyEvent& event)
{
    // The keypad and group-switch flags say where a key sits or which layout is active, so they
    // must not break the exact comparison with Control in shortcutOf().
    return event.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

} // namespace

MainPageKeyHandler::MainPageKeyHandler(QWidget* page)
    : QObject(page)
    , _page(page)
{
    setObjectName(QLatin1String(kMainPageKeyHandlerName));
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

MainPageKeyHandler::~MainPageKeyHandler()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void MainPageKeyHandler::attach(QWidget& page)
{
    // The name is looked up among direct children, so a second attach() adds nothing; two filters
    // would run each shortcut twice.
    if (!page.findChild<MainPageKeyHandler*>(QLatin1String(kMainPageKeyHandlerName), Qt::FindDirectChildrenOnly))
        new MainPageKeyHandler(&page);
}

void MainPageKeyHandler::detach(QWidget& page)
{
    delete page.findChild<MainPageKeyHandler*>(QLatin1String(kMainPageKeyHandlerName), Qt::FindDirectChildrenOnly);
}

MainPageKeyHandler::Shortcut MainPageKeyHandler::shortcutOf(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return Shortcut::none;
    const Qt::KeyboardModifiers modifiers = mainPageKeyModifiers(event);
    // Qt names the Mac's Command key Control, so Control is the primary
    // modifier on every platform.
    if (event.key() == Qt::Key_Comma && modifiers == Qt::ControlModifier) {
        const bool mayOpen
            = !Global::appLocked().value() && Global::uiReady().value() && !QApplication::activeModalWidget();
        return mayOpen ? Shortcut::openSettings : Shortcut::none;
    }
    // Other modifiers are tolerated here, unlike with comma: Control+Shift+W still closes, while
    // Control+Shift+comma asks for nothing.
    if (event.key() == Qt::Key_W && modifiers.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier))
        return Shortcut::closeWindow;
    return Shortcut::none;
}

bool MainPageKeyHandler::onKeyEvent(const QKeyEvent& event)
{
    switch (shortcutOf(event)) {
    case Shortcut::openSettings:
        MainPageHooks::logUsageEvent(QStringLiteral("show_settings_dialog"), {});
        MainMenuHooks::showSettingsDialog(_page.data());
        return true;
    case Shortcut::closeWindow:
        // After the event: the reaction may hide or end the window.
        QTimer::singleShot(0, this, [] {
            if (RootView::handleWindowClose)
                runDetached(RootView::handleWindowClose(), QStringLiteral("close shortcut"));
        });
        return false;
    case Shortcut::none:
        break;
    }
    return false;
}

bool MainPageKeyHandler::eventFilter(QObject* watched, QEvent* event)
{
    // A key event reaches the window first and then travels through its
    // widgets; only the window's delivery is looked at, so that each key
    // counts once.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType() && _page
        && _page->window()->windowHandle() == watched) {
        // Returning true ends delivery, so the focused control never sees the key.
        if (onKeyEvent(*static_cast<const QKeyEvent*>(event)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace cirrodesk
