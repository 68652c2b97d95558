/*
 * Builds the settings window: a row of tab headers above a stack of four tabs. A header tap goes
 * through setCurrentTab, which switches the stack, rebuilds the headers from _current and, when
 * the daemon's tab is left with changed rclone settings, starts a question whose answer
 * applyLeaveChoice carries out. Restoring the defaults and choosing to restart both end in
 * restartWithCurrentSettingsAndRetakeSnapshot, which takes a new comparison base after a
 * successful restart. A change of language replaces all four tabs in place. Work that waits for an
 * answer runs as a coroutine with a QPointer, because the dialog is deleted when it closes.
 */
#include "ui/settings/settings_dialog.h"

#include "base/detached_task.h"
#include "daemon/embedded_rclone_manager.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "settings/rclone_settings_snapshot.h"
#include "settings/settings_controller.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/custom_tab_item.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_chat_pages.h"
#include "ui/settings/settings_common.h"
#include "ui/settings/settings_email_page.h"
#include "ui/settings/settings_embedded_rclone_page.h"
#include "ui/settings/settings_general_page.h"
#include "ui/settings/settings_interface_page.h"
#include "ui/settings/settings_network_misc_pages.h"
#include "ui/settings/settings_restart_flow.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/main_page_keys.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"
#include "ui/components/window_fit.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

// The least width and the base for sharing out the header padding. rebuildHeaders may widen the
// dialog beyond it but does not go below it.
constexpr int kDialogWidth = 800;
// Padding here is the total added to a label's width, not an amount for each side: a label 90 wide
// gets a header of 130 at the full padding.
constexpr int kHeaderPadding = 40;
constexpr int kNarrowestHeaderPadding = 16;

// The framed area that holds the current tab.
class SettingsPageArea : public QWidget {
public:
    explicit SettingsPageArea(QWidget* child, QWidget* parent)
        : QWidget(parent)
    {
        // The margins keep the child clear of the border and the rounded corners that paintEvent
        // draws.
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& theme = AppTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.color(ColorRole::outlineVariant), 1));
        painter.setBrush(theme.color(ColorRole::surface));
        // A pen 1 wide is centred on its path, so moving the rectangle in by half a pixel keeps
        // the whole outline inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The index is the tab's place in the stack, so the cases have to follow the order in which the
// SettingsDialog constructor adds the tabs.
QString settingsTabTitle(const AppLocalizations& l, int index)
{
    switch (index) {
    case SettingsDialog::kGeneralTab:
        return l.general();
    case SettingsDialog::kInterfaceTab:
        return l.interfacesAndNotifications();
    case SettingsDialog::kEmbeddedRcloneTab:
        return l.embeddedRclone();
    default:
        return l.networkAndMisc();
    }
}

} // namespace

// The outer margins belong to the layout around the scroll area, so they stay put while the pages
// move inside it.
SettingsPageList::SettingsPageList(QMargins outer, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(outer);
    auto* scroll = new QScrollArea(this);
    // The body follows the viewport's width, so pages have to fit or wrap; sideways scrolling is
    // switched off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    _column = new QVBoxLayout(body);
    // Room at the right for the scroll bar.
    _column->setContentsMargins(0, 0, 20, 0);
    _column->setSpacing(20);
    // The stretch takes the spare height and holds a short list of pages at the top. addPage
    // relies on it being the last item.
    _column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll);
}

void SettingsPageList::addPage(QWidget* page)
{
    if (!page)
        return;
    page->setParent(_column->parentWidget());
    // The last index is the stretch's. With two pages the count is 3, so the new page goes in at
    // 2: behind both pages and before the stretch.
    _column->insertWidget(_column->count() - 1, page);
    _pages.append(page);
}

