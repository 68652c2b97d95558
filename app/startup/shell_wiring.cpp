#include "startup/shell_wiring.h"

#include "remotes/remote_item.h"
#include "ui/components/window_fit.h"
#include "ui/info_panel/info_view.h"
#include "ui/info_panel/info_view_features_tab.h"
#include "ui/info_panel/info_view_shell_tab.h"
#include "ui/shell/main_page.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/provider_icons.h"
#include "ui/theme/theme_icons.h"

#include <QPointer>

namespace cirrodesk {

namespace {

// The information panel of a main page: its transfer rows open their
// remotes in the page's panels, and its maximise button follows the page.
QWidget* buildPageInfoPanel(MainPage& page, QWidget* parent)
{
    QPointer<MainPage> owner(&page);
    InfoView::Callbacks callbacks;
    callbacks.openRemotes = [owner](const QString& source, const QString& destination) {
        if (owner)
            owner->openSourceAndDestinationRemote(source, destination);
    };
    callbacks.toggleMaximized = [owner] {
        if (owner)
            owner->toggleShellMaximized();
    };
    auto* view = new InfoView(std::move(callbacks), parent);
    view->setMaximized(page.isShellMaximized());
    QObject::connect(&page, &MainPage::shellMaximizedChanged, view, &InfoView::setMaximized);
    return view;
}

} // namespace

void installShellWiring()
{
    // No window or dialog opens larger than the screen's free area.
    installWindowFit();
    // The information panel at the bottom of the main page, its transfer
    // rows and the API call log it shows.
    MainPageHooks::buildInfoPanel.install(&buildPageInfoPanel);
    // Its Terminal tab (the user's shell, prepared for rclone) and its
    // Features tab (the forum's upcoming features).
    InfoView::buildTerminalTab.install([](QWidget* parent) -> QWidget* { return new InfoViewShellTab(parent); });
    InfoView::buildFeaturesTab.install([](QWidget* parent) -> QWidget* {
        return new InfoViewFeaturesTab(ForumData(InfoViewFeaturesTab::buildForumAddress()), parent);
    });
    // The remote records' icons: brand glyphs and desktop theme icons, with
    // the bundled theme behind the desktop's.
    installIconThemeFallback();
    RemoteIconHooks::render.install([](const QString& iconPath, int size) {
        return renderProviderIcon(iconPath, size);
    });
}

} // namespace cirrodesk
