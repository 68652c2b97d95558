// The entries of the main menu bar's four ribbons and what each one opens.
#include "ui/shell/main_menu_bar.h"

#include "base/detached_task.h"
#include "ipc/window_launcher.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/custom_buttons.h"
#include "ui/shell/about_dialog.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"

#include <QAction>
#include <QMenu>
#include <QPainter>

namespace cirrodesk {

namespace {

// The face of the add-job drop-down: the entry look (symbol and caption)
// followed by a drop-down arrow.
class AddJobMenuFace : public CustomMainMenuButton {
public:
    static constexpr int kArrowWidth = 18;

    AddJobMenuFace(const QString& label, std::function<void()> onPressed, std::function<void(bool)> onHover,
                   QWidget* parent = nullptr)
        : CustomMainMenuButton(AppIcon::add, label, std::move(onPressed), false, {}, parent)
        , _onHover(std::move(onHover))
    {
    }

    QSize sizeHint() const override { return CustomMainMenuButton::sizeHint() + QSize(kArrowWidth + 2, 0); }

protected:
    void hoverChanged(bool hovered) override
    {
        CustomMainMenuButton::hoverChanged(hovered);
        if (_onHover)
            _onHover(hovered);
    }
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = AppTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 10.5, -0.5, -10.5);
        p.setPen(QPen(borderColour(), 1));
        p.setBrush(backgroundColour());
        p.drawRoundedRect(r, 8, 8);
        const QColor fg = foregroundColour();
        const QFont font = t.font(14);
        const QFontMetrics fm(font);
        const int avail = int(r.width()) - 10 - 20 - 8 - kArrowWidth - 8;
        const QString text = fm.elidedText(label(), Qt::ElideRight, std::max(0, avail));
        const qreal x = r.left() + 10;
        paintAppIcon(p, AppIcon::add, QRectF(x, r.center().y() - 10, 20, 20), fg);
        p.setPen(fg);
        p.setFont(font);
        const qreal textWidth = fm.horizontalAdvance(text) + 1;
        p.drawText(QRectF(x + 28, r.top(), textWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   text);
        paintAppIcon(p, AppIcon::arrowDropDown,
                     QRectF(x + 28 + textWidth, r.center().y() - kArrowWidth / 2.0, kArrowWidth, kArrowWidth), fg);
    }

private:
    std::function<void(bool)> _onHover;
};

} // namespace

void openNewApplicationWindow()
{
    runDetached(WindowLauncher::createClientWindow(), QStringLiteral("New Window"));
}

QList<QWidget*> MainMenuBar::buildHomeMenu()
{
    const AppLocalizations& l = textsOf(this);
    return {
        menuEntry(AppIcon::sync, l.sync(), [this] {
            logEvent(QStringLiteral("show_sync_job_dlg"));
            MainMenuHooks::showOneTimeJob(this, MenuJobType::sync);
        }),
        menuEntry(AppIcon::copySheets, l.copy(), [this] {
            logEvent(QStringLiteral("show_copy_job_dlg"));
            MainMenuHooks::showOneTimeJob(this, MenuJobType::copy);
        }),
        menuEntry(AppIcon::transfer, l.compare(), [this] {
            logEvent(QStringLiteral("show_sync_folder_compare_dlg"));
            compareFolders();
        }),
        menuEntry(AppIcon::autoFix, l.wizardMenuButton(), [this] {
            logEvent(QStringLiteral("show_onboarding_wizard"));
            MainMenuHooks::showOnboardingWizard(this);
        }),
        nullptr,
        buildAddJobMenuButton(),
        // The job manager records its own opening.
        menuEntry(AppIcon::briefcase, l.jobManager(), [this] { MainMenuHooks::showJobManager(this); }),
        menuEntry(AppIcon::window, l.newWindow(), [this] {
            logEvent(QStringLiteral("click_new_window"));
            MainMenuHooks::createClientWindow();
        }),
    };
}

QList<QWidget*> MainMenuBar::buildRemoteMenu()
{
    const AppLocalizations& l = textsOf(this);
    return {
        menuEntry(AppIcon::add, l.newRemoteMenuBar(), [this] {
            logEvent(QStringLiteral("show_remote_dialog"), { { QStringLiteral("is_edit"), false } });
            MainMenuHooks::showNewRemoteDialog(this);
        }),
        menuEntry(AppIcon::cloud, l.remoteManagerMenuBar(), [this] {
            logEvent(QStringLiteral("show_remote_manager"));
            MainMenuHooks::showRemoteManager(this);
        }),
        menuEntry(AppIcon::smartphone, l.sendToMobileTitle(), [this] {
            logEvent(QStringLiteral("show_send_to_mobile"));
            MainMenuHooks::showSendToMobile(this);
        }),
        menuEntry(AppIcon::driveAdd, l.mountManagerMenuBar(), [this] {
            logEvent(QStringLiteral("show_mount_manager"));
            MainMenuHooks::showMountManager(this);
        }),
        nullptr,
        menuEntry(AppIcon::briefcase, l.jobManager(), [this] { MainMenuHooks::showJobManager(this); }),
    };
}