SettingsGeneralTab::SettingsGeneralTab(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsGeneralTab"));
    const AppLocalizations& l = textsOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(0);
    // The page takes the spare height, which keeps the restore button at the bottom of the tab.
    column->addWidget(new General(this), 1);
    column->addSpacing(10);

    auto* restoreColumn = new QVBoxLayout();
    restoreColumn->setSpacing(4);
    auto* restore = new CustomFilledButton(l.restoreDefaultSettings(), {}, true, this);
    restore->setObjectName(QStringLiteral("restoreDefaultSettings"));
    const AppTheme& theme = AppTheme::current();
    restore->setButtonStyle(ButtonStyle { theme.color(ColorRole::primary), theme.color(ColorRole::primary).lighter(115),
                                          theme.color(ColorRole::onPrimary), theme.color(ColorRole::primary), 8 });
    _restore = restore;
    restoreColumn->addWidget(restore, 0, Qt::AlignRight);
    QLabel* caption = SettingsCommon::captionLabel(l.restoreDefaultSettingsSubtitle(), this);
    caption->setContentsMargins(10, 0, 0, 0);
    caption->setAlignment(Qt::AlignRight);
    restoreColumn->addWidget(caption);
    column->addLayout(restoreColumn);

    // Guarded, because the tab can be deleted while the confirmation or the restart is still
    // pending, for instance when retranslate replaces it.
    const QPointer<QWidget> self(this);
    restore->setOnPressed([self] {
        runDetached(restoreDefaults(self), QStringLiteral("Restoring the default settings"));
    });
}

// Static and with its context passed by value, so the coroutine touches no member of a tab that
// may be gone when it resumes.
QCoro::Task<void> SettingsGeneralTab::restoreDefaults(QPointer<QWidget> context)
{
    const AppLocalizations& l = textsOf(context);
    const QList<ButtonAction> actions { ButtonAction::closing(l.ok(), QVariant(true)),
                                        ButtonAction::closing(l.cancel(), QVariant(false)) };
    const std::optional<QVariant> answer
        = co_await showChoiceDialog(l.restoreDefaultSettings(), l.restoreDefaultSettingsContent(), actions);
    // A dialog that ends without an answer counts as Cancel.
    if (!answer || !answer->toBool())
        co_return;
    MainPageHooks::logUsageEvent(QStringLiteral("click_restore_all_settings"), {});
    SettingsController& settings = SettingsController::instance();
    // Has to be read before restoreAll, which overwrites the state it is compared with afterwards.
    const bool launchedAtLogin = settings.state().launchAtLogin();
    settings.restoreAll();
    // The setting alone would come back at the next start, which reads the
    // desktop's own entry: the entry goes too.
    if (launchedAtLogin != settings.state().launchAtLogin())
        GeneralPageHooks::applyLaunchAtLogin(settings.state().launchAtLogin());
    // The restart comes last, so the daemon starts with the restored values and these become the
    // new comparison base.
    co_await restartWithCurrentSettingsAndRetakeSnapshot(context);
}

// Pages appear in the order they are added. Each starts as a child of the tab, and addPage then
// moves it into the scrolled body.
SettingsInterfaceTab::SettingsInterfaceTab(QWidget* parent)
    : SettingsPageList(QMargins(16, 8, 16, 8), parent)
{
    setObjectName(QStringLiteral("settingsInterfaceTab"));
    addPage(new Interface(this));
    addPage(new EmailNotifications(this));
    addPage(new TelegramNotifications(this));
    addPage(new SlackNotifications(this));
    addPage(new DiscordNotifications(this));
}

SettingsEmbeddedRcloneTab::SettingsEmbeddedRcloneTab(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsEmbeddedRcloneTab"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    setPage(new EmbeddedRclone(this));
}

// The page must not be the one already shown, since that one is scheduled for deletion first. Null
// just removes the old page.
void SettingsEmbeddedRcloneTab::setPage(QWidget* page)
{
    // Deletion waits for the event loop, so a handler running inside the old page can finish
    // first.
    if (_page)
        _page->deleteLater();
    _page = page;
    if (page) {
        page->setParent(this);
        _column->addWidget(page);
    }
}

