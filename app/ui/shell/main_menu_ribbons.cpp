// The entries of the main menu bar's four ribbons and what each one opens.
#include "ui/shell/main_menu_ribbons.h"

#include "base/detached_task.h"
#include "ipc/window_launcher.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/settings_controller.h"
#include "ui/components/custom_buttons.h"
#include "ui/shell/about_dialog.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/theme/app_theme.h"

#include "ui/help_links_config.h"
#include "ui/components/mnemonic_text.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVariantMap>

namespace cirrodesk {

namespace {

// The face of the add-job drop-down: the entry look (symbol and caption)
// followed by a drop-down arrow.
class AddJobMenuFace : public CustomMainMenuButton {
public:
    // Side of the square the arrow is painted in. Both size hints below add it, so a change here
    // keeps the layout and the painting in step.
    static constexpr int kArrowWidth = 18;

    // The base class draws the plus and calls onPressed. The hover callback is kept here, because
    // hoverChanged below is what passes it on.
    AddJobMenuFace(const QString& label, std::function<void()> onPressed, std::function<void(bool)> onHover,
                   QWidget* parent = nullptr)
        : CustomMainMenuButton(AppIcon::add, label, std::move(onPressed), false, {}, parent)
        , _onHover(std::move(onHover))
    {
    }