QList<QWidget*> MainMenuBar::buildSettingsMenu()
{
    const AppLocalizations& l = textsOf(this);
    const bool vertical = SettingsController::instance().state().explorerViewLayout() == ExplorerViewLayout::vertical;
    const int panels = _actions.panelCount ? _actions.panelCount() : 1;
    return {
        menuEntry(AppIcon::hub, l.rcloneConnections(), [this] {
            logEvent(QStringLiteral("show_connection_manager"));
            MainPageHooks::openConnectionManager(this);
        }),
        menuEntry(AppIcon::gear, l.generalSettings(), [this] {
            logEvent(QStringLiteral("show_settings_dialog"));
            MainMenuHooks::showSettingsDialog(this);
        }),
        nullptr,
        // The page records both switches itself.
        menuEntry(AppIcon::splitSquare, l.layout(), [this] {
            if (_actions.updateExplorerLayout)
                _actions.updateExplorerLayout();
        }, vertical),
        menuEntry(panels > 1 ? AppIcon::twoPanes : AppIcon::onePane, l.panelCount(), [this] {
            if (_actions.togglePanelCount)
                _actions.togglePanelCount();
        }),
    };
}

QList<QWidget*> MainMenuBar::buildHelpMenu()
{
    const AppLocalizations& l = textsOf(this);
    return {
        menuEntry(AppIcon::browserUpdate, l.checkForUpdates(), [this] {
            logEvent(QStringLiteral("click_check_for_updates"));
            MainMenuHooks::checkForUpdatesNow(this);
        }),
        // An address that cannot be opened reaches the handler of
        // application errors; the menu shows nothing.
        menuEntry(AppIcon::speechBubble, l.feedback(), [this] {
            logEvent(QStringLiteral("click_feedback"));
            runDetached(CirrodeskAboutDialog::launchURL(MainMenuLinks::feedbackAddress), QStringLiteral("Feedback"));
        }),
        menuEntry(AppIcon::book, l.guidesAndHelp(), [this] {
            logEvent(QStringLiteral("click_guide_and_help"));
            runDetached(CirrodeskAboutDialog::launchURL(MainMenuLinks::supportPage), QStringLiteral("Guides & Help"));
        }),
        // The product's name, the same in every language; the dialog records
        // its own opening.
        menuEntry(AppIcon::smartphone, QStringLiteral("Cirrodesk Mobile"),
                  [this] { MainMenuHooks::showMobileLaunchDialog(this, QStringLiteral("help_menu")); }),
        nullptr,
        menuEntry(AppIcon::info, l.about(), [this] {
            logEvent(QStringLiteral("click_about"));
            CirrodeskAboutDialog::showAboutDialog(this);
        }),
    };
}

// ---- Home: compare and add job ------------------------------------------------------

void MainMenuBar::compareFolders()
{
    const auto place = [this](int index) { return _actions.panelPlace ? _actions.panelPlace(index) : MenuPanelPlace {}; };
    const MenuPanelPlace source = place(0);
    const int panels = _actions.panelCount ? _actions.panelCount() : 1;
    const MenuPanelPlace destination = panels > 1 ? place(1) : source;
    MainMenuHooks::showFolderCompare(this, source, destination);
}

QWidget* MainMenuBar::buildAddJobMenuButton()
{
    auto* face = new AddJobMenuFace(textsOf(this).addJob(), [this] { openAddJobMenu(); },
                                    [this](bool hovered) { setAddJobHovered(hovered); });
    face->setObjectName(QStringLiteral("mainMenuAddJob"));
    face->setFixedHeight(kRibbonHeight);
    face->setMinimumWidth(face->sizeHint().width() + 4);
    return face;
}

void MainMenuBar::openAddJobMenu()
{
    if (_addJobMenu)
        _addJobMenu->close();
    const AppLocalizations& l = textsOf(this);
    const AppTheme& t = AppTheme::current();
    const QColor iconColour = t.color(ColorRole::onSurface);
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 20px 0 12px; }"));
    menu->addAction(appIcon(AppIcon::page, iconColour), l.addJob())->setData(kAddJobSingle);
    menu->addAction(appIcon(AppIcon::batch, iconColour), l.addBatchJob())->setData(kAddJobBatch);
    // Closing the list without a choice does nothing.
    connect(menu, &QMenu::triggered, this, [this](QAction* action) { chooseAddJob(action->data().toString()); });
    _addJobMenu = menu;
    QPoint at;
    if (_ribbon) {
        if (QWidget* face = _ribbon->findChild<QWidget*>(QStringLiteral("mainMenuAddJob")))
            at = face->mapToGlobal(QPoint(0, face->height() - 8));
    }
    menu->popup(at);
}

void MainMenuBar::chooseAddJob(const QString& value)
{
    closeIfUnpinned();
    logEvent(QStringLiteral("click_add_job"), { { QStringLiteral("type"), value } });
    if (value == kAddJobSingle) {
        MainMenuHooks::showAddJob(this);
    } else if (value == kAddJobBatch) {
        // The right panel is read whatever the panel count: with one panel
        // shown the destination stays empty.
        const auto place = [this](int index) { return _actions.panelPlace ? _actions.panelPlace(index) : MenuPanelPlace {}; };
        const MenuPanelPlace source = place(0);
        const MenuPanelPlace destination = place(1);
        MainMenuHooks::showBatchWorkspace(this, MenuBatchDefaults { source.remote, source.path, destination.remote,
                                                                    destination.path });
    }
}

} // namespace cirrodesk