SettingsNetworkMiscTab::SettingsNetworkMiscTab(QWidget* parent)
    : SettingsPageList(QMargins(), parent)
{
    setObjectName(QStringLiteral("settingsNetworkMiscTab"));
    addPage(new Network(this));
    // While no builder is set the hook returns null, which addPage drops, so Etc then follows
    // Network directly.
    addPage(SettingsDialogHooks::buildWebServerSection(this));
    addPage(new Etc(this));
    addPage(new MiscSection(this));
}

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("settingsDialog"));
    // The dialog frees itself on closing, so whatever waits across an event loop turn must hold it
    // through a QPointer or use it as the timer's context.
    setAttribute(Qt::WA_DeleteOnClose);
    // With no window frame and a see-through background, the visible panel is the one paintEvent
    // draws.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::FramelessWindowHint);
    // The height stays as set here; the width is set again by rebuildHeaders once the labels are
    // measured.
    setFixedSize(kDialogWidth, 700);
    const AppLocalizations& l = textsOf(parent);
    const AppTheme& theme = AppTheme::current();
    setWindowTitle(l.settings());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    QLabel* title = plainTextLabel(l.settings(), this);
    _title = title;
    QFont titleFont = theme.font(28, QFont::Bold);
    title->setFont(titleFont);
    setThemePalette(title, { { QPalette::WindowText, ColorRole::onSurface } });
    column->addWidget(title);
    column->addSpacing(20);

    _headerScroll = new QScrollArea(this);
    _headerScroll->setFrameShape(QFrame::NoFrame);
    _headerScroll->setFixedHeight(46);
    _headerScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _headerScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps the size it gives itself in rebuildHeaders, so one wider than the viewport
    // can be scrolled instead of being squeezed.
    _headerScroll->setWidgetResizable(false);
    _headerScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    column->addWidget(_headerScroll);

    _stack = new QStackedWidget(this);
    // The order of these four calls must match kGeneralTab to kNetworkMiscTab, as the constants
    // are used as stack indices.
    _stack->addWidget(new SettingsGeneralTab(this));
    _stack->addWidget(new SettingsInterfaceTab(this));
    _stack->addWidget(new SettingsEmbeddedRcloneTab(this));
    _stack->addWidget(new SettingsNetworkMiscTab(this));
    column->addWidget(new SettingsPageArea(_stack, this), 1);
    column->addSpacing(20);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close = new QPushButton(noMnemonic(l.close()), this);
    close->setObjectName(QStringLiteral("settingsClose"));
    close->setFlat(true);
    setThemePalette(close, { { QPalette::ButtonText, ColorRole::onSurface } });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    _close = close;
    footer->addWidget(close);
    column->addLayout(footer);

    // Runs after the stack is filled and the layout is set: the headers are counted from the
    // stack, and the layout's margins enter the width.
    rebuildHeaders();
    _builtLanguage = int(SettingsController::instance().state().uiLanguage());
    // The signal comes for other settings too, so the handler compares the language with the one
    // the texts were built in and returns when they agree.
    connect(&SettingsController::instance(), &SettingsController::changed, this, [this] {
        if (int(SettingsController::instance().state().uiLanguage()) == _builtLanguage)
            return;
        // Noted before the rebuild has run, so a further change signal in the same language does
        // not queue a second one.
        _builtLanguage = int(SettingsController::instance().state().uiLanguage());
        // After the change: the drop-down that made it is replaced.
        QTimer::singleShot(0, this, &SettingsDialog::retranslate);
    });
}