    QSize labelledSizeHint() const override
    {
        // 20 pixels more than the plain entry: 18 for the arrow and 2 to spare, one of which
        // paintFace uses up by widening the text by a pixel.
        return CustomMainMenuButton::labelledSizeHint() + QSize(kArrowWidth + 2, 0);
    }
    QSize compactSizeHint() const override { return CustomMainMenuButton::compactSizeHint() + QSize(kArrowWidth, 0); }

protected:
    // The base class reacts first, then the bar is told. An empty callback is allowed and simply
    // skipped.
    void hoverChanged(bool hovered) override
    {
        CustomMainMenuButton::hoverChanged(hovered);
        if (_onHover)
            _onHover(hovered);
    }
    // The plus, the caption and the drop-down arrow, from the left.
    void paintFace(QPainter& p, const QRectF& r, const QColor& fg, const QFont& font) override
    {
        // Positions run from the left edge of r. With r.left() at 0 and a caption 60 pixels wide,
        // the plus covers 10 to 30, the caption 38 to 99 and the arrow 99 to 117.
        const QFontMetrics fm(font);
        const QString text = shownLabel();
        const qreal x = r.left() + 10;
        paintAppIcon(p, AppIcon::add, QRectF(x, r.center().y() - 10, 20, 20), fg);
        // Without a shown caption the arrow follows the plus directly, from 30 to 48 when r starts
        // at 0.
        qreal arrowLeft = x + 20;
        if (!text.isEmpty()) {
            p.setPen(fg);
            p.setFont(font);
            // The extra pixel and TextDontClip keep rounding from cutting off the last letter.
            const qreal textWidth = fm.horizontalAdvance(text) + 1;
            p.drawText(QRectF(x + 28, r.top(), textWidth, r.height()),
                       Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, text);
            arrowLeft = x + 28 + textWidth;
        }
        paintAppIcon(p, AppIcon::arrowDropDown,
                     QRectF(arrowLeft, r.center().y() - kArrowWidth / 2.0, kArrowWidth, kArrowWidth), fg);
    }

private:
    std::function<void(bool)> _onHover;
};

void recordRibbonEvent(const QString& event, const QVariantMap& parameters = {})
{
    MainPageHooks::logUsageEvent(event, parameters);
}

} // namespace

// Builds both links from the configured texts. A text that is blank after trimming leaves its link
// empty, and helpEntries then adds no entry for it.
MainMenuLinks MainMenuLinks::from(const QString& feedbackEmail, const QString& supportSite)
{
    MainMenuLinks links;
    const QString email = feedbackEmail.trimmed();
    if (!email.isEmpty())
        links.feedbackAddress = QStringLiteral("mailto:") + email;
    QString site = supportSite.trimmed();
    // All trailing slashes go, because the appended path starts with its own: "site//" becomes
    // "site". A text of slashes alone ends up empty and gives no support page.
    while (site.endsWith(u'/'))
        site.chop(1);
    if (!site.isEmpty())
        links.supportPage = site + QStringLiteral("/support/?utm_source=cirrodesk");
    return links;
}

// Built from the configured texts on the first call and shared from then on. The reference can be
// written to; a change shows in entries built later, as each existing entry holds its own copy of
// its address.
MainMenuLinks& MainMenuLinks::current()
{
    static MainMenuLinks links = from(QString::fromUtf8(CIRRODESK_FEEDBACK_EMAIL), QString::fromUtf8(CIRRODESK_SUPPORT_SITE));
    return links;
}

const QString MainMenuRibbons::kAddJobSingle = QStringLiteral("single");
const QString MainMenuRibbons::kAddJobBatch = QStringLiteral("batch");

MainMenuRibbons::MainMenuRibbons(MainMenuPageActions actions, BarAccess access)
    : _actions(std::move(actions))
    , _access(std::move(access))
{
}

// Wraps an action so that the ribbon is closed before the action runs. Most actions passed in
// capture this object, so it must outlive the buttons it made.
QWidget* MainMenuRibbons::ribbonEntry(AppIcon icon, const QString& label, std::function<void()> action, bool rotateIcon)
{
    // The close step is copied into the button, and either callback may be empty. The button gets
    // no parent here: whoever takes the list of entries has to adopt or delete it.
    auto* button = new CustomMainMenuButton(icon, label, [close = _access.closeUnpinned, action = std::move(action)] {
        if (close)
            close();
        if (action)
            action();
    }, rotateIcon);
    button->setFixedHeight(kHeight);
    return button;
}

// Without a callback from the page this gives a default-built place, so callers need no check of
// their own.
MenuPanelPlace MainMenuRibbons::placeOf(int index) const
{
    return _actions.panelPlace ? _actions.panelPlace(index) : MenuPanelPlace {};
}

// Counts as one panel when the page gave no callback, which makes compareFolders use the left
// panel for both sides.
int MainMenuRibbons::shownPanels() const
{
    return _actions.panelCount ? _actions.panelCount() : 1;
}

void openNewApplicationWindow()
{
    // A window that cannot be opened says why over the main page.
    runDetached(WindowLauncher::createClientWindow(), QStringLiteral("New Window"), QPointer<QObject>());
}

// Each call creates fresh widgets, in the order they appear on the ribbon. Captions are read at
// this moment, so a change of language needs a new list.
QList<QWidget*> MainMenuRibbons::homeEntries()
{
    const AppLocalizations& l = textsOf(_access.bar);
    return {
        ribbonEntry(AppIcon::sync, l.sync(), [this] {
            recordRibbonEvent(QStringLiteral("show_sync_job_dlg"));
            MainMenuHooks::showOneTimeJob(_access.bar, MenuJobType::sync);
        }),
        ribbonEntry(AppIcon::copySheets, l.copy(), [this] {
            recordRibbonEvent(QStringLiteral("show_copy_job_dlg"));
            MainMenuHooks::showOneTimeJob(_access.bar, MenuJobType::copy);
        }),
        ribbonEntry(AppIcon::transfer, l.compare(), [this] {
            recordRibbonEvent(QStringLiteral("show_sync_folder_compare_dlg"));
            // Goes through compareFolders so that the panels' places are read at the click and not
            // when the ribbon was built.
            compareFolders();
        }),
        ribbonEntry(AppIcon::autoFix, l.wizardMenuButton(), [this] {
            recordRibbonEvent(QStringLiteral("show_onboarding_wizard"));
            MainMenuHooks::showOnboardingWizard(_access.bar);
        }),
        nullptr,
        addJobFace(),
        // The job manager records its own opening.
        ribbonEntry(AppIcon::briefcase, l.jobManager(), [this] { MainMenuHooks::showJobManager(_access.bar); }),
        ribbonEntry(AppIcon::window, l.newWindow(), [this] {
            recordRibbonEvent(QStringLiteral("click_new_window"));
            MainMenuHooks::createClientWindow();
        }),
    };
}

QList<QWidget*> MainMenuRibbons::remoteEntries()
{
    const AppLocalizations& l = textsOf(_access.bar);
    return {
        ribbonEntry(AppIcon::add, l.newRemoteMenuBar(), [this] {
            recordRibbonEvent(QStringLiteral("show_remote_dialog"), { { QStringLiteral("is_edit"), false } });
            MainMenuHooks::showNewRemoteDialog(_access.bar);
        }),
        ribbonEntry(AppIcon::cloud, l.remoteManagerMenuBar(), [this] {
            recordRibbonEvent(QStringLiteral("show_remote_manager"));
            MainMenuHooks::showRemoteManager(_access.bar);
        }),
        ribbonEntry(AppIcon::smartphone, l.sendToMobileTitle(), [this] {
            recordRibbonEvent(QStringLiteral("show_send_to_mobile"));
            MainMenuHooks::showSendToMobile(_access.bar);
        }),
        ribbonEntry(AppIcon::driveAdd, l.mountManagerMenuBar(), [this] {
            recordRibbonEvent(QStringLiteral("show_mount_manager"));
            MainMenuHooks::showMountManager(_access.bar);
        }),
        nullptr,
        ribbonEntry(AppIcon::briefcase, l.jobManager(), [this] { MainMenuHooks::showJobManager(_access.bar); }),
    };
}

// The layout icon's rotation and the pane icon are fixed when the list is built. After either
// setting changes, the entries must be built again to show the new state.
QList<QWidget*> MainMenuRibbons::settingsEntries()
{
    const AppLocalizations& l = textsOf(_access.bar);
    // Passed as rotateIcon below, so the layout icon is turned while the explorer layout is
    // vertical.
    const bool vertical = SettingsController::instance().state().explorerViewLayout() == ExplorerViewLayout::vertical;
    const int panels = shownPanels();
    return {
        ribbonEntry(AppIcon::hub, l.rcloneConnections(), [this] {
            recordRibbonEvent(QStringLiteral("show_connection_manager"));
            MainPageHooks::openConnectionManager(_access.bar);
        }),
        ribbonEntry(AppIcon::gear, l.generalSettings(), [this] {
            recordRibbonEvent(QStringLiteral("show_settings_dialog"));
            MainMenuHooks::showSettingsDialog(_access.bar);
        }),
        nullptr,
        // The page records both switches itself.
        ribbonEntry(AppIcon::splitSquare, l.layout(), [this] {
            if (_actions.updateExplorerLayout)
                _actions.updateExplorerLayout();
        }, vertical),
        ribbonEntry(panels > 1 ? AppIcon::twoPanes : AppIcon::onePane, l.panelCount(), [this] {
            if (_actions.togglePanelCount)
                _actions.togglePanelCount();
        }),
    };
}

QList<QWidget*> MainMenuRibbons::helpEntries()
{
    const AppLocalizations& l = textsOf(_access.bar);
    // The lambdas below copy the address out of this shared object, so a click opens the address
    // that was current when the entry was built.
    const MainMenuLinks& links = MainMenuLinks::current();
    QList<QWidget*> entries {
        ribbonEntry(AppIcon::browserUpdate, l.checkForUpdates(), [this] {
            recordRibbonEvent(QStringLiteral("click_check_for_updates"));
            MainMenuHooks::checkForUpdatesNow(_access.bar);
        }),
    };
    // An address that cannot be opened reaches the handler of application
    // errors; the menu shows nothing. A build without the address has no
    // entry for it.
    if (!links.feedbackAddress.isEmpty()) {
        entries.append(ribbonEntry(AppIcon::speechBubble, l.feedback(), [address = links.feedbackAddress] {
            recordRibbonEvent(QStringLiteral("click_feedback"));
            runDetached(CirrodeskAboutDialog::launchURL(address), QStringLiteral("Feedback"));
        }));
    }
    if (!links.supportPage.isEmpty()) {
        entries.append(ribbonEntry(AppIcon::book, l.guidesAndHelp(), [address = links.supportPage] {
            recordRibbonEvent(QStringLiteral("click_guide_and_help"));
            runDetached(CirrodeskAboutDialog::launchURL(address), QStringLiteral("Guides & Help"));
        }));
    }
    // Appended after the optional links, so the mobile entry, the separator and the about entry
    // close the ribbon whichever links exist.
    entries.append({
        // The product's name, the same in every language; the dialog records
        // its own opening.
        ribbonEntry(AppIcon::smartphone, QStringLiteral("Cirrodesk Mobile"),
                    [this] { MainMenuHooks::showMobileLaunchDialog(_access.bar, QStringLiteral("help_menu")); }),
        nullptr,
        ribbonEntry(AppIcon::info, l.about(), [this] {
            recordRibbonEvent(QStringLiteral("click_about"));
            CirrodeskAboutDialog::showAboutDialog(_access.bar);
        }),
    });
    return entries;
}

// ---- Home: compare and add job ------------------------------------------------------

void MainMenuRibbons::compareFolders()
{
    // Both places are read before the dialog is asked for. With two panels shown the second one is
    // the destination; otherwise the left place is handed over twice.
    const MenuPanelPlace source = placeOf(0);
    const MenuPanelPlace destination = shownPanels() > 1 ? placeOf(1) : source;
    MainMenuHooks::showFolderCompare(_access.bar, source, destination);
}

// Built without ribbonEntry on purpose: a press must open the list while the ribbon stays up, as
// the list is placed under this face. chooseAddJob closes the ribbon later.
QWidget* MainMenuRibbons::addJobFace()
{
    auto* face = new AddJobMenuFace(textsOf(_access.bar).addJob(), [this] { openAddJobMenu(); },
                                    _access.hoverAddJob);
    // openAddJobMenu finds the face by this name, so the two texts must stay the same.
    face->setObjectName(QStringLiteral("mainMenuAddJob"));
    face->setFixedHeight(kHeight);
    return face;
}

void MainMenuRibbons::openAddJobMenu()
{
    // At most one list is open at a time. Closing the old one also deletes it through
    // WA_DeleteOnClose, and _addJobMenu, a QPointer, turns null by itself once it is gone.
    if (_addJobMenu)
        _addJobMenu->close();
    const AppLocalizations& l = textsOf(_access.bar);
    const AppTheme& t = AppTheme::current();
    const QColor iconColour = t.color(ColorRole::onSurface);
    auto* menu = new QMenu(_access.bar);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 20px 0 12px; }"));
    // The item carries a fixed value as its data. chooseAddJob compares that value and not the
    // caption, so the choice works in any language.
    menu->addAction(appIcon(AppIcon::page, iconColour), noMnemonic(l.addJob()))->setData(kAddJobSingle);
    menu->addAction(appIcon(AppIcon::batch, iconColour), noMnemonic(l.addBatchJob()))->setData(kAddJobBatch);
    // Closing the list without a choice does nothing.
    QObject::connect(menu, &QMenu::triggered, menu, [this](QAction* action) { chooseAddJob(action->data().toString()); });
    _addJobMenu = menu;
    // Stays at (0, 0) in global coordinates when no ribbon is shown or it has no add-job face.
    QPoint at;
    if (QWidget* ribbon = _access.shownRibbon ? _access.shownRibbon() : nullptr) {
        // The list starts 8 pixels above the face's lower edge: with a face 52 pixels high its top
        // is at 44, slightly overlapping the face.
        if (QWidget* face = ribbon->findChild<QWidget*>(QStringLiteral("mainMenuAddJob")))
            at = face->mapToGlobal(QPoint(0, face->height() - 8));
    }
    // popup returns at once, unlike exec, so the choice arrives later through the triggered signal
    // connected above.
    menu->popup(at);
}

// Does for the list what ribbonEntry does for a plain entry: closes the ribbon, then acts. A value
// other than the two known ones is still recorded but opens nothing.
void MainMenuRibbons::chooseAddJob(const QString& value)
{
    if (_access.closeUnpinned)
        _access.closeUnpinned();
    recordRibbonEvent(QStringLiteral("click_add_job"), { { QStringLiteral("type"), value } });
    if (value == kAddJobSingle) {
        MainMenuHooks::showAddJob(_access.bar);
    } else if (value == kAddJobBatch) {
        // The right panel is read whatever the panel count: with one panel
        // shown the destination stays empty.
        const MenuPanelPlace source = placeOf(0);
        const MenuPanelPlace destination = placeOf(1);
        MainMenuHooks::showBatchWorkspace(_access.bar, MenuBatchDefaults { source.remote, source.path, destination.remote,
                                                                    destination.path });
    }
}

} // namespace cirrodesk