void SettingsDialog::retranslate()
{
    const AppLocalizations& l = textsOf(this);
    setWindowTitle(l.settings());
    _title->setText(l.settings());
    static_cast<QPushButton*>(_close)->setText(l.close());
    // The new tabs read the current settings as they are built, so nothing has to be carried over
    // from the old ones.
    const QList<QWidget*> tabs { new SettingsGeneralTab(this), new SettingsInterfaceTab(this),
                                 new SettingsEmbeddedRcloneTab(this), new SettingsNetworkMiscTab(this) };
    for (int i = 0; i < tabs.size(); ++i) {
        QWidget* old = _stack->widget(i);
        // The new tab pushes the old one to i + 1, and removing the old one moves the later tabs
        // back. At i = 0 the stack goes from old0, old1 to new0, old0, old1 and then to new0,
        // old1.
        _stack->insertWidget(i, tabs[i]);
        // Taking a widget out of the stack does not delete it, hence the hiding and the deferred
        // deletion that follow.
        _stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // Inserting and removing shifts the stack's own current index, so the visible tab is set again
    // from _current.
    _stack->setCurrentIndex(_current);
    rebuildHeaders();
}

QCoro::Task<void> SettingsDialog::show(QWidget* context)
{
    co_await presentAndWait(new SettingsDialog(context));
}

// An index outside the stack gives null.
QWidget* SettingsDialog::tabView(int index) const
{
    return _stack->widget(index);
}

// The pointers hold until the next rebuildHeaders, which replaces the strip together with its
// buttons.
QList<QAbstractButton*> SettingsDialog::tabHeaders() const
{
    QList<QAbstractButton*> headers;
    // Direct children alone are taken, so a button nested inside a header would not count as a
    // header.
    if (QWidget* strip = _headerScroll->widget())
        headers = strip->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    return headers;
}

// Makes a new strip for each switch or language change instead of altering the old headers, since
// label, width and selection are passed to a header when it is built.
void SettingsDialog::rebuildHeaders()
{
    const AppLocalizations& l = textsOf(this);
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("settingsTabHeaders"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QPointer<SettingsDialog> self(this);
    // Each header is wide enough for its bold label (as when selected) and 40
    // of padding. Where the labels are long (German) the padding gives way
    // first, down to 16, and then the dialog widens within the screen's free
    // area, so that every header shows whole without a scroll bar over them.
    QFont bold = AppTheme::current().font(TextStyle::titleSmall);
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics boldMetrics(bold);
    QList<int> labelWidths;
    int labelsWidth = 0;
    for (int i = 0; i < _stack->count(); ++i) {
        // All labels are measured in bold, selected or not, so the headers keep their widths when
        // the selection moves.
        labelWidths.append(boldMetrics.horizontalAdvance(settingsTabTitle(l, i)));
        labelsWidth += labelWidths.last();
    }
    const QMargins margins = layout()->contentsMargins();
    // At least 1, so an empty stack does not lead to a division by zero.
    const int headerCount = std::max(1, int(labelWidths.size()));
    // With margins of 24 there are 752 to share. Labels of 640 in total leave 112, so each of four
    // headers gets 28. Labels of 560 would give 48, held at 40; labels of 720 would give 8, raised
    // to 16, and the strip of 784 then asks for a dialog 832 wide.
    const int padding = std::clamp((kDialogWidth - margins.left() - margins.right() - labelsWidth) / headerCount,
                                   kNarrowestHeaderPadding, kHeaderPadding);
    const int stripWidth = labelsWidth + padding * headerCount;
    const QRect area = availableAreaFor(this);
    int dialogWidth = std::max(kDialogWidth, stripWidth + margins.left() + margins.right());
    // An empty area sets no cap. A screen narrower than 800 does not shrink the dialog either,
    // because the cap itself is at least kDialogWidth.
    if (!area.isEmpty())
        dialogWidth = std::min(dialogWidth, std::max(kDialogWidth, area.width()));
    setFixedWidth(dialogWidth);
    for (int i = 0; i < _stack->count(); ++i) {
        UnderlineTabItem::Options options;
        options.label = settingsTabTitle(l, i);
        options.selected = i == _current;
        options.height = 46;
        options.boldSelected = true;
        options.width = labelWidths.at(i) + padding;
        // After the click: the switch replaces the header that was clicked.
        options.onTap = [self, i] {
            QTimer::singleShot(0, self, [self, i] {
                if (self)
                    self->setCurrentTab(i, true);
            });
        };
        auto* header = new UnderlineTabItem(options, strip);
        header->setObjectName(QStringLiteral("settingsTab%1").arg(i));
        row->addWidget(header);
    }
    // The scroll area does not size its widget, so the strip must take its full size before it is
    // handed over.
    strip->adjustSize();
    // setWidget would delete the old strip at once. Taking it out first allows a deferred
    // deletion, after events still under way in its headers.
    if (QWidget* old = _headerScroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _headerScroll->setWidget(strip);
}

// A tap on the tab already shown ends here, so it neither rebuilds the headers nor asks about the
// daemon settings.
void SettingsDialog::setCurrentTab(int index, bool animated)
{
    if (index < 0 || index >= _stack->count() || index == _current)
        return;
    // Kept because the check below needs the tab that was left, and _current is overwritten next.
    const int previous = _current;
    _current = index;
    _stack->setCurrentIndex(index);
    // Must follow the change of _current, from which the selected header is chosen.
    rebuildHeaders();
    // Only a switch the user made away from the Embedded Rclone tab, with
    // daemon settings not applied yet, asks; the switch itself goes ahead.
    if (animated && previous == kEmbeddedRcloneTab && RcloneSettingsSnapshot::rcloneSettingsChanged)
        runDetached(askAboutRcloneChanges(QPointer<SettingsDialog>(this)), QStringLiteral("Asking about rclone settings"));
}

QCoro::Task<void> SettingsDialog::askAboutRcloneChanges(QPointer<SettingsDialog> dialog)
{
    const AppLocalizations& l = textsOf(dialog);
    const QList<ButtonAction> actions { ButtonAction::closing(l.restartRcloneNow(), QVariant(int(LeaveChoice::restartNow))),
                                        ButtonAction::closing(l.discardChanges(), QVariant(int(LeaveChoice::discard))),
                                        ButtonAction::closing(l.goBack(), QVariant(int(LeaveChoice::goBack))) };
    const std::optional<QVariant> answer = co_await showChoiceDialog(
        l.unsavedChangesToRcloneSettings(), l.unsavedChangesToRcloneSettingsMessage(), actions);
    // The dialog can close while the question is open. Without an answer the new tab stays, and
    // the unapplied settings are left as they are.
    if (!answer || !dialog)
        co_return;
    dialog->applyLeaveChoice(static_cast<LeaveChoice>(answer->toInt()));
}

void SettingsDialog::applyLeaveChoice(LeaveChoice choice)
{
    switch (choice) {
    case LeaveChoice::restartNow:
        // Runs on its own, with a guarded pointer, so the dialog can be used or closed while the
        // daemon restarts.
        runDetached(restartWithCurrentSettingsAndRetakeSnapshot(QPointer<QWidget>(this)), QStringLiteral("Restarting rclone"));
        break;
    case LeaveChoice::discard:
        // The settings are those the daemon runs with again; the next change
        // on the page warns anew.
        restoreSettingsForRclone(SettingsController::instance());
        // Reads the state after the restoration above; in the other order the discarded values
        // would become the comparison base.
        EmbeddedRclone::compareFrom(SettingsController::instance().state(), this);
        break;
    case LeaveChoice::goBack: {
        const QPointer<SettingsDialog> self(this);
        // The switch waits until this call has returned. Passing false marks it as not coming from
        // a tap, so it skips the leave check.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->setCurrentTab(kEmbeddedRcloneTab, false);
        });
        break;
    }
    }
}

// Draws the dialog's whole background. The area outside the rounded corners stays transparent.
void SettingsDialog::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CustomDialog::borderColor(theme), 1));
    painter.setBrush(theme.color(ColorRole::surfaceContainer));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void SettingsDialog::keyPressEvent(QKeyEvent* event)
{
    // A click outside never closes the dialog; Escape closes it as its
    // Close button does.
    if (event->key() == Qt::Key_Escape) {
        // Marks the key as handled, so it does not travel on to the parent widget.
        event->accept();
        // The base class would reject the dialog on Escape; accepting gives the same result code
        // as the Close button.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QCoro::Task<void> restartWithCurrentSettingsAndRetakeSnapshot(QPointer<QWidget> context)
{
    // A copy, because settings may change while the restart is awaited. Such a change is missing
    // from the copy and so still counts as not applied when the copy becomes the comparison base.
    const SettingsState state = SettingsController::instance().state();
    const RcloneStartResponse response = co_await handleProceedRestart(state);
    // A failed restart keeps the warning: the settings are still not applied.
    if (response.success)
        EmbeddedRclone::compareFrom(state, context);
}

bool shouldOpenSettingsFromShortcut(const QKeyEvent& event, QWidget* context)
{
    // Without a context the shortcut is refused before the key is looked at.
    return context && MainPageKeyHandler::shortcutOf(event) == MainPageKeyHandler::Shortcut::openSettings;
}

} // namespace cirrodesk
